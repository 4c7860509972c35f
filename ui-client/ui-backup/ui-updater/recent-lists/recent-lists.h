// RecentLists: the recent-files updater's three lists of full local paths
// (completed, waiting, locked) and the drain that feeds them from the
// engine's notice queues, with the history row of every completed file.
//
// One mutex guards the lists: a drain holds it from its first pop to the
// rows it returns, and clearWaiting, clearAll, removeSessions and the
// readers take it too, so that the main thread's clearing lands before or
// after a whole drain, never inside one. The queues have their own locks;
// other threads push and remove records while a drain runs.
#ifndef LOFTRA_RECENT_LISTS_RECENT_LISTS_H
#define LOFTRA_RECENT_LISTS_RECENT_LISTS_H

#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <mutex>

#include "HistoryDB.h"
#include "SystemDB.h"
#include "file-event.h"
#include "path-sequence.h"
#include "ustring.h"

// The path read as UTF-8, with the platform's separators.
QString getNativePath(const ustring& path);

// The history row of one completed file of the session whose local folder
// is `sync_folder` (see the definition). Here and in the lists a folder
// stored with a trailing separator joins the engine's path (which begins
// with one) with a single one, and the root's files are "/a", not "//a".
HistoryDB::Entry historyEntry(const ustring& sync_folder, const FileEvent& event);
// Writes that row. The result is not the caller's concern: the history logs
// its own failures.
void handleRecentlyFile(ustring sync_folder, FileEvent event);

// What a drain hands the activity table, each in list order: at most 50
// locked files, at most 50 waiting ones, and the completed ones (at most 50),
// newest first.
struct ActivityRows {
    QList<QString> locked;
    QList<QString> waiting;
    QList<QString> recent;
};

class RecentLists {
public:
    // How a drain finds a session's record: 0 with `out` filled, else not
    // found. The registry (HBManager) when not given.
    using SessionLookup = std::function<int(uint64_t session_id, SessionInfo& out)>;

    static constexpr int kMaxRows = 50;

    explicit RecentLists(SessionLookup lookup = {});
    RecentLists(const RecentLists&) = delete;
    RecentLists& operator=(const RecentLists&) = delete;

    // Appends the newest 50 files of the history, newest first; the list is
    // left as it was when the history cannot be read. 0 or -1.
    int seed();
    // Drains the six queues in order, writes the history rows of completed
    // files, trims the lists and returns the rows to show.
    ActivityRows drain();
    // Forgets the waiting and locked files below the given sessions' folders.
    void removeSessions(const QVector<SessionInfo>& sessions);
    void clearWaiting();
    void clearAll();

    QList<QString> recent() const;
    QList<QString> waiting() const;
    QList<QString> locked() const;

private:
    // The steps of a drain. REQUIRES: m_mutex held.
    void updateSyncingFile();
    void updateErrorFileEvent();
    void updateNoopFileEvent();
    void updateRecentlyFileEvent();
    ActivityRows resizeLists();

    // The unchanged step logs a failed lookup in words of its own.
    enum class Step { kOther, kUnchanged };
    bool findSession(uint64_t id, Step step, SessionInfo& out);

    SessionLookup m_lookup;
    mutable std::mutex m_mutex;
    QList<QString> m_recent;   // newest first
    PathSequence m_waiting;    // oldest first, repeats allowed
    PathSequence m_locked;     // oldest first, no repeats
};

#endif
