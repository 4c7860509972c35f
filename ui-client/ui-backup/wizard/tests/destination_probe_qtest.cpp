// The backup destination, the session filter files and the two folder
// messages as the probe gives them: destinations composed from a server
// folder text or shown as stored; a session's filter file built from the
// user's filter or the bundle's default plus its unchecked sub-folders
// (read back by the filter library, the NFC form checked against uconv);
// the unreadable folders of a user that is not root; and names that rich
// text would take for markup.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "BlackList2.h"
#include "desk_probe.h"
#include "desk_test.h"

namespace {

const desktest::Screen kScreen{72, 1.0};
// The user the unreadable folders are tested as: root may read anything.
constexpr uid_t kNobody = 65534;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable " + path.toUtf8() + ">");
}

bool WriteAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
}

// The black_dir_prefix entries of a filter file as the filter library
// reads it; "<load failed>" when it does not.
QStringList DirPrefixes(const QString& path) {
    BlackList2 filter;
    if (filter.Load(ustring(QFile::encodeName(path).constData())) != 0) return {"<load failed>"};
    Filter* rules = filter.GetFilter();
    filter.ReturnFilter();
    QStringList values;
    const auto& set = rules->common.black_dir_prefix;
    for (uint32_t i = 0; i < set.count; ++i) values << QString::fromUtf8(set.items[i]);
    return values;
}

QByteArray Nfc(const QByteArray& text) {
    QProcess uconv;
    uconv.start("uconv", {"-f", "utf-8", "-t", "utf-8", "-x", "any-nfc"});
    uconv.write(text);
    uconv.closeWriteChannel();
    return uconv.waitForFinished() && uconv.exitCode() == 0 ? uconv.readAllStandardOutput() : QByteArray("<uconv>");
}

}  // namespace

class DestinationProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void destinations_data();
    void destinations();
    void hiddenSelectGivesRoom();
    void sessionFilterFromDefault();
    void sessionFilterFromUserFilter();
    void sessionFilterPrefixes();
    void sessionFilterBrokenOrMissingBase();
    void failedMessageEscapes_data();
    void failedMessageEscapes();
    void lockedFolders();

private:
    static QString sessionFilter(const desktest::Bundle& bundle, int id) {
        return bundle.root() + "/data/session/" + QString::number(id) + "/conf/blacklist.filter";
    }
    static QString defaultFilter(const desktest::Bundle& bundle) {
        return bundle.root() + "/Loftra.app/Contents/Resources/conf/blacklist.filter";
    }
    desktest::Batched batched;
};

void DestinationProbeTest::destinations_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    const auto row = [this](const char* name, const QStringList& args, const QString& expected) {
        const QStringList all = QStringList{"dest", "--pc", "MyMac"} + args;
        batched.add(name, kScreen, all);
        QTest::newRow(name) << all << expected;
    };
    row("home", {"--set", "home"}, "home/Backup/MyMac|/home/Loftra/Backup/MyMac|blue");
    row("home/Backup", {"--set", "home/Backup"}, "home/Backup/MyMac|/home/Loftra/Backup/MyMac|blue");
    row("home/Backup/MyMac", {"--set", "home/Backup/MyMac"},
        "home/Backup/MyMac/MyMac|/home/Loftra/Backup/MyMac/MyMac|blue");
    row("home/docs", {"--set", "home/docs"}, "home/docs/MyMac|/home/Loftra/docs/MyMac|blue");
    row("photo", {"--set", "photo"}, "photo/MyMac|/photo/MyMac|blue");
    row("photo/2020", {"--set", "photo/2020"}, "photo/2020/MyMac|/photo/2020/MyMac|blue");
    row("Home", {"--set", "Home"}, "Home/MyMac|/Home/MyMac|blue");
    // Not composable in a batch (an empty argument), so run on their own.
    QTest::newRow("none") << QStringList{"dest", "--pc", "MyMac", "--set", ""} << "|Not yet selected|red";
    QTest::newRow("stored empty") << QStringList{"dest", "--pc", "MyMac", "--stored", ""} << "|/|blue";
    QTest::newRow("no computer name") << QStringList{"dest", "--pc", "", "--set", "photo"} << "photo/|/photo/|blue";
    row("stored as it is", {"--stored", "home/Backup/MyMac"}, "home/Backup/MyMac|/home/Loftra/Backup/MyMac|blue");
}

