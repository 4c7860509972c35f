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
#include <vector>

#include "SystemDB.h"
#include "connection-setting-page.h"
#include "protocol-ui.h"
#include "welcome-page.h"

class BackupChooser;
class QAbstractButton;
class QKeyEvent;
class QScrollArea;
class QShowEvent;
class QVBoxLayout;
class SummarizeTable;
class VantButton;
class VantFootbar;
class Wizard;
class WizardTitleWidget;

// One chosen backup source: a local folder and the sub-folders below it
// that the user unchecked (each relative to it, beginning with "/").
struct BackupSessionInfo {
    QString path;
    QVector<QString> unchecked;
};

// Sizes `page` as the window (620 x 420 design pixels) and fills it with
// catalogue image `imageId` (9 the welcome page's, 10 the other pages').
void paintWizardPage(QWidget* page, int imageId);
// The page's top-aligned column without margins or spacing.
QVBoxLayout* newPageLayout(QWidget* page);
// A page's Return and Enter: they click `button` (true), other keys are
// left to the caller (false).
bool clickOnReturn(const QKeyEvent* event, QAbstractButton* button);

// The backup folder page: a frame around the backup chooser that keeps the
// share templates (one SessionInfo per usable share, ascending view id),
// follows the chooser's destination as the destination template, checks
// the choice on Next and builds the backup sources; Back undoes the link
// the connection page made.
class SetSyncFolderPage : public QWidget {
    Q_OBJECT

public:
    explicit SetSyncFolderPage(Wizard* wizard);

    // Called by the window each time the connection page hands over:
    // templates from the wizard's shares, a fresh tree, the default
    // destination (the share "home" when there is one).
    void initializePage();
    // The chosen destination (a copy of its template) and sources.
    SessionInfo getSyncSessionInfo() const { return m_destination; }
    QVector<BackupSessionInfo> getBackupSessionInfos() const { return m_backupSources; }
    // Keeps `destination` and `sources` as a Next that passed its checks
    // would: the finish page's summary without a server (tests, the probe).
    void restoreChoice(const SessionInfo& destination, const QVector<BackupSessionInfo>& sources);
    // A fresh list of the account's usable shares (the chooser's Select)
    // becomes the wizard's, and the templates are rebuilt from it; `views`
    // is sorted in place by view id.
    void updateSessionList(std::list<View>& views);
    // Copies the template of the share named by the first component of
    // `syncPath` into `session`; 0, or -1 with `session` untouched.
    int findShareBySyncPath(const QString& syncPath, SessionInfo& session) const;
    // Whether the destination's share has a template (a destination that
    // has none is refused by Next).
    bool destinationKnown() const { return m_destinationKnown; }

    BackupChooser* chooser() const { return m_chooser; }
    VantButton* nextButton() const { return m_nextButton; }
    VantButton* backButton() const { return m_backButton; }
    VantButton* rulesButton() const { return m_rulesButton; }

signals:
    void sigShowGeneralPreference(int page);
    void sigChangeToNextPage();
    void sigChangeToPrevPage();

public slots:
    void slotShowAdvanced();
    void slotNextButtonClicked();
    void slotBackButtonClicked();
    void slotUpdateServerSyncInfo();

protected:
    // Return and Enter press Next.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Wizard* m_wizard;  // the parent
    QVBoxLayout* m_layout = nullptr;
    WizardTitleWidget* m_title = nullptr;
    BackupChooser* m_chooser = nullptr;
    VantFootbar* m_footbar = nullptr;
    VantButton* m_rulesButton = nullptr;
    VantButton* m_nextButton = nullptr;
    VantButton* m_backButton = nullptr;
    std::vector<SessionInfo> m_shareTemplates;
    SessionInfo m_destination;
    bool m_destinationKnown = false;
    QVector<BackupSessionInfo> m_backupSources;
};

// The finish page: the summary of what Done will set up (the destination
// and the sources, read from the wizard at every show), Done and Back.
class FinishPage : public QWidget {
    Q_OBJECT

public:
    explicit FinishPage(Wizard* wizard);

    SummarizeTable* summary() const { return m_summary; }
    VantButton* doneButton() const { return m_doneButton; }
    VantButton* backButton() const { return m_backButton; }

signals:
    void sigChangeToNextPage();
    void sigChangeToPrevPage();

public slots:
    void slotNextButtonClicked();
    void slotBackButtonClicked();

protected:
    // Return and Enter press Done.
    void keyPressEvent(QKeyEvent* event) override;
    // Refreshes the summary from the wizard.
    void showEvent(QShowEvent* event) override;

private:
    Wizard* m_wizard;  // the parent
    QVBoxLayout* m_layout = nullptr;
    WizardTitleWidget* m_title = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    SummarizeTable* m_summary = nullptr;
    VantFootbar* m_footbar = nullptr;
    VantButton* m_doneButton = nullptr;
    VantButton* m_backButton = nullptr;
};

#endif  // LOFTRA_WIZARD_WIZARD_PAGES_H
