// The explorer's controller as the probe runs it ("explorer --db FILE
// STEP..."): a settings database made with loftra-sysdb and sqlite3, the
// registry filled from it, the bus's requests answered on the controller's
// thread from the test storage server over TLS (its certificate pinned).
// Each row checks the reply lines the probe prints and the requests the
// server logged.
#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"
#include "model_server_client.h"
#include "test_paths.h"

using prototest::StorageServer;

namespace {

const char kSession[] = "explorer-session";
const int kView = 7;
// The backup root in the share: the controller drops the share's name.
const char kRemotePath[] = "/share/backup";
// Clock times for the model server, one day apart: 1700000000, 1700086400 and 1700172800. A moment
// 60 seconds after one of them lies between two changes of the file.
const qint64 kT1 = 1700000000;
const qint64 kT2 = kT1 + 86400;
const qint64 kT3 = kT2 + 86400;

// Runs a tool to its end and gives an empty string on success, else a text that starts with
// "FAILED: " and holds the command and its standard error. A tool that cannot start, runs longer
// than 30 seconds, crashes or exits with a code other than 0 counts as failed.
QString Sh(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("FAILED: ") + program + " " + args.join(' ') + ": " +
               QString::fromUtf8(p.readAllStandardError());
    return QString();
}

// A change on the model server as another client, in this test's session.
QString ModelRequest(int port, const QJsonObject& request) {
    // The session and view are put in here so that callers name just the change itself. The rows
    // compare the result with an empty string, which stands for success.
    QJsonObject full = request;
    full.insert("session", kSession);
    full.insert("view_id", kView);
    return loftra_test::ModelServerRequest(port, full);
}

// A flag of a logged request: the wire carries booleans as numbers.
bool Flag(const QJsonValue& v) { return v.toBool() || v.toInt() != 0; }

// The value of `key=` in a reply line (up to the next " key=").
QString Field(const QString& line, const QString& key) {
    // The shortest match up to the next " key=" or the line's end lets a value hold spaces. In
    // "filter total=10 path=a/b" the key "total" gives "10". A key that is not there gives an
    // empty string, and the leading blank keeps "path" from matching the end of a longer key.
    const QRegularExpression re(" " + key + "=(.*?)(?= [a-z]+=|$)");
    return re.match(line).captured(1);
}

}  // namespace

// Each test starts its own server, makes a settings database that points at it, runs the probe
// with a list of steps and then reads two records: the probe's output lines and the requests the
// server logged. The probe has ended before the checks begin, so both records are complete by
// then. The temporary folder, the certificates and the bundle are made once and shared by the
// tests.
class ControllerProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test and each data row, so a warning in this process fails the row it came
    // from.
    void init() { desktest::FailOnAnyWarning(); }
    void cleanup();
    void treeDownToAMissingFolder();
    void tableSubfolderAndTimeScale();
    void versionsAsOfTheShownTime();
    void pagingSortAndTheDateLine();
    void filterAndRemovedStartAtTheFirstPage();
    void todayMatchesTheWholeDay();
    void zoneOffsetAtTheShownMoment_data();
    void zoneOffsetAtTheShownMoment();
    void serverStoppedRaisesOneError();
    void noConnectionOrNoNodes_data();
    void noConnectionOrNoNodes();

private:
    // Starts the server over TLS with the scenario's extra members.
    void startServer(const QString& extra);
    // A settings database: the backup root set; with `port` > 0 one linked
    // server there, with a session of view kView unless `session` is false.
    QString database(const QString& name, int port, bool session = true);
    // Runs the probe's explorer on `db` with the steps; its stdout lines.
    QStringList explorer(const QString& db, const QStringList& steps);
    QList<QJsonObject> lists() const;
    QString file(const QString& name) const { return QString::fromStdString(dir_->file(name.toStdString())); }

    std::unique_ptr<iotest::TempDir> dir_;
    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> server_;
    std::unique_ptr<desktest::Bundle> bundle_;
    // Numbers the database files: data rows ask for the same name again and must not find the
    // settings of the row before.
    int dbs_ = 0;
};

