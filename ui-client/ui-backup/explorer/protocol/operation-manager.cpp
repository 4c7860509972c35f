// The restore and download queue: task ids, the four queues, the staged
// restores with their checks, and the engine's unwatch and rewatch.
#include "operation-manager.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "ErrorCodes.h"
#include "ExtensionListCpp.h"
#include "Logger.h"
#include "Places.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "local-checksum.h"
#include "protocol-runner.h"
#include "protocol-task.h"
#include "protocol-ui.h"
#include "qt-text.h"

namespace {
const char* const kLog = "default_component";

// A failed transfer's code; a failure without one is a system failure.
int FailureCode(int code) { return code < 0 ? code : ERR_SYSTEM; }

// fromStdString reads the bytes as UTF-8, so names taken from the server compare directly with
// path components held as QString.
QString NodeName(const Loftra::Node& node) { return QString::fromStdString(node.name); }

// A server name becomes one local path component: never empty, "." or "..",
// never holding a separator or NUL.
bool PlainName(const std::string& name) {
    // The result is used as the last component of a local path. A name such as "a/b" would reach a
    // second folder level, and one with a NUL would be cut short at the first C call that takes
    // the path.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

QString JoinName(const QString& folder, const std::string& name) {
    QString joined = folder;
    // The separator is added only when the folder does not end in one: "/" with "a" gives "/a",
    // and "/d" with "a" gives "/d/a". A doubled slash would make targetAcceptable refuse the path,
    // since it accepts only paths that cleanPath leaves unchanged.
    if (!joined.endsWith('/')) joined += '/';
    return joined + QString::fromStdString(name);
}

// Holds no state of its own, so a temporary instance serves the one-argument isRestoreNeeded as
// well as a long-lived one serves the manager.
class DefaultBackend : public OperationBackend {
public:
    bool firstConnection(ConnectionEntry* entry) override {
        QVector<ConnectionEntry> list;
        HBManager::getInstance()->getConnectionEntryList(list);
        if (list.isEmpty()) return false;
        *entry = list.first();
        return true;
    }
    QVector<SessionInfo> sessions(uint64_t conn_id) override {
        QVector<SessionInfo> list;
        HBManager::getInstance()->getSessionListByConnId(conn_id, list);
        return list;
    }
    int listChildren(const ConnectionEntry& entry, uint64_t view_id, uint64_t node_id,
                     const Loftra::SearchNodeFilter& filter, std::vector<Loftra::Node>* children) override {
        // The call fills in a total that nothing here uses; callers work from the children vector
        // and the return code.
        int total = 0;
        return ProHBGetNodeListBySessionWithNodeIdAndFilter(children, &total, entry, view_id, node_id, filter);
    }
    ProtocolRunner* makeRestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, const QString& location,
                                      const QString& backup_folder, uint64_t session_id,
                                      const ConnectionEntry& entry) override {
        auto* runner = new RestoreRunner(view_id, sync_id, node_id, location, entry);
        // The folder and session are set before the runner is handed out, so whoever starts it
        // finds the checked root already in place.
        runner->setBackupFolder(backup_folder, session_id);
        return runner;
    }
    ProtocolRunner* makeDownloadRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id,
                                       const QString& location, const ConnectionEntry& entry) override {
        return new DownloadRunner(view_id, sync_id, node_id, location, entry);
    }
    ustring forceHashList() override {
        const std::string resources = BundleResourcesPath();
        // An empty path means there is no list. isRestoreNeeded then skips the checksum and
        // transfers any file whose size or time differs.
        if (resources.empty()) return ustring();
        return ustring(resources + "/conf/force-hash-check-list.filter");
    }
};

}  // namespace

std::unique_ptr<OperationBackend> MakeDefaultOperationBackend() { return std::make_unique<DefaultBackend>(); }

bool isRestoreNeeded(const WaitingRestoreTask& task) {
    return isRestoreNeeded(task, DefaultBackend().forceHashList());
}

