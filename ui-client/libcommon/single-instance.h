// SingleInstance: one running copy of a program per user. The first process
// to ask holds a lock file and listens on a local socket; a later one finds
// the lock held and may send the first a line of text over that socket
// (a second start of the desktop application brings the first one's window
// forward that way). Both files live in the user's runtime folder (0700),
// named by the program and the user id.
//
// Only processes of the same user are heard: the folder is private and each
// connecting peer's uid is checked. The lock file and the socket are opened
// close-on-exec, so a child program never holds them: a child that outlived
// this process would make every later start believe a copy still runs.
//
// Thread safety: use from the thread that made the object (it needs that
// thread's event loop to receive messages).
#ifndef LOFTRA_UI_COMMON_SINGLE_INSTANCE_H
#define LOFTRA_UI_COMMON_SINGLE_INSTANCE_H

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `program` names the guarded program ("loftra-desk", "launcher",
    // "loftra-refresh"); nothing is touched before isRunning.
    explicit SingleInstance(const QString& program, QObject* parent = nullptr);
    ~SingleInstance() override;

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process of this user runs the program. Otherwise
    // this process takes the program's lock (a lock left by a process that
    // died is taken over) and listens for messages, and false is returned;
    // false too when the lock cannot be made at all (errorString says why),
    // so that a broken runtime folder never keeps the program from running.
    bool isRunning();
    // After isRunning found another copy: waits at most `timeout` ms for it
    // to end, then takes the lock and listens as isRunning does. True when
    // this process is now the one copy.
    bool takeOver(int timeout);
    // Sends `text` to the running instance; waits at most `timeout` ms for
    // it to confirm that it took it, or `answerTimeout` ms (when longer)
    // once the message is written and the connection stays open. False when
    // none did in time (a copy that is stopping takes nothing and closes the
    // connection: see stopListening).
    bool sendMessage(const QString& text, int timeout, int answerTimeout = 0);
    // Takes no more messages, keeping the lock: for a copy on its way out,
    // so that a new start waits for it to end instead of talking to it.
    void stopListening();
    // Releases the lock and stops listening, so that a new copy (a restart)
    // can take over before this one has ended.
    void unlock();

    // Why the last isRunning could not take or test the lock; empty if it could.
    QString errorString() const { return m_error; }
    // The files, for tests and log lines.
    QString lockPath() const { return m_lockPath; }
    QString serverPath() const { return m_serverPath; }

    // The longest message read; the rest of a longer one is dropped.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

signals:
    // A message of another start, in the order they arrived.
    void messageReceived(const QString& message);

private:
    void acceptConnections();
    // Listens on the socket once the lock is ours; false when it cannot.
    bool listen();

    QString m_lockPath;
    QString m_serverPath;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

#endif  // LOFTRA_UI_COMMON_SINGLE_INSTANCE_H
