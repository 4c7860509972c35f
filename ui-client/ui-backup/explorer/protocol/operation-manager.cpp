#include "operation-manager.h"

#include <QMutexLocker>
#include <QThread>

#include "Logger.h"
#include "global-connecter.h"

namespace {
const char* const kLog = "explorer_debug";
}

OperationManager::OperationManager(QObject* parent) : QObject(nullptr), thread_(new QThread()) {
    if (parent != nullptr) {
        LF_ERROR(kLog, "OperationManager lives on its own thread and takes no parent; the parent given is not used");
    }
    thread_->setObjectName(QStringLiteral("explorer-operations"));
    moveToThread(thread_);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &OperationManager::sigAddWatch, bus, &GlobalConnecter::sigAddWatch);
    connect(this, &OperationManager::sigRemoveWatch, bus, &GlobalConnecter::sigRemoveWatch);
    connect(bus, &GlobalConnecter::sigAbortAllOperationTask, this, &OperationManager::slotAbortAllTask);
}

OperationManager::~OperationManager() {
    if (thread_->isRunning()) {
        thread_->quit();
        thread_->wait();
    }
    delete thread_;
}

void OperationManager::startThread() {
    if (thread_->isRunning()) return;
    thread_->start(QThread::InheritPriority);
}

void OperationManager::joinThread() { thread_->wait(); }

void OperationManager::abortAllTask() {
    QMutexLocker lock(&queue_lock);
    const int dropped = waiting_restore_queue.size() + restore_dir_queue.size() + level_one_queue.size() +
                        waiting_download_queue.size();
    waiting_restore_queue.clear();
    restore_dir_queue.clear();
    level_one_queue.clear();
    waiting_download_queue.clear();
    folder_restore = false;
    folder_progress_remainder = 100.0;
    LF_INFO(kLog, "abort all tasks: %d queued tasks dropped", dropped);
}

int OperationManager::queuedTaskCount() const {
    QMutexLocker lock(&queue_lock);
    return waiting_restore_queue.size() + restore_dir_queue.size() + level_one_queue.size() +
           waiting_download_queue.size();
}

void OperationManager::slotAbortAllTask() {
    abortAllTask();
    thread_->quit();
}
