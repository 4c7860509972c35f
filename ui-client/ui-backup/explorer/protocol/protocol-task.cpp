// A transfer task: one runner at a time on a thread of the task's own.
#include "protocol-task.h"

#include <QThread>

#include "ErrorCodes.h"
#include "Logger.h"
#include "protocol-runner.h"

namespace {
const char* const kLog = "default_component";
const int kPollMs = 1000;
}  // namespace

ProtocolTask::ProtocolTask(QObject* parent) : QObject(parent), timer(new QTimer(this)), thread(new QThread(this)) {
    thread->setObjectName(QStringLiteral("explorer-transfer"));
}

ProtocolTask::~ProtocolTask() {
    if (runner == nullptr) return;
    // The job's end can no longer be delivered here: the runner is stopped,
    // its thread ended, and the runner deleted with the task.
    emit sigAbortTask();
    timer->stop();
    thread->quit();
    thread->wait();
    disconnectRunner();
    delete runner;
}

bool ProtocolTask::setRunner(ProtocolRunner* r) {
    if (runner != nullptr) {
        LF_ERROR(kLog, "setRunner: the previous runner has not ended yet (task %d)", task_id);
        return false;
    }
    if (r == nullptr) return false;
    runner = r;
    r->moveToThread(thread);
    connect(this, &ProtocolTask::sigStartTask, r, &ProtocolRunner::slotStartTask);
    // Direct: the flag is raised at once from the caller's thread, while
    // the runner's own thread is busy in the exchange.
    connect(this, &ProtocolTask::sigAbortTask, r, &ProtocolRunner::slotAbortTask, Qt::DirectConnection);
    connect(r, &ProtocolRunner::sigUpdateProgress, this, &ProtocolTask::slotUpdateProgress);
    connect(r, &ProtocolRunner::sigJobDone, this, &ProtocolTask::slotTaskDone);
    connect(r, &ProtocolRunner::sigLocalCopyKept, this, [this](const QString& copy) {
        emit sigLocalCopyKept(task_id, copy);
    });
    LF_DEBUG(kLog, "setRunner done\n");
    return true;
}

void ProtocolTask::start() {
    if (running) {
        LF_ERROR(kLog, "use already running thread?\n");
        return;
    }
    if (runner == nullptr) {
        LF_ERROR(kLog, "use unset object.\n");
        return;
    }
    timer->setInterval(kPollMs);
    // Direct: the poll runs here, on the owner's thread, and reads the
    // stream's status under the stream's lock while the runner's thread
    // is inside the exchange.
    poll = connect(timer, &QTimer::timeout, runner, &ProtocolRunner::slotUpdateProgress, Qt::DirectConnection);
    timer->start();
    thread->start(QThread::InheritPriority);
    running = true;
    failed = false;
    aborted = false;
    code = 0;
    progress = 0;
    total = 0;
    emit sigStartTask();
}

void ProtocolTask::abort() {
    if (runner != nullptr) emit sigAbortTask();
    failed = true;
    aborted = true;
    code = ERR_INTERRUPTED;
    // With a runner attached the task stays running until it reports done.
    if (runner == nullptr) running = false;
}

void ProtocolTask::slotTaskDone(int rc) {
    if (runner == nullptr || sender() != runner) return;
    disconnect(poll);
    timer->stop();
    thread->quit();
    thread->wait();
    disconnectRunner();
    delete runner;
    runner = nullptr;
    failed = rc < 0;
    code = rc < 0 ? rc : 0;
    running = false;
    emit sigTaskDone();
}

void ProtocolTask::slotUpdateProgress(uint64_t p, uint64_t t) {
    progress = p;
    total = t;
    emit sigUpdateProgress(task_id, p, t);
}

void ProtocolTask::disconnectRunner() {
    disconnect(poll);
    disconnect(this, nullptr, runner, nullptr);
    disconnect(runner, nullptr, this, nullptr);
}
