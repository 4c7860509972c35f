// Helper programs: the event daemon's run and the bridge child.
#include "helper-programs.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <string>

#include "Logger.h"
#include "PidFile.h"

namespace {

// Runs the two kinds of helper program and passes what they print to the log. The one-shot path
// starts a program, waits for it within a limit and reads its output; that output also decides
// whether a daemon of another bundle has to be stopped and the program run a second time. The
// long-lived path wraps a child whose signals drive the logging until stop() or the destructor
// ends it. Both paths merge standard error into standard output and share one line logger.
const char kComponent[] = "ui_mgr_debug";

void LogOutput(const QString& name, const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            LF_INFO(kComponent, "%s: %s", qPrintable(name), line.constData());
        }
    }
}

}  // namespace

// The flag only marks descriptors from 3 upwards instead of closing them, so they keep working in
// this process. Descriptors opened after the call are not covered.
int MarkDescriptorsCloseOnExec() { return close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); }

namespace {

// Runs the event daemon once; its output, or "" when it did not return.
QByteArray RunOnce(const QString& program, int wait_ms)
{
    const QString name = program.section(QLatin1Char('/'), -1);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, QStringList());
    if (!process.waitForStarted(wait_ms)) {
        LF_ERROR(kComponent, "%s could not be started: %s", qPrintable(name), qPrintable(process.errorString()));
        return QByteArray();
    }
    if (!process.waitForFinished(wait_ms)) {
        LF_ERROR(kComponent, "%s has not returned within %d ms; stopped", qPrintable(name), wait_ms);
        process.kill();
        // SIGKILL cannot be caught, so this wait has no limit; it also reaps the child before the
        // last output is read.
        process.waitForFinished(-1);
        LogOutput(name, process.readAll());
        return QByteArray();
    }
    const QByteArray output = process.readAll();
    LogOutput(name, output);
    return output;
}

}  // namespace

void RunEventDaemon(const QString& program, int wait_ms)
{
    const QByteArray output = RunOnce(program, wait_ms);
    // A daemon already running from another bundle (the one an upgrade
    // replaced, perhaps removed since) would serve this user in place of
    // ours: it is stopped and ours started.
    static const QRegularExpression running(QStringLiteral("already running.*\\(pid = (\\d+)\\)"));
    // Output such as "already running (pid = 4711)" yields 4711. The empty output of a failed run
    // matches nothing and ends here.
    const QRegularExpressionMatch found = running.match(QString::fromUtf8(output));
    if (!found.hasMatch()) return;
    const pid_t pid = static_cast<pid_t>(found.captured(1).toLongLong());
    const std::string ours = QFileInfo(program).canonicalFilePath().toStdString();
    const std::string name = program.section(QLatin1Char('/'), -1).toStdString();
    // A number too large to convert becomes 0 and stops here, as does a program path that does not
    // exist, whose canonical form is empty.
    if (pid <= 0 || ours.empty() || IsOwnProcessOf(pid, ours) || !IsOwnProcessOf(pid, name)) return;
    LF_WARNING(kComponent, "%s %d runs from another bundle: stopping it for '%s'", name.c_str(), static_cast<int>(pid),
               ours.c_str());
    int error = 0;
    const OwnProcessStop stop = StopOwnProcess(pid, name, wait_ms, true, &error);
    if (stop == OwnProcessStop::kFailed || stop == OwnProcessStop::kStillRunning) {
        LF_ERROR(kComponent, "cannot stop %s %d: %s", name.c_str(), static_cast<int>(pid), strerror(error));
        return;
    }
    // The second run's output is logged but not examined, so a daemon is replaced at most once per
    // call.
    RunOnce(program, wait_ms);
}

HelperProcess::HelperProcess(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyRead, this, [this] { forwardOutput(); });
    // An end we did not ask for: the engine loses its way to relayed servers.
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // stop() sets the flag before its wait, during which this signal arrives; it logs the
        // remaining output itself.
        if (m_stopping) return;
        forwardOutput(true);
        if (status == QProcess::CrashExit) {
            LF_ERROR(kComponent, "%s ended by a signal", qPrintable(m_name));
        } else {
            LF_ERROR(kComponent, "%s ended with exit code %d", qPrintable(m_name), code);
        }
    });
    // A failed start emits no finished signal, so it is logged here; a crash arrives at both
    // handlers and is left to the other.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            LF_ERROR(kComponent, "%s could not be started: %s", qPrintable(m_name), qPrintable(m_process.errorString()));
        }
    });
}

HelperProcess::~HelperProcess() { stop(kStopGraceMs); }

void HelperProcess::start(const QString& program, const QStringList& arguments, const QString& folder)
{
    m_process.setWorkingDirectory(folder);
    m_process.start(program, arguments, QIODevice::ReadWrite);
}

bool HelperProcess::stop(int grace_ms)
{
    if (m_process.state() == QProcess::NotRunning) return true;
    m_stopping = true;
    if (m_process.state() == QProcess::Starting) m_process.waitForStarted(grace_ms);
    m_process.terminate();
    bool ended = m_process.waitForFinished(grace_ms);
    if (!ended) {
        LF_ERROR(kComponent, "%s has not ended %d ms after SIGTERM; killed", qPrintable(m_name), grace_ms);
        m_process.kill();
        m_process.waitForFinished(-1);
    }
    forwardOutput(true);
    return ended;
}

void HelperProcess::forwardOutput(bool all)
{
    m_partial += m_process.readAll();
    // With "ab\ncd" the end is 3: "ab" is logged and "cd" kept for the next read. Without a
    // newline, -1 + 1 gives 0 and everything waits.
    const qsizetype end = all ? m_partial.size() : m_partial.lastIndexOf('\n') + 1;
    if (end <= 0) return;
    LogOutput(m_name, m_partial.left(end));
    m_partial.remove(0, end);
}
