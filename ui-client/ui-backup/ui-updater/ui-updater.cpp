#include "ui-updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

#include "Logger.h"
#include "global-connecter.h"

namespace {

const char* const kLog = "ui_updator_debug";

// Drops every entry of `list` that begins with `prefix`.
void RemoveWithPrefix(QList<QString>& list, const QString& prefix) {
    list.removeIf([&prefix](const QString& path) { return path.startsWith(prefix, Qt::CaseSensitive); });
}

}  // namespace

QString getNativePath(const ustring& path) { return QDir::toNativeSeparators(QString::fromUtf8(path.c_str())); }

UIUpdater::UIUpdater(ClientManager* owner) : QObject(nullptr), owner_(owner), thread_(new QThread()) {
    thread_->setObjectName(QStringLiteral("ui-updater"));
    moveToThread(thread_);
}

UIUpdater::~UIUpdater() {
    if (thread_->isRunning()) {
        thread_->quit();
        thread_->wait();
    }
    delete thread_;
}

int UIUpdater::Start() {
    if (thread_->isRunning()) return 0;
    thread_->start(QThread::InheritPriority);
    if (!bus_connected) {
        GlobalConnecter* bus = GlobalConnecter::getInstance();
        connect(this, &UIUpdater::sigUpdateRecentActivities, bus, &GlobalConnecter::sigUpdateRecentActivities);
        connect(bus, &GlobalConnecter::sigUpdateSystemStatus, this, &UIUpdater::updateAllStatus);
        connect(bus, &GlobalConnecter::sigRemoveFromQueue, this, &UIUpdater::slotRemoveFromQueue);
        bus_connected = true;
    }
    return 0;
}

void UIUpdater::Stop() {
    LF_INFO(kLog, "Stoping UIUpdater Thread");
    if (thread_->isRunning()) {
        // Queued drains that have not started are dropped, not run late.
        QCoreApplication::removePostedEvents(this);
        thread_->quit();
        thread_->wait();
    }
    LF_INFO(kLog, "Stoping UIUpdater Thread done");
}

void UIUpdater::clearWaiting() {
    QMutexLocker lock(&mutex);
    waiting_paths.clear();
    locked_paths.clear();
}

void UIUpdater::clearAll() {
    QMutexLocker lock(&mutex);
    recent_paths.clear();
    waiting_paths.clear();
    locked_paths.clear();
}

QList<QString> UIUpdater::recentPaths() const {
    QMutexLocker lock(&mutex);
    return recent_paths;
}

QList<QString> UIUpdater::waitingPaths() const {
    QMutexLocker lock(&mutex);
    return waiting_paths;
}

QList<QString> UIUpdater::lockedPaths() const {
    QMutexLocker lock(&mutex);
    return locked_paths;
}

void UIUpdater::updateAllStatus() {
    QMutexLocker lock(&mutex);
    LF_DEBUG(kLog, "status changed: the notice queues are not drained yet");
}

void UIUpdater::slotRemoveFromQueue(const QVector<SessionInfo>& sess_infos) {
    QMutexLocker lock(&mutex);
    for (const SessionInfo& info : sess_infos) {
        const QString prefix = getNativePath(info.sync_folder + "/");
        RemoveWithPrefix(waiting_paths, prefix);
        RemoveWithPrefix(locked_paths, prefix);
    }
}
