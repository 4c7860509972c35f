// The wizard's pages: their common frame (size, background, title band),
// and the backup folder page's bookkeeping between the chooser and the
// wizard.
#include "wizard-pages.h"

#include <QKeyEvent>
#include <QPalette>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "DPIinfo.h"
#include "Logger.h"
#include "backup-chooser.h"
#include "str-table.h"
#include "summarize-table.h"
#include "treedialog/set-sync-folder.h"
#include "vant-button.h"
#include "vant-footbar.h"
#include "vant-message-sheet.h"
#include "wizard.h"
#include "wizard-title-widget.h"

namespace {

// The product is truncated, not rounded, so a sum or difference of scaled values can be a pixel
// off the scaled sum. Sizes that must meet exactly have to be built from the same scaled terms.
int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

const char kComponent[] = "wizard_debug";

constexpr int kTextAppName = 182;
constexpr int kTextChooseBoth = 170;
constexpr int kTextTargetInUse = 207;
constexpr int kTextConnectionFailed = 43;

}  // namespace

// Both page constructors call this first. The size is fixed, so a page's layout has to share out
// exactly this height and cannot grow the page.
void paintWizardPage(QWidget* page, int imageId)
{
    const DPIinfo* dpi = DPIinfo::getInstance();
    page->setFixedSize(Scaled(620), Scaled(420));
    page->setContentsMargins(0, 0, 0, 0);
    // Without this a plain child widget does not fill itself from its palette, and the brush set
    // below would not show.
    page->setAutoFillBackground(true);
    // The catalogue's copy is already at the page's size and the screen's
    // pixel ratio, which the brush honours: scaled once more to the logical
    // size it kept the ratio, and a 2x screen showed a quarter-size picture
    // tiled four times.
    QPalette palette = page->palette();
    palette.setBrush(QPalette::All, page->backgroundRole(), QBrush(dpi->getScaledPixmap(imageId)));
    page->setPalette(palette);
}

// Passing the page to the constructor installs the layout on it, so call this once per page: Qt
// refuses a second layout on the same widget. Spacing and margins are zero so that the gaps are
// just those the caller adds.
QVBoxLayout* newPageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Returns true when the key was used up; on false the caller hands the event to QWidget, which
// lets it travel on to the parent. Key_Return is the main key and Key_Enter the keypad's. click()
// runs the connected slots before it returns, so a whole Next step, with its sheets, may happen
// inside this call; on a disabled button it does nothing, yet the key still counts as used.
bool clickOnReturn(const QKeyEvent* event, QAbstractButton* button)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    button->click();
    return true;
}

// Lower view ids first; equal ids keep the server's order (stable sort).
bool cmpView(const View& a, const View& b) { return a.view_id < b.view_id; }

SetSyncFolderPage::SetSyncFolderPage(Wizard* wizard) : QWidget(wizard), m_wizard(wizard)
{
    paintWizardPage(this, 10);
    m_title = new WizardTitleWidget(StrTable::LoadStr(114), StrTable::LoadStr(16), this);
    m_title->setFixedSize(Scaled(620), Scaled(112));
    m_chooser = new BackupChooser(this);

    m_rulesButton = new VantButton(StrTable::LoadStr(33), 1);
    m_nextButton = new VantButton(StrTable::LoadStr(6), 0);
    m_backButton = new VantButton(StrTable::LoadStr(130), 1);
    for (VantButton* b : {m_rulesButton, m_nextButton, m_backButton}) b->setFocusPolicy(Qt::StrongFocus);
    m_footbar = new VantFootbar(this);
    m_footbar->pushLeftButton(m_rulesButton);
    m_footbar->pushRightButton(m_backButton);
    m_footbar->pushRightButton(m_nextButton);
    m_footbar->initButtons();
    m_footbar->setFixedWidth(Scaled(620));

    // The page's picture draws the footer's separator 56 design pixels
    // above the bottom: the buttons get exactly that band, and the chooser
    // (its tree taking what is left) ends a gap above the line, whatever
    // height the screen's fonts give the buttons and the destination row.
    auto* footer = new QWidget(this);
    // The height is a difference of two scaled values, not Scaled(56), so that the band starts on
    // the very pixel where Scaled(364) puts the line. At a factor of 1.1 that is 462 - 400 = 62,
    // while Scaled(56) would give 61.
    footer->setFixedSize(Scaled(620), Scaled(420) - Scaled(364));
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->addWidget(m_footbar, 0, Qt::AlignVCenter);

    m_layout = newPageLayout(this);
    m_layout->addWidget(m_title);
    m_layout->addSpacing(Scaled(20));
    // The only item with a stretch factor: it takes the height left over by the title, the gaps
    // and the footer.
    m_layout->addWidget(m_chooser, 1);
    m_layout->addSpacing(Scaled(8));
    m_layout->addWidget(footer);
    // A screen reader announces the page by its band.
    setFocusProxy(m_title);

    connect(m_rulesButton, &QPushButton::clicked, this, &SetSyncFolderPage::slotShowAdvanced);
    connect(m_nextButton, &QPushButton::clicked, this, &SetSyncFolderPage::slotNextButtonClicked);
    connect(m_backButton, &QPushButton::clicked, this, &SetSyncFolderPage::slotBackButtonClicked);
    connect(m_chooser, &BackupChooser::sigUpdateServerSyncInfo, this, &SetSyncFolderPage::slotUpdateServerSyncInfo);
}

