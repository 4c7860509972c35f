#include "pref-folder.h"

#include "global-connecter.h"

FolderSettingPage::FolderSettingPage(QWidget* parent) : PreferencePage(parent) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &FolderSettingPage::sigSetSessions, bus, &GlobalConnecter::sigSetSessions);
    connect(this, &FolderSettingPage::sigRemoveSessionEnvs, bus, &GlobalConnecter::sigRemoveSessionEnvs);
    connect(this, &FolderSettingPage::sigReloadSession, bus, &GlobalConnecter::sigReloadSession);
    connect(this, &FolderSettingPage::sigRemoveFromQueue, bus, &GlobalConnecter::sigRemoveFromQueue);
    connect(this, &FolderSettingPage::sigCloseSettingDialog, bus, &GlobalConnecter::sigCloseSettingDialog);
}

FolderSettingPage::~FolderSettingPage() = default;

// The page holds no field yet: there is nothing to store.
void FolderSettingPage::save() {}

void FolderSettingPage::adjustTabOrder(QWidget* first, QWidget*& last) { last = first; }
