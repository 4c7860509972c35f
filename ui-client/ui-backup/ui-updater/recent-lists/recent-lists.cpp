// RecentLists: the drain's steps, the history row, the seeding.
#include "recent-lists.h"

#include <QDir>
#include <QFileInfo>

#include <list>
#include <vector>

#include "HistoryDB.h"
#include "Logger.h"
#include "hb-manager.h"
#include "system-info-manager.h"

namespace {

const char kLog[] = "ui_updator_debug";

// The overall status the headline shows as up to date: nothing waits.
constexpr int kStatusUpToDate = 3;

bool Renamed(const FileEvent& event) { return (event.action & FileEvent::kRenamed) != 0; }

// A session's folder without trailing separators ("" for the root), so that
// the engine's paths, which begin with one, join it with exactly one.
ustring FolderBase(const ustring& sync_folder) {
    std::string folder = sync_folder.c_str();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return ustring(folder);
}

// The record's full local path; `rename_aware` takes a rename's new path.
QString FullPath(const SessionInfo& session, const FileEvent& event, bool rename_aware) {
    return getNativePath(FolderBase(session.sync_folder) + (rename_aware && Renamed(event) ? event.opt : event.path));
}

// Pops the records the queue held when the step began, oldest first; a
// queue that others emptied meanwhile ends the step early.
template <typename Step>
void PopEach(FileEventQ2* queue, Step step) {
    // The count is read once, so records pushed by other threads during the step cannot keep it
    // running; they wait for the next drain.
    const int n = queue->numOfItem();
    FileEvent event;
    for (int i = 0; i < n && queue->pop(event) == 0; ++i) step(event);
}

// Removes the first occurrence from `first` when there is one, else from
// `second`.
void RemoveFromEither(PathSequence& first, PathSequence& second, const QString& path) {
    // At most one entry goes: a path that is in both sequences keeps its entry in `second`.
    if (!first.removeFirst(path)) second.removeFirst(path);
}

}  // namespace

QString getNativePath(const ustring& path) { return QDir::toNativeSeparators(QString::fromUtf8(path.c_str())); }

HistoryDB::Entry historyEntry(const ustring& sync_folder, const FileEvent& event) {
    const ustring base = FolderBase(sync_folder);
    // The trimmed base matters here: fileName() of "/x/Docs/" would be empty, while "/x/Docs"
    // gives "Docs". The root's base is empty, so its label falls back to the folder as stored,
    // "/".
    QString label = QFileInfo(QString::fromUtf8(base.c_str())).fileName();
    if (label.isEmpty()) label = QString::fromUtf8(sync_folder.c_str());
    const QString full = getNativePath(base + event.path);
    const QString full_new = Renamed(event) ? getNativePath(base + event.opt) : QString();
    // A rename's row is named after the new path but keeps both: /a/b.txt renamed to /a/c.txt has
    // name c.txt, the old full path in `path` and the new one in `opt`. For other actions `opt`
    // stays empty.
    const QString& named = Renamed(event) ? full_new : full;
    LF_DEBUG(kLog, "iconOverlay List: push path:[%s]", named.toUtf8().constData());

    HistoryDB::Entry entry;
    entry.name = ustring(QFileInfo(named).fileName().toUtf8().constData());
    entry.sync_folder = ustring(label.toUtf8().constData());
    entry.path = ustring(full.toUtf8().constData());
    entry.opt = ustring(full_new.toUtf8().constData());
    entry.session_id = event.session_id;
    entry.update_time = event.report_time;
    entry.action = event.action;
    entry.is_dir = event.is_dir;
    return entry;
}

void handleRecentlyFile(ustring sync_folder, FileEvent event) {
    HistoryDB::getInstance()->updateEntry(historyEntry(sync_folder, event));
}

RecentLists::RecentLists(SessionLookup lookup) : m_lookup(std::move(lookup)) {
    // Calling an empty std::function throws, so the fallback is set here once and findSession can
    // call m_lookup unchecked.
    if (!m_lookup) {
        m_lookup = [](uint64_t id, SessionInfo& out) { return HBManager::getInstance()->getSessionInfoBySessId(id, out); };
    }
}

int RecentLists::seed() {
    HistoryDB::Filter filter;
    filter.group_by_path = true;
    filter.files_only = true;
    filter.limit = kMaxRows;
    std::list<HistoryDB::Entry> entries;
    if (HistoryDB::getInstance()->dumpEntries(filter, entries) != 0) return -1;
    // Taken only after the history has been read, so a drain or a clear never waits for that
    // query. Entries go behind what the list already holds, so newest first holds overall only
    // when seeding precedes the first drained completions. The stored paths are full ones and need
    // no session folder.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const HistoryDB::Entry& entry : entries) {
        m_recent.append(getNativePath((entry.action & FileEvent::kRenamed) != 0 ? entry.opt : entry.path));
    }
    return 0;
}

bool RecentLists::findSession(uint64_t id, Step step, SessionInfo& out) {
    if (m_lookup(id, out) == 0) return true;
    if (step == Step::kUnchanged) {
        LF_ERROR(kLog, "Get getSessionInfoBySessionID failed for session %llu", static_cast<unsigned long long>(id));
    } else {
        LF_ERROR(kLog, "Get getSessionInfoBySessId failed for session %llu", static_cast<unsigned long long>(id));
    }
    // The callers return on false, and since the record is already popped, a notice of an unknown
    // session is dropped for good rather than retried.
    return false;
}