// A failed check here makes Qt Test skip the tests, none of which could run without the
// certificates or the bundle.
void ControllerProbeTest::initTestCase() {
    dir_ = std::make_unique<iotest::TempDir>();
    certs_ = iotest::TestCerts();
    QVERIFY(certs_ != nullptr);
    bundle_ = std::make_unique<desktest::Bundle>();
    QVERIFY(bundle_->ok);
}

// Runs after each test and data row, failed ones included, so neither a running server nor a
// changed time zone reaches the next.
void ControllerProbeTest::cleanup() {
    server_.reset();
    qunsetenv("TZ");
}

// `extra` is a piece of JSON without a leading comma, such as "clock": 5, which is added here
// after the sessions. Both strings go into one arg call, which fills the markers in a single pass,
// so a "%1" inside `extra` would stay as it is.
void ControllerProbeTest::startServer(const QString& extra) {
    const QString scenario = QStringLiteral(R"({"sessions": ["%1"]%2})")
                                 .arg(kSession, extra.isEmpty() ? QString() : ", " + extra);
    server_ = std::make_unique<StorageServer>(scenario.toStdString(), certs_->self_cert, certs_->self_key);
    QVERIFY(server_->port() != 0);
}

// Returns the file's path, or the failure text of the first step that went wrong; the steps after
// that one are left out. A port of 0 makes a database without a connection, and then `session` has
// no effect.
QString ControllerProbeTest::database(const QString& name, int port, bool session) {
    const QString db = file(name + QString::number(++dbs_) + ".sqlite");
    const QString tool = QString::fromStdString(loftra_test::InBuild(LOFTRA_SYSDB_TOOL_IN_BUILD));
    QString failed = Sh(tool, {"--db", db, "init"});
    if (failed.isEmpty()) failed = Sh(tool, {"--db", db, "set", "backup_remote_path", kRemotePath});
    if (failed.isEmpty() && port > 0) {
        // The pinned signature is taken from the same certificate that startServer gives the
        // server, so the two must change together.
        const QString signature = QString::fromStdString(iotest::OpensslSignatureText(certs_->self_cert));
        // The port fills %1 first; the arg call with two strings then fills the lowest markers
        // left, %2 with the session and %3 with the signature.
        QString sql = QStringLiteral(
                          "INSERT INTO connection_table (id, server_name, server_ip, server_port, session, "
                          "computer_name, use_ssl, ssl_allow_untrust, ssl_signature, package_version, linked) "
                          "VALUES (1, '127.0.0.1', '127.0.0.1', %1, '%2', 'pc1', 1, 1, '%3', 4350, 1);")
                          .arg(port)
                          .arg(kSession, signature);
        // The session row belongs to connection 1 above. Its remote path is "/backup", without the
        // share's name, while the setting made earlier holds "/share/backup".
        if (session)
            sql += QStringLiteral(
                       "INSERT INTO session_table (id, conn_id, share_name, remote_path, view_id, sync_folder) "
                       "VALUES (3, 1, 'share', '/backup', %1, '/home/u/backup');")
                       .arg(kView);
        // The timeout lets sqlite3 wait up to ten seconds for a locked database before it gives
        // up.
        failed = Sh("sqlite3", {"-cmd", ".timeout 10000", db, sql});
    }
    return failed.isEmpty() ? db : failed;
}

// The steps run in the order given, in one process, so a later step builds on what an earlier one
// opened.
QStringList ControllerProbeTest::explorer(const QString& db, const QStringList& steps) {
    const desktest::Run run =
        bundle_->run({72, 1}, QStringList{"explorer", "--db", db, "--log", file("explorer.log")} + steps);
    // A failed run becomes one line with its status and standard error, so a check that prints the
    // output also shows why the probe failed.
    if (run.status != 0) return {QStringLiteral("status %1: %2").arg(run.status).arg(run.err)};
    return run.out.split('\n', Qt::SkipEmptyParts);
}

// The logged "list" requests in the order they came, which lets tests count back from the last
// one. The log holds jsoncpp values; they pass through text to become Qt's JSON objects.
QList<QJsonObject> ControllerProbeTest::lists() const {
    QList<QJsonObject> out;
    for (const Json::Value& r : server_->Requests()) {
        if (r["action"].asString() != "list") continue;
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        const std::string text = Json::writeString(w, r["request"]);
        out << QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    }
    return out;
}

