/*
 * Turns each status signal from the bus into one drain of the lists and sends the result back to
 * the bus as a single vector of rows. The object lives on the thread it owns, so the bus signals
 * connected in Start run their slots there, while the clear and path calls go straight to the
 * lists on the caller's thread. Stop ends only the thread; the connections stay for the next
 * Start.
 */
#include "ui-updater.h"

#include <QCoreApplication>
#include <QThread>

#include "Logger.h"
#include "global-connecter.h"

namespace {

const char* const kLog = "ui_updator_debug";

void AppendRows(QVector<FileEventItem>& rows, const QList<QString>& paths, FileEventItem::Type type) {
    for (const QString& path : paths) rows.append(FileEventItem{path, type});
}

}  // namespace

UIUpdater::UIUpdater(ClientManager* owner) : QObject(nullptr), owner_(owner), thread_(new QThread()) {
    thread_->setObjectName(QStringLiteral("ui-updater"));
    // Needs an object without a parent, as Qt refuses to move a child to another thread.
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
    // A history that cannot be read leaves the list as it was; the history
    // logs why.
    if (lists_.seed() != 0) LF_ERROR(kLog, "the recent files could not be read from the history");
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
        // Takes effect once control is back in the event loop, so a drain already running finishes
        // and emits its rows before the wait returns.
        thread_->quit();
        thread_->wait();
    }
    LF_INFO(kLog, "Stoping UIUpdater Thread done");
}

void UIUpdater::clearWaiting() { lists_.clearWaiting(); }

void UIUpdater::clearAll() { lists_.clearAll(); }

QList<QString> UIUpdater::recentPaths() const { return lists_.recent(); }

QList<QString> UIUpdater::waitingPaths() const { return lists_.waiting(); }

QList<QString> UIUpdater::lockedPaths() const { return lists_.locked(); }

void UIUpdater::updateAllStatus() {
    const ActivityRows lists = lists_.drain();
    QVector<FileEventItem> rows;
    // Rows go locked, waiting, completed: with 1 locked, 2 waiting and 3 completed files, row 0 is
    // locked, rows 1 and 2 wait, and rows 3 to 5 are completed.
    rows.reserve(lists.locked.size() + lists.waiting.size() + lists.recent.size());
    AppendRows(rows, lists.locked, FileEventItem::kLocked);
    AppendRows(rows, lists.waiting, FileEventItem::kWaiting);
    AppendRows(rows, lists.recent, FileEventItem::kCompleted);
    // Also when empty: the window shows the lists as they are now.
    emit sigUpdateRecentActivities(rows);
}

void UIUpdater::slotRemoveFromQueue(const QVector<SessionInfo>& sess_infos) { lists_.removeSessions(sess_infos); }