// Works from the cheapest test to the dearest: stat data first, then the extension list, then a
// checksum of the whole file. Any step that cannot be completed answers true, so doubt leads to a
// transfer and not to a stale file. Example: local size 10 and mtime 500 against a node of size 10
// and mtime 700 goes on to the list; with a listed extension and equal hashes the answer is false,
// without a usable list it is true.
bool isRestoreNeeded(const WaitingRestoreTask& task, const ustring& force_hash_list) {
    // A folder is always put back: its children are then compared one by one.
    if (task.node.is_dir) return true;
    const ustring path = Utf8(task.location);
    struct stat st;
    // lstat does not follow a link, so a symbolic link at the target is judged by its own size and
    // time, not by those of the file it points to.
    if (lstat(path.c_str(), &st) != 0) return true;
    // A folder where a file should go can never count as an up-to-date copy.
    if (S_ISDIR(st.st_mode)) return true;
    if (static_cast<uint64_t>(st.st_size) == task.node.file_size &&
        static_cast<int64_t>(st.st_mtime) == static_cast<int64_t>(task.node.mtime))
        return false;
    ForceHashCheckListCpp list;
    if (force_hash_list.empty() || list.Load(force_hash_list) != 0) return true;
    if (list.Test(path) != 1) return true;

    ustring hash;
    if (placing::LocalChecksum(path, &hash) != 0) return true;
    // Hex digits may come in either case, so the hashes are compared without regard to it.
    return QString::fromUtf8(hash.c_str()).compare(QString::fromStdString(task.node.file_hash),
                                                   Qt::CaseInsensitive) != 0;
}

OperationManager::OperationManager(QObject* parent, std::unique_ptr<OperationBackend> b)
    : QObject(nullptr), thread_(new QThread()), backend(b ? std::move(b) : MakeDefaultOperationBackend()) {
    if (parent != nullptr) {
        LF_ERROR(kLog, "OperationManager lives on its own thread and takes no parent; the parent given is not used");
    }
    thread_->setObjectName(QStringLiteral("explorer-operations"));
    // Index 0 holds an empty placeholder. isRestoreTaskValid looks up path component k at index k
    // + 1, so the chain has to keep one entry in front of the first named folder.
    path_node_chain.emplace_back();

    dispatch_timer = new QTimer(this);
    // The timer is the fallback that picks up work left waiting when no request or finished
    // transfer triggers a dispatch, for instance after a download that could not be started.
    dispatch_timer->setInterval(kDispatchMs);
    connect(dispatch_timer, &QTimer::timeout, this, &OperationManager::slotDispatchIdleTask);
    // The timer belongs to the worker thread: it is started and stopped there.
    connect(thread_, &QThread::started, dispatch_timer, qOverload<>(&QTimer::start), Qt::DirectConnection);
    connect(thread_, &QThread::finished, dispatch_timer, &QTimer::stop, Qt::DirectConnection);

    restore_task = new ProtocolTask(this);
    // The task's signal is handled without an argument, so the lambda reads the id from the task.
    // That id must stay set until the slot has run.
    connect(restore_task, &ProtocolTask::sigTaskDone, this,
            [this] { slotHandleTaskDone(restore_task->getTaskId()); });
    connect(restore_task, &ProtocolTask::sigLocalCopyKept, this, &OperationManager::sigLocalCopyKept);
    connectRestoreProgress(true);
    // The download tasks are made once and then move between idle_download_tasks and
    // running_downloads; their number is what limits the downloads running at once.
    for (int i = 0; i < kDownloadConcurrency; ++i) {
        auto* task = new ProtocolTask(this);
        connect(task, &ProtocolTask::sigTaskDone, this, [this, task] { slotHandleTaskDone(task->getTaskId()); });
        connect(task, &ProtocolTask::sigUpdateProgress, this, &OperationManager::sigUpdateProgress);
        idle_download_tasks.append(task);
    }
    // The timer and the transfer tasks are children of the manager and move along with it. They
    // have to be created before this call, while they still belong to the constructing thread.
    moveToThread(thread_);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &OperationManager::sigAddNewTask, bus, &GlobalConnecter::sigAddNewTask);
    connect(this, &OperationManager::sigStartWaitingTask, bus, &GlobalConnecter::sigStartWaitingTask);
    connect(this, &OperationManager::sigUpdateProgress, bus, &GlobalConnecter::sigUpdateProgress);
    connect(this, &OperationManager::sigTaskDone, bus, &GlobalConnecter::sigTaskDone);
    connect(this, &OperationManager::sigAddWatch, bus, &GlobalConnecter::sigAddWatch);
    connect(this, &OperationManager::sigRemoveWatch, bus, &GlobalConnecter::sigRemoveWatch);
    connect(this, &OperationManager::sigLocalCopyKept, bus, &GlobalConnecter::sigLocalCopyKept);
    // Queued even when the confirmation is given on this thread, from
    // within the unwatch itself.
    connect(bus, &GlobalConnecter::sigWatchRemoved, this, &OperationManager::slotWatchRemoved, Qt::QueuedConnection);
    connect(bus, &GlobalConnecter::sigRequestShowRemovedNode, this, &OperationManager::slotListRemoved);
    connect(bus, &GlobalConnecter::sigRequestDownloadVersion, this, &OperationManager::slotHandleDownloadRequest);
    connect(bus, &GlobalConnecter::sigDownloadAbort, this, &OperationManager::slotHandleDownloadAbort);
    connect(bus,
            qOverload<uint64_t, QString, std::vector<Loftra::Node>, uint64_t>(&GlobalConnecter::sigRequestRestore),
            this, &OperationManager::slotHandleRestoreRequest);
    connect(bus, &GlobalConnecter::sigAbortAllOperationTask, this, &OperationManager::slotAbortAllTask);
    connect(bus, &GlobalConnecter::sigUpdateNodeList, this, &OperationManager::slotUpdateNodeList);
}

