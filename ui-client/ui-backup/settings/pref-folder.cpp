// The backup source tab: the stored sessions restored into the chooser, and
// Apply's session changes.
#include "pref-folder.h"

#include <QDir>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <list>

#include "BlackList2.h"
#include "DPIinfo.h"
#include "Logger.h"
#include "Places.h"
#include "backup-chooser.h"
#include "global-connecter.h"
#include "protocol-ui.h"
#include "str-table.h"
#include "treedialog/set-sync-folder.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "wizard.h"

namespace {

const char kComponent[] = "controlcenter_debug";

constexpr int kTextAppName = 182;
constexpr int kTextChooseBoth = 170;
constexpr int kTextDatabaseError = 159;
// At most this many folders are named; "..." stands for the rest.
constexpr int kListedPaths = 10;

// The cast drops the fraction, so a design size of 5 at a factor of 1.5 gives 7, not 8.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// A folder as the tree and the chosen sources name it: session rows keep a
// trailing separator, the chooser does not.
QString FolderKey(const QString& folder) {
    // The size check keeps the root: "/home/a/" becomes "/home/a", but "/" stays "/" and never
    // turns into an empty key.
    QString key = folder;
    while (key.size() > 1 && key.endsWith('/')) key.chop(1);
    return key;
}

QString FromUtf8(const ustring& text) { return QString::fromUtf8(text.c_str()); }

// Each session has a filter file of its own, found by the decimal id: session 7 uses
// session/7/conf/blacklist.filter below the data folder.
std::string FilterPathOf(quint64 sessionId) {
    return DataFolderPath() + "/session/" + std::to_string(sessionId) + "/conf/blacklist.filter";
}

// Whether `folder` is checked in the tree: it, or a folder above it, is among
// the checked paths.
bool IsChecked(const QStringList& checked, const QString& folder) {
    // The added slash stops "/data" from covering "/database". The root needs its own test,
    // because "/" plus a slash would be "//", which no ordinary path starts with.
    return std::any_of(checked.cbegin(), checked.cend(), [&folder](const QString& c) {
        return c == folder || c == "/" || folder.startsWith(c + "/");
    });
}

// Whether `entry` (relative) is one of `shown` or lies below one of them.
bool IsCovered(const QVector<QString>& shown, const QString& entry) {
    // Both sides must be in the same relative form. "/a" covers "/a" and "/a/b" but not "/ab".
    return std::any_of(shown.cbegin(), shown.cend(),
                       [&entry](const QString& s) { return s == entry || entry.startsWith(s + "/"); });
}

}  // namespace

FolderSettingPage::FolderSettingPage(QWidget* parent) : PreferencePage(parent) {
    m_chooser = new BackupChooser(this);
    m_chooser->setSelectButtonHidden(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, Scaled(20), 0, Scaled(8));
    m_layout->setSpacing(Scaled(4));
    m_layout->addWidget(m_chooser, 1);
    m_layout->addSpacing(Scaled(8));

    // The page's own signals are chained to the bus signals of the same name, so an emit in save()
    // or updateSessions() reaches whoever listens on the bus without the page knowing them.
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &FolderSettingPage::sigSetSessions, bus, &GlobalConnecter::sigSetSessions);
    connect(this, &FolderSettingPage::sigRemoveSessionEnvs, bus, &GlobalConnecter::sigRemoveSessionEnvs);
    connect(this, &FolderSettingPage::sigRemoveFromQueue, bus, &GlobalConnecter::sigRemoveFromQueue);
    connect(this, &FolderSettingPage::sigCloseSettingDialog, bus, &GlobalConnecter::sigCloseSettingDialog);
    connect(this, &FolderSettingPage::sigReloadSession, bus, &GlobalConnecter::sigReloadSession);
}

FolderSettingPage::~FolderSettingPage() = default;