// Folder a exists and a/b does not. The tree must still hold a level for each part of the path,
// and the missing one comes out empty.
void ControllerProbeTest::treeDownToAMissingFolder() {
    startServer(R"("tree": {"7": {"/backup/a": {"file_type": "dir"}, "/backup/x.txt": {"content": "x"}}})");
    const QString db = database("tree", server_->port());
    // The shown folder a/b, then an opening that keeps it (the Now button).
    const QStringList out = explorer(db, {"path=a/b,0", "init=0,100,3600,0"});
    // Two steps with two lines each; the last two belong to the opening.
    QCOMPARE(out.size(), 4);
    QVERIFY2(out[2].startsWith("explorer "), qPrintable(out.join('\n')));
    // A node prints as name, id, size, modification time and flags, where "d" marks a folder.
    const QRegularExpression aId("\\[a:(\\d+):0:\\d+:d\\]");
    const QString id = aId.match(Field(out[2], "tree")).captured(1);
    QVERIFY2(!id.isEmpty(), qPrintable(out[2]));
    // A level prints as name@path#id[nodes]. The root, a and the missing b carry the same id, that
    // of a, the deepest folder found. The modification time is cut out of the matched node, as the
    // server sets it: splitting "[a:ID:0:TIME:d]" at the colons makes it part 3, counted from 0.
    QCOMPARE(Field(out[2], "tree"), QStringLiteral("[@#%1[a:%1:0:%2:d];a@a#%1[];b@a/b#%1[]]")
                                        .arg(id, aId.match(out[2]).captured(0).section(':', 3, 3)));
    QCOMPARE(Field(out[2], "path"), QStringLiteral("a/b"));
    // Each level is a folders-only listing by node id, the root by its path.
    int tree_calls = 0;
    for (const QJsonObject& r : lists())
        if (Flag(r.value("list_dir_only"))) ++tree_calls;
    QCOMPARE(tree_calls, 2);  // the root and a: b was not there to list
    QVERIFY2(out[3].startsWith("timeline "), qPrintable(out[3]));
}

// Opens a, expands it, opens b inside it and then changes the time scale, checking that each step
// answers with its own kind of line.
void ControllerProbeTest::tableSubfolderAndTimeScale() {
    startServer(R"("tree": {"7": {"/backup/a/b": {"file_type": "dir"}, "/backup/a/c.txt": {"content": "cc"}}})");
    const QString db = database("steps", server_->port());
    const qint64 t = QDateTime::currentSecsSinceEpoch();
    // The shown moment in the middle of a window of 70 days on either side, with bars of 86400
    // seconds, which is one day.
    const QString scale = QStringLiteral("scale=%1,%2,%3,86400").arg(t).arg(t - 70 * 86400).arg(t + 70 * 86400);
    const QStringList out = explorer(db, {"init=0,100,3600,1", "table=a,@a", "sub=a,@a", "table=b,@b", scale});
    QCOMPARE(out.filter(QRegularExpression("^error ")), QStringList());
    // A folder opened from the table: the path grows, the reply names it.
    const QStringList paths = out.filter(QRegularExpression("^pathchange "));
    QCOMPARE(paths.size(), 2);
    QCOMPARE(Field(paths[0], "path"), QStringLiteral("a"));
    // The folder b has size 0 and the flag "d"; c.txt holds "cc", so its size is 2 and its flags
    // are empty.
    QVERIFY2(Field(paths[0], "nodes").contains(QRegularExpression("^\\[b:\\d+:0:\\d+:d,c\\.txt:\\d+:2:\\d+:\\]$")),
             qPrintable(paths[0]));
    QCOMPARE(Field(paths[0], "total"), QStringLiteral("2"));
    QVERIFY(Field(paths[0], "datetime") != "-");
    QCOMPARE(Field(paths[1], "path"), QStringLiteral("a/b"));
    // Part 1 of the first node in a's listing is b's id, and opening b must report that id as the
    // shown folder.
    QCOMPARE(Field(paths[1], "node"), Field(paths[0], "nodes").section(':', 1, 1));
    // The expanded folder's sub-folders only, under the path asked.
    const QStringList subs = out.filter(QRegularExpression("^subfolders "));
    QCOMPARE(subs.size(), 1);
    QCOMPARE(Field(subs[0], "path"), QStringLiteral("a"));
    QVERIFY2(Field(subs[0], "nodes").contains(QRegularExpression("^\\[b:\\d+:0:\\d+:d\\]$")), qPrintable(subs[0]));
    // A new scale: the page and tree, then the time line's bars only.
    QVERIFY2(out.size() >= 2 && out[out.size() - 2].startsWith("explorer ") && out.last().startsWith("timeline "),
             qPrintable(out.join('\n')));
    QCOMPARE(Field(out[out.size() - 2], "datetime"), QString::number(t));
    // An "@" stands in each level, so three of them mean the root, a and a/b.
    QCOMPARE(Field(out[out.size() - 2], "tree").count('@'), 3);
    QCOMPARE(Field(out.last(), "nodes"), QStringLiteral("[]"));
    QCOMPARE(Field(out.last(), "path"), QStringLiteral("a/b"));
    // The bars are asked for after the page and the tree, which makes theirs the last request.
    const QJsonObject activity = lists().last();
    QVERIFY(Flag(activity.value("list_activity")));
    QCOMPARE(activity.value("activity_interval").toInt(), 86400);
}

