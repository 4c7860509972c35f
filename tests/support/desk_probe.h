// Shared by the QtTest suites that drive the desktop test probe as a
// process: a bundle of its own for each run (so the data root and its scaled
// copies are private), the screen it starts on, and its result. A suite that
// includes this is built with LOFTRA_DESK_PROBE_IN_BUILD, the probe's path
// below the build folder.
#ifndef LOFTRA_TESTS_DESK_PROBE_H
#define LOFTRA_TESTS_DESK_PROBE_H

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "desk_test.h"

namespace desktest {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Font dpi and scale factor of the screen the probe starts on.
struct Screen {
    int fontDpi;
    double scale;
};

inline bool CopyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !CopyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

// A new temporary folder in `in` named after `pattern` whose path holds no
// "<digits>px": the style-sheet scaler would rewrite such a name like any
// length wherever a path is shown in a scaled text.
inline std::unique_ptr<QTemporaryDir> UnscaledTemporaryDir(const QString& in, const QString& pattern) {
    static const QRegularExpression length(QStringLiteral("\\dpx"));
    std::unique_ptr<QTemporaryDir> dir;
    do {
        dir = std::make_unique<QTemporaryDir>(in + "/" + pattern);
    } while (dir->isValid() && dir->path().contains(length));
    return dir;
}

// A data root of its own: the probe in Loftra.app/Contents/MacOS (a hard link,
// or a copy across file systems; never a symbolic link, which would move the
// root), the staged resources linked in or copied (to be changed), a data
// folder unless told otherwise, and a private runtime folder (owner-only, as
// the session's is) so that nothing the probe leaves there meets another run.
class Bundle {
public:
    enum Resources { Linked, Copied };

    // In `base`, the current folder when empty.
    explicit Bundle(Resources resources = Linked, bool withData = true, const QString& base = QString()) {
        dir = UnscaledTemporaryDir(base.isEmpty() ? QDir::currentPath() : base, "probe-bundle-XXXXXX");
        const QString contents = dir->path() + "/Loftra.app/Contents";
        runtime = dir->path() + "/runtime";
        ok = dir->isValid() && QDir().mkpath(contents + "/MacOS") &&
             (!withData || QDir().mkpath(dir->path() + "/data")) && QDir().mkpath(runtime) &&
             ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0;
        const QString staged = desktest::BundleContents() + "/Resources";
        ok = ok && (resources == Linked ? QFile::link(staged, contents + "/Resources")
                                        : CopyTree(staged, contents + "/Resources"));
        // Marked as a data root, as the launcher's install marks one.
        QFile marker(dir->path() + "/.loftra-data-root");
        ok = ok && marker.open(QIODevice::WriteOnly) && marker.write("test\n") == 5;
        marker.close();
        probe = contents + "/MacOS/loftra-desk-probe";
        const std::string built = loftra_test::InBuild(LOFTRA_DESK_PROBE_IN_BUILD);
        ok = ok && (::link(built.c_str(), QFile::encodeName(probe).constData()) == 0 ||
                    QFile::copy(QString::fromStdString(built), probe));
    }

    QString root() const { return dir->path(); }
    QString images() const { return root() + "/Loftra.app/Contents/Resources/images"; }
    QString scaled() const { return root() + "/data/tmp_images"; }

    Run run(const Screen& screen, const QStringList& args, const QString& tracer = QString()) const {
        QProcess process;
        start(process, screen, args, tracer);
        return finish(process, 60000);
    }

