// Writing a link, by the probe against the test storage server: the wizard
// run through its connection and backup folder pages and Done pressed on
// the finish page (the rows, filter files and server requests it leaves,
// a refused source, a refused registration, a finalisation tried again
// after a failed step), Next's checks on the backup folder page, and one
// session made by enable-session (links, missing folders, refusals, a
// whole share). The suite runs in a host-name namespace of its own, so
// that the computer's name is MyMac. The settings database is read back
// with the sqlite3 shell.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <json/json.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BlackList2.h"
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

const char kChooseBoth[] = "Please select backup source and destination.";
const char kDatabaseError[] = "Database error occurs, please try again.";
const char kFailedPaths[] = "Failed to back up the following paths:";
const char kNoPrivilege[] = "Your user account does not have sync privileges.";
const char kSession[] = "s1";
const char kTargetInUse[] =
    "The target is being used by another backup task, please choose another path or change your computer name.";
const char kNetwork[] = "Connection failed. Please check your network settings and try again.";
const char kUntrusted[] =
    "The SSL certificate of the Hostbay is not trusted. This may mean that it is a self-signed certificate, or "
    "someone may be trying to intercept your connection.";
const char kReadOnly[] = "Do you wish to set the target as read-only, so other computers cannot modify it?";

// The account's writable shares: home (7) and photo (3).
const char kViews[] = R"([{"view_id": 7, "node_id": 17, "name": "home", "privilege": "read-write"},
    {"view_id": 3, "node_id": 13, "name": "photo", "privilege": "read-write"}])";

// A server with the account ann/pw, the session s1, the two shares, the
// folders a backup of `home` goes below (in home under /Backup/MyMac, in
// photo at the top), and `actions` (a JSON object's members, or empty).
std::string Scenario(const QString& home, const QString& actions = QString(), const QString& views = kViews)
{
    QString json = QString(R"({"database_id": "hb-1", "accounts": {"ann": {"password": "pw"}}, "sessions": ["%1"],
        "server_info": {"database_serial": "hb-1", "server_id": "server-id",
                        "package_version": {"major": 6, "minor": 2, "build": 4350}, "server_alias": ""},
        "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": %2},
        "tree": {"7": {%3}, "3": {%4}})")
                       .arg(kSession, views, TreeItems("/Backup/MyMac" + home), TreeItems(home));
    if (!actions.isEmpty()) json += ", \"actions\": {" + actions + "}";
    return (json + "}").toStdString();
}

QStringList UploadPaths(const StorageServer& server)
{
    QStringList paths;
    for (const Json::Value& r : Requests(server, "upload")) {
        if (r["file_type"].asString() == "dir") paths << QString::fromStdString(r["path"].asString());
    }
    return paths;
}

QStringList Shown(const QString& out)
{
    QStringList shown;
    for (const QString& line : out.split('\n')) {
        // The busy notices of the requests are not what the wizard says.
        if (line.startsWith("shown: ") && !line.endsWith("...") && !line.endsWith("......"))
            shown << line.mid(7);
    }
    return shown;
}

// The wizard's steps: "page N" and "finished" lines, joined by spaces.
QString Steps(const QString& out)
{
    QStringList steps;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("page ") || line == "finished") steps << line;
    }
    return steps.join(' ');
}

// A bundle of its own, its home folder, and the probe started in them with
// standard input open (Done's further presses read from it).
struct Desk {
    desktest::Bundle bundle;
    // Beside the data root, never inside it: a user's data root lies in
    // the home folder, and the tree hides the data root with all it holds.
    std::unique_ptr<QTemporaryDir> homeDir;
    QString home;
    // Run as this user (uid and gid) through setpriv, when not 0.
    uid_t user = 0;

    Desk() : Desk(desktest::Bundle::Linked, QDir::currentPath()) {}
    // In `base`, with the resources copied, for another user.
    explicit Desk(const QString& base) : Desk(desktest::Bundle::Copied, base) {}
    Desk(desktest::Bundle::Resources resources, const QString& base)
        : bundle(resources, true, base), homeDir(desktest::UnscaledTemporaryDir(base, "probe-home-XXXXXX")),
          home(homeDir->path())
    {
    }
    QString db() const { return bundle.root() + "/data/db/sys.sqlite"; }
    QString filter(const QString& id) const { return bundle.root() + "/data/session/" + id + "/conf/blacklist.filter"; }
    QString base() const { return bundle.root() + "/Loftra.app/Contents/Resources/conf/blacklist.filter"; }