// One file is written at kT1, written again at kT2 and removed at kT3. Looking 60 seconds after
// each change must show the first content, then the second, then nothing, while the version list
// still has all three entries.
void ControllerProbeTest::versionsAsOfTheShownTime() {
    startServer(QStringLiteral(R"("clock": %1)").arg(kT1));
    const int port = server_->port();
    QCOMPARE(ModelRequest(port, {{"action", "model_put"}, {"path", "/backup/f"}, {"content", "one"}, {"mtime", 11},
                                 {"client_id", "pc1"}}),
             QString());
    QCOMPARE(ModelRequest(port, {{"action", "model_clock"}, {"time", kT2}}), QString());
    QCOMPARE(ModelRequest(port, {{"action", "model_put"}, {"path", "/backup/f"}, {"content", "second"}, {"mtime", 22},
                                 {"client_id", "pc2"}}),
             QString());
    QCOMPARE(ModelRequest(port, {{"action", "model_clock"}, {"time", kT3}}), QString());
    QCOMPARE(ModelRequest(port, {{"action", "model_remove"}, {"path", "/backup/f"}}), QString());
    const QString db = database("versions", port);
    const QStringList out = explorer(
        db, {"init=0,100,3600,1", "calendar=" + QString::number(kT1 + 60), "calendar=" + QString::number(kT2 + 60),
             "versions=@f,f", "calendar=" + QString::number(kT3 + 60), "removed=1", "restore=@f,f",
             "download=/tmp/dl,@f,9,f"});
    const QStringList explorers = out.filter(QRegularExpression("^explorer "));
    // One from the opening and one from each of the three calendar steps.
    QCOMPARE(explorers.size(), 4);
    // "one" is 3 bytes with the modification time 11, and the later "second" is 6 bytes with 22;
    // the pair tells which version the listing took.
    QVERIFY2(Field(explorers[1], "nodes")
                 .contains(QRegularExpression("^\\[f:\\d+:3:11:\\]$")),
             qPrintable(explorers[1]));
    QCOMPARE(Field(explorers[1], "rebuild"), QStringLiteral("1"));
    QVERIFY2(Field(explorers[2], "nodes")
                 .contains(QRegularExpression("^\\[f:\\d+:6:22:\\]$")),
             qPrintable(explorers[2]));
    // At this moment the file is already removed, so the plain listing is empty; the step that
    // asks for removed items brings it back with the flag "r".
    QCOMPARE(Field(explorers[3], "nodes"), QStringLiteral("[]"));
    const QStringList filters = out.filter(QRegularExpression("^filter "));
    QCOMPARE(filters.size(), 1);
    QVERIFY2(Field(filters[0], "nodes").contains(QRegularExpression("^\\[f:\\d+:6:22:r\\]$")), qPrintable(filters[0]));
    // Every version, the removal last, each with its uploader.
    const QStringList versions = out.filter(QRegularExpression("^versions "));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(Field(versions[0], "location"), QStringLiteral("/"));
    // An entry prints as number, size, modification time, time of the change, removed flag and
    // computer. The removal repeats the size and modification time of the version before it.
    QCOMPARE(Field(versions[0], "list"), QStringLiteral("[1:3:11:%1:0:pc1,2:6:22:%2:0:pc2,3:6:22:%3:1:pc2]")
                                             .arg(kT1)
                                             .arg(kT2)
                                             .arg(kT3));
    // A restore at the root goes back to "/" as of the shown time; a
    // download names root, two slashes and the name.
    const QStringList restore = out.filter(QRegularExpression("^restore "));
    QCOMPARE(restore.size(), 1);
    QCOMPARE(Field(restore[0], "view"), QString::number(kView));
    QCOMPARE(Field(restore[0], "location"), QStringLiteral("/"));
    // The last calendar step set the shown time, and the restore has to carry that moment and not
    // the present one.
    QCOMPARE(Field(restore[0], "time"), QString::number(kT3 + 60));
    const QStringList download = out.filter(QRegularExpression("^download "));
    QCOMPARE(download.size(), 1);
    QCOMPARE(Field(download[0], "path"), QStringLiteral("/backup//f"));
    QCOMPARE(Field(download[0], "sync"), QStringLiteral("9"));
    QCOMPARE(out.filter(QRegularExpression("^error ")), QStringList());
}