void DestinationProbeTest::destinations() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    desktest::Run run;
    if (args.contains(QString())) {
        desktest::Bundle bundle;
        QVERIFY(bundle.ok);
        run = bundle.run(kScreen, args);
    } else {
        run = batched.result(QTest::currentDataTag());
    }
    RUN_OK(run);
    QCOMPARE(run.out.trimmed(), expected);
}

// Without the Select button the path keeps the button's width plus 8
// pixels more before it is elided in the middle.
void DestinationProbeTest::hiddenSelectGivesRoom() {
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    QString stored = "photo";
    for (int i = 0; i < 8; ++i) stored += "/abcdefghij";
    stored += "/MyMac";
    const desktest::Run shown = bundle.run(kScreen, {"dest", "--pc", "MyMac", "--stored", stored, "--width", "620"});
    const desktest::Run hidden =
        bundle.run(kScreen, {"dest", "--pc", "MyMac", "--stored", stored, "--width", "620", "--hide-select"});
    RUN_OK(shown);
    RUN_OK(hidden);
    const QString a = shown.out.section("shown=", 1).trimmed();
    const QString b = hidden.out.section("shown=", 1).trimmed();
    QVERIFY2(a.contains(QChar(0x2026)) && b.contains(QChar(0x2026)), qPrintable(a + " / " + b));
    QVERIFY2(a.startsWith("/photo/abc") && a.endsWith("/MyMac"), qPrintable(a));
    QVERIFY2(b.length() > a.length(), qPrintable(a + " / " + b));
}

void DestinationProbeTest::sessionFilterFromDefault() {
    desktest::Bundle bundle(desktest::Bundle::Copied);
    QVERIFY(bundle.ok);
    // A user filter whose name differs only in case is not the user's.
    QVERIFY(WriteAll(bundle.root() + "/data/Blacklist.filter", "[Version]\nmajor = 1\nminor = 0\n"));
    const desktest::Run run = bundle.run(kScreen, {"session-filter", "7", QDir::homePath()});
    RUN_OK(run);
    QCOMPARE(run.out.trimmed(), QString("result 0"));
    QCOMPARE(ReadAll(sessionFilter(bundle, 7)), ReadAll(defaultFilter(bundle)));
    // The default the build ships loads, and holds only what the rules page
    // shows: no folder rules and no size limit.
    BlackList2 shipped;
    QCOMPARE(shipped.Load(ustring(QFile::encodeName(defaultFilter(bundle)).constData())), 0);
    Filter* rules = shipped.GetFilter();
    shipped.ReturnFilter();
    QCOMPARE(rules->file.max_size, uint64_t(0));
    QCOMPARE(rules->common.black_dir_prefix.count, 0u);
    QVERIFY(rules->file.black_name.count > 0);
}

void DestinationProbeTest::sessionFilterFromUserFilter() {
    desktest::Bundle bundle(desktest::Bundle::Copied);
    QVERIFY(bundle.ok);
    const QByteArray mine = "[Version]\nmajor = 1\nminor = 0\n\n[Common]\nblack_dir_prefix = \"/Old\"\n";
    QVERIFY(WriteAll(bundle.root() + "/data/blacklist.filter", mine));
    // Whatever the file held before is replaced whole.
    QVERIFY(QDir().mkpath(bundle.root() + "/data/session/3/conf"));
    QVERIFY(WriteAll(sessionFilter(bundle, 3), "stale"));
    const desktest::Run run = bundle.run(kScreen, {"session-filter", "3", QDir::homePath()});
    RUN_OK(run);
    QCOMPARE(run.out.trimmed(), QString("result 0"));
    QCOMPARE(ReadAll(sessionFilter(bundle, 3)), mine);
}

