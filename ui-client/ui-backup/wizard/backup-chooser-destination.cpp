// BackupChooser's destination row: the server folder the backup goes to,
// composed from the folder chosen on the server and the computer name, and
// the Select button that fetches the writable shares and opens the server
// folder dialog.
#include <QFontMetrics>
#include <QLabel>

#include "DPIinfo.h"
#include "Logger.h"
#include "backup-chooser.h"
#include "str-table.h"
#include "treedialog/remote-tree-helper.h"
#include "treedialog/set-sync-folder.h"
#include "vant-button.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "wizard-pages.h"
#include "wizard.h"

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextNotSelected = 11;
constexpr int kTextComputerName = 69;
constexpr int kTextDialogBox = 105;
constexpr int kTextNoShare = 179;
constexpr int kTextLoftraBackup = 182;
constexpr int kTextBackupDataTo = 187;
constexpr int kTextBackupDestination = 251;
// An id for getScaledPixmap, not for StrTable; that kTextNotSelected has the same number means
// nothing.
constexpr int kServerPixmap = 11;

const char kChosenStyle[] = "QLabel { color: #0086E6; }";
const char kNoneStyle[] = "QLabel { color: red; }";

double Dpi() { return DPIinfo::getInstance()->getDPI(); }

QString ScaledSheet(const char* sheet) {
    return DPIinfo::getInstance()->getScaledStyleSheet(QString::fromLatin1(sheet));
}

// Shares a backup can go to: writable ones, and encrypted ones only while
// mounted.
bool Usable(const View& view) {
    if (view.is_no_privilege || view.is_read_only) return false;
    return !(view.is_encryption && !view.is_mounted);
}

}  // namespace

// Has to run before setRemotePureSyncPath, which appends the pcName stored here, and before the
// Select button is used, which connects with the stored entry.
void BackupChooser::setServerInfo(const ConnectionEntry& entry, std::list<View> views) {
    pcName = QString::fromUtf8(entry.conn_info.computer_name.c_str());
    connection = entry;
    serverInfo.server_name = QString::fromUtf8(entry.conn_info.server_name.c_str());
    serverInfo.conn_id = entry.conn_info.conn_id;
    serverInfo.views = std::move(views);
}

// Takes a server folder without the computer name and appends it; setRemoteSyncPath takes a path
// that is already complete. An empty path means no choice: share and remote path are cleared and
// the label turns red. The signal goes out in both cases, so listeners also hear of a cleared
// choice.
void BackupChooser::setRemotePureSyncPath(const QString& path) {
    if (!path.isEmpty()) {
        splitShareNameAndRemotePath(path, shareName, remotePath);
        // The root of the home share is replaced by a subfolder: with the computer name PC1, home
        // and "/" give "/Backup/PC1".
        if (shareName == QLatin1String("home") && remotePath == QLatin1String("/"))
            remotePath = QStringLiteral("/Backup");
        // Without this the root of another share would give "//PC1" instead of "/PC1".
        if (remotePath == QLatin1String("/")) remotePath.clear();
        remotePath += QLatin1Char('/') + pcName;
        displayPath = modifyHomeToHomeLoftra(shareName, remotePath);
        m_pathLabel->setStyleSheet(ScaledSheet(kChosenStyle));
    } else {
        shareName.clear();
        remotePath.clear();
        displayPath = StrTable::LoadStr(kTextNotSelected);
        m_pathLabel->setStyleSheet(ScaledSheet(kNoneStyle));
    }
    m_pathLabel->setText(displayPath);
    elidePath();
    emit sigUpdateServerSyncInfo();
}

// Uses the path as it stands, with no computer name added, and emits nothing, unlike
// setRemotePureSyncPath.
void BackupChooser::setRemoteSyncPath(const QString& path) {
    splitShareNameAndRemotePath(path, shareName, remotePath);
    displayPath = modifyHomeToHomeLoftra(shareName, remotePath);
    m_pathLabel->setStyleSheet(ScaledSheet(kChosenStyle));
    m_pathLabel->setText(displayPath);
    elidePath();
}

// Shortens from displayPath, not from the label's text, so a path cut in a narrow window grows
// back when there is more room. With a width of 600, a destination label of 150, a button of 80
// and a factor of 1, the path gets 600 - 150 - 48 = 402 pixels, less 80 + 8 for the button, so
// 314.
void BackupChooser::elidePath() {
    int room = static_cast<int>(width() - m_destinationLabel->width() - 48 * Dpi());
    // isHidden is true only for a button hidden explicitly, so one whose page has not been shown
    // yet still takes its room.
    if (!m_selectButton->isHidden()) room = static_cast<int>(room - m_selectButton->width() - 8 * Dpi());
    m_pathLabel->setText(QFontMetrics(m_pathLabel->font()).elidedText(displayPath, Qt::ElideMiddle, room));
}

