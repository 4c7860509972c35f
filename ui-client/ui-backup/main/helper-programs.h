// The helper programs the desktop application runs from its own bundle
// (B/MacOS): the event daemon loftra-watch, run once and waited for while it
// detaches, and the connection bridge loftra-bridge, kept as a child until
// the application ends. Their output is read and logged under
// "ui_mgr_debug", so that a full pipe never blocks them.
//
// Main thread only.
#ifndef LOFTRA_DESK_HELPER_PROGRAMS_H
#define LOFTRA_DESK_HELPER_PROGRAMS_H

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Marks every open descriptor above standard error close-on-exec, those the
// libraries and the parent left open included, so that no child program
// holds one of this process's files or sockets: a bridge that kept the
// one-instance socket would make every later start believe a copy runs.
// The number of descriptors that could not be marked.
int MarkDescriptorsCloseOnExec();

enum class EventDaemonRun {
    kReturned,    // the program ran and returned (it detaches at once)
    kNoStart,     // it could not be started
    kTimedOut,    // it had not returned within the wait; it was killed
};

// Runs `program` without arguments and waits at most `wait_ms` for it to
// return; its output is logged. Its exit code means nothing here: an
// already running daemon says so and returns too.
EventDaemonRun RunEventDaemon(const QString& program, int wait_ms);

// A helper program run as a child for the application's whole run. Copying
// is deleted: the object owns the child.
class HelperProcess : public QObject {
    Q_OBJECT

public:
    // `name` labels the child's output lines in the log.
    explicit HelperProcess(const QString& name, QObject* parent = nullptr);
    ~HelperProcess() override;

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `program` with `arguments` in `folder`; it does not wait for
    // the start. A failed start, and an end that stop() did not ask for, are
    // logged when they show.
    void start(const QString& program, const QStringList& arguments, const QString& folder);
    // Asks a running child to end (SIGTERM), so that it removes its pid and
    // port files; kills it (SIGKILL) when it has not ended within `grace_ms`.
    // Returns once it has ended. True when it ended by itself.
    bool stop(int grace_ms);

    qint64 processId() const { return m_process.processId(); }

    static constexpr int kStopGraceMs = 3000;

private:
    void forwardOutput();

    QString m_name;
    bool m_stopping = false;
    QProcess m_process;
};

#endif  // LOFTRA_DESK_HELPER_PROGRAMS_H
