// The connection and backup source tabs by the probe, on a link the wizard
// made against the test storage server (connection 1 to hb-1; session 1
// $H/Documents, session 2 $H/Music excluding /Old): the re-link under
// another address of the same server, a refused other server, a row that
// cannot be rewritten; the folders restored, removed, added and changed, a
// save with no change, and the faults of a restore (a folder gone, a filter
// file unreadable, one that cannot be rewritten). The settings database is
// read back with the sqlite3 shell. The suite runs in a host-name namespace
// of its own, so that the computer's name is MyMac.
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTest>

#include <json/json.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BlackList2.h"
#include "SystemDB.h"
#include "desk_link_checks.h"
#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"

using prototest::StorageServer;

namespace {

using desktest::DirPrefixes;
using desktest::ReadAll;
using desktest::Requests;
using desktest::Sql;
using desktest::TreeItems;

const char kBadConnection[] =
    "The connection information is incorrect. Please check your IP address, username and password. If you are "
    "connecting to a different server or have reinstalled Loftra Server, please unlink and create a new task.";
const char kDatabaseError[] = "Database error occurs, please try again.";
const char kFailedPaths[] = "Failed to back up the following paths:";

// The account's writable share home (7).
const char kViews[] = R"([{"view_id": 7, "node_id": 17, "name": "home", "privilege": "read-write"}])";

// Server `id` with the account ann/pw and the folders a backup of `home`
// goes below (home/Backup/MyMac).
std::string Scenario(const QString& id, const QString& home)
{
    return QString(R"({"database_id": "%1", "accounts": {"ann": {"password": "pw"}},
        "server_info": {"database_serial": "%1", "server_id": "server-%1",
                        "package_version": {"major": 6, "minor": 2, "build": 4350}, "server_alias": ""},
        "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": %2},
        "tree": {"7": {%3}}})")
        .arg(id, kViews, TreeItems("/Backup/MyMac" + home))
        .toStdString();
}

// The lines of `out` that begin with one of `prefixes`, busy notices aside.
QStringList Lines(const QString& out, const QStringList& prefixes)
{
    QStringList lines;
    for (const QString& line : out.split('\n')) {
        if (line.endsWith("...")) continue;
        for (const QString& p : prefixes) {
            if (line.startsWith(p)) lines << line;
        }
    }
    return lines;
}

// A bundle of its own, its home folder, and the probe started in them.
struct Desk {
    desktest::Bundle bundle;
    // Beside the data root, never inside it: a user's data root lies in
    // the home folder, and the tree hides the data root with all it holds.
    std::unique_ptr<QTemporaryDir> homeDir = desktest::UnscaledTemporaryDir(QDir::currentPath(), "probe-home-XXXXXX");
    QString home = homeDir->path();

    QString db() const { return bundle.root() + "/data/db/sys.sqlite"; }
    QString filter(int id) const
    {
        return bundle.root() + "/data/session/" + QString::number(id) + "/conf/blacklist.filter";
    }
    QString base() const { return bundle.root() + "/Loftra.app/Contents/Resources/conf/blacklist.filter"; }

    desktest::Run run(const QStringList& args) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_FONT_DPI", "72");
        env.insert("XDG_RUNTIME_DIR", bundle.root() + "/runtime");
        env.insert("HOME", home);
        process.setProcessEnvironment(env);
        process.start(bundle.root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe", args);
        process.closeWriteChannel();
        desktest::Run r;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            r.err = "the probe did not end";
            return r;
        }
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }
};

}  // namespace

#define PROBE_OK(run) \
    QVERIFY2((run).status == 0, qPrintable(QString("status %1: %2\n%3").arg((run).status).arg((run).out, (run).err)))

class PrefsPagesProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void relink_data();
    void relink();
    void folders_data();
    void folders();

private:
    std::unique_ptr<StorageServer> server(const QString& id, const QString& home) const
    {
        auto s = std::make_unique<StorageServer>(Scenario(id, home), certs_->self_cert, certs_->self_key);
        return s->port() != 0 ? std::move(s) : nullptr;
    }
    // The link: Documents, and Music without Music/Old, to home/Backup/MyMac.
    static bool link(const Desk& desk, const StorageServer& s)
    {
        const QString h = desk.home;
        for (const QString& d : {"/Documents", "/Music/Old", "/Music/New", "/Pictures"}) QDir().mkpath(h + d);
        const desktest::Run run = desk.run({"wizard-run", "--server", QString("127.0.0.1:%1").arg(s.port()), "--user",
                                            "ann", "--password", "pw", "--src", h + "/Documents", "--src",
                                            h + "/Music", "--uncheck", h + "/Music/Old", "--answer", "cert:proceed",
                                            "--answer", "readonly:no"});
        if (run.status != 0 || !run.out.contains("finished")) {
            qWarning("wizard-run: %d\n%s\n%s", run.status, qPrintable(run.out), qPrintable(run.err));
            return false;
        }
        return Sql(desk.db(), "select id, sync_folder from session_table order by id") ==
               QString("1|%1/Documents/\n2|%1/Music/").arg(h);
    }

    const iotest::Certs* certs_ = nullptr;
};