    void start(QProcess& process, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_FONT_DPI", "72");
        env.insert("XDG_RUNTIME_DIR", bundle.root() + (user != 0 ? "/user-runtime" : "/runtime"));
        env.insert("HOME", home);
        process.setProcessEnvironment(env);
        const QString probe = bundle.root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe";
        if (user == 0) {
            process.start(probe, args);
        } else {
            process.start("setpriv", QStringList{"--reuid", QString::number(user), "--regid", QString::number(user),
                                                 "--clear-groups", probe} +
                                         args);
        }
    }

    // Several requests in one start of the probe ("batch").
    QList<desktest::Run> batch(const QList<QStringList>& requests) const
    {
        QByteArray input;
        for (const QStringList& r : requests) input += r.join('\t').toUtf8() + '\n';
        QProcess process;
        start(process, {"batch"});
        process.write(input);
        process.closeWriteChannel();
        const desktest::Run all = finish(process);
        QList<desktest::Run> runs;
        const QStringList outs = all.out.split(QRegularExpression("\x1e status -?\\d+\n"));
        const QStringList errs = all.err.split("\x1e\n");
        for (qsizetype i = 0; i < requests.size(); ++i) {
            desktest::Run r;
            r.status = all.status;
            r.out = outs.value(i);
            r.err = errs.value(i);
            runs << r;
        }
        return runs;
    }

    desktest::Run run(const QStringList& args) const
    {
        QProcess process;
        start(process, args);
        process.closeWriteChannel();
        return finish(process);
    }

    static desktest::Run finish(QProcess& process)
    {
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

#define PROBE_OK(run) QVERIFY2((run).status == 0, qPrintable(QString("status %1: %2\n%3").arg((run).status).arg((run).out, (run).err)))

class FinalizeProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void doneWritesTheLink();
    void refusals_data();
    void refusals();
    void retryGoesOnFromTheFailedStep();
    void nextChecks();
    void lockedSource();
    void enableSession();

private:
    std::unique_ptr<StorageServer> server(const std::string& scenario) const
    {
        auto s = std::make_unique<StorageServer>(scenario, certs_->self_cert, certs_->self_key);
        return s->port() != 0 ? std::move(s) : nullptr;
    }
    static QStringList runArgs(const StorageServer& s)
    {
        return {"wizard-run", "--server", QString("127.0.0.1:%1").arg(s.port()), "--user", "ann", "--password", "pw"};
    }

    const iotest::Certs* certs_ = nullptr;
};

void FinalizeProbeTest::initTestCase()
{
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    if (::unshare(CLONE_NEWUTS) != 0) QSKIP("no host-name namespace for this user (unshare -u)");
}

void FinalizeProbeTest::init()
{
    desktest::FailOnAnyWarning();
    QCOMPARE(::sethostname("MyMac", 5), 0);
}

// The main road: two sources, one with an unchecked sub-folder, to the
// default destination home/Backup/MyMac.
void FinalizeProbeTest::doneWritesTheLink()
{
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    for (const QString& d : {"/Documents", "/Music/Old", "/Music/New"}) QVERIFY(QDir().mkpath(h + d));
    const auto s = server(Scenario(h));
    QVERIFY(s != nullptr);
    const desktest::Run run = desk.run(runArgs(*s) + QStringList{"--src", h + "/Documents", "--src", h + "/Music",
                                                                 "--uncheck", h + "/Music/Old", "--answer",
                                                                 "cert:proceed", "--answer", "readonly:no"});
    PROBE_OK(run);
    QCOMPARE(Steps(run.out), QString("page 2 page 3 finished"));

    const QString db = desk.db();
    QCOMPARE(Sql(db, "select linked, computer_name, hb_id from connection_table"), QString("1|MyMac|hb-1"));
    QCOMPARE(Sql(db, "select value from system_table where key = 'backup_remote_path'"),
             QString("home/Backup/MyMac"));
    QCOMPARE(Sql(db, "select id, sync_folder, remote_path, conflict_policy, sync_direction, ignore_local_remove, "
                     "view_id, conn_id from session_table order by id"),
             QString("1|%1/Documents/|/Backup/MyMac%1/Documents/|overwrite_server|1|1|7|1\n"
                     "2|%1/Music/|/Backup/MyMac%1/Music/|overwrite_server|1|1|7|1")
                 .arg(h));
    QCOMPARE(Sql(db, "select view_id, node_id, conn_id, name, privilege from server_view_table order by rowid"),
             QString("7|17|1|home|2\n3|13|1|photo|2"));

    const auto registered = Requests(*s, "register_session");
    QCOMPARE(registered.size(), size_t(1));
    const std::string text = Json::FastWriter().write(registered[0]);
    const Json::Value& list = registered[0]["session_list"];
    QVERIFY2(list.size() == 1 && list[0]["view_id"].asInt() == 7 &&
                 list[0]["relative_path"].asString() == "/Backup/MyMac" && registered[0]["mark_readonly"].asInt() == 0,
             text.c_str());
    QCOMPARE(UploadPaths(*s), QStringList({"/Backup/MyMac" + h + "/Documents", "/Backup/MyMac" + h + "/Music"}));
    for (const Json::Value& r : Requests(*s, "upload")) QCOMPARE(r["view_id"].asInt(), 7);

    QCOMPARE(ReadAll(desk.filter("1")), ReadAll(desk.base()));
    QVERIFY(DirPrefixes(desk.filter("2")).contains("/Old"));
}

// A refused source, and a refused registration.
void FinalizeProbeTest::refusals_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<int>("sources");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QString>("connections");
    QTest::newRow("second source refused")
        << R"("upload": [{}, {"error": {"code": 4109, "reason": "no"}}, {}])" << 3 << "finished"
        << QString(kFailedPaths) + " %1/B" << "%1/A/\n%1/C/" << "1";
    // 0x100D: the account may not sync; that is what the user reads, and
    // nothing is written.
    QTest::newRow("registration refused") << R"("register_session": {"error": {"code": 4109, "reason": "no"}})" << 1
                                          << "page 3" << QString(kNoPrivilege) << "" << "0";
}