// Each show reads the connection and the sessions again and rebuilds the tree from them. Without a
// connection entry it stops before touching the tree or the session list.
void FolderSettingPage::showEvent(QShowEvent*) {
    std::list<ConnectionEntry> entries;
    SystemDB::getConnectionEntryList(entries);
    if (entries.empty()) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "No ConnectionEntry");
        return;
    }
    // Only the first connection entry is used. It must be set before updateServerPath(), which
    // looks up the views by its connection id.
    m_entry = entries.front();
    std::list<SessionInfo> sessions;
    SystemDB::getUsedSession(sessions);
    m_sessions = QVector<SessionInfo>(sessions.cbegin(), sessions.cend());
    updateTree();
    updateServerPath();
}

void FolderSettingPage::updateTree() {
    // Each path walked below makes its folder current, which measures the
    // rows above it: with one row height for all, that is not a pass over
    // thousands of rows per path.
    VantTreeWidget* tree = m_chooser->localTree();
    // The tree's own setting is kept here and put back after the loop, so the uniform heights last
    // only for the restore.
    const bool uniform = tree->uniformRowHeights();
    tree->setUniformRowHeights(true);
    m_chooser->renewLocalTree();
    // These four collections describe one pass over the sessions. updateSessions() later compares
    // the tree with them, so they must start empty with each rebuild.
    m_loadedSources.clear();
    m_untouchable.clear();
    m_unrestored.clear();
    m_hiddenExclusions.clear();
    // The loop walks a copy, so a change to m_sessions during the chooser calls cannot invalidate
    // the iteration.
    const QVector<SessionInfo> sessions = m_sessions;
    for (const SessionInfo& session : sessions) {
        const QString folder = FolderKey(FromUtf8(session.sync_folder));
        // This has to come before the test below, which reads the chooser's checked paths to find
        // out whether the folder could be checked at all.
        m_chooser->checkPath(folder);
        // A folder the tree cannot show (gone from disk) would read as
        // unchecked: Apply would remove a session the user never touched.
        if (!IsChecked(m_chooser->checkedPaths, folder)) {
            Logger::LogMsg(Logger::LV_ERROR, kComponent, "session %llu: folder %s is not shown; Apply keeps it",
                           static_cast<unsigned long long>(session.id), session.sync_folder.c_str());
            m_untouchable.insert(session.id);
            continue;
        }
        const std::string path = FilterPathOf(session.id);
        BlackList2 filter;
        if (filter.Load(ustring(path.c_str())) < 0) {
            // Shown checked without its exclusions; Apply must neither
            // rewrite its filter from that nor remove it.
            Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to read filter file %s", path.c_str());
            m_untouchable.insert(session.id);
            m_unrestored.append(folder);
            continue;
        }
        Filter* rules = filter.GetFilter();
        filter.ReturnFilter();
        QVector<QString> excluded;
        const auto& prefixes = rules->common.black_dir_prefix;
        for (uint32_t i = 0; i < prefixes.count; ++i) {
            const QString entry = QString::fromUtf8(prefixes.items[i]);
            // No separator is added between the two parts, so the entry has to bring its own:
            // "/home/a" and "/tmp" give "/home/a/tmp".
            m_chooser->uncheckPath(QDir::toNativeSeparators(folder + entry));
            excluded.append(entry);
        }
        // updateSessions() compares this list with a sorted one by ==, which depends on order.
        // Unsorted, the same exclusions could look like a change.
        std::sort(excluded.begin(), excluded.end());
        // Exclusions whose folders the tree could not show stay in the
        // filter: they are not a choice the user made.
        QVector<QString> shown;
        // Asked only after all exclusions were unchecked, so the answer tells which of them the
        // tree took. With "/a" and "/b" excluded and only "/a" reported, "/b" goes to the hidden
        // list.
        if (!excluded.isEmpty()) m_chooser->getUncheckedItemUnderPath(folder, shown);
        QVector<QString> hidden;
        for (const QString& entry : excluded) {
            if (!IsCovered(shown, entry)) hidden.append(entry);
        }
        if (!hidden.isEmpty()) m_hiddenExclusions.insert(session.id, hidden);
        // The baseline holds the hidden exclusions too, because updateSessions() adds them back
        // before it compares.
        m_loadedSources.append(BackupSessionInfo{folder, excluded});
    }
    tree->setUniformRowHeights(uniform);
    m_chooser->focusFirst();
    // The zero timer lets the show event finish first, so the message opens from the event loop
    // over a page that is already visible.
    if (!m_unrestored.isEmpty()) QTimer::singleShot(0, this, &FolderSettingPage::warnUnrestored);
}

