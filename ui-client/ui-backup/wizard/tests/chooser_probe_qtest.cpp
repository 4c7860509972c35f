// The backup chooser as the probe runs it, on a home folder fixture that is
// the user's real home folder inside a private mount namespace (bound over
// the password database's home), so that the private application folders
// are recognised where the product looks for them: what the tree shows,
// the checked-folder list, the unchecked sub-folders, and a walk that
// misses.
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include "desk_probe.h"
#include "desk_test.h"

namespace {

// Reads the password database instead of $HOME, so a changed environment can't move the folder
// that gets bound over. fromUtf8 copies the path out of getpwuid's static buffer. Without an entry
// the result is empty, which initTestCase refuses.
QString PasswdHome() {
    const struct passwd* pw = getpwuid(getuid());
    return pw != nullptr ? QString::fromUtf8(pw->pw_dir) : QString();
}

// The names the chooser never shows, and the private folder below home.
const QStringList kHiddenByRule = {".VAZURUZAZARAVIVUVURADIZ", "#Recycle", "$Recycle.Bin",
                                   "System Volume Information", ".Loftra"};

}  // namespace

// The tests share one fixture, built once in initTestCase, and each starts its own probe processes
// through chooser(). No test writes to the fixture, so their order doesn't matter.
class ChooserProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void shownFolders();
    void selection_data();
    void selection();
    void missedWalkTouchesNothing();
    void kernelAndVolumeFolders();
    void ownDataRootLeftOut();

private:
    // The probe's chooser subcommand with home bound to the fixture.
    desktest::Run chooser(const QStringList& steps) const;

    // Made only after the namespace check, so a skipped suite stages nothing. chooser() needs it
    // for the probe's path and the runtime folder.
    std::unique_ptr<desktest::Bundle> bundle;
    QTemporaryDir fixture{QDir::currentPath() + "/chooser-home-XXXXXX"};
    // The real home path. Steps name folders below it, but inside the namespace the fixture's
    // content answers there.
    QString home;
};

void ChooserProbeTest::initTestCase() {
    QVERIFY(fixture.isValid());
    home = PasswdHome();
    // The steps append "/Music" and the like to this path: an empty home would point them at the
    // real root, and "/" would give "//Music".
    QVERIFY2(!home.isEmpty() && home != "/", "no home folder in the password database");
    // A trial run with a harmless command: where the kernel forbids it, or unshare can't be
    // started, the whole suite is skipped instead of each test failing.
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0) QSKIP("no private mount namespaces here (unshare -rm)");
    bundle = std::make_unique<desktest::Bundle>();
    QVERIFY(bundle->ok);
    const QString f = fixture.path();
    // Four folders that must show, the dot folder .hidden among them, and the five of
    // kHiddenByRule. mkpath also makes the parents, so "Documents/Old" gives two levels for the
    // deeper selection row.
    for (const QString& dir : {"Documents/Old", "Music", "Pictures", ".hidden", ".VAZURUZAZARAVIVUVURADIZ", "#Recycle",
                               "$Recycle.Bin", "System Volume Information", ".Loftra/x"})
        QVERIFY(QDir().mkpath(f + "/" + dir));
    // The link to a folder and the plain file below are there to be left out: shownFolders
    // compares the complete list, so either one appearing fails it.
    QVERIFY(QFile::link(f + "/Music", f + "/MusicLink"));
    QFile file(f + "/notes.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
}

desktest::Run ChooserProbeTest::chooser(const QStringList& steps) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72");
    env.insert("QT_SCALE_FACTOR", "1");
    env.insert("XDG_RUNTIME_DIR", bundle->root() + "/runtime");
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    const QString probe = bundle->root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe";
    // After -c, "sh" fills $0, the fixture is $1 and home $2; shift 2 leaves the probe and its
    // steps as "$@". Paths travel as arguments, so spaces in them do no harm. A failed mount stops
    // the chain with a non-zero status, and exec makes the probe's exit status the one seen here.
    // The bind ends with the namespace.
    process.start("unshare", QStringList{"-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                         "sh", fixture.path(), home, probe, "chooser"} +
                                 steps);
    desktest::Run run;
    // Also false when unshare could not be started. After a kill the second wait lets the process
    // end before QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = "the probe did not end";
        return run;
    }
    // An exit code means nothing after a crash, so a crash becomes -1 and fails CHOOSER_OK.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A macro, because QVERIFY2 returns from the function it stands in: here that ends the test