// 1005 files: page 2 holds the last five.
static QString ManyFiles() {
    // The names run from f0000 to f1004, padded to four digits so that they sort like numbers. The
    // modification time rises with the name, from 1000 to 2004, which makes f0000 the oldest and
    // f1004 the newest.
    QStringList items;
    for (int i = 0; i < 1005; ++i)
        items << QStringLiteral(R"("/backup/f%1": {"content": "", "mtime": %2})")
                     .arg(i, 4, 10, QChar('0'))
                     .arg(1000 + i);
    return QStringLiteral(R"("tree": {"7": {%1}})").arg(items.join(','));
}

// The page step must keep the sort chosen before it, and a move on the date line must drop both
// the sort and the page.
void ControllerProbeTest::pagingSortAndTheDateLine() {
    startServer(ManyFiles());
    const QString db = database("paging", server_->port());
    const QStringList out = explorer(db, {"init=0,100,3600,1", "sort=mtime,desc", "page=1000,1000",
                                          "date=" + QString::number(QDateTime::currentSecsSinceEpoch())});
    const QStringList filters = out.filter(QRegularExpression("^filter "));
    // What the probe said (its status and standard error when it failed).
    QVERIFY2(filters.size() == 2, qPrintable(out.join('\n')));
    QCOMPARE(Field(filters[1], "total"), QStringLiteral("1005"));
    // The oldest five, newest first.
    QVERIFY2(Field(filters[1], "nodes").startsWith("[f0004:"), qPrintable(filters[1]));
    QCOMPARE(out.filter(QRegularExpression("^resetsort$")).size(), 1);
    // The page with the sort; then the date's listing from the first page,
    // unsorted; then the tree's one level.
    const QList<QJsonObject> l = lists();
    // Checked first, because the lines below count back three requests from the end.
    QVERIFY(l.size() >= 3);
    const QJsonObject page = l[l.size() - 3].value("search_criteria").toObject();
    QCOMPARE(page.value("offset").toInt(), 1000);
    QCOMPARE(page.value("limit").toInt(), 1000);
    QCOMPARE(page.value("sort_by").toString(), QStringLiteral("mtime"));
    QCOMPARE(page.value("sort_direction").toString(), QStringLiteral("desc"));
    const QJsonObject date = l[l.size() - 2].value("search_criteria").toObject();
    QCOMPARE(date.value("offset").toInt(), 0);
    QCOMPARE(date.value("limit").toInt(), 1000);
    // A member that is absent reads as an empty string too, so this accepts a request that leaves
    // the sort out.
    QCOMPARE(date.value("sort_by").toString(), QString());
    QCOMPARE(date.value("sort_direction").toString(), QString());
    QCOMPARE(Flag(l.last().value("list_dir_only")), true);
}