void FinalizeProbeTest::refusals()
{
    QFETCH(QString, actions);
    QFETCH(int, sources);
    QFETCH(QString, last);
    QFETCH(QString, shown);
    QFETCH(QString, sessions);
    QFETCH(QString, connections);
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    QStringList args;
    for (int i = 0; i < sources; ++i) {
        const QString src = h + "/" + QChar('A' + i);
        QVERIFY(QDir().mkpath(src));
        args << "--src" << src;
    }
    const auto s = server(Scenario(h, actions));
    QVERIFY(s != nullptr);
    const desktest::Run run =
        desk.run(runArgs(*s) + args + QStringList{"--answer", "cert:proceed", "--answer", "readonly:no"});
    PROBE_OK(run);
    QCOMPARE(Steps(run.out), "page 2 page 3 " + last);
    QCOMPARE(Shown(run.out), QStringList({kUntrusted, kReadOnly, QString(shown).replace("%1", h)}));
    QCOMPARE(Sql(desk.db(), "select sync_folder from session_table order by id"), sessions.replace("%1", h));
    QCOMPARE(Sql(desk.db(), "select count(*) from connection_table"), connections);
}

// The server views cannot be written (an aborting trigger): the database
// error is shown and the finish page stays; once the trigger is gone, Done
// again writes the views without a second connection row, session or
// server folder.
void FinalizeProbeTest::retryGoesOnFromTheFailedStep()
{
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    for (const QString& d : {"/Documents", "/Music"}) QVERIFY(QDir().mkpath(h + d));
    const QString db = desk.db();
    QVERIFY(QDir().mkpath(desk.bundle.root() + "/data/db"));
    QVERIFY(::chmod(QFile::encodeName(desk.bundle.root() + "/data/db").constData(), 0700) == 0);
    // The schema first, as the desk makes it, then the trigger on it.
    QCOMPARE(Sql(db, "create table server_view_table (view_id INTEGER, node_id INTEGER, conn_id INTEGER, "
                     "privilege INTEGER, name VARCHAR, share_version INTEGER, share_priv_disabled INTEGER, "
                     "is_encryption INTEGER, is_mount INTEGER);"
                     "create trigger refuse before insert on server_view_table begin "
                     "select raise(abort, 'refused'); end;"),
             QString());
    const auto s = server(Scenario(h));
    QVERIFY(s != nullptr);
    QProcess process;
    desk.start(process, runArgs(*s) + QStringList{"--src", h + "/Documents", "--src", h + "/Music", "--done", "2",
                                                  "--answer", "cert:proceed", "--answer", "readonly:no"});
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput())).count("page 3\n") == 2 ||
                                 process.state() == QProcess::NotRunning,
                             120000);
    QVERIFY2(out.count("page 3\n") == 2, qPrintable(out));
    QCOMPARE(Shown(out).last(), QString(kDatabaseError));
    QCOMPARE(Sql(db, "select count(*) from server_view_table"), QString("0"));
    QCOMPARE(Sql(db, "drop trigger refuse"), QString());
    process.write("\n");
    process.closeWriteChannel();
    desktest::Run run = Desk::finish(process);
    run.out = out + run.out;
    PROBE_OK(run);
    QCOMPARE(Steps(run.out), QString("page 2 page 3 page 3 finished"));
    QCOMPARE(Sql(db, "select count(*) from connection_table"), QString("1"));
    QCOMPARE(Sql(db, "select sync_folder, conn_id from session_table order by id"),
             QString("%1/Documents/|1\n%1/Music/|1").arg(h));
    QCOMPARE(Sql(db, "select view_id, conn_id from server_view_table order by rowid"), QString("7|1\n3|1"));
    QCOMPARE(UploadPaths(*s).size(), 2);
    QCOMPARE(Requests(*s, "register_session").size(), size_t(1));
}