// Does not shorten the path anew; the room gained or lost counts from the next elidePath call.
void BackupChooser::setSelectButtonHidden(bool hidden) { m_selectButton->setHidden(hidden); }

// Chains this row's widgets behind `first` and hands back the final one, so the caller can
// continue the tab order from there.
void BackupChooser::adjustTabOrder(QWidget* first, QWidget*& last) {
    setTabOrder(first, m_sourceLabel);
    setTabOrder(m_sourceLabel, m_localTree);
    setTabOrder(m_localTree, m_destinationLabel);
    setTabOrder(m_destinationLabel, m_pathLabel);
    setTabOrder(m_pathLabel, m_selectButton);
    last = m_selectButton;
}

// Fetches the shares anew on each click, then runs the folder dialog modally. The choice comes
// back through the helper's signals while exec is still running, not through its return value.
void BackupChooser::slotServerPathClicked() {
    auto* page = qobject_cast<SetSyncFolderPage*>(parentWidget());
    if (page == nullptr) {
        Logger::LogMsg(Logger::LV_WARNING, kComponent, "Can not find parent or grandparent");
        return;
    }
    std::list<View> views;
    const int result =
        Wizard::getListView(connection.conn_info, connection.tunnel_info, connection.proxy_info, views, page);
    views.remove_if([](const View& view) { return !Usable(view); });
    if (result < 0) {
        showWarningMsg(StrTable::LoadStr(kTextLoftraBackup), Wizard::ErrCode2ErrMsg(result), page);
        return;
    }
    if (views.empty()) {
        showWarningMsg(StrTable::LoadStr(kTextLoftraBackup), StrTable::LoadStr(kTextNoShare), page);
        return;
    }
    // Stored only after both checks, so a failed or empty fetch leaves the earlier views in place.
    serverInfo.views = views;
    page->updateSessionList(views);

    auto* dialog = new VantTreeDialog(TreeDialogWithComputerName, this);
    auto* helper = new RemoteTreeHelper();
    helper->setServerInfo(serverInfo);
    helper->setConnectionEntry(connection);
    // The wizard's worker lists the folders; a chooser outside a wizard
    // has none, and its listings fail visibly.
    if (auto* wizard = qobject_cast<Wizard*>(window())) helper->setFolderLister(wizard->wizardManager());
    // The wizard registers the destination itself; the stored sessions of
    // the settings database say nothing about it yet.
    helper->skipConflictCheck = true;
    dialog->setHelper(helper);
    dialog->initialize();
    dialog->setPCLabelText(StrTable::LoadStr(kTextComputerName));
    dialog->setPCName(pcName);
    dialog->setRemoteDescriptionText(DPIinfo::getInstance()->getScaledStyleSheet(
        QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(StrTable::LoadStr(kTextBackupDataTo))));
    dialog->setFolderChooserTitle(QString::fromUtf8(connection.conn_info.server_name.c_str()));
    dialog->setFolderChooserTitlePixmap(DPIinfo::getInstance()->getScaledPixmap(kServerPixmap));
    dialog->setAccessibleName(StrTable::LoadStr(kTextBackupDestination));
    dialog->setAccessibleDescription(StrTable::LoadStr(kTextDialogBox));
    // Direct, so the slot has updated the path and label by the time the helper's emit returns.
    connect(helper, &RemoteTreeHelper::sigUpdateServerSyncInfo, this, &BackupChooser::slotUpdateServerSyncInfo,
            Qt::DirectConnection);
    connect(helper, &RemoteTreeHelper::sigUpdatePCName, this, &BackupChooser::slotUpdatePCName,
            Qt::DirectConnection);
    dialog->exec();
    // The helper is made without a parent, so it is freed by hand, and only after the dialog that
    // was given it.
    delete dialog;
    delete helper;
}

// Only stores the name: a destination already composed keeps the old one until
// setRemotePureSyncPath runs again. An empty name leaves the previous one.
void BackupChooser::slotUpdatePCName(QString name) {
    if (!name.isEmpty()) pcName = name;
}

// Only the path is used, and the computer name is appended to it; an empty path resets the row to
// not selected.
void BackupChooser::slotUpdateServerSyncInfo(QString server_sync_path, QString, uint64_t) {
    setRemotePureSyncPath(server_sync_path);
}