// itself, where a helper function would only end the helper.
#define CHOOSER_OK(run) \
    QVERIFY2((run).status == 0, qPrintable(QString("status %1: %2%3").arg((run).status).arg((run).out, (run).err)))

// The program's own data root (here the staged bundle's) is not offered
// from the folder that holds it; its neighbour is, and so is the folder
// that holds them.
void ChooserProbeTest::ownDataRootLeftOut() {
    const QFileInfo root(bundle->root());
    const QFileInfo above(root.absolutePath());
    const QString beside = above.filePath() + "/beside-the-root";
    QVERIFY(QDir().mkpath(beside));
    // With the root at /a/b/r this lists /a, which must show b, then /a/b, which must show the
    // neighbour but not r.
    const desktest::Run run = chooser({"--dump", above.absolutePath(), "--dump", above.filePath()});
    // Removed before the first check, since a failing check returns at once and would leave the
    // folder behind.
    QDir(beside).removeRecursively();
    CHOOSER_OK(run);
    const QStringList shown = run.out.split('\n', Qt::SkipEmptyParts).filter(" checkable=");
    QVERIFY2(shown.contains(above.fileName() + " checkable=1"), qPrintable(run.out));
    QVERIFY2(shown.contains("beside-the-root checkable=1"), qPrintable(run.out));
    QVERIFY2(shown.filter(root.fileName() + " checkable=").isEmpty(), qPrintable(run.out));
}

// Exactly the folders below home that pass the rules, each checkable; the
// same as find's folders less those the rules leave out.
void ChooserProbeTest::shownFolders() {
    const desktest::Run run = chooser({"--dump", home});
    CHOOSER_OK(run);
    QStringList shown = run.out.split('\n', Qt::SkipEmptyParts).filter(" checkable=");
    QCOMPARE(shown, QStringList({".hidden checkable=1", "Documents checkable=1", "Music checkable=1",
                                 "Pictures checkable=1"}));

    // Runs outside the namespace, so it reads the fixture under its own path, not under home.
    QProcess find;
    find.start("find", {fixture.path(), "-mindepth", "1", "-maxdepth", "1", "-type", "d", "-printf", "%f\\n"});
    QVERIFY(find.waitForFinished());
    QStringList expected = QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Exactly one removal for each name proves that the folder is on disk, so its absence from the
    // tree comes from the rule and not from a missing fixture folder.
    for (const QString& name : kHiddenByRule) QVERIFY2(expected.removeAll(name) == 1, qPrintable(name));
    expected.sort();
    // Cutting at the first space is enough because none of the four shown names holds one.
    for (QString& line : shown) line = line.section(' ', 0, 0);
    QCOMPARE(shown, expected);

    // A Windows folder variable hides what lies below its value.
    const desktest::Run windows = chooser({"--env", "ALLUSERSPROFILE=" + home + "/Pictures", "--dump", home});
    CHOOSER_OK(windows);
    // Music still being listed tells a hidden Pictures from a dump that came out empty.
    QVERIFY2(!windows.out.contains("Pictures") && windows.out.contains("Music checkable=1"),
             qPrintable(windows.out));
}