OperationManager::~OperationManager() {
    // The thread has to be stopped first: the base destructor deletes the timer and the tasks on
    // the calling thread, which must not happen while the worker can still use them. The caller
    // must be another thread, as a thread cannot wait for itself.
    if (thread_->isRunning()) {
        thread_->quit();
        thread_->wait();
    }
    // The transfer tasks, children of the manager, abort and join their jobs.
    delete thread_;
}

void OperationManager::startThread() {
    if (thread_->isRunning()) return;
    thread_->start(QThread::InheritPriority);
}

void OperationManager::joinThread() { thread_->wait(); }

void OperationManager::abortAllTask() {
    if (QThread::currentThread() != thread_ && thread_->isRunning()) {
        QMetaObject::invokeMethod(this, &OperationManager::abortAllOnWorker, Qt::QueuedConnection);
        return;
    }
    abortAllOnWorker();
}

// Runs on the worker, or on the caller's thread when the worker is not running. Running transfers
// are told to stop before the queues are emptied, and the folder state is reset so that the
// aborted restore's done signal is reported as a single task and not as a step of a folder.
void OperationManager::abortAllOnWorker() {
    // A running transfer is aborted and stays attached to its task until
    // its runner reports done (an aborted runner places nothing); the task
    // then returns to the idle list.
    for (ProtocolTask* task : running_downloads) task->abort();
    abortRestore();
    const int dropped = waiting_restore_queue.size() + restore_dir_queue.size() + level_one_queue.size() +
                        waiting_download_queue.size();
    waiting_restore_queue.clear();
    restore_dir_queue.clear();
    level_one_queue.clear();
    level_one_owner.clear();
    waiting_download_queue.clear();
    // A folder restore had switched byte progress off; without this the next single file would
    // show none.
    if (folder_restore) connectRestoreProgress(true);
    folder_restore = false;
    folder_task_id = -1;
    folder_code = 0;
    folder_progress_remainder = 100.0;
    updateQueuedCount();
    LF_INFO(kLog, "abort all tasks: %d queued tasks dropped", dropped);
    // The sessions are handed back here and the list is cleared, so the rewatch check that follows
    // the aborted restore's done signal finds nothing left to do and sends no second sigAddWatch.
    if (!unwatched.empty()) {
        emit sigAddWatch(unwatched);
        unwatched.clear();
        unwatch_confirmed = false;
    }
}

// A held restore counts as busy although its runner is not running yet. Otherwise the next
// dispatch would put another runner into the same task while the first still waits for the engine.
bool OperationManager::restoreBusy() const { return restore_task->isRunning() || start_held; }

void OperationManager::abortRestore() {
    if (start_held) {
        // Its runner never started: started now with the abort raised, it
        // ends at once without a request and reports done as any abort does.
        start_held = false;
        restore_task->abort();
        restore_task->start();
        restore_task->abort();
    } else if (restore_task->isRunning()) {
        restore_task->abort();
    }
}

void OperationManager::slotWatchRemoved(std::list<uint64_t> sess_id_list) {
    // Only a confirmation of exactly the outstanding list counts, in the same order, since
    // std::list compares element by element. One that belongs to an earlier batch with other
    // sessions is ignored.
    if (unwatched.empty() || sess_id_list != unwatched) return;
    unwatch_confirmed = true;
    if (!start_held) return;
    start_held = false;
    LF_INFO(kLog, "the engine no longer watches the sessions: restore task %d starts", restore_task->getTaskId());
    restore_task->start();
}

void OperationManager::slotAbortAllTask() {
    if (QThread::currentThread() != thread_ && thread_->isRunning()) {
        QMetaObject::invokeMethod(this, &OperationManager::slotAbortAllTask, Qt::QueuedConnection);
        return;
    }
    abortAllOnWorker();
    // The thread ends once the aborted transfers have reported done, so no
    // task is left holding a runner (or a timer of this thread) after it.
    quitting = true;
    quitIfIdle();
}