void FolderSettingPage::warnUnrestored() {
    if (m_unrestored.isEmpty() || !isVisible()) return;
    QString text = StrTable::LoadStr(kTextDatabaseError);
    // The text carries <br> markup, so folder names are escaped; a name with "<" or "&" would
    // otherwise be read as markup.
    for (int i = 0; i < m_unrestored.size() && i < kListedPaths; ++i) text += "<br>" + m_unrestored[i].toHtmlEscaped();
    if (m_unrestored.size() > kListedPaths) text += "<br>...";
    // Cleared before the message opens: if two shows queued this call twice, the second finds the
    // list empty and returns.
    m_unrestored.clear();
    showWarningMsg(StrTable::LoadStr(kTextAppName), text, this);
}

// Fills the share templates that save() needs to resolve the destination, so it must have run
// before Apply. If the views cannot be read, the page goes on with an empty list.
void FolderSettingPage::updateServerPath() {
    std::list<ServerView> stored;
    if (SystemDB::getServerViewList(m_entry.conn_info.conn_id, stored) < 0) {
        Logger::LogMsg(Logger::LV_ERROR, kComponent, "SystemDB::getServerViewList Failed, conn_id = (%llu)",
                       static_cast<unsigned long long>(m_entry.conn_info.conn_id));
        stored.clear();
    }
    std::list<View> views;
    for (const ServerView& view : stored) {
        // Leaves out views with privilege 0 or 1 and encrypted ones that are not mounted, so they
        // reach neither the templates nor the chooser.
        if (view.privilege == 0 || view.privilege == 1 || (view.is_encryption && !view.is_mount)) continue;
        views.push_back(reverseConvertView(view));
    }
    m_shareTemplates = Wizard::shareTemplates(views, m_entry.conn_info.conn_id);
    m_chooser->setServerInfo(m_entry, views);
    ustring destination;
    SystemDB::getBackupRemotePath(destination);
    m_chooser->setRemoteSyncPath(FromUtf8(destination));
}

void FolderSettingPage::save() {
    ustring destination;
    SystemDB::getBackupRemotePath(destination);
    m_storedDestination = FromUtf8(destination);
    // The matching template is filled in first and the fields below are set on top of it; the
    // other way round, the template could overwrite them. The result is the pattern for each
    // session added by this Apply.
    findShareBySyncPath(m_storedDestination, m_destination);
    QString share, pathInShare;
    splitShareNameAndRemotePath(m_storedDestination, share, pathInShare);
    m_destination.remote_path = ustring(pathInShare.toUtf8().constData());
    m_destination.sync_direction = SYNC_DIRECTION_ONE_WAY_UPLOAD;
    m_destination.ignore_local_remove = SystemDB::getIgnoreLocalRemove();

    const QStringList checked = m_chooser->checkedPaths;
    // Both this check and the next return before anything is changed and leave the dialog open.
    if (checked.isEmpty()) {
        showWarningMsg(StrTable::LoadStr(kTextAppName), StrTable::LoadStr(kTextChooseBoth), this);
        return;
    }
    const QString locked = Wizard::getLockedPathsErrorMessage(checked);
    if (!locked.isEmpty()) {
        showWarningMsg(StrTable::LoadStr(kTextAppName), locked, this);
        return;
    }
    // One entry is added per checked path, in the same order, so index i means the same source in
    // both lists. updateSessions() relies on that.
    m_chosen.clear();
    for (const QString& folder : checked) {
        QString real = folder;
        SHAPIGetRealPath(real);
        m_chosen.append(real);
    }
    updateSessions();
    emit sigCloseSettingDialog();
}