// Next on the backup folder page refuses before any request of its own (no
// source, no destination), or after the query of the server's backup tasks;
// Back unlinks once. One start of the probe.
void FinalizeProbeTest::nextChecks()
{
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    QVERIFY(QDir().mkpath(h + "/Documents"));
    struct Row {
        const char* name;
        QString views;
        QStringList args;
        QString steps;
        QStringList shown;
        QStringList asked;  // after the connection page's requests
        QString actions;
    };
    const QString cert = kUntrusted;
    const QList<Row> rows{
        {"no source", kViews, {}, "page 2 page 2", {cert, kChooseBoth}, {}, ""},
        // Without a share named home there is no default destination.
        {"no destination", R"([{"view_id": 3, "node_id": 13, "name": "photo", "privilege": "read-write"}])",
         {"--src", h + "/Documents"}, "page 2 page 2", {cert, kChooseBoth}, {}, ""},
        {"back", kViews, {"--src", h + "/Documents", "--back"}, "page 2 page 1", {cert}, {"unlink_connection"}, ""},
        // The destination lies in another computer's backup target, or the
        // server's backup tasks cannot be listed.
        {"another backup's target", kViews, {"--src", h + "/Documents"}, "page 2 page 2", {cert, kTargetInUse},
         {"query_backup_task"},
         R"("query_backup_task": {"reply": {"task_list": [{"relative_path": "/Backup"}]}})"},
        {"tasks not listed", kViews, {"--src", h + "/Documents"}, "page 2 page 2", {cert, kNetwork},
         {"query_backup_task"}, R"("query_backup_task": {"error": {"code": 12289, "reason": "no such view"}})"},
    };
    std::vector<std::unique_ptr<StorageServer>> servers;
    QList<QStringList> requests;
    for (const Row& row : rows) {
        servers.push_back(server(Scenario(h, row.actions, row.views)));
        QVERIFY(servers.back() != nullptr);
        requests << runArgs(*servers.back()) + row.args + QStringList{"--answer", "cert:proceed"};
    }
    const QList<desktest::Run> runs = desk.batch(requests);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const desktest::Run& run = runs[i];
        QVERIFY2(run.status == 0 && !run.out.contains("\x1e"), qPrintable(QString(row.name) + ": " + run.out + run.err));
        QVERIFY2(Steps(run.out) == row.steps, qPrintable(QString(row.name) + ": " + run.out));
        QVERIFY2(Shown(run.out) == row.shown, qPrintable(QString(row.name) + ": " + run.out));
        QStringList asked;
        bool linked = false;
        for (const Json::Value& r : servers[static_cast<size_t>(i)]->Requests()) {
            const std::string action = r["action"].asString();
            if (linked && action != "encrypt_channel") asked << QString::fromStdString(action);
            linked = linked || action == "query_user_info";
        }
        QVERIFY2(asked == row.asked, qPrintable(QString(row.name) + ": " + asked.join(',')));
    }
}

