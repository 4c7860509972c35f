#include "pref-option.h"

#include "global-connecter.h"

OptionSettingPage::OptionSettingPage(QWidget* parent) : PreferencePage(parent) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &OptionSettingPage::sigUpdateTray, bus, &GlobalConnecter::sigUpdateTray);
}

OptionSettingPage::~OptionSettingPage() = default;

// The page holds no field yet: there is nothing to store.
void OptionSettingPage::save() {}

void OptionSettingPage::adjustTabOrder(QWidget* first, QWidget*& last) { last = first; }