// Steps run in the order given. The expected lines need only be among the output; other lines are
// ignored.
void ChooserProbeTest::selection_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    const QString h = PasswdHome();
    QTest::newRow("unchecked sub-folder") << QStringList{"--check", h, "--uncheck", h + "/Music", "--unchecked-under", h}
                                          << QStringList{"unchecked=/Music", "checked=" + h};
    QTest::newRow("unchecked sub-folder, trailing slash")
        << QStringList{"--check", h, "--uncheck", h + "/Music", "--unchecked-under", h + "/"}
        << QStringList{"unchecked=/Music", "checked=" + h};
    // Old is unchecked after Music yet reported first: the order is that of the tree, not of the
    // steps.
    QTest::newRow("unchecked deeper, depth first")
        << QStringList{"--check", h, "--uncheck", h + "/Music", "--expand", h + "/Documents", "--uncheck",
                       h + "/Documents/Old", "--unchecked-under", h}
        << QStringList{"unchecked=/Documents/Old,/Music", "checked=" + h};
    QTest::newRow("sub-folders in order") << QStringList{"--check", h + "/Music", "--check", h + "/Pictures"}
                                          << QStringList{"checked=" + h + "/Music," + h + "/Pictures"};
    QTest::newRow("the parent takes their place")
        << QStringList{"--check", h + "/Music", "--check", h + "/Pictures", "--check", h}
        << QStringList{"checked=" + h};
    QTest::newRow("renew") << QStringList{"--check", h + "/Music", "--check", h, "--renew"}
                           << QStringList{"checked=", "current=" + h};
    // These are all the folders shown below home, so a folder with nothing checked beneath it
    // still counts as checked; the next row unchecks the folder itself.
    QTest::newRow("every sub-folder unchecked keeps the folder")
        << QStringList{"--check", h, "--uncheck", h + "/.hidden", "--uncheck", h + "/Documents", "--uncheck",
                       h + "/Music", "--uncheck", h + "/Pictures"}
        << QStringList{"checked=" + h};
    QTest::newRow("the folder itself unchecked")
        << QStringList{"--check", h, "--uncheck", h + "/Music", "--uncheck", h} << QStringList{"checked="};
    QTest::newRow("root") << QStringList{"--check", "/"} << QStringList{"checked=/", "current=/"};
    QTest::newRow("root, then below it") << QStringList{"--check", "/", "--check", h + "/Music"}
                                         << QStringList{"checked=/"};
    QTest::newRow("below, then root") << QStringList{"--check", h + "/Music", "--check", "/"}
                                      << QStringList{"checked=/"};
    // Below "/" the relative path is the whole path with a single leading slash: /home/ann gives
    // "unchecked=/home/ann".
    QTest::newRow("root, a folder unchecked") << QStringList{"--check", "/", "--uncheck", h, "--unchecked-under", "/"}
                                              << QStringList{"unchecked=" + h, "checked=/"};
}

void ChooserProbeTest::selection() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    const desktest::Run run = chooser(steps);
    CHOOSER_OK(run);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Whole lines are compared, so "checked=/" is not met by "checked=/home/ann".
    for (const QString& line : expected) QVERIFY2(lines.contains(line), qPrintable(run.out));
}

// A stored excluded folder that is gone since must not uncheck the
// session's folder: the walk's miss is logged and nothing changes.
void ChooserProbeTest::missedWalkTouchesNothing() {
    const desktest::Run run = chooser({"--check", home, "--uncheck", home + "/Gone", "--uncheck", home + "/Music/Gone",
                                       "--check", "/nowhere/x", "--unchecked-under", home + "/Gone", "--unchecked-under",
                                       home});
    CHOOSER_OK(run);
    // The complete output: one empty "unchecked=" for the folder that is gone, one for home, where
    // nothing got unchecked.
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts),
             QStringList({"unchecked=", "unchecked=", "checked=" + home, "current=" + home}));
    // Three steps end in Gone. The message names the part of the path that was not found, so
    // /nowhere/x is logged as nowhere.
    QCOMPARE(run.err.count("Cannot expand item to Gone"), 3);
    QCOMPARE(run.err.count("Cannot expand item to nowhere"), 1);
}

void ChooserProbeTest::kernelAndVolumeFolders() {
    const desktest::Run run = chooser({"--dump", "/"});
    CHOOSER_OK(run);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    for (const QString& name : {"proc", "sys", "dev", "media", "mnt"}) {
        if (!QFileInfo::exists("/" + name)) continue;
        // These folders are listed but can't be checked, unlike the names in kHiddenByRule, which
        // don't appear at all.
        QVERIFY2(lines.contains(name + " checkable=0"), qPrintable(name + ": " + run.out));
    }
    // The first part of the home path, "home" for /home/ann, must stay checkable, so the rule does
    // not cover everything below the root.
    QVERIFY2(lines.contains(home.mid(1).section('/', 0, 0) + " checkable=1"), qPrintable(run.out));

    // A stored backup folder is checked even where the user may not check
    // one, and becomes checkable.
    const desktest::Run stored = chooser({"--check", "/proc", "--dump", "/"});
    CHOOSER_OK(stored);
    const QStringList after = stored.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(after.contains("proc checkable=1") && after.contains("sys checkable=0") && after.contains("checked=/proc"),
             qPrintable(stored.out));
}

QTEST_MAIN(ChooserProbeTest)
#include "chooser_probe_qtest.moc"
