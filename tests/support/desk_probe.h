// Shared by the QtTest suites that drive the desktop test probe as a
// process: a bundle of its own for each run (so the data root and its scaled
// copies are private), the screen it starts on, and its result. A suite that
// includes this is built with LOFTRA_DESK_PROBE_IN_BUILD, the probe's path
// below the build folder.
#ifndef LOFTRA_TESTS_DESK_PROBE_H
#define LOFTRA_TESTS_DESK_PROBE_H

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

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

// A data root of its own: the probe in Loftra.app/Contents/MacOS (a hard link,
// or a copy across file systems; never a symbolic link, which would move the
// root), the staged resources linked in or copied (to be changed), a data
// folder unless told otherwise, and a private runtime folder (owner-only, as
// the session's is) so that nothing the probe leaves there meets another run.
class Bundle {
public:
    enum Resources { Linked, Copied };

    explicit Bundle(Resources resources = Linked, bool withData = true) {
        // A random name holding "<digits>px" would be rewritten by the
        // style-sheet scaler like any length.
        static const QRegularExpression length(QStringLiteral("\\dpx"));
        do {
            dir = std::make_unique<QTemporaryDir>(QDir::currentPath() + "/probe-bundle-XXXXXX");
        } while (dir->isValid() && dir->path().contains(length));
        const QString contents = dir->path() + "/Loftra.app/Contents";
        runtime = dir->path() + "/runtime";
        ok = dir->isValid() && QDir().mkpath(contents + "/MacOS") &&
             (!withData || QDir().mkpath(dir->path() + "/data")) && QDir().mkpath(runtime) &&
             ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0;
        const QString staged = desktest::BundleContents() + "/Resources";
        ok = ok && (resources == Linked ? QFile::link(staged, contents + "/Resources")
                                        : CopyTree(staged, contents + "/Resources"));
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
        Run result;
        if (!process.waitForFinished(60000)) {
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

    bool ok = false;

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString runtime;
    QString probe;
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