void OperationManager::quitIfIdle() {
    if (!quitting || restoreBusy() || !running_downloads.isEmpty()) return;
    thread_->quit();
}

void OperationManager::slotListRemoved(bool list) { show_removed = list; }

// Keeps the folder chain that isRestoreTaskValid uses to recreate missing local parents. Entering
// a folder from the table appends one node; any other update replaces the whole chain. Entry k + 1
// must name component k of the local path, or the lookup there fails the restore.
void OperationManager::slotUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table) {
    if (from_table) {
        if (!node_list.empty()) path_node_chain.push_back(node_list.front());
    } else {
        path_node_chain = std::move(node_list);
    }
}

void OperationManager::slotHandleRestoreRequest(uint64_t view_id, QString location,
                                                std::vector<Loftra::Node> node_list, uint64_t time) {
    for (const Loftra::Node& node : node_list) {
        WaitingRestoreTask task;
        task.view_id = view_id;
        task.node = node;
        task.location = JoinName(location, node.name);
        task.time = time;
        // Restores and downloads draw from one counter, so an id names one task across both kinds.
        // Abort and done handling rely on this, as they receive nothing but the id.
        task.task_id = next_task_id++;
        waiting_restore_queue.append(task);
        VersionData v;
        v.path = task.location;
        // Sent while the task is still only queued, so that listeners know the id before
        // dispatchRestoreTask below can report it as started or finished. The last argument is 1
        // here and 0 for a download.
        emit sigAddNewTask(task.task_id, v, true, 1);
    }
    updateQueuedCount();
    dispatchRestoreTask();
}

void OperationManager::slotHandleDownloadRequest(QString location, VersionData version_data, uint64_t node_id) {
    WaitingDownloadTask task;
    task.version_data = version_data;
    task.location = location;
    task.node_id = node_id;
    task.task_id = next_task_id++;
    waiting_download_queue.append(task);
    updateQueuedCount();
    emit sigAddNewTask(task.task_id, version_data, true, 0);
    dispatchDownloadTask();
}

void OperationManager::slotDispatchIdleTask() {
    dispatchDownloadTask();
    dispatchRestoreTask();
}

// Starts at most one download per call. The rest of the queue is taken up by later requests, by
// finished downloads and by the dispatch timer.
void OperationManager::dispatchDownloadTask() {
    if (quitting || waiting_download_queue.isEmpty()) return;
    ProtocolTask* task = nullptr;
    for (ProtocolTask* t : idle_download_tasks) {
        if (!t->isRunning()) {
            task = t;
            break;
        }
    }
    if (task == nullptr) return;
    const WaitingDownloadTask d = waiting_download_queue.takeFirst();
    updateQueuedCount();
    ConnectionEntry entry;
    ProtocolRunner* runner = nullptr;
    if (backend->firstConnection(&entry)) {
        runner = backend->makeDownloadRunner(d.version_data.view_id, d.version_data.sync_id, d.node_id, d.location,
                                             entry);
    } else {
        LF_ERROR(kLog, "no linked server to download task %d from", d.task_id);
    }
    // Sent before the runner is checked, so a download that cannot start still reports a start and
    // then an end, the same sequence as one that fails later.
    emit sigStartWaitingTask(d.task_id, false);
    if (runner == nullptr || !task->setRunner(runner)) {
        // setRunner refused the runner or there is none; the task has not taken it over, so it is
        // deleted here. Deleting null does nothing.
        delete runner;
        emit sigTaskDone(d.task_id, ERR_SYSTEM);
        return;
    }
    task->setTaskId(d.task_id);
    idle_download_tasks.removeOne(task);
    running_downloads.insert(d.task_id, task);
    task->start();
}

void OperationManager::dispatchRestoreTask() {
    // Each stage that reports true has taken an entry, so this ends; entries
    // that need no transfer are finished here one after another, never by a
    // nested call per file.
    while (!quitting && !restoreBusy()) {
        if (dispatchLevelOneQueueStage()) continue;
        if (dispatchRestoreDirTaskStage()) continue;
        if (dispatchWaitingRestoreTaskStage()) continue;
        break;
    }
    updateQueuedCount();
    // Reached after each pass, also when the last entries needed no transfer or failed, so the
    // sessions are not left unwatched once the restore queues are empty.
    rewatchIfDrained();
}