// Each page step moves far past the end. The filter and the switch to removed items that follow
// must go back to offset 0, or they would show an empty page although there are matches.
void ControllerProbeTest::filterAndRemovedStartAtTheFirstPage() {
    startServer(ManyFiles());
    const QString db = database("firstpage", server_->port());
    const QStringList out =
        explorer(db, {"init=0,100,3600,1", "page=3000,1000", "filter=f000,1,,,0,0", "page=3000,1000", "removed=1"});
    const QStringList filters = out.filter(QRegularExpression("^filter "));
    // One line for each step after the opening: page, filter, page, removed.
    QCOMPARE(filters.size(), 4);
    QCOMPARE(Field(filters[0], "nodes"), QStringLiteral("[]"));  // page 4 of 2
    // The filter's matches f0000..f0009 from the first page.
    QCOMPARE(Field(filters[1], "total"), QStringLiteral("10"));
    QVERIFY2(Field(filters[1], "nodes").startsWith("[f0000:"), qPrintable(filters[1]));
    QVERIFY2(Field(filters[3], "nodes").startsWith("[f0000:"), qPrintable(filters[3]));
    QList<QJsonObject> l = lists();
    // Counted from the end, the requests are the filter, the second page step and the removed
    // listing.
    QCOMPARE(l[l.size() - 3].value("search_criteria").toObject().value("offset").toInt(), 0);
    QCOMPARE(l[l.size() - 3].value("search_criteria").toObject().value("keyword").toString(), QStringLiteral("f000"));
    // The 1 after the keyword in the filter step goes out as the type "file".
    QCOMPARE(l[l.size() - 3].value("search_criteria").toObject().value("file_type").toString(), QStringLiteral("file"));
    QCOMPARE(l.last().value("search_criteria").toObject().value("offset").toInt(), 0);
    QCOMPARE(Flag(l.last().value("list_removed")), true);
}

// A filter from today to today must cover the whole local day: now.txt is found and old.txt,
// changed yesterday, is not.
void ControllerProbeTest::todayMatchesTheWholeDay() {
    const QDate today = QDate::currentDate();
    // Noon keeps both times well inside their own day.
    const qint64 noon = QDateTime(today, QTime(12, 0)).toSecsSinceEpoch();
    const qint64 yesterday = QDateTime(today.addDays(-1), QTime(12, 0)).toSecsSinceEpoch();
    startServer(QStringLiteral(R"("tree": {"7": {"/backup/now.txt": {"content": "n", "mtime": %1},
                                                 "/backup/old.txt": {"content": "o", "mtime": %2}}})")
                    .arg(noon)
                    .arg(yesterday));
    const QString db = database("today", server_->port());
    const QString day = today.toString(Qt::ISODate);
    const QStringList out = explorer(db, {"init=0,100,3600,1", "filter=,0," + day + "," + day + ",0,0"});
    const QStringList filters = out.filter(QRegularExpression("^filter "));
    QCOMPARE(filters.size(), 1);
    QVERIFY2(Field(filters[0], "nodes").contains(QRegularExpression("^\\[now\\.txt:\\d+:1:\\d+:\\]$")),
             qPrintable(filters[0]));
    const QJsonObject c = lists().last().value("search_criteria").toObject();
    // The lower bound is local midnight. JSON numbers are read as doubles, which hold such seconds
    // exactly.
    QCOMPARE(static_cast<qint64>(c.value("version_mtime_lower_bound").toDouble()),
             QDateTime(today, QTime(0, 0)).toSecsSinceEpoch());
    // The upper bound is the last second before the next midnight. Taking that midnight from the
    // calendar, and not as 86400 seconds later, also fits a day on which the clocks change.
    QCOMPARE(static_cast<qint64>(c.value("version_mtime_upper_bound").toDouble()),
             QDateTime(today.addDays(1), QTime(0, 0)).toSecsSinceEpoch() - 1);
}

