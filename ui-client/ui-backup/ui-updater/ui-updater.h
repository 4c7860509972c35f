// UIUpdater: the recent-files updater. On a thread of its own it drains the
// engine's file notices into three short lists of full local paths
// (completed, waiting, locked) and hands the status window a fresh set of
// activity rows after each drain. Start and Stop come from the controller,
// clearWaiting and clearAll from the main thread at any time. The lists and
// their mutex are RecentLists': a clear from the main thread waits for a
// drain that runs and lands before or after it, never inside it (a clear
// posted to the updater's thread would be lost once Stop has ended it, as
// on an unlink).
#ifndef LOFTRA_UI_UPDATER_UI_UPDATER_H
#define LOFTRA_UI_UPDATER_UI_UPDATER_H

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "file-event-item.h"
#include "recent-lists.h"

class ClientManager;
class QThread;

class UIUpdater : public QObject {
    Q_OBJECT

public:
    // Makes the lists empty and the thread (not started), and moves the
    // updater onto it. Only the pointer to `owner` is kept.
    explicit UIUpdater(ClientManager* owner);
    // The owner calls Stop first; a thread still running is ended here.
    ~UIUpdater() override;

    // Starts the thread, seeds the completed list from the history (on the
    // caller's thread) and connects the updater to the bus; 0. A second call
    // while the thread runs does nothing and returns 0.
    int Start();
    // Drops the slot calls still queued for the updater, ends the thread and
    // waits for it without limit.
    void Stop();
    // Empties the waiting and locked lists.
    void clearWaiting();
    // Empties all three lists.
    void clearAll();

    ClientManager* owner() const { return owner_; }
    QThread* thread() const { return thread_; }
    // Copies taken under the lock, for the status window's tests and probes.
    QList<QString> recentPaths() const;
    QList<QString> waitingPaths() const;
    QList<QString> lockedPaths() const;

public slots:
    // The drain, on the updater's thread, after every status change.
    void updateAllStatus();
    // Forgets the waiting and locked files below the given sessions' folders.
    void slotRemoveFromQueue(const QVector<SessionInfo>& sess_infos);

signals:
    void sigUpdateRecentActivities(const QVector<FileEventItem>& events);

private:
    ClientManager* owner_;
    RecentLists lists_;
    QThread* thread_ = nullptr;
    // The bus connections are made by the first Start only: a Start after a
    // Stop (a new link after an unlink) must not double them.
    bool bus_connected = false;
};

#endif