bool OperationManager::dispatchLevelOneQueueStage() {
    if (restoreBusy() || level_one_queue.isEmpty()) return false;
    current_restore = level_one_queue.takeFirst();
    level_one_owner.remove(current_restore.task_id);
    // The target is checked again just before the transfer, because the disk may have changed
    // since the entry was queued. The call also sets the backup folder and session that
    // runRestoreTask passes to the runner.
    int code = targetAcceptable(current_restore, &current_backup_folder, &current_session);
    if (code == 0 && !runRestoreTask(current_restore)) code = ERR_SYSTEM;
    if (code != 0) finishRestoreStep(current_restore.task_id, code);
    return true;
}

bool OperationManager::dispatchRestoreDirTaskStage() {
    if (restoreBusy()) return false;
    while (!restore_dir_queue.isEmpty()) {
        current_restore = restore_dir_queue.takeFirst();
        const int id = current_restore.task_id;
        int code = targetAcceptable(current_restore, &current_backup_folder, &current_session);
        if (code != 0) {
            finishRestoreStep(id, code);
            continue;
        }
        if (!isRestoreNeeded(current_restore, backend->forceHashList())) {
            finishRestoreStep(id, 0);
            continue;
        }
        const Check check = isRestoreTaskValid(current_restore, &code);
        // The entry has put itself into the level-one queue behind its missing parents. Returning
        // true sends the dispatch loop back to that stage.
        if (check == Check::kDeferred) return true;
        if (check == Check::kRun && runRestoreTask(current_restore)) return true;
        finishRestoreStep(id, check == Check::kFailed ? code : ERR_SYSTEM);
    }
    return false;
}

bool OperationManager::dispatchWaitingRestoreTaskStage() {
    if (restoreBusy()) return false;
    while (!waiting_restore_queue.isEmpty()) {
        current_restore = waiting_restore_queue.takeFirst();
        const int id = current_restore.task_id;
        int code = targetAcceptable(current_restore, &current_backup_folder, &current_session);
        if (code != 0) {
            emit sigStartWaitingTask(id, false);
            finishRestoreStep(id, code);
            // Returns after one entry, even a failed one, so that parents or children it queued
            // are handled before the next request is taken.
            return true;
        }
        if (!isRestoreNeeded(current_restore, backend->forceHashList())) {
            // The dialog completes a task that needs no transfer.
            emit sigStartWaitingTask(id, true);
            continue;
        }
        emit sigStartWaitingTask(id, false);
        const Check check = isRestoreTaskValid(current_restore, &code);
        if (check == Check::kDeferred) return true;
        if (check == Check::kFailed) finishRestoreStep(id, code);
        else if (!runRestoreTask(current_restore)) finishRestoreStep(id, ERR_SYSTEM);
        return true;
    }
    return false;
}