// The minutes a zone is ahead of UTC on the shown date. A winter and a summer row for each zone
// tell the offset at the shown moment from the one in force when the test runs, which could match
// just one of them.
void ControllerProbeTest::zoneOffsetAtTheShownMoment_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<int>("minutes");
    QTest::newRow("London winter") << "Europe/London" << QDate(2024, 1, 15) << 0;
    QTest::newRow("London summer") << "Europe/London" << QDate(2024, 7, 15) << 60;
    QTest::newRow("Berlin winter") << "Europe/Berlin" << QDate(2024, 1, 15) << 60;
    QTest::newRow("Berlin summer") << "Europe/Berlin" << QDate(2024, 7, 15) << 120;
}

void ControllerProbeTest::zoneOffsetAtTheShownMoment() {
    QFETCH(QString, zone);
    QFETCH(QDate, shown);
    QFETCH(int, minutes);
    startServer(R"("tree": {"7": {"/backup/a": {"file_type": "dir"}}})");
    const QString db = database("zone", server_->port());
    // Noon in UTC, so the moment does not depend on the zone this process runs in.
    const qint64 at = QDateTime(shown, QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
    // The probe runs in the zone; this process stays in its own.
    qputenv("TZ", zone.toUtf8());
    const QString t = QString::number(at);
    const QStringList out = explorer(db, {"dateline=" + t + "," + t + "," + QString::number(at + 3600) + ",3600"});
    // Taken back before the checks, as a failed one leaves the function at once.
    qunsetenv("TZ");
    QCOMPARE(out.filter(QRegularExpression("^timeline ")).size(), 1);
    const QJsonObject r = lists().last();
    QCOMPARE(r.value("activity_tz_offset").toInt(), minutes);
    // The window goes out in local wall-clock seconds.
    QCOMPARE(static_cast<qint64>(r.value("activity_start_date").toDouble()), at + 60 * minutes);
    QCOMPARE(static_cast<qint64>(r.value("activity_end_date").toDouble()), at + 3600 + 60 * minutes);
}

// The server is started just to get a port that was really in use and is then stopped, so the
// connection has no one to answer it.
void ControllerProbeTest::serverStoppedRaisesOneError() {
    startServer(QString());
    const int port = server_->port();
    server_.reset();  // nothing listens there any more
    const QString db = database("stopped", port);
    const QStringList out = explorer(db, {"path=a,0"});
    // A single line: the failed step reports one error and no empty listing beside it.
    QCOMPARE(out.size(), 1);
    // Checks that the code is negative without fixing its number; the text shown to the user is
    // fixed just below.
    QVERIFY2(out[0].startsWith("error -"), qPrintable(out[0]));
    QVERIFY2(out[0].endsWith(" Connection failed. Please check your network settings and try again."),
             qPrintable(out[0]));
}

// The rows with connection 2 have all they need to reach the server, but their steps name no node.
// The others fail earlier, for want of a connection or of a session.
void ControllerProbeTest::noConnectionOrNoNodes_data() {
    QTest::addColumn<int>("connection");  // 0 none, 1 without a session, 2 with one
    QTest::addColumn<QString>("step");
    QTest::newRow("no connection: opening") << 0 << "init=0,100,3600,1";
    QTest::newRow("no connection: restore") << 0 << "restore=5,f";
    QTest::newRow("no session: opening") << 1 << "init=0,100,3600,1";
    QTest::newRow("no session: download") << 1 << "download=/tmp,5,1,f";
    QTest::newRow("no node: versions") << 2 << "versions";
    QTest::newRow("no node: restore") << 2 << "restore";
    QTest::newRow("no node: download") << 2 << "download=/tmp";
}

void ControllerProbeTest::noConnectionOrNoNodes() {
    QFETCH(int, connection);
    QFETCH(QString, step);
    // The server runs in these rows as well, so the empty request log checked at the end shows
    // that nothing was sent, not that nothing could answer.
    startServer(QString());
    // A port of 0 leaves the connection out of the database, and just the value 2 adds a session
    // to it.
    const QString db = database("none", connection == 0 ? 0 : server_->port(), connection == 2);
    const QStringList out = explorer(db, {step});
    // The same code and text are expected whatever was lacking, and no other line beside them.
    QCOMPARE(out, QStringList{"error -1 Failed to load information. Please try again."});
    QCOMPARE(lists().size(), 0);
}

QTEST_MAIN(ControllerProbeTest)
#include "controller_probe_qtest.moc"