    // Several requests answered by one start of the probe ("batch"), for
    // requests that need no start of their own: Qt and the sanitizers start
    // once. A result for each request, in order, as run() would give it.
    QList<Run> runBatch(const Screen& screen, const QList<QStringList>& requests) const {
        QByteArray input;
        for (const QStringList& args : requests) {
            // A line holds the arguments between tabs: one empty argument
            // would read as none.
            const bool unsendable = args == QStringList{QString()} ||
                                    std::any_of(args.cbegin(), args.cend(), [](const QString& arg) {
                                        return arg.contains('\t') || arg.contains('\n');
                                    });
            if (unsendable) {
                Run refused;
                refused.err = "cannot be sent in a batch: [" + args.join("] [") + "]";
                return QList<Run>(requests.size(), refused);
            }
            input += args.join('\t').toUtf8() + '\n';
        }
        QProcess process;
        start(process, screen, {"batch"});
        process.write(input);
        process.closeWriteChannel();
        const Run all = finish(process, 60000 + 10000 * static_cast<int>(requests.size()));
        // Each answer ends "\x1e status N" on standard output, "\x1e" on
        // standard error.
        static const QRegularExpression end(QStringLiteral("\x1e status (-?\\d+)\n"));
        QList<Run> results;
        qsizetype from = 0;
        const QStringList errors = all.err.split(QStringLiteral("\x1e\n"));
        for (auto match = end.globalMatch(all.out); match.hasNext();) {
            const auto m = match.next();
            Run r;
            r.status = m.captured(1).toInt();
            r.out = all.out.mid(from, m.capturedStart() - from);
            r.err = errors.value(results.size());
            from = m.capturedEnd();
            results << r;
        }
        while (results.size() < requests.size()) {
            Run lost;
            lost.err = QStringLiteral("the batch ended before this request (status %1): %2")
                           .arg(all.status)
                           .arg(errors.value(results.size()));
            results << lost;
        }
        if (all.status != 0) {
            const QString tail = errors.mid(requests.size()).join(QString());
            for (Run& r : results) r.err += QStringLiteral("\nthe batch ended with status %1: %2").arg(all.status).arg(tail);
        }
        return results;
    }

    bool ok = false;

private:
    void start(QProcess& process, const Screen& screen, const QStringList& args, const QString& tracer = QString()) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_FONT_DPI", QString::number(screen.fontDpi));
        env.insert("QT_SCALE_FACTOR", QString::number(screen.scale));
        env.insert("XDG_RUNTIME_DIR", runtime);
        // LeakSanitizer cannot stop the world of a traced process.
        if (!tracer.isEmpty()) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        process.setProcessEnvironment(env);
        if (tracer.isEmpty()) {
            process.start(probe, args);
        } else {
            process.start("strace", QStringList{"-f", "-e", "trace=openat", "-o", tracer, probe} + args);
        }
    }

    static Run finish(QProcess& process, int ms) {
        Run result;
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished();
            result.err = "the probe did not end";
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString runtime;
    QString probe;
};

// The results of a table's rows that need no start of their own: the rows
// are named in the _data function, and the first row to ask sends every
// request of its screen in one batch, to a bundle of that batch's own. Each
// row still checks, and fails under, its own name.
class Batched {
public:
    void add(const QString& key, const Screen& screen, const QStringList& args) {
        requests[key] = {screen, args};
        results.clear();
    }

    Run result(const QString& key) {
        if (!requests.contains(key)) {
            Run unknown;
            unknown.err = "no request named " + key;
            return unknown;
        }
        if (!results.contains(key)) {
            const Screen screen = requests[key].first;
            QStringList keys;
            QList<QStringList> batch;
            for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
                if (SameScreen(it->first, screen)) {
                    keys << it.key();
                    batch << it->second;
                }
            }
            Bundle bundle;
            const QList<Run> runs = bundle.ok ? bundle.runBatch(screen, batch) : QList<Run>();
            for (qsizetype i = 0; i < keys.size(); ++i) {
                Run r = runs.value(i);
                if (!bundle.ok) r.err = "no bundle";
                results[keys[i]] = r;
            }
        }
        return results[key];
    }

private:
    static bool SameScreen(const Screen& a, const Screen& b) { return a.fontDpi == b.fontDpi && a.scale == b.scale; }

    QMap<QString, QPair<Screen, QStringList>> requests;
    QMap<QString, Run> results;
};

// The probe ends 0 only without a Qt warning; its stderr is in the message.
#define RUN_OK(run)                                                                                \
    do {                                                                                           \
        const desktest::Run r_ = (run);                                                            \
        QVERIFY2(r_.status == 0 && r_.err.isEmpty(),                                               \
                 qPrintable(QString("status %1: %2").arg(r_.status).arg(r_.err)));                 \
    } while (false)

}  // namespace desktest

Q_DECLARE_METATYPE(desktest::Screen)

#endif
