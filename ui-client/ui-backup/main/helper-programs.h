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

// Marks every open descriptor above standard error close-on-exec, so that no
// child program holds one of this process's files or sockets: those the
// parent passed down and those a library opened without the flag. 0, or -1
// with errno set.
int MarkDescriptorsCloseOnExec();

// Runs `program` without arguments and waits at most `wait_ms` for it to
// return (it detaches at once); its output is logged, as are a failed start
// and a program that had to be killed. Its exit code means nothing here: an
// already running daemon says so and returns too. One that runs from
// another program file (an older bundle's, removed by an upgrade) is this
// user's old daemon: it is stopped and `program` run again, so that the
// daemon serving the desk is its own bundle's.
void RunEventDaemon(const QString& program, int wait_ms);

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

    static constexpr int kStopGraceMs = 3000;

private:
    // Logs the complete lines the child wrote; with `all`, the rest too.
    void forwardOutput(bool all = false);

    QString m_name;
    QByteArray m_partial;  // the start of a line still being written
    bool m_stopping = false;
    QProcess m_process;
};

#endif  // LOFTRA_DESK_HELPER_PROGRAMS_H