// Prepares an entry and decides whether it can run now. It finds the missing local parents, lists
// the children of a folder, and queues both. Queuing comes last, after the lookups that can fail,
// so a failed entry adds nothing to the queues.
OperationManager::Check OperationManager::isRestoreTaskValid(const WaitingRestoreTask& entry, int* code) {
    const QStringList parts = entry.location.split('/', Qt::SkipEmptyParts);
    QStringList parents;
    for (int k = 0; k + 1 < parts.size(); ++k)
        parents.append((k == 0 ? QString() : parents.last()) + '/' + parts.at(k));
    // From the deepest parent upwards to the first folder there; the topmost
    // is never tested.
    QList<int> missing;
    for (int k = parents.size() - 1; k >= 1; --k) {
        if (QFileInfo(parents.at(k)).isDir()) break;
        missing.prepend(k);
    }
    for (int k : missing) {
        // Example: for "/vol/a/b/f.txt" the parents are "/vol", "/vol/a" and "/vol/a/b" at k = 0,
        // 1, 2. If only "/vol/a/b" is missing, k is 2 and path_node_chain[3] must be named "b".
        // The name check guards against a chain that has moved to another folder since the request
        // was made.
        const size_t chain_index = static_cast<size_t>(k) + 1;
        if (chain_index >= path_node_chain.size() || NodeName(path_node_chain[chain_index]) != parts.at(k)) {
            LF_ERROR(kLog, "the missing local folder %s is not on the path shown; task %d fails\n",
                     Utf8(parents.at(k)).c_str(), entry.task_id);
            *code = ERR_SYNC_FOLDER_MISSING;
            return Check::kFailed;
        }
    }

    std::vector<Loftra::Node> children;
    if (entry.node.is_dir) {
        // Subfolders met during a folder restore come through here too. The state is set up only
        // for the outermost folder, so the progress and the first failure cover the whole tree.
        if (!folder_restore) {
            folder_restore = true;
            folder_task_id = entry.task_id;
            folder_code = 0;
            folder_progress_remainder = 100.0;
            connectRestoreProgress(false);
        }
        ConnectionEntry conn;
        Loftra::SearchNodeFilter filter;
        filter.list_removed = show_removed;
        // The listing is bound to the moment the request was made for, and the same time is passed
        // on to the children, so deeper levels are listed as of that moment too.
        filter.version_ctime_upper_bound = entry.time;
        filter.limit = 0;
        const int rc = backend->firstConnection(&conn)
                           ? backend->listChildren(conn, entry.view_id, entry.node.node_id, filter, &children)
                           : ERR_SYSTEM;
        if (rc < 0) {
            *code = rc;
            LF_ERROR(kLog,
                     "Failed to get node list when handleRestoreDir for node_id %llu and view_id %llu\n",
                     static_cast<unsigned long long>(entry.node.node_id),
                     static_cast<unsigned long long>(entry.view_id));
            return Check::kFailed;
        }
    }

    for (int k : missing) {
        WaitingRestoreTask parent;
        parent.view_id = entry.view_id;
        parent.node = path_node_chain[static_cast<size_t>(k) + 1];
        parent.location = parents.at(k);
        parent.time = entry.time;
        // A parent gets an id of its own, which is not announced with sigAddNewTask.
        // level_one_owner ties it to the requested task.
        parent.task_id = next_task_id++;
        level_one_queue.append(parent);
        level_one_owner.insert(parent.task_id, entry.task_id);
    }
    // The entry goes behind its parents, which were appended from the top down. The queue is taken
    // from the front, so each folder exists before the next one is placed in it.
    if (!missing.isEmpty()) level_one_queue.append(entry);
    for (const Loftra::Node& child : children) {
        WaitingRestoreTask t;
        t.view_id = entry.view_id;
        t.node = child;
        t.location = JoinName(entry.location, child.name);
        // Children share the folder's id. Their progress and errors are therefore reported under
        // the one task the user sees, and a cancel finds them by that id.
        t.task_id = entry.task_id;
        t.time = entry.time;
        restore_dir_queue.append(t);
    }
    return missing.isEmpty() ? Check::kRun : Check::kDeferred;
}

