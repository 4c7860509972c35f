// WizardManager: the set-up wizard's worker on a thread of its own, which
// lists a server folder's sub-folders away from the GUI thread and hands the
// names back in a signal.
//
// The wizard makes one, calls startThread when it builds its pages, asks for
// listings by invoking getServerFolderList through a queued connection, and
// calls joinThread before it deletes it.
#ifndef LOFTRA_LIBUI_WIZARD_MANAGER_H
#define LOFTRA_LIBUI_WIZARD_MANAGER_H

#include <QMetaType>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <list>

#include "SystemDB.h"
#include "desk-meta-types.h"
#include "ustring.h"

class WizardManager : public QObject {
    Q_OBJECT

public:
    // Makes the thread (not started) and moves this object onto it.
    WizardManager();
    // Deletes the thread: joinThread comes first.
    ~WizardManager() override;

    // Starts the thread's event loop, at the starting thread's priority.
    void startThread();
    // Asks the event loop to quit and waits for the thread, without limit.
    void joinThread();

signals:
    // The sub-folder names of `path` for session `sess_id`; `code` 0, or the
    // listing's negative code (the names may then be empty).
    void sigReturnSvrFolderList(quint64 sess_id, ustring path, int code, std::list<ustring> names);

private slots:
    void getServerFolderList(ConnectionEntry conn_entry, quint64 sess_id, quint64 view_id, ustring path);

private:
    QThread* m_thread;
};

#endif
