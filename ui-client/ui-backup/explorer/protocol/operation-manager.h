// OperationManager: the restore explorer's queue of restores and downloads.
// It lives on a thread of its own; requests reach it queued through the
// signal bus. Restores run one at a time and are staged (missing local
// parents first, then a folder, then its children level by level); up to
// five downloads run at once. Restores are placed while the engine does not
// watch the first connection's sessions (sigRemoveWatch once per batch; the
// first restore of a batch starts only once sigWatchRemoved confirms it),
// and the sessions are watched again whenever the restore queues drain, by
// whatever road (success, failure, cancel, abort).
//
// Every restore target is checked before anything is written: the node's
// name must be one plain component, and the target must lie under the local
// folder of one of the first connection's sessions with no symbolic link on
// the way; otherwise the task fails. The runner places the item by walking
// down from that folder again, so what was checked is where it is written.
//
// A task ends with sigTaskDone(id, 0), or with the system error code
// (ErrorCodes.h) it failed with; the log keeps the code and the path.
#ifndef LOFTRA_EXPLORER_PROTOCOL_OPERATION_MANAGER_H
#define LOFTRA_EXPLORER_PROTOCOL_OPERATION_MANAGER_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "SystemDB.h"
#include "explorer-records.h"
#include "ustring.h"

class QThread;
class QTimer;
class ProtocolRunner;
class ProtocolTask;

// One server node to put back on the local disk.
struct WaitingRestoreTask {
    uint64_t view_id = 0;
    Loftra::Node node;
    QString location;  // full local path the node is restored to
    int task_id = -1;
    uint64_t time = 0;  // the point in time the explorer shows
};

// One stored version of a file to save under a name the user chose.
struct WaitingDownloadTask {
    VersionData version_data;
    QString location;  // full local path the file is saved to
    int task_id = -1;
    uint64_t node_id = 0;
};

// True when the node must be transferred: the local copy is missing, is a
// folder's, differs in size or whole-second mtime, or (same size, other
// time) its extension is in the force-hash-check list and its MD4 differs
// from the node's hash. The one-argument form reads the bundle's list.
bool isRestoreNeeded(const WaitingRestoreTask& task);
bool isRestoreNeeded(const WaitingRestoreTask& task, const ustring& force_hash_list);

// What the manager takes from the rest of the application: the first
// linked connection, its sessions, the server's listing and the transfer
// runners. Called on the manager's thread only.
class OperationBackend {
public:
    virtual ~OperationBackend() = default;
    // False when no connection is registered.
    virtual bool firstConnection(ConnectionEntry* entry) = 0;
    virtual QVector<SessionInfo> sessions(uint64_t conn_id) = 0;
    // 0, or a negative code; `children` in the server's order.
    virtual int listChildren(const ConnectionEntry& entry, uint64_t view_id, uint64_t node_id,
                             const Loftra::SearchNodeFilter& filter, std::vector<Loftra::Node>* children) = 0;
    // New runners without a parent; the task that runs one deletes it. A
    // restore runner places `location` by walking down from
    // `backup_folder`, the folder of session `session_id` it lies in.
    virtual ProtocolRunner* makeRestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id,
                                              const QString& location, const QString& backup_folder,
                                              uint64_t session_id, const ConnectionEntry& entry) = 0;
    virtual ProtocolRunner* makeDownloadRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id,
                                               const QString& location, const ConnectionEntry& entry) = 0;
    // The force-hash-check list file.
    virtual ustring forceHashList() = 0;
};

// The application's: HBManager, the server calls and the real runners.
std::unique_ptr<OperationBackend> MakeDefaultOperationBackend();

class OperationManager : public QObject {
    Q_OBJECT

public:
    static const int kDownloadConcurrency = 5;
    static const int kDispatchMs = 2000;

    // The manager moves itself onto its own thread, which a parent cannot
    // follow: it is made without one (`parent` must be null; another value
    // is logged and not used) and its maker deletes it. `backend` null
    // means the application's.
    explicit OperationManager(QObject* parent, std::unique_ptr<OperationBackend> backend = nullptr);
    // Ends the thread if it still runs; running transfers are aborted.
    ~OperationManager() override;
    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;

    // Starts the worker thread with the inherited priority; a second call
    // while it runs does nothing.
    void startThread();
    // Waits for the worker thread to end, without limit; returns at once
    // when it is not running (a second call is harmless).
    void joinThread();
    // Aborts the running restore and downloads and empties every queue.
    // Safe from any thread: from another thread while the worker runs it is
    // queued onto the worker (the queues belong to it alone).
    void abortAllTask();

