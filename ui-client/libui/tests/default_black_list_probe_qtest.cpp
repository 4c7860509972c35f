// A backup folder's default exclusions as the probe gives them, run as
// nobody (root passes every access() test) on a home folder nobody owns:
// the folders directly in the home folder other than the four standard ones
// become rules, hidden ones included; the standard ones are walked and a
// folder nobody cannot write inside them becomes a rule; links are neither
// excluded nor followed; a decomposed name is stored in NFC.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "desk_probe.h"
#include "desk_test.h"

namespace {

constexpr uid_t kNobody = 65534;

bool OthersWalkTo(QString dir) {
    for (; dir.length() > 1; dir = QFileInfo(dir).path()) {
        struct stat st;
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
}

bool OwnedFolder(const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray Nfc(const QByteArray& text) {
    QProcess uconv;
    uconv.start("uconv", {"-f", "utf-8", "-t", "utf-8", "-x", "any-nfc"});
    uconv.write(text);
    uconv.closeWriteChannel();
    return uconv.waitForFinished() && uconv.exitCode() == 0 ? uconv.readAllStandardOutput() : QByteArray("<uconv>");
}

}  // namespace

class DefaultBlackListProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void rules_data();
    void rules();

private:
    std::unique_ptr<desktest::Bundle> bundle;
    QString home;
    QString runtime;
    QString decomposed;  // a name in NFD, as a Mac volume stores it
};

void DefaultBlackListProbeTest::initTestCase() {
    if (getuid() != 0) QSKIP("needs root to run the probe as another user");
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv");
    QString base = QDir::tempPath();
    if (!OthersWalkTo(base)) base = QStringLiteral("/tmp");
    if (!OthersWalkTo(base)) QSKIP("no temporary folder another user can reach: TMPDIR and /tmp are closed to them");
    bundle = std::make_unique<desktest::Bundle>(desktest::Bundle::Copied, true, base);
    QVERIFY(bundle->ok);
    QVERIFY(::chmod(QFile::encodeName(bundle->root()).constData(), 0755) == 0);
    runtime = bundle->root() + "/nobody-runtime";
    QVERIFY(OwnedFolder(runtime, 0700));
    QVERIFY(::chown(QFile::encodeName(bundle->root() + "/data").constData(), kNobody, kNobody) == 0);

    home = bundle->root() + "/home";
    decomposed = QString::fromUtf8("Cafe\xcc\x81");
    for (const QString& folder : {QString(), QStringLiteral("/Desktop"), QStringLiteral("/Downloads"),
                                  QStringLiteral("/Documents"), QStringLiteral("/Documents/notes"),
                                  QStringLiteral("/Music"), QStringLiteral("/Music/albums"), QStringLiteral("/Videos"),
                                  QStringLiteral("/Videos/clips"), QStringLiteral("/Pictures"),
                                  QStringLiteral("/.secret"), "/" + decomposed}) {
        QVERIFY2(OwnedFolder(home + folder, 0755), qPrintable(folder));
    }
    // Folders nobody may read but not write.
    QVERIFY(OwnedFolder(home + "/Documents/read-only", 0555));
    QVERIFY(OwnedFolder(home + "/Videos/clips/old", 0555));
    // Links to folders: one directly in the home folder, one inside a walked
    // folder that leads to a folder holding a read-only one.
    QVERIFY(QFile::link(home + "/Desktop", home + "/to-desktop"));
    QVERIFY(QFile::link(home + "/Documents", home + "/Music/to-documents"));
}

void DefaultBlackListProbeTest::rules_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("dirs");
    const QString nfc = QString::fromUtf8(Nfc(QString::fromUtf8("Cafe\xcc\x81").toUtf8()));
    QTest::newRow("the home folder") << QString() << QStringList{"/Backup",      "/Desktop",        "/Downloads",
                                                                 "/.secret",     "/Documents/read-only",
                                                                 "/Videos/clips/old", "/" + nfc};
    // Below the home folder only what nobody cannot write is left out.
    QTest::newRow("its Documents") << QStringLiteral("/Documents") << QStringList{"/Backup", "/read-only"};
    QTest::newRow("a root written with a trailing slash") << QStringLiteral("/Documents/")
                                                          << QStringList{"/Backup", "/read-only"};
    QTest::newRow("a link's target walked as a root") << QStringLiteral("/Music") << QStringList{"/Backup"};
}

void DefaultBlackListProbeTest::rules() {
    QFETCH(QString, root);
    QFETCH(QStringList, dirs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", home);
    // The standard folders are XDG's defaults under HOME.
    env.remove("XDG_CONFIG_HOME");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start("setpriv", {"--reuid", QString::number(kNobody), "--regid", QString::number(kNobody),
                              "--clear-groups", bundle->root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe",
                              "blacklist", home + root});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(out + err));
    QStringList prefixes;
    QStringList found;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("prefix ")) prefixes << line.mid(7);
        if (line.startsWith("dir ")) found << line.mid(4);
    }
    QCOMPARE(prefixes, QStringList{"."});
    // The walk takes folders in the file system's order.
    found.sort();
    dirs.sort();
    QCOMPARE(found, dirs);
}

QTEST_MAIN(DefaultBlackListProbeTest)
#include "default_black_list_probe_qtest.moc"