void PrefsPagesProbeTest::initTestCase()
{
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    if (::unshare(CLONE_NEWUTS) != 0) QSKIP("no host-name namespace for this user (unshare -u)");
}

void PrefsPagesProbeTest::init()
{
    desktest::FailOnAnyWarning();
    QCOMPARE(::sethostname("MyMac", 5), 0);
}

// Apply on the connection tab. `target`: the address typed, "same" (hb-1
// by another name), "other" (hb-2); `trigger`: the row cannot be rewritten.
void PrefsPagesProbeTest::relink_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("relinked");
    // The linked server's certificate, accepted at the link, is not asked
    // about again under another address.
    QTest::newRow("another address of the linked server")
        << "same" << false << QStringList{"bus sigRelinkHB(1)", "bus sigCloseSettingDialog()"} << true;
    QTest::newRow("another server") << "other" << false << QStringList{"shown: " + QString(kBadConnection)} << false;
    QTest::newRow("the row cannot be rewritten")
        << "same" << true << QStringList{"shown: " + QString(kDatabaseError)} << false;
}

void PrefsPagesProbeTest::relink()
{
    QFETCH(QString, target);
    QFETCH(bool, trigger);
    QFETCH(QStringList, lines);
    QFETCH(bool, relinked);
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const auto hb1 = server("hb-1", desk.home);
    const auto hb2 = server("hb-2", desk.home);
    QVERIFY(hb1 != nullptr && hb2 != nullptr);
    QVERIFY(link(desk, *hb1));
    const QString db = desk.db();
    const QString row = "select id, server_name, hb_id, linked from connection_table";
    const QString before = Sql(db, row);
    QCOMPARE(before, QString("1|127.0.0.1:%1|hb-1|1").arg(hb1->port()));
    if (trigger) {
        QCOMPARE(Sql(db, "create trigger no_update before update on connection_table "
                         "begin select raise(abort, 'refused'); end;"),
                 QString());
    }
    // A proxy account stored but not in use: its password never reaches
    // the log.
    QCOMPARE(SystemDB::initialize(ustring(QFile::encodeName(db).constData())), 0);
    ProxyInfo proxy;
    proxy.use_proxy = false;
    proxy.proxy_ip = "127.0.0.1";
    proxy.proxy_port = 3128;
    proxy.user_name = "pu";
    proxy.password = "proxy-secret";
    QCOMPARE(SystemDB::setUserProxyInfo(proxy), 0);
    SystemDB::destroy();
    const size_t authsBefore = Requests(*hb1, "auth").size();
    const QString address =
        target == "same" ? QString("localhost:%1").arg(hb1->port()) : QString("127.0.0.1:%1").arg(hb2->port());
    const desktest::Run run =
        desk.run(QStringList{"prefs-connection", "--server", address, "--password", "pw", "--apply"});
    PROBE_OK(run);
    QVERIFY2(run.out.contains(QString("form server=127.0.0.1:%1 user=ann ssl=1").arg(hb1->port())),
             qPrintable(run.out));
    QCOMPARE(Lines(run.out, {"shown: ", "bus "}), lines);
    QVERIFY2(run.err.contains("user='pu:***'") && !run.err.contains("proxy-secret"), qPrintable(run.err));

    const auto auths = Requests(*hb1, "auth");
    if (relinked) {
        QCOMPARE(Sql(db, row), QString("1|%1|hb-1|1").arg(address));
        // The re-link logs in with the session the server issued to the link.
        QCOMPARE(auths.size(), authsBefore + 1);
        const std::string renewed = auths.back()["renew_session"].asString();
        QVERIFY2(renewed.rfind("session-", 0) == 0, renewed.c_str());
    } else {
        QCOMPARE(Sql(db, row), before);
        if (target == "other") {
            QVERIFY(Requests(*hb2, "auth").empty());
            QCOMPARE(auths.size(), authsBefore);
        }
    }
}