// Fills the page from the wizard's current share list. The templates are rebuilt first, because
// the test for a "home" share reads them and so does slotUpdateServerSyncInfo when the chooser
// reports a destination.
void SetSyncFolderPage::initializePage()
{
    std::list<View> views = m_wizard->views();
    updateSessionList(views);
    const bool hasHome = std::any_of(m_shareTemplates.cbegin(), m_shareTemplates.cend(),
                                     [](const SessionInfo& t) { return t.share_name == "home"; });
    m_chooser->renewLocalTree();
    m_chooser->setServerInfo(m_wizard->connectionEntry(), views);
    m_chooser->setRemotePureSyncPath(hasHome ? QStringLiteral("home") : QString());
    m_title->setFocus(Qt::OtherFocusReason);
}

// The destination counts as known without a template lookup, so the caller must pass one whose
// view belongs to the linked server. The next report from the chooser replaces it, and a
// successful Next rebuilds the sources.
void SetSyncFolderPage::restoreChoice(const SessionInfo& destination, const QVector<BackupSessionInfo>& sources)
{
    m_destination = destination;
    m_destinationKnown = true;
    m_backupSources = sources;
}

// Sorts the caller's list in place, but stores it in the wizard before the sort, so the wizard
// keeps the order it was given.
void SetSyncFolderPage::updateSessionList(std::list<View>& views)
{
    m_wizard->views() = views;
    // The order decides between shares of the same name: findShareTemplate takes the first match,
    // so the lowest view id wins.
    views.sort(cmpView);  // std::list::sort is stable
    m_shareTemplates = Wizard::shareTemplates(views, m_wizard->connectionEntry().conn_info.conn_id);
}

// Returns 0 and overwrites the whole session on a match; otherwise returns -1 and leaves it
// untouched. Only the part before the first "/" is compared, so "home/docs" finds the share
// "home".
int SetSyncFolderPage::findShareBySyncPath(const QString& syncPath, SessionInfo& session) const
{
    return Wizard::findShareTemplate(m_shareTemplates, syncPath, session);
}

void SetSyncFolderPage::slotUpdateServerSyncInfo()
{
    const QString text = m_chooser->getRemoteSyncPath();
    QString share, path;
    splitShareNameAndRemotePath(text, share, path);
    // A share with no template must not keep the previous share's view:
    // its sessions would go to the wrong share. Next refuses it.
    m_destinationKnown = findShareBySyncPath(text, m_destination) == 0;
    // An empty text just means that nothing is chosen yet, which is not worth a warning.
    if (!text.isEmpty() && !m_destinationKnown)
        LF_WARNING(kComponent, "The destination's share '%s' is not among the server's shares.", qUtf8Printable(share));
    // Must come after the lookup: a match copies the whole template, whose remote_path is "/",
    // over m_destination.
    m_destination.remote_path = ustring(path.toUtf8().constData());
}

// Checks run from the cheapest to the dearest: the choice itself, then locked paths, then a query
// to the server. Each refusal returns before m_backupSources is touched, so the earlier list
// survives until all of them pass.
void SetSyncFolderPage::slotNextButtonClicked()
{
    const auto warn = [this](const QString& text) {
        showWarningMsg(StrTable::LoadStr(kTextAppName), text, this);
    };
    const QStringList sources = m_chooser->checkedPaths;
    if (sources.isEmpty() || m_chooser->getRemoteSyncPath().isEmpty() || !m_destinationKnown) {
        warn(StrTable::LoadStr(kTextChooseBoth));
        return;
    }
    // An empty message means that no source is locked.
    const QString locked = Wizard::getLockedPathsErrorMessage(sources);
    if (!locked.isEmpty()) {
        warn(locked);
        return;
    }
    ConnectionEntry& entry = m_wizard->connectionEntry();
    entry.conn_info.computer_name = ustring(m_chooser->pcName.toUtf8().constData());
    // Blocks behind a sheet until the server answers: 0 is free, 1 is a clash, -1 a failed query,
    // which also stops the user here. Nesting in either direction clashes: with a task at
    // "/Backup/pc", both "/Backup" and "/Backup/pc/docs" are refused.
    const int conflict = Wizard::checkConflictWithOtherBackup(
        entry, m_destination.view_id, QString::fromUtf8(m_destination.remote_path.c_str()), m_wizard);
    if (conflict != 0) {
        warn(StrTable::LoadStr(conflict == 1 ? kTextTargetInUse : kTextConnectionFailed));
        return;
    }
    m_backupSources.clear();
    for (const QString& path : sources) {
        BackupSessionInfo source;
        source.path = path;
        // Records what the user unticked below this source, so that the source stays one entry
        // with its exceptions.
        m_chooser->getUncheckedItemUnderPath(path, source.unchecked);
        m_backupSources.append(source);
    }
    emit sigChangeToNextPage();
}

