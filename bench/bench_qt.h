// Shared by the desktop benchmarks: the offscreen screen they draw on, and
// the event-loop waits and file helpers of those that drive the engine
// supervisor. Header-only.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

namespace bench_qt {

// Before the application: Qt's offscreen platform at 72 dpi (unless the
// caller pinned another) and scale 1, so figures do not depend on a display.
inline void UseOffscreenScreen()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_FONT_DPI").isEmpty()) qputenv("QT_FONT_DPI", "72");
    qputenv("QT_SCALE_FACTOR", "1");
}

inline bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The script on the sqlite3 shell's input: a thousand rows are more than one
// argument may hold.
inline bool Sqlite(const QString& db, const QString& sql)
{
    QProcess shell;
    shell.start("sqlite3", {"-batch", db});
    if (!shell.waitForStarted(-1)) return false;
    shell.write(sql.toUtf8());
    shell.closeWriteChannel();
    return shell.waitForFinished(-1) && shell.exitCode() == 0;
}

// Runs the event loop for `ms`.
inline void Sleep(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every `pollMs`) or `ms`
// pass; false on the latter.
inline bool WaitFor(const std::function<bool()>& done, int ms, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        Sleep(pollMs);
    }
    return true;
}

}  // namespace bench_qt
