#include "pref-proxy.h"

#include "global-connecter.h"

ProxySettingPage::ProxySettingPage(QWidget* parent) : PreferencePage(parent) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &ProxySettingPage::sigProxySettingChange, bus, &GlobalConnecter::sigProxySettingChange);
}

ProxySettingPage::~ProxySettingPage() = default;

// The page holds no field yet: there is nothing to store.
void ProxySettingPage::save() {}

void ProxySettingPage::adjustTabOrder(QWidget* first, QWidget*& last) { last = first; }