int OperationManager::targetAcceptable(const WaitingRestoreTask& entry, QString* backup_folder,
                                       uint64_t* session_id) {
    const QString& location = entry.location;
    const ustring shown = Utf8(location);
    // The path has to be absolute and already in its simplest form: "/d/../x" is refused because
    // cleanPath turns it into "/x". Its last component must be the node's own name, so location
    // and node cannot drift apart.
    if (!PlainName(entry.node.name) || location.contains(QChar(0)) || !location.startsWith('/') ||
        QDir::cleanPath(location) != location || location.section('/', -1) != NodeName(entry.node)) {
        LF_ERROR(kLog, "task %d: the server name does not make one local name below its folder (%s)\n",
                 entry.task_id, shown.c_str());
        return ERR_INVALID_ARG;
    }
    ConnectionEntry conn;
    if (!backend->firstConnection(&conn)) {
        LF_ERROR(kLog, "task %d: no linked server\n", entry.task_id);
        return ERR_SYSTEM;
    }
    for (const SessionInfo& session : backend->sessions(conn.conn_info.conn_id)) {
        const QString root = QDir::cleanPath(QString::fromUtf8(session.sync_folder.c_str()));
        if (!root.startsWith('/')) continue;
        // The trailing slash keeps neighbours apart: with the root "/home/u/Drive", the target
        // "/home/u/Drive2/f" does not match "/home/u/Drive/".
        const QString prefix = root.endsWith('/') ? root : root + '/';
        if (location != root && !location.startsWith(prefix)) continue;
        // No link between the backup folder and the target: a link there
        // would carry the restore elsewhere.
        const QStringList below = location.mid(prefix.size()).split('/', Qt::SkipEmptyParts);
        // For the root "/" the path starts empty, so that appending "/" and the first component
        // gives "/a" and not "//a".
        QString path = root == "/" ? QString() : root;
        // Tests the folders between root and target: for root "/d" and target "/d/a/b/f" these are
        // "/d/a" and "/d/a/b". A folder that does not exist yet passes, since it may be one of the
        // parents still to be restored.
        for (int i = 0; i + 1 < below.size(); ++i) {
            path += '/' + below.at(i);
            struct stat st;
            if (lstat(Utf8(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                LF_ERROR(kLog, "task %d: %s lies behind the symbolic link %s\n", entry.task_id, shown.c_str(),
                         Utf8(path).c_str());
                return ERR_SYNC_FOLDER_MISSING;
            }
        }
        *backup_folder = root;
        *session_id = session.id;
        return 0;
    }
    LF_ERROR(kLog, "task %d: %s is outside every backup folder\n", entry.task_id, shown.c_str());
    return ERR_SYNC_FOLDER_MISSING;
}

// Uses current_backup_folder and current_session, so targetAcceptable must have succeeded for this
// same entry just before. A true result means started or held; either way the end arrives later
// through slotHandleTaskDone.
bool OperationManager::runRestoreTask(const WaitingRestoreTask& entry) {
    ConnectionEntry conn;
    if (!backend->firstConnection(&conn)) {
        LF_ERROR(kLog, "no linked server to restore task %d from\n", entry.task_id);
        return false;
    }
    ProtocolRunner* runner = backend->makeRestoreRunner(entry.view_id, entry.node.sync_id, entry.node.node_id,
                                                        entry.location, current_backup_folder, current_session,
                                                        conn);
    if (runner == nullptr || !restore_task->setRunner(runner)) {
        delete runner;
        return false;
    }
    restore_task->setTaskId(entry.task_id);
    // The engine must have stopped watching before anything reaches the
    // server: a restored file taken for a local change would be sent back
    // as a new version, and an edit of the user's made meanwhile lost.
    if (stopWatch()) {
        // The flag is raised only after stopWatch has sent its request. This works because the
        // confirmation is delivered queued: it cannot reach slotWatchRemoved before this function
        // has returned, so it finds the flag set.
        start_held = true;
        LF_INFO(kLog, "restore task %d waits for the engine to stop watching", entry.task_id);
        return true;
    }
    restore_task->start();
    return true;
}

void OperationManager::slotHandleTaskDone(int task_id) {
    // A restore counts as done only once its runner has stopped and none is held. The test for a
    // negative id keeps out tasks that carry no id.
    if (task_id >= 0 && restore_task->getTaskId() == task_id && !restoreBusy()) {
        // A failed task whose result is not negative is turned into ERR_SYSTEM; a plain 0 would
        // pass for success in finishRestoreStep.
        finishRestoreStep(task_id, restore_task->isFail() ? FailureCode(restore_task->result()) : 0);
        dispatchRestoreTask();
        quitIfIdle();
        return;
    }
    auto it = running_downloads.find(task_id);
    if (it != running_downloads.end()) {
        ProtocolTask* task = it.value();
        if (task->isRunning()) return;  // its runner has not ended yet
        // The task goes back to the idle list before the next dispatch, so the slot that has just
        // become free can take the next waiting download at once.
        running_downloads.erase(it);
        task->setTaskId(-1);
        idle_download_tasks.append(task);
        emit sigTaskDone(task_id, task->isFail() ? FailureCode(task->result()) : 0);
        dispatchDownloadTask();
        quitIfIdle();
        return;
    }
    LF_ERROR(kLog, "Unknown task_id is found!\n");
}

void OperationManager::finishRestoreStep(int id, int code) {
    if (code != 0) {
        LF_ERROR(kLog, "Failed to restore file (%s) with node_id: (%llu), error %d: %s\n",
                 Utf8(current_restore.location).c_str(), static_cast<unsigned long long>(current_restore.node.node_id),
                 code, GetErrorString(code));
        // Only the first failure is kept. The other children are still tried, and the folder
        // reports that first code at its end.
        if (folder_restore && id == folder_task_id && folder_code == 0) folder_code = code;
        // A folder that could not be placed takes its children with it.
        if (current_restore.node.is_dir) {
            // With the slash appended, a failed "/d/a" removes "/d/a/x" from the queue but leaves
            // "/d/ab" in it.
            const QString below = current_restore.location + '/';
            restore_dir_queue.erase(std::remove_if(restore_dir_queue.begin(), restore_dir_queue.end(),
                                                   [&below](const WaitingRestoreTask& t) {
                                                       return t.location.startsWith(below);
                                                   }),
                                    restore_dir_queue.end());
        }
    }
    // While level-one entries remain, this step was a parent placed on behalf of a task that is
    // still queued, so nothing is reported yet.
    if (!level_one_queue.isEmpty()) return;
    if (!restore_dir_queue.isEmpty()) {
        // Each step takes an equal share of what is left. A folder with three children: after the
        // folder itself 100 - 100/4 = 75 remains and 25 is shown; the next steps leave 50 and 25,
        // showing 50 and 75. When a subfolder adds entries the later shares shrink, so the
        // percentage does not fall back.
        folder_progress_remainder -= folder_progress_remainder / (restore_dir_queue.size() + 1);
        emit sigUpdateProgress(id, static_cast<uint64_t>(100 - static_cast<int>(folder_progress_remainder)), 100);
        return;
    }
    if (folder_restore) {
        // An earlier failure inside the folder outweighs a last step that went well.
        const int rc = folder_code != 0 ? folder_code : code;
        folder_restore = false;
        folder_task_id = -1;
        folder_code = 0;
        folder_progress_remainder = 100.0;
        connectRestoreProgress(true);
        emit sigTaskDone(id, rc);
        return;
    }
    emit sigTaskDone(id, code);
}

// The id may belong to a running transfer, to waiting entries, or to both when a folder is in
// progress, so the running work is aborted and the queues are searched as well.
void OperationManager::slotHandleDownloadAbort(int task_id) {
    if (task_id < 0) return;
    if (restoreBusy() && restore_task->getTaskId() == task_id) {
        abortRestore();
    } else if (running_downloads.contains(task_id)) {
        running_downloads.value(task_id)->abort();
    }
    auto drop = [task_id](QList<WaitingRestoreTask>& queue) {
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [task_id](const WaitingRestoreTask& t) { return t.task_id == task_id; }),
                    queue.end());
    };
    // A cancelled restore, waiting or running, leaves nothing behind: its
    // children, and the missing parents queued for it.
    drop(waiting_restore_queue);
    drop(restore_dir_queue);
    drop(level_one_queue);
    // Parents carry ids of their own, which the drop above does not match; the owner map finds
    // them.
    level_one_queue.erase(std::remove_if(level_one_queue.begin(), level_one_queue.end(),
                                         [this, task_id](const WaitingRestoreTask& t) {
                                             return level_one_owner.value(t.task_id, -1) == task_id;
                                         }),
                          level_one_queue.end());
    for (auto it = level_one_owner.begin(); it != level_one_owner.end();) {
        if (it.value() == task_id) it = level_one_owner.erase(it);
        else ++it;
    }
    waiting_download_queue.erase(std::remove_if(waiting_download_queue.begin(), waiting_download_queue.end(),
                                                [task_id](const WaitingDownloadTask& t) {
                                                    return t.task_id == task_id;
                                                }),
                                 waiting_download_queue.end());
    // When nothing is running, no done signal will come to close the folder restore, so its state
    // is reset here. Otherwise finishRestoreStep does that when the aborted runner ends.
    if (folder_restore && folder_task_id == task_id && !restoreBusy()) {
        folder_restore = false;
        folder_task_id = -1;
        folder_code = 0;
        folder_progress_remainder = 100.0;
        connectRestoreProgress(true);
    }
    updateQueuedCount();
    rewatchIfDrained();
}