// Apply on the backup source tab. `change`: what happens to the link
// before the probe runs; `steps`: the probe's steps ($H the home folder);
// `lines`: its shown and bus lines; `sessions`: the session rows after;
// `music`: session 2's exclusions after ("base" for the base filter).
void PrefsPagesProbeTest::folders_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("music");
    QTest::addColumn<int>("uploads");
    const QString close = "bus sigCloseSettingDialog()";
    QTest::newRow("restored") << "" << QStringList{"--dump"}
                              << QStringList{"checked=$H/Documents,$H/Music", "unchecked=/Old"} << "/Old" << 0;
    QTest::newRow("a folder unchecked")
        << "" << QStringList{"--uncheck", "$H/Documents", "--apply"}
        << QStringList{"bus sigRemoveFromQueue([1])", "bus sigSetSessions([],[1])", "bus sigRemoveSessionEnvs(1)",
                       close}
        << "/Old" << 0;
    QTest::newRow("a folder checked")
        << "" << QStringList{"--check", "$H/Pictures", "--apply"}
        << QStringList{"bus sigRemoveFromQueue([])", "bus sigSetSessions([3],[])", close} << "/Old" << 1;
    QTest::newRow("the last exclusion checked again")
        << "" << QStringList{"--check", "$H/Music/Old", "--apply"}
        << QStringList{"bus sigReloadSession(2)", "bus sigRemoveFromQueue([])", "bus sigSetSessions([],[])", close}
        << "base" << 0;
    QTest::newRow("no change") << "" << QStringList{"--apply"}
                               << QStringList{"bus sigRemoveFromQueue([])", "bus sigSetSessions([],[])", close}
                               << "/Old" << 0;
    QTest::newRow("an excluded folder gone")
        << "rmdir Music/Old" << QStringList{"--apply"}
        << QStringList{"bus sigRemoveFromQueue([])", "bus sigSetSessions([],[])", close} << "/Old" << 0;
    QTest::newRow("a session folder gone")
        << "rmdir Documents" << QStringList{"--dump", "--apply"}
        << QStringList{"checked=$H/Music", "unchecked=/Old", "bus sigRemoveFromQueue([])",
                       "bus sigSetSessions([],[])", close}
        << "/Old" << 0;
    QTest::newRow("session 1's filter unreadable")
        << "corrupt 1" << QStringList{"--dump", "--check", "$H/Pictures", "--apply"}
        << QStringList{"shown: " + QString(kDatabaseError) + " $H/Documents", "checked=$H/Documents,$H/Music",
                       "unchecked=/Old", "bus sigRemoveFromQueue([])", "bus sigSetSessions([3],[])", close}
        << "/Old" << 1;
    QTest::newRow("session 2's filter cannot be rewritten")
        << "immutable 2"
        << QStringList{"--check", "$H/Music/Old", "--uncheck", "$H/Documents", "--check", "$H/Pictures", "--apply"}
        << QStringList{"shown: " + QString(kFailedPaths) + " $H/Music", "bus sigRemoveFromQueue([1])",
                       "bus sigSetSessions([3],[1])", "bus sigRemoveSessionEnvs(1)", close}
        << "/Old" << 1;
}

void PrefsPagesProbeTest::folders()
{
    QFETCH(QString, change);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    QFETCH(QString, music);
    QFETCH(int, uploads);
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    const auto s = server("hb-1", h);
    QVERIFY(s != nullptr);
    QVERIFY(link(desk, *s));
    const size_t uploadsBefore = Requests(*s, "upload").size();
    const QByteArray documentsFilter = ReadAll(desk.filter(1));

    bool immutable = false;
    if (change.startsWith("rmdir ")) {
        QVERIFY(QDir(h + "/" + change.mid(6)).removeRecursively());
    } else if (change == "corrupt 1") {
        QFile file(desk.filter(1));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Common]\nblack_dir_prefix = \"/unterminated\n\x01\x02[[[\n");
        file.close();
        if (DirPrefixes(desk.filter(1)) != QStringList{"<load failed>"}) QSKIP("the filter reader took the corrupt file");
    } else if (change == "immutable 2") {
        if (QProcess::execute("chattr", {"+i", desk.filter(2)}) != 0) QSKIP("no chattr +i on this file system");
        immutable = true;
    }
    QStringList args{"prefs-folders"};
    for (const QString& step : steps) args << QString(step).replace("$H", h);
    const desktest::Run run = desk.run(args);
    if (immutable) QProcess::execute("chattr", {"-i", desk.filter(2)});
    PROBE_OK(run);
    QStringList expected;
    for (const QString& line : lines) expected << QString(line).replace("$H", h);
    QCOMPARE(Lines(run.out, {"shown: ", "bus ", "checked=", "unchecked="}), expected);

    // The rows: a removal happens only in the bus's receivers; a new
    // session is written at once as row 3.
    const QString sessions = Sql(desk.db(), "select id from session_table order by id");
    QCOMPARE(sessions, QString(uploads == 1 ? "1\n2\n3" : "1\n2"));
    const auto uploaded = Requests(*s, "upload");
    QCOMPARE(uploaded.size(), uploadsBefore + size_t(uploads));
    if (uploads == 1) {
        QCOMPARE(QString::fromStdString(uploaded.back()["path"].asString()), "/Backup/MyMac" + h + "/Pictures");
        QCOMPARE(Sql(desk.db(), "select sync_folder from session_table where id = 3"), h + "/Pictures/");
    }
    if (music == "base")
        QCOMPARE(ReadAll(desk.filter(2)), ReadAll(desk.base()));
    else
        QCOMPARE(DirPrefixes(desk.filter(2)), QStringList{music});
    if (change != "corrupt 1") QCOMPARE(ReadAll(desk.filter(1)), documentsFilter);
}

QTEST_MAIN(PrefsPagesProbeTest)
#include "prefs_pages_probe_qtest.moc"