// A source the user may not read is named before any request of the page.
void FinalizeProbeTest::lockedSource()
{
    if (getuid() != 0) QSKIP("needs root to run the probe as another user");
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv");
    constexpr uid_t kNobody = 65534;
    const auto othersWalkTo = [](QString dir) {
        for (; dir.length() > 1; dir = QFileInfo(dir).path()) {
            struct stat st;
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        }
        return true;
    };
    QString base = QDir::tempPath();
    if (!othersWalkTo(base)) base = QStringLiteral("/tmp");
    if (!othersWalkTo(base)) QSKIP("no temporary folder another user can reach");
    Desk desk(base);
    QVERIFY(desk.bundle.ok);
    desk.user = kNobody;
    const QString root = desk.bundle.root();
    for (const QString& open : {root, desk.home}) QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
    for (const QString& dir : {root + "/user-runtime", root + "/data"}) {
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chown(QFile::encodeName(dir).constData(), kNobody, kNobody) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
    }
    const QString h = desk.home;
    QVERIFY(QDir().mkpath(h + "/Documents"));
    QVERIFY(QDir().mkpath(h + "/Locked"));
    QVERIFY(::chmod(QFile::encodeName(h + "/Locked").constData(), 0000) == 0);
    const auto s = server(Scenario(h));
    QVERIFY(s != nullptr);
    const desktest::Run run = desk.run(runArgs(*s) + QStringList{"--src", h + "/Documents", "--src", h + "/Locked",
                                                                 "--answer", "cert:proceed"});
    PROBE_OK(run);
    QCOMPARE(Steps(run.out), QString("page 2 page 2"));
    QCOMPARE(Shown(run.out).value(1),
             "You do not have read-write privilege to the following folders: " + h + "/Locked");
    QCOMPARE(QString::fromStdString(s->Actions().back()), QString("query_user_info"));
}

// One session from a destination text and a source, on the settings
// database of one bundle, in one start of the probe.
void FinalizeProbeTest::enableSession()
{
    Desk desk;
    QVERIFY(desk.bundle.ok);
    const QString h = desk.home;
    QVERIFY(QDir().mkpath(h + "/Real"));
    QVERIFY(QDir().mkpath(h + "/Pics"));
    QVERIFY(QFile::link(h + "/Real", h + "/link"));
    // The third upload answers no node id.
    const auto s = server(Scenario(h, R"("upload": [{}, {}, {"reply": {"node_id": 0}}, {}])"));
    QVERIFY(s != nullptr);
    // The filter of the session the fourth request makes (id 3, the third
    // having no row) cannot be written: a folder stands at its path. Ids
    // are never reused, so the fifth is 4.
    QVERIFY(QDir().mkpath(desk.filter("3")));
    const QStringList common{"--server", QString("127.0.0.1:%1").arg(s->port()), "--ssl", "0", "--session", kSession,
                             "--conn-id", "1"};
    const QList<QStringList> requests{
        {"--dest", "home/Backup/MyMac", "--src", h + "/link"},
        {"--dest", "home/Backup/MyMac", "--src", h + "/New"},
        {"--dest", "home/Backup/MyMac", "--src", h + "/Pics"},
        {"--dest", "home/Backup/MyMac", "--src", h + "/Pics", "--unchecked", "/Old"},
        {"--dest", "photo", "--src", h + "/Pics"},
        // No source: refused with the usage, nothing asked.
        {"--dest", "photo"},
    };
    QByteArray input;
    for (const QStringList& r : requests) input += (QStringList{"enable-session"} + common + r).join('\t').toUtf8() + '\n';
    QProcess process;
    desk.start(process, {"batch"});
    process.write(input);
    process.closeWriteChannel();
    const desktest::Run run = Desk::finish(process);
    PROBE_OK(run);
    QStringList results;
    for (const QString& line : run.out.split('\n')) {
        if (line.startsWith("result ")) results << line;
    }
    QCOMPARE(results, QStringList({"result 0 session=1", "result 0 session=2", "result -1 session=0",
                                   "result -1 session=0", "result 0 session=4"}));
    QCOMPARE(run.out.count(QRegularExpression("\x1e status 0\n")), 5);
    QVERIFY2(run.out.endsWith("\x1e status 2\n") && run.err.contains("usage: "), qPrintable(run.out + run.err));
    QVERIFY(QFileInfo(h + "/New").isDir());
    QCOMPARE(Sql(desk.db(), "select id, sync_folder, remote_path, view_id, share_name from session_table order by id"),
             QString("1|%1/Real/|/Backup/MyMac%1/link/|7|home\n"
                     "2|%1/New/|/Backup/MyMac%1/New/|7|home\n"
                     "4|%1/Pics/|%1/Pics/|3|photo")
                 .arg(h));
    QCOMPARE(UploadPaths(*s), QStringList({"/Backup/MyMac" + h + "/link", "/Backup/MyMac" + h + "/New",
                                           "/Backup/MyMac" + h + "/Pics", "/Backup/MyMac" + h + "/Pics",
                                           h + "/Pics"}));
}

QTEST_MAIN(FinalizeProbeTest)
#include "finalize_probe_qtest.moc"