bool OperationManager::stopWatch() {
    // One unwatch per batch: the sessions stay unwatched until the restore
    // queues drain.
    if (!unwatched.empty()) return !unwatch_confirmed;
    ConnectionEntry conn;
    if (!backend->firstConnection(&conn)) return false;
    std::list<uint64_t> ids;
    for (const SessionInfo& session : backend->sessions(conn.conn_info.conn_id)) ids.push_back(session.id);
    if (ids.empty()) return false;
    unwatched = ids;
    unwatch_confirmed = false;
    emit sigRemoveWatch(ids);
    return true;
}

void OperationManager::rewatchIfDrained() {
    if (unwatched.empty() || restoreBusy()) return;
    if (!waiting_restore_queue.isEmpty() || !restore_dir_queue.isEmpty() || !level_one_queue.isEmpty()) return;
    // The list is copied and the state cleared before the signal goes out, so a receiver called
    // directly finds the batch already closed.
    const std::list<uint64_t> ids = unwatched;
    unwatched.clear();
    unwatch_confirmed = false;
    emit sigAddWatch(ids);
}

void OperationManager::connectRestoreProgress(bool on) {
    // Byte progress is not shown during a folder restore: the folder's
    // percentage is.
    if (on) {
        // The stored connection makes repeated calls harmless; a second connect would deliver each
        // progress signal twice.
        if (!restore_progress)
            restore_progress =
                connect(restore_task, &ProtocolTask::sigUpdateProgress, this, &OperationManager::sigUpdateProgress);
    } else if (restore_progress) {
        disconnect(restore_progress);
        restore_progress = QMetaObject::Connection();
    }
}

void OperationManager::updateQueuedCount() {
    // The queues belong to the worker, so queuedTaskCount reads this atomic sum from other threads
    // instead of the lists. It has to be refreshed after the queues change. Running transfers are
    // not counted.
    queued_count = waiting_restore_queue.size() + restore_dir_queue.size() + level_one_queue.size() +
                   waiting_download_queue.size();
}