// The unlink goes first because its request takes a copy of the entry, session included. The local
// session is then dropped whatever the result, and with it empty getListView uses the account
// instead of the session.
void SetSyncFolderPage::slotBackButtonClicked()
{
    ConnectionEntry& entry = m_wizard->connectionEntry();
    Wizard::unlinkConnection(entry, m_wizard);
    entry.conn_info.session.clear();
    entry.conn_info.linked = 0;
    emit sigChangeToPrevPage();
}

// WizardHost::showGeneralPreference opens the proxy page for 1 and the backup rules for any other
// value, such as this 2.
void SetSyncFolderPage::slotShowAdvanced() { emit sigShowGeneralPreference(2); }

void SetSyncFolderPage::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(event, m_nextButton)) QWidget::keyPressEvent(event);
}

// Done at each show, not in the constructor, where the layout has not yet given the chooser its
// width.
void SetSyncFolderPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_chooser->elidePath();
}

FinishPage::FinishPage(Wizard* wizard) : QWidget(wizard), m_wizard(wizard)
{
    paintWizardPage(this, 10);
    m_title = new WizardTitleWidget(StrTable::LoadStr(188), StrTable::LoadStr(210), this);
    m_title->setFixedSize(Scaled(620), Scaled(112));
    m_summary = new SummarizeTable(this);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_scrollArea->setWidget(m_summary);
    // Lets the summary follow the width of the area; it scrolls only when it needs more room than
    // there is.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    const DPIinfo* dpi = DPIinfo::getInstance();
    m_scrollArea->setStyleSheet(dpi->getScaledStyleSheet(
        dpi->getOrigStyleSheet(21, 0) + "QScrollArea { background-color: transparent; border: none;}"));

    m_doneButton = new VantButton(StrTable::LoadStr(89), 0);
    m_backButton = new VantButton(StrTable::LoadStr(130), 1);
    for (VantButton* b : {m_doneButton, m_backButton}) b->setFocusPolicy(Qt::StrongFocus);
    m_footbar = new VantFootbar(this);
    m_footbar->pushRightButton(m_backButton);
    m_footbar->pushRightButton(m_doneButton);
    m_footbar->initButtons();
    m_footbar->setFocusPolicy(Qt::NoFocus);
    m_footbar->setFixedWidth(Scaled(620));

    m_layout = newPageLayout(this);
    m_layout->addWidget(m_title);
    m_layout->addWidget(m_scrollArea, 1);
    m_layout->addSpacing(Scaled(8));
    m_layout->addWidget(m_footbar, 0, Qt::AlignHCenter);
    m_layout->addSpacing(Scaled(8));
    // A screen reader announces the page by its band.
    setFocusProxy(m_title);

    connect(m_doneButton, &QPushButton::clicked, this, &FinishPage::slotNextButtonClicked);
    connect(m_backButton, &QPushButton::clicked, this, &FinishPage::slotBackButtonClicked);
}

void FinishPage::slotNextButtonClicked() { emit sigChangeToNextPage(); }

// Unlike Back on the folder page, this leaves the link and its session alone.
void FinishPage::slotBackButtonClicked() { emit sigChangeToPrevPage(); }

void FinishPage::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(event, m_doneButton)) QWidget::keyPressEvent(event);
}

// The summary is refilled at each show, since the user can go back, change the folders and return.
// Focus goes to the title last, so that it does not stay on a button from the earlier visit.
void FinishPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const SessionInfo destination = m_wizard->getServerBackupInfo();
    const ConnectionInfo& info = m_wizard->connectionEntry().conn_info;
    const QString share = QString::fromUtf8(destination.share_name.c_str());
    const QString path = QString::fromUtf8(destination.remote_path.c_str());
    m_summary->updateServerData(QString::fromUtf8(info.server_name.c_str()),
                                QString::fromUtf8(info.username.c_str()), modifyHomeToHomeLoftra(share, path));
    m_summary->updateClientData(m_wizard->getLoaclBackupInfos());
    m_title->setFocus(Qt::OtherFocusReason);
}
