// OperationManager: the restore explorer's queue of restores and downloads.
// It lives on a thread of its own; requests reach it queued through the
// signal bus. Restores are placed while the engine does not watch the
// sessions concerned (sigRemoveWatch, then sigAddWatch when they are done).
#ifndef LOFTRA_EXPLORER_PROTOCOL_OPERATION_MANAGER_H
#define LOFTRA_EXPLORER_PROTOCOL_OPERATION_MANAGER_H

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <list>

#include "explorer-records.h"

class QThread;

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

class OperationManager : public QObject {
    Q_OBJECT

public:
    // The manager moves itself onto its own thread, which a parent cannot
    // follow: it is made without one (`parent` must be null; another value
    // is logged and not used) and its maker deletes it.
    explicit OperationManager(QObject* parent);
    // Ends the thread if it still runs.
    ~OperationManager() override;

    // Starts the worker thread with the inherited priority; a second call
    // while it runs does nothing.
    void startThread();
    // Waits for the worker thread to end, without limit; returns at once
    // when it is not running (a second call is harmless).
    void joinThread();
    // Aborts the running restore or download and empties every queue. Safe
    // from any thread: the queues are guarded by one lock.
    void abortAllTask();

    QThread* workerThread() const { return thread_; }
    // Tasks waiting in all queues together.
    int queuedTaskCount() const;

public slots:
    // abortAllTask(), then ends the worker thread (the application stops).
    void slotAbortAllTask();

signals:
    void sigAddWatch(std::list<uint64_t> sess_id_list);
    void sigRemoveWatch(std::list<uint64_t> sess_id_list);

private:
    QThread* thread_ = nullptr;
    mutable QMutex queue_lock;
    QList<WaitingRestoreTask> waiting_restore_queue;
    QList<WaitingRestoreTask> restore_dir_queue;
    QList<WaitingRestoreTask> level_one_queue;
    QList<WaitingDownloadTask> waiting_download_queue;
    bool folder_restore = false;
    double folder_progress_remainder = 100.0;
};

#endif
