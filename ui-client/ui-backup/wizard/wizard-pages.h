// The wizard's four pages, in the order the window stacks them: welcome,
// connection, backup folders, finish. Each page tells the window when the
// user may go on (sigChangeToNextPage) or back (sigChangeToPrevPage); the
// window alone moves the stack.
//
// The connection, backup folder and finish pages show their title band on
// the wizard's page background; their forms and buttons come with the
// pages' own code. GUI thread only; the window owns the pages.
#ifndef LOFTRA_WIZARD_WIZARD_PAGES_H
#define LOFTRA_WIZARD_WIZARD_PAGES_H

#include <QString>
#include <QVector>
#include <QWidget>

#include <list>

#include "SystemDB.h"
#include "connection-setting-page.h"
#include "protocol-ui.h"

class Wizard;
class WizardTitleWidget;

// One chosen backup source: a local folder and the sub-folders below it
// that the user unchecked (each relative to it, beginning with "/").
struct BackupSessionInfo {
    QString path;
    QVector<QString> unchecked;
};

class WelcomePage : public QWidget {
    Q_OBJECT

public:
    explicit WelcomePage(QWidget* parent = nullptr);

signals:
    void sigChangeToNextPage();
    // The user picked another language: the application restarts in it.
    void sigRestartApp();
};

class SetSyncFolderPage : public QWidget {
    Q_OBJECT

public:
    explicit SetSyncFolderPage(Wizard* wizard);

    // Called by the window each time the connection page hands over.
    void initializePage();
    // The chosen destination (a copy of its template) and sources.
    SessionInfo getSyncSessionInfo() const { return m_destination; }
    QVector<BackupSessionInfo> getBackupSessionInfos() const { return m_sources; }
    // A fresh list of the account's usable shares (the chooser's Select)
    // becomes the wizard's.
    void updateSessionList(std::list<View>& views);

signals:
    void sigChangeToNextPage();
    void sigChangeToPrevPage();
    void sigShowGeneralPreference(int page);

private:
    Wizard* m_wizard;
    WizardTitleWidget* m_title;
    SessionInfo m_destination;
    QVector<BackupSessionInfo> m_sources;
};

class FinishPage : public QWidget {
    Q_OBJECT

public:
    explicit FinishPage(Wizard* wizard);

signals:
    void sigChangeToNextPage();
    void sigChangeToPrevPage();

private:
    WizardTitleWidget* m_title;
};

#endif  // LOFTRA_WIZARD_WIZARD_PAGES_H