// Sub-folders that differ only in case give one entry, the first; a name
// stored decomposed is written composed; the base's own entries stay; a
// rebuild without sub-folders leaves a plain copy of the base again.
void DestinationProbeTest::sessionFilterPrefixes() {
    desktest::Bundle bundle(desktest::Bundle::Copied);
    QVERIFY(bundle.ok);
    const QByteArray base = "[Version]\nmajor = 1\nminor = 0\n\n[Common]\nblack_dir_prefix = \"/cache\"\n";
    QVERIFY(WriteAll(defaultFilter(bundle), base));
    const QByteArray decomposed = "/Cafe\xcc\x81";
    const desktest::Run run = bundle.run(kScreen, {"session-filter", "8", QDir::homePath(), "/Photos/2019",
                                                   "/photos/2019", "/CACHE", QString::fromUtf8(decomposed)});
    RUN_OK(run);
    QCOMPARE(run.out.trimmed(), QString("result 0"));
    const QStringList prefixes = DirPrefixes(sessionFilter(bundle, 8));
    QCOMPARE(prefixes.size(), 3);
    QCOMPARE(prefixes.mid(0, 2), QStringList({"/cache", "/Photos/2019"}));
    QCOMPARE(prefixes.at(2).toUtf8(), Nfc(decomposed));
    QVERIFY(prefixes.at(2).toUtf8() != decomposed);

    const desktest::Run again = bundle.run(kScreen, {"session-filter", "8", QDir::homePath()});
    RUN_OK(again);
    QCOMPARE(ReadAll(sessionFilter(bundle, 8)), base);
}

void DestinationProbeTest::sessionFilterBrokenOrMissingBase() {
    desktest::Bundle bundle(desktest::Bundle::Copied);
    QVERIFY(bundle.ok);
    const QByteArray broken = "[Common\nblack_prefix = \"x";
    QVERIFY(WriteAll(defaultFilter(bundle), broken));
    // Without sub-folders the base is only copied, never parsed.
    const desktest::Run plain = bundle.run(kScreen, {"session-filter", "9", QDir::homePath()});
    RUN_OK(plain);
    QCOMPARE(plain.out.trimmed(), QString("result 0"));
    QCOMPARE(ReadAll(sessionFilter(bundle, 9)), broken);

    const desktest::Run sub = bundle.run(kScreen, {"session-filter", "9", QDir::homePath(), "/Music"});
    QCOMPARE(sub.status, 0);
    QCOMPARE(sub.out.trimmed(), QString("result -1"));
    QVERIFY2(sub.err.contains("failed to read filter file " + sessionFilter(bundle, 9)), qPrintable(sub.err));
    QVERIFY2(sub.err.contains("failed to writeBlackPrefix for session 9"), qPrintable(sub.err));
    QCOMPARE(ReadAll(sessionFilter(bundle, 9)), broken);

    QVERIFY(QFile::remove(defaultFilter(bundle)));
    const desktest::Run missing = bundle.run(kScreen, {"session-filter", "10", QDir::homePath()});
    QCOMPARE(missing.out.trimmed(), QString("result -1"));
    QVERIFY2(missing.err.contains("failed to copy default filter to " + sessionFilter(bundle, 10)),
             qPrintable(missing.err));
    QVERIFY2(missing.err.contains("failed to resetSessionFilter for session 10"), qPrintable(missing.err));
}

// A folder named like markup is shown as written: "<!--" would otherwise
// hide every path after it, "<b>" restyle them.
void DestinationProbeTest::failedMessageEscapes_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("plain");
    QTest::newRow("comment") << QStringList{"<!--x", "/a"} << "Failed to back up the following paths:|<!--x|/a";
    QTest::newRow("bold") << QStringList{"/<b>x", "/c&d"} << "Failed to back up the following paths:|/<b>x|/c&d";
    QStringList eleven;
    for (int i = 0; i < 11; ++i) eleven << "/p" + QString::number(i);
    QTest::newRow("eleven") << eleven
                            << "Failed to back up the following paths:|" + eleven.mid(0, 10).join('|') + "|...";
    QTest::newRow("ten") << eleven.mid(0, 10)
                         << "Failed to back up the following paths:|" + eleven.mid(0, 10).join('|');
}