    QThread* workerThread() const { return thread_; }
    // Tasks waiting in all queues together, as last left by the worker.
    int queuedTaskCount() const { return queued_count.load(); }

public slots:
    void slotHandleRestoreRequest(uint64_t view_id, QString location, std::vector<Loftra::Node> node_list,
                                  uint64_t time);
    void slotHandleDownloadRequest(QString location, VersionData version_data, uint64_t node_id);
    void slotHandleDownloadAbort(int task_id);
    // abortAllTask(), then ends the worker thread (the application stops)
    // once the aborted transfers have ended; later requests are ignored.
    void slotAbortAllTask();
    void slotListRemoved(bool list);
    void slotUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table);
    void slotDispatchIdleTask();
    void slotHandleTaskDone(int task_id);
    // The engine no longer watches the sessions: a restore held for it starts.
    void slotWatchRemoved(std::list<uint64_t> sess_id_list);

signals:
    void sigAddNewTask(int task_id, VersionData version_data, bool waiting, int type);
    void sigStartWaitingTask(int task_id, bool is_fake_task);
    void sigUpdateProgress(int task_id, uint64_t progress, uint64_t total);
    void sigTaskDone(int task_id, int return_code);
    void sigAddWatch(std::list<uint64_t> sess_id_list);
    void sigRemoveWatch(std::list<uint64_t> sess_id_list);
    void sigLocalCopyKept(int task_id, QString copy);

private:
    enum class Check { kRun, kDeferred, kFailed };

    void abortAllOnWorker();
    void quitIfIdle();
    void dispatchDownloadTask();
    // The three restore stages until a restore runs or nothing is left.
    void dispatchRestoreTask();
    bool dispatchLevelOneQueueStage();
    bool dispatchRestoreDirTaskStage();
    bool dispatchWaitingRestoreTaskStage();
    // `*code` gets the failure's code with kFailed.
    Check isRestoreTaskValid(const WaitingRestoreTask& entry, int* code);
    // Starts the transfer of the current restore; false (logged) when it
    // cannot start, the task then being failed by the caller.
    bool runRestoreTask(const WaitingRestoreTask& entry);
    // The end of the current restore's step, transferred or not: `code` 0,
    // or the system error code it failed with.
    void finishRestoreStep(int id, int code);
    // 0 with the backup folder the target lies in and its session, or the
    // code the task fails with.
    int targetAcceptable(const WaitingRestoreTask& entry, QString* backup_folder, uint64_t* session_id);
    // A restore runs, or its runner waits for the unwatch to be confirmed.
    bool restoreBusy() const;
    // Aborts the running restore, or ends the one held for the unwatch.
    void abortRestore();
    // Tells the engine to stop watching, once per batch; true while that is
    // not yet confirmed (a restore must wait for slotWatchRemoved).
    bool stopWatch();
    void rewatchIfDrained();
    void connectRestoreProgress(bool on);
    void updateQueuedCount();

    QThread* thread_ = nullptr;
    QTimer* dispatch_timer = nullptr;
    std::unique_ptr<OperationBackend> backend;

    ProtocolTask* restore_task = nullptr;
    QList<ProtocolTask*> idle_download_tasks;
    QMap<int, ProtocolTask*> running_downloads;

    QList<WaitingRestoreTask> waiting_restore_queue;
    QList<WaitingRestoreTask> restore_dir_queue;
    QList<WaitingRestoreTask> level_one_queue;
    // Missing parents in the level-one queue: parent task id -> the task
    // they were queued for (a cancel of that task drops them too).
    QHash<int, int> level_one_owner;
    QList<WaitingDownloadTask> waiting_download_queue;

    WaitingRestoreTask current_restore;
    std::vector<Loftra::Node> path_node_chain;
    bool show_removed = false;
    bool folder_restore = false;
    int folder_task_id = -1;
    int folder_code = 0;  // the first failure inside the folder restore
    double folder_progress_remainder = 100.0;
    int next_task_id = 0;
    bool quitting = false;
    // Sessions told not to be watched and not yet watched again; whether the
    // engine has confirmed it; whether a restore's runner waits for that.
    std::list<uint64_t> unwatched;
    bool unwatch_confirmed = false;
    bool start_held = false;
    QString current_backup_folder;
    uint64_t current_session = 0;
    QMetaObject::Connection restore_progress;
    std::atomic<int> queued_count{0};
};

#endif