// Sorts each chosen source into new, changed or untouched, then collects the sessions no longer
// chosen. A source that fails is put on a list and the loop goes on, so one failure does not stop
// the others.
void FolderSettingPage::updateSessions() {
    QVector<SessionInfo> added;
    QVector<SessionInfo> removed;
    QVector<QString> failed;
    const QStringList treePaths = m_chooser->checkedPaths;
    for (int i = 0; i < m_chosen.size(); ++i) {
        const QString& source = m_chosen[i];
        BackupSessionInfo current;
        current.path = source;
        // The tree is asked by its own path, since the real path in m_chosen may differ from the
        // one it shows.
        m_chooser->getUncheckedItemUnderPath(i < treePaths.size() ? treePaths[i] : source, current.unchecked);
        const quint64 id = getSessionIdFromPath(source);
        if (id == 0) {
            std::sort(current.unchecked.begin(), current.unchecked.end());
            // Each new session starts from a fresh copy, so what is filled in for one source does
            // not carry over to the next.
            SessionInfo session = m_destination;
            if (Wizard::enableSession(m_entry, session, current, this) == 0) {
                added.append(session);
            } else {
                failed.append(source);
            }
            continue;
        }
        if (m_untouchable.contains(id)) continue;
        // Example: "/a" and "/b" were loaded and "/b" is hidden. With the tree untouched, "/a"
        // gets "/b" back and equals the baseline. If the user checks "/a", only "/b" is left, and
        // the filter is rewritten with it.
        for (const QString& entry : m_hiddenExclusions.value(id)) {
            if (!current.unchecked.contains(entry)) current.unchecked.append(entry);
        }
        std::sort(current.unchecked.begin(), current.unchecked.end());
        BackupSessionInfo previous;
        const QString key = FolderKey(source);
        for (const BackupSessionInfo& loaded : m_loadedSources) {
            if (loaded.path == key) previous = loaded;
        }
        // An unchanged source gets neither a filter write nor a reload.
        if (previous.unchecked == current.unchecked) continue;
        if (Wizard::updateSessionFilter(id, current) < 0) {
            // The other sources still get their changes; this folder is
            // named to the user.
            Logger::LogMsg(Logger::LV_ERROR, kComponent, "failed to updateSessionFilter for session %llu",
                           static_cast<unsigned long long>(id));
            failed.append(source);
            continue;
        }
        // Sent only after the new filter was stored, so the reload does not run ahead of it.
        emit sigReloadSession(id);
    }
    if (!failed.isEmpty()) Wizard::showErrorSessionMsg(failed, this);
    // A session stays only if its very folder is chosen. If "/home" is now chosen in place of
    // "/home/a", the first is added as a new session and the second is removed.
    for (const SessionInfo& session : m_sessions) {
        if (!isSessionUsed(session) && !m_untouchable.contains(session.id)) removed.append(session);
    }
    // The removed sessions are announced for the queue first, then for the session list, and their
    // environments last. The first two signals go out even with empty lists.
    emit sigRemoveFromQueue(removed);
    emit sigSetSessions(added, removed);
    for (const SessionInfo& session : removed) emit sigRemoveSessionEnvs(session.id);
}

// Returns 0 when no session has this folder, which the caller takes as a new source. Both sides go
// through FolderKey(), so a trailing slash in the stored row does not matter.
quint64 FolderSettingPage::getSessionIdFromPath(const QString& path) const {
    const QString key = FolderKey(path);
    for (const SessionInfo& session : m_sessions) {
        if (FolderKey(FromUtf8(session.sync_folder)) == key) return session.id;
    }
    return 0;
}

bool FolderSettingPage::isSessionUsed(const SessionInfo& session) const {
    const QString key = FolderKey(FromUtf8(session.sync_folder));
    return std::any_of(m_chosen.cbegin(), m_chosen.cend(),
                       [&key](const QString& source) { return FolderKey(source) == key; });
}

int FolderSettingPage::findShareBySyncPath(const QString& path, SessionInfo& out) const {
    return Wizard::findShareTemplate(m_shareTemplates, path, out);
}

void FolderSettingPage::adjustTabOrder(QWidget* first, QWidget*& last) { m_chooser->adjustTabOrder(first, last); }