void DestinationProbeTest::failedMessageEscapes() {
    QFETCH(QStringList, paths);
    QFETCH(QString, plain);
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const desktest::Run run = bundle.run(kScreen, QStringList{"failed-msg"} + paths);
    RUN_OK(run);
    QCOMPARE(run.out.section("plain: ", 1).trimmed(), plain);
    // No final line break after the list.
    QVERIFY2(!run.out.section("rich: ", 1).section('\n', 0, 0).endsWith("<br>"), qPrintable(run.out));
}

// As a user that is not root, on folders it owns: eleven of mode 000 are
// named (ten of them, then "..."), a missing folder and one it may read but
// not write are not; the names escaped.
void DestinationProbeTest::lockedFolders() {
    if (getuid() != 0) QSKIP("needs root to run the probe as another user");
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv");
    // The other user walks to the probe and its resources (copied, not
    // linked into the build), whatever folder the tree was cloned into, and
    // has a runtime folder of its own.
    const auto othersWalkTo = [](QString dir) {
        for (; dir.length() > 1; dir = QFileInfo(dir).path()) {
            struct stat st;
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        }
        return true;
    };
    QString base = QDir::tempPath();
    if (!othersWalkTo(base)) base = QStringLiteral("/tmp");
    if (!othersWalkTo(base)) QSKIP("no temporary folder another user can reach: TMPDIR and /tmp are closed to them");
    desktest::Bundle bundle(desktest::Bundle::Copied, true, base);
    QVERIFY(bundle.ok);
    QVERIFY(::chmod(QFile::encodeName(bundle.root()).constData(), 0755) == 0);
    const QString runtime = bundle.root() + "/nobody-runtime";
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) == 0);
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    QVERIFY(::chown(QFile::encodeName(bundle.root() + "/data").constData(), kNobody, kNobody) == 0);

    const QString fixture = bundle.root() + "/folders";
    QVERIFY(QDir().mkpath(fixture));
    QStringList paths;
    for (int i = 0; i < 11; ++i) paths << fixture + "/locked" + QString::number(i);
    paths.insert(3, fixture + "/<!--hidden");
    const QString readable = fixture + "/readonly";
    QStringList all = paths;
    all << readable;
    for (const QString& path : all) {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), path == readable ? 0500 : 0000) == 0);
    }
    all.insert(5, fixture + "/missing");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", "72");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", fixture);
    process.setProcessEnvironment(env);
    process.start("setpriv", QStringList{"--reuid", QString::number(kNobody), "--regid", QString::number(kNobody),
                                         "--clear-groups", bundle.root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe",
                                         "locked"} +
                                 all);
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(out + err));

    const QString rich = out.section("rich: ", 1).section('\n', 0, 0);
    QStringList listed;
    for (int i = 0; i < 10; ++i) listed << paths.at(i).toHtmlEscaped();
    QCOMPARE(rich, "You do not have read-write privilege to the following folders:<br>" + listed.join("<br>") +
                       "<br>...<br>");
    QCOMPARE(out.section("plain: ", 1).section('\n', 0, 0),
             "You do not have read-write privilege to the following folders:|" + paths.mid(0, 10).join('|') + "|...|");

    // Nothing locked: no message at all.
    QProcess none;
    none.setProcessEnvironment(env);
    none.start("setpriv", {"--reuid", QString::number(kNobody), "--regid", QString::number(kNobody), "--clear-groups",
                           bundle.root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe", "locked", readable,
                           fixture + "/missing"});
    QVERIFY(none.waitForFinished(60000));
    QCOMPARE(none.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(none.readAllStandardOutput()), QString("rich: \nplain: \n"));
}

QTEST_MAIN(DestinationProbeTest)
#include "destination_probe_qtest.moc"
