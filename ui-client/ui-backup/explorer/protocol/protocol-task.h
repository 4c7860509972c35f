// ProtocolTask: runs one transfer runner at a time on a thread of its own,
// polls its progress every second and can abort it. The task lives on its
// owner's thread (the queue's); the runner it is given moves to the task's
// thread and is deleted by the task when the job has ended.
//
// Calling order: setRunner, setTaskId, start; sigTaskDone() follows once,
// after which isFail() tells the outcome and the task takes a new runner.
//
// An aborted task reports failed and aborted at once, but stays running
// until its runner has reported done: the runner may still be placing a
// file, and a second runner must not share the task's thread with it.
// Everything here is called on the owner's thread.
#ifndef LOFTRA_EXPLORER_PROTOCOL_PROTOCOL_TASK_H
#define LOFTRA_EXPLORER_PROTOCOL_PROTOCOL_TASK_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

class QThread;
class ProtocolRunner;

class ProtocolTask : public QObject {
    Q_OBJECT

public:
    explicit ProtocolTask(QObject* parent = nullptr);
    // Aborts a job still running and waits for its thread.
    ~ProtocolTask() override;
    ProtocolTask(const ProtocolTask&) = delete;
    ProtocolTask& operator=(const ProtocolTask&) = delete;

    // Takes `runner` (made on the owner's thread, without a parent) for the
    // next job. False, and `runner` left to the caller, while a runner is
    // still attached (running, or aborted and not yet done).
    bool setRunner(ProtocolRunner* runner);
    // Starts the runner's job; does nothing (logged) when the task is
    // running or has no runner.
    void start();
    // Asks the runner to stop; the task counts as failed and aborted at
    // once, and as running until the runner has reported done.
    void abort();

    bool isAborted() const { return aborted; }
    bool isRunning() const { return running; }
    bool isFail() const { return failed; }
    // The last job's code: 0, or the system error code it failed with
    // (ERR_INTERRUPTED once aborted).
    int result() const { return code; }
    void setTaskId(int id) { task_id = id; }
    int getTaskId() const { return task_id; }
    uint64_t getTotal() const { return total; }
    uint64_t getProgress() const { return progress; }

public slots:
    void slotTaskDone(int rc);
    void slotUpdateProgress(uint64_t progress, uint64_t total);

signals:
    void sigTaskDone();
    void sigUpdateProgress(int task_id, uint64_t progress, uint64_t total);
    void sigStartTask();
    void sigAbortTask();
    // The runner moved a local item aside to `copy` (RestoreRunner).
    void sigLocalCopyKept(int task_id, QString copy);

private:
    void disconnectRunner();

    bool running = false;
    bool failed = false;
    bool aborted = false;
    int code = 0;
    int task_id = -1;
    uint64_t progress = 0;
    uint64_t total = 0;
    QTimer* timer;
    QThread* thread;
    ProtocolRunner* runner = nullptr;
    QMetaObject::Connection poll;
};

#endif
