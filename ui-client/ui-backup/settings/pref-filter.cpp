#include "pref-filter.h"

#include "global-connecter.h"

FileFilterPage::FileFilterPage(QWidget* parent) : PreferencePage(parent) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &FileFilterPage::sigSyncRuleChanged, bus, &GlobalConnecter::sigSyncRuleChanged);
}

FileFilterPage::~FileFilterPage() = default;

// The page holds no field yet: there is nothing to store.
void FileFilterPage::save() {}

void FileFilterPage::adjustTabOrder(QWidget* first, QWidget*& last) { last = first; }