ActivityRows RecentLists::drain() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Syncing notices go first so that the later steps can take off entries added in this same
    // drain. A file whose syncing and completion notices are both queued is added to the waiting
    // list and removed again, and shows only as completed.
    updateSyncingFile();
    updateErrorFileEvent();
    // Read-only and no-permission notices are not shown.
    PopEach(SystemInfoManager::getReadOnlyFileList(), [](const FileEvent&) {});
    PopEach(SystemInfoManager::getNoPermFileList(), [](const FileEvent&) {});
    updateNoopFileEvent();
    updateRecentlyFileEvent();
    return resizeLists();
}

void RecentLists::updateSyncingFile() {
    PopEach(SystemInfoManager::getSyncingFileList(), [this](const FileEvent& event) {
        SessionInfo session;
        if (!findSession(event.session_id, Step::kOther, session)) return;
        // Added without a check for repeats: two syncing notices and one completion of the same
        // file leave one waiting entry. A rename is listed under its new path, the one
        // updateRecentlyFileEvent later looks for.
        m_waiting.append(FullPath(session, event, true));
    });
}

void RecentLists::updateErrorFileEvent() {
    PopEach(SystemInfoManager::getErrorFileList(), [this](const FileEvent& event) {
        SessionInfo session;
        if (!findSession(event.session_id, Step::kOther, session)) return;
        const QString path = FullPath(session, event, false);
        // Keeps the locked list free of repeats, so that the single removal in a later unchanged
        // or completed notice unlocks the path entirely.
        if (m_locked.contains(path)) return;
        m_locked.append(path);
        m_waiting.removeFirst(path);
    });
}

void RecentLists::updateNoopFileEvent() {
    PopEach(SystemInfoManager::getNoopFileList(), [this](const FileEvent& event) {
        SessionInfo session;
        if (!findSession(event.session_id, Step::kUnchanged, session)) return;
        // A file reported unchanged has nothing left to do, so it leaves the locked list or, if
        // not there, the waiting one; no history row is written and the completed list stays as it
        // is.
        RemoveFromEither(m_locked, m_waiting, FullPath(session, event, false));
    });
}

void RecentLists::updateRecentlyFileEvent() {
    // The drain's rows go to the history in one transaction: a burst of
    // completions costs one commit, not one each.
    std::vector<HistoryDB::Entry> rows;
    PopEach(SystemInfoManager::getRecentFileList(), [this, &rows](const FileEvent& event) {
        SessionInfo session;
        if (!findSession(event.session_id, Step::kOther, session)) return;
        rows.push_back(historyEntry(session.sync_folder, event));
        const QString path = FullPath(session, event, true);
        // Records are popped oldest first, so prepending each puts the newest in front. A file
        // completed twice is listed twice.
        m_recent.prepend(path);
        RemoveFromEither(m_locked, m_waiting, path);
    });
    // Still under m_mutex, which drain() holds, so clears and readers wait for this write as well.
    HistoryDB::getInstance()->updateEntries(rows);
}

ActivityRows RecentLists::resizeLists() {
    // Cuts the oldest, which are at the back: after completions f1 to f60 the list runs from f60
    // down to f11.
    if (m_recent.size() > kMaxRows) m_recent.resize(kMaxRows);
    int status = 0;
    {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        // Nested inside m_mutex, so the order is m_mutex first, then m_status_lock. Code holding
        // the status lock must not call a RecentLists method that locks, or the two threads can
        // deadlock.
        std::lock_guard<std::mutex> status_lock(info->m_status_lock);
        status = info->m_system_status;
    }
    // Checked after the queues are drained and before the rows are built, so entries added in this
    // very drain go too and the returned rows show nothing waiting or locked. Completed files
    // stay.
    if (status == kStatusUpToDate) {
        m_waiting.clear();
        m_locked.clear();
    }
    // Only the rows are capped; the waiting and locked lists keep everything, so with 70 waiting
    // the 51st moves into view once one ahead of it is removed.
    return ActivityRows{m_locked.first(kMaxRows), m_waiting.first(kMaxRows), m_recent};
}

void RecentLists::removeSessions(const QVector<SessionInfo>& sessions) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SessionInfo& session : sessions) {
        // The separator ends the prefix: /x/Docs2 is not below /x/Docs.
        const QString prefix = getNativePath(FolderBase(session.sync_folder) + "/");
        // For the root the prefix is just the separator, which matches every path that begins with
        // one. The completed list is not filtered: those files stay listed after their session is
        // gone.
        const auto below = [&prefix](const QString& path) { return path.startsWith(prefix, Qt::CaseSensitive); };
        m_waiting.removeIf(below);
        m_locked.removeIf(below);
    }
}

void RecentLists::clearWaiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.clear();
    m_locked.clear();
}

void RecentLists::clearAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empties the lists in memory only; the history rows stay, and a later seed() would bring them
    // back.
    m_recent.clear();
    m_waiting.clear();
    m_locked.clear();
}

QList<QString> RecentLists::recent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made under the lock, so the caller can walk it while a drain changes the member.
    return m_recent;
}

QList<QString> RecentLists::waiting() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns the whole list, not just the first kMaxRows entries a drain hands out.
    return m_waiting.toList();
}

QList<QString> RecentLists::locked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locked.toList();
}
