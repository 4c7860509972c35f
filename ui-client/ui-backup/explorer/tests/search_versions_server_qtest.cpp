// The filter menu and the version dialog against the test storage server
// over TLS, through the real controller on its own thread: what the user
// applies arrives as the listing's search criteria and picks the items it
// should, the record crosses threads as it was when applied, and a version
// chosen in the dialog is the one the download asks the server for.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "SystemDB.h"
#include "controller-thread-manager.h"
#include "controller.h"
#include "desk_test.h"
#include "file-filter-menu.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "io_peers.h"
#include "model_server_client.h"
#include "protocol-runner.h"
#include "protocol-task.h"
#include "save_dialog.h"
#include "server_peers.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "test_paths.h"
#include "vant-button.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"
#include "version-dialog.h"

using prototest::StorageServer;

namespace {

// The scenario, the pinned connection entry and each model request all carry this string, so they
// have to change together.
const char kSession[] = "search-session";
// The tree scenarios spell this number out as the key "7" in their JSON, so a new value here has
// to be written there too.
const int kView = 7;
// Joins the connection entry and the session that startServer registers: both must carry the same
// id.
const uint64_t kConnId = 1;

// The filter's fixed day: a file touched at 23:59 on it must match.
const QDate kDay(2024, 1, 10);

// Reads the day and time as local time. The files' times and the expected bounds both come from
// here, so the rows agree in any time zone.
qint64 At(const QDate& day, int h, int m) { return QDateTime(day, QTime(h, m)).toSecsSinceEpoch(); }

// Passes through compact JSON text, since the server's log holds JsonCpp values and the checks
// compare Qt ones. Anything but an object comes out as an empty object.
QJsonObject Criteria(const Json::Value& request) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return QJsonDocument::fromJson(QByteArray::fromStdString(Json::writeString(w, request))).object();
}

// Takes a flag sent as true or as a nonzero number: toBool() gives false for a number and toInt()
// gives 0 for a boolean, so both are asked. A missing member reads as false.
bool Flag(const QJsonValue& v) { return v.toBool() || v.toInt() != 0; }

// Goes through double, which holds whole numbers exactly up to 2^53, far above the seconds and
// sizes used here. A missing key reads as 0.
qint64 Number(const QJsonObject& o, const char* key) { return static_cast<qint64>(o.value(key).toDouble()); }

// Sorted, so the order in which the server lists its nodes does not matter. The expected lists in
// the rows must therefore be written in sorted order.
QStringList Names(const ServerResponse& r) {
    QStringList names;
    for (const Loftra::Node& n : r.node_list) names << QString::fromStdString(n.name);
    names.sort();
    return names;
}

// Picks the entry by its data and not by its text, so the rows do not depend on the wording of the
// menu. Data the box does not have gives index -1, which clears the selection.
void Choose(QComboBox* box, int data) { box->setCurrentIndex(box->findData(data)); }

// One setting of the menu before Search.
using MenuSetup = std::function<void(FileFilterMenu&)>;

}  // namespace

// Lets a QVariant hold the function, which addColumn and QFETCH need. The macro has to stand
// outside any namespace, hence after the closing brace above.
Q_DECLARE_METATYPE(MenuSetup)

class SearchVersionsServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Qt Test calls this after every row, failed ones included, so each row starts with its own
    // server and controller.
    void cleanup();

    void appliedFilterIsTheSearch_data();
    void appliedFilterIsTheSearch();
    void recordCrossesAsApplied();
    void dialogDownloadsTheChosenVersion();

private:
    // `extra` is further members of the scenario's JSON object, written without braces or a
    // leading comma.
    void startServer(const QString& extra);
    // Sends a request to the model server as another client.
    void model(const QJsonObject& request);
    QList<QJsonObject> lists() const;

    // Lives for the whole run and holds the settings database and the server's store. Declared
    // first, so it is destroyed last, after the server and the controller.
    std::unique_ptr<iotest::TempDir> dir_;
    const iotest::Certs* certs_ = nullptr;
    std::unique_ptr<StorageServer> server_;
    std::unique_ptr<ControllerThreadManager> controller_;
    // Filled by startServer and kept because the download test hands the same connection to its
    // own runner.
    ConnectionEntry entry_;
};

void SearchVersionsServerTest::initTestCase() {
    StrTable::InitStrTable();
    // Qt must know a type before a queued signal can carry it to another thread, so this comes
    // before any controller is started.
    RegisterBusMetaTypes();
    dir_ = std::make_unique<iotest::TempDir>();
    certs_ = iotest::TestCerts();
    // startServer dereferences this pointer. A failure in initTestCase makes Qt Test skip the test
    // functions, so none of them gets there with null.
    QVERIFY(certs_ != nullptr);
    // No backup root set: the share's root is browsed.
    QCOMPARE(SystemDB::initialize(ustring(dir_->file("settings.sqlite").c_str())), 0);
}

void SearchVersionsServerTest::init() { desktest::FailOnAnyWarning(); }

void SearchVersionsServerTest::cleanup() {
    // Takes down what startServer built in reverse: the controller goes while the pools and the
    // server it works with still exist, then the pools, then the server.
    controller_.reset();
    HBManager::getInstance()->clearHBPools();
    server_.reset();
}

void SearchVersionsServerTest::startServer(const QString& extra) {
    const QString store = QString::fromStdString(dir_->file("store"));
    QDir().mkpath(store);
    // The three values are put in by one arg() call, so a percent sign in a path or in `extra` is
    // not taken for a marker. With `"clock": 1700000000` as `extra` the object ends in `, "clock":
    // 1700000000}`; an empty one adds no comma.
    const QString scenario = QStringLiteral(R"({"sessions": ["%1"], "store_dir": "%2"%3})")
                                 .arg(kSession, store, extra.isEmpty() ? QString() : ", " + extra);
    server_ = std::make_unique<StorageServer>(scenario.toStdString(), certs_->self_cert, certs_->self_key);
    QVERIFY(server_->port() != 0);
    entry_ = desktest::PinnedEntry(server_->port(), kSession, certs_->self_cert, 4350, kConnId);
    entry_.conn_info.protocol_ver = 70;
    HBManager::getInstance()->addConnectionMember(entry_);
    SessionInfo session;
    session.id = 3;
    session.conn_id = kConnId;
    session.share_name = "share";
    session.remote_path = "/";
    session.view_id = kView;
    session.sync_folder = "/home/u/backup";
    HBManager::getInstance()->addSessionMember(session);
    // Started last, when the server has its port and HBManager holds the connection and the
    // session, so the first request finds them.
    controller_ = std::make_unique<ControllerThreadManager>(nullptr);
    controller_->startThread();
}

// Adds the session and view to the request, replacing members of the same name. An empty answer
// means success. A failed check returns from this helper only, so the caller has to ask whether
// the test has failed.
void SearchVersionsServerTest::model(const QJsonObject& request) {
    QJsonObject full = request;
    full.insert("session", kSession);
    full.insert("view_id", kView);
    const QString failed = loftra_test::ModelServerRequest(server_->port(), full);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// Keeps the whole request of each "list" action, not just its search criteria. The server is new
// for each row, so nothing from an earlier row is counted.
QList<QJsonObject> SearchVersionsServerTest::lists() const {
    QList<QJsonObject> out;
    for (const Json::Value& r : server_->Requests())
        if (r["action"].asString() == "list") out << Criteria(r["request"]);
    return out;
}

void SearchVersionsServerTest::appliedFilterIsTheSearch_data() {
    QTest::addColumn<MenuSetup>("setup");
    QTest::addColumn<QJsonObject>("criteria");  // the members that must be there, as sent
    QTest::addColumn<bool>("dirsOnly");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QDate>("today");  // the day the rows were made on

    const qint64 dayStart = At(kDay, 0, 0);
    // The last second of the day, taken from the next midnight so that a day of 23 or 25 hours
    // comes out right. In UTC the day runs from 1704844800 to 1704931199, and the file of 23:59
    // has 1704931140.
    const qint64 dayEnd = At(kDay.addDays(1), 0, 0) - 1;
    const QDate today = QDate::currentDate();
    const qint64 todayStart = At(today, 0, 0);
    const qint64 todayEnd = At(today.addDays(1), 0, 0) - 1;

    // Typed in capitals while the names are in small letters: the match ignores case. The type box
    // is left alone, so "any" is sent and the folder is found too.
    QTest::newRow("keyword") << MenuSetup([](FileFilterMenu& m) { m.keywordField()->setText("REPORT"); })
                             << QJsonObject{{"keyword", "REPORT"}, {"file_type", "any"}} << false
                             << QStringList{"early-report.txt", "late-report.txt", "reports"} << today;
    QTest::newRow("files") << MenuSetup([](FileFilterMenu& m) { Choose(m.typeBox(), FilterStatus::kFilesOnly); })
                           << QJsonObject{{"file_type", "file"}} << false
                           << QStringList{"big.bin", "early-report.txt", "late-report.txt", "today.txt"} << today;
    // The one row that expects list_dir_only to be set, besides the file type in the criteria.
    QTest::newRow("folders") << MenuSetup([](FileFilterMenu& m) { Choose(m.typeBox(), FilterStatus::kFoldersOnly); })
                             << QJsonObject{{"file_type", "folder"}} << true << QStringList{"reports"} << today;
    QTest::newRow("one day, to its last minute")
        << MenuSetup([](FileFilterMenu& m) {
               m.fromSelector()->dateSelect(kDay);
               m.toSelector()->dateSelect(kDay);
           })
        << QJsonObject{{"version_mtime_lower_bound", dayStart}, {"version_mtime_upper_bound", dayEnd}} << false
        << QStringList{"late-report.txt"} << today;
    // The bounds go out as chosen, not swapped. In UTC the lower one is 1704931200 and the upper
    // one 1704931199, so no file can lie between them.
    QTest::newRow("From after To") << MenuSetup([](FileFilterMenu& m) {
                                          m.fromSelector()->dateSelect(kDay.addDays(1));
                                          m.toSelector()->dateSelect(kDay);
                                      })
                                   << QJsonObject{{"version_mtime_lower_bound", dayStart + 86400},
                                                  {"version_mtime_upper_bound", dayEnd}}
                                   << false << QStringList{} << today;
    // today.txt is dated 23:59, usually later than the moment of the test, so the upper bound has
    // to be the end of the day and not the current time.
    QTest::newRow("today") << MenuSetup([](FileFilterMenu& m) { Choose(m.dateRangeBox(), FilterStatus::kToday); })
                           << QJsonObject{{"version_mtime_lower_bound", todayStart},
                                          {"version_mtime_upper_bound", todayEnd}}
                           << false << QStringList{"today.txt"} << today;
    // The 0 as upper bound means no limit: the files of 100 and 2000 bytes both pass.
    QTest::newRow("greater than") << MenuSetup([](FileFilterMenu& m) {
                                         Choose(m.sizeBox(), FilterStatus::kGreaterThan);
                                         m.sizeField()->setText("50");
                                     })
                                  << QJsonObject{{"version_file_size_lower_bound", 50},
                                                 {"version_file_size_upper_bound", 0}}
                                  << false << QStringList{"big.bin", "early-report.txt"} << today;
    // The folder counts as smaller than 50 and is listed beside the files of 4 and 1 bytes.
    QTest::newRow("less than") << MenuSetup([](FileFilterMenu& m) {
                                      Choose(m.sizeBox(), FilterStatus::kLessThan);
                                      m.sizeField()->setText("50");
                                  })
                               << QJsonObject{{"version_file_size_lower_bound", 0},
                                              {"version_file_size_upper_bound", 50}}
                               << false << QStringList{"late-report.txt", "reports", "today.txt"} << today;
    // Both bounds are the same number, so they have to be inclusive for the file of exactly 100
    // bytes to be found.
    QTest::newRow("equal to") << MenuSetup([](FileFilterMenu& m) {
                                     Choose(m.sizeBox(), FilterStatus::kEqualTo);
                                     m.sizeField()->setText("100");
                                 })
                              << QJsonObject{{"version_file_size_lower_bound", 100},
                                             {"version_file_size_upper_bound", 100}}
                              << false << QStringList{"early-report.txt"} << today;
    // The size field stays empty, which sends 0 for both bounds. That is no size limit at all, so
    // all five entries come back.
    QTest::newRow("greater than nothing") << MenuSetup([](FileFilterMenu& m) {
                                                 Choose(m.sizeBox(), FilterStatus::kGreaterThan);
                                             })
                                          << QJsonObject{{"version_file_size_lower_bound", 0},
                                                         {"version_file_size_upper_bound", 0}}
                                          << false
                                          << QStringList{"big.bin", "early-report.txt", "late-report.txt", "reports",
                                                         "today.txt"} << today;
}

void SearchVersionsServerTest::appliedFilterIsTheSearch() {
    QFETCH(MenuSetup, setup);
    QFETCH(QJsonObject, criteria);
    QFETCH(bool, dirsOnly);
    QFETCH(QStringList, names);
    QFETCH(QDate, today);
    // The rows are built once, before the first of them runs. Past midnight their "today" bounds
    // would no longer match what the menu works out.
    if (QDate::currentDate() != today) QSKIP("the day changed since the rows were made");
    startServer(QStringLiteral(R"("tree": {"7": {
        "/late-report.txt": {"content": "late", "mtime": %1},
        "/early-report.txt": {"content_hex": "%2", "mtime": %3},
        "/big.bin": {"content_hex": "%4", "mtime": %5},
        "/today.txt": {"content": "t", "mtime": %6},
        "/reports": {"file_type": "dir", "mtime": %5}}})")
                    .arg(At(kDay, 23, 59))
                    .arg(QString(200, 'a'))  // 100 bytes
                    .arg(At(kDay.addDays(-1), 12, 0))
                    .arg(QString(4000, 'b'))  // 2000 bytes
                    .arg(At(kDay.addDays(-30), 12, 0))
                    .arg(At(today, 23, 59)));
    // A spy records only what is emitted after it is made, so both stand ahead of the click.
    QSignalSpy replies(GlobalConnecter::getInstance(), &GlobalConnecter::sigResponseFilterChange);
    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    FileFilterMenu menu;
    setup(menu);
    QTest::mouseClick(menu.searchButton(), Qt::LeftButton);
    QVERIFY(replies.wait(60000));
    QCOMPARE(errors.count(), 0);
    // Asked again because the menu takes its own date at the click, which may fall after a
    // midnight the first check did not see.
    if (QDate::currentDate() != today) QSKIP("the day changed during the row");
    QCOMPARE(Names(replies[0][0].value<ServerResponse>()), names);

    const QList<QJsonObject> sent = lists();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(Flag(sent[0].value("list_dir_only")), dirsOnly);
    const QJsonObject c = sent[0].value("search_criteria").toObject();
    // Only the members a row names are compared, strings as text and the rest as whole numbers.
    // Other members of the criteria may be there unchecked.
    for (auto it = criteria.constBegin(); it != criteria.constEnd(); ++it) {
        if (it.value().isString())
            QCOMPARE(c.value(it.key()).toString(), it.value().toString());
        else
            QCOMPARE(Number(c, it.key().toUtf8().constData()), static_cast<qint64>(it.value().toDouble()));
    }
}

// The controller is held busy while the menu applies one filter and then
// changes its record (Reset, another Search): each listing still asks for
// the filter as it was when it went out.
void SearchVersionsServerTest::recordCrossesAsApplied() {
    startServer(R"("tree": {"7": {"/first.txt": {"content": "1"}, "/second.txt": {"content": "2"}}})");
    QSignalSpy replies(GlobalConnecter::getInstance(), &GlobalConnecter::sigResponseFilterChange);
    QSemaphore gate;
    // Runs on the controller's thread and blocks it, as the semaphore starts at 0. Requests sent
    // from here on queue up behind it. Nothing before release() may return early, or the thread
    // would be left waiting on a semaphore that is gone.
    QMetaObject::invokeMethod(controller_->controller(), [&gate] { gate.acquire(); }, Qt::QueuedConnection);

    FileFilterMenu menu;
    FileFilterBar bar;
    bar.setMenu(&menu);
    menu.keywordField()->setText("first");
    Choose(menu.typeBox(), FilterStatus::kFilesOnly);
    menu.applyStatus();
    // Clears the record while the first request is still waiting. Had the request only pointed at
    // the record, it would now ask for no keyword and any type.
    menu.clearStatus();
    bar.setText("second");
    // Return in the bar is the second Search, with the same menu behind it. The type was reset
    // above, so this one must go out as "any".
    QTest::keyClick(&bar, Qt::Key_Return);
    gate.release();

    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 2, 60000);
    QCOMPARE(Names(replies[0][0].value<ServerResponse>()), QStringList{"first.txt"});
    QCOMPARE(Names(replies[1][0].value<ServerResponse>()), QStringList{"second.txt"});
    const QList<QJsonObject> sent = lists();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].value("search_criteria").toObject().value("keyword").toString(), QStringLiteral("first"));
    QCOMPARE(sent[0].value("search_criteria").toObject().value("file_type").toString(), QStringLiteral("file"));
    QCOMPARE(sent[1].value("search_criteria").toObject().value("keyword").toString(), QStringLiteral("second"));
    QCOMPARE(sent[1].value("search_criteria").toObject().value("file_type").toString(), QStringLiteral("any"));
}

// Versions 1 and 3 kept, 2 a removal: two rows, and the second one's
// download asks the server for version 3 and saves its bytes.
void SearchVersionsServerTest::dialogDownloadsTheChosenVersion() {
    // The clock is set by hand and moved on by 86400 seconds, one day, before each later step, so
    // the versions have distinct, fixed times.
    startServer(R"("clock": 1700000000)");
    model({{"action", "model_put"}, {"path", "/f.txt"}, {"content", "version one"}, {"client_id", "pc1"}});
    model({{"action", "model_clock"}, {"time", 1700086400}});
    model({{"action", "model_remove"}, {"path", "/f.txt"}});
    model({{"action", "model_clock"}, {"time", 1700172800}});
    model({{"action", "model_put"}, {"path", "/f.txt"}, {"content", "version three"}, {"client_id", "pc3"}});
    if (QTest::currentTestFailed()) return;

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy paths(bus, &GlobalConnecter::sigResponsePathChange);
    // The version request below takes nodes as the server lists them, so the folder is browsed
    // first. The file was put back after its removal, hence one node.
    emit bus->sigRequestPathChange(QString(), 0);
    QVERIFY(paths.wait(60000));
    const ServerResponse listing = paths[0][0].value<ServerResponse>();
    QCOMPARE(listing.node_list.size(), size_t{1});

    QSignalSpy versions(bus, &GlobalConnecter::sigResponseBrowseVersionRequest);
    emit bus->sigRequestBrowseVersion(listing.node_list);
    QVERIFY(versions.wait(60000));
    const VersionDataList list = versions[0][0].value<VersionDataList>();
    QCOMPARE(list.version_list.size(), 3);
    QVERIFY(list.version_list[1].is_removed);

    VersionDialog dialog(nullptr);
    dialog.setVerionDataList(list);
    // The removal gets no row, so table rows and list entries part ways: row 0 is entry 0 and row
    // 1 is entry 2.
    QCOMPARE(dialog.versionTable()->rowCount(), 2);
    // The first column numbers the rows shown, so the third version reads "2". The client name pc3
    // proves which version the row stands for.
    QCOMPARE(dialog.versionTable()->item(1, 0)->text(), QStringLiteral("2"));
    QCOMPARE(dialog.versionTable()->item(1, 3)->text(), QStringLiteral("pc3"));

    QSignalSpy downloads(bus, &GlobalConnecter::sigRequestDownloadVersion);
    const QString target = QString::fromStdString(dir_->file("saved f.txt"));
    // The user picks the file once the save dialog is up.
    QTimer poll;
    // The click below does not return until the save dialog closes, so the answer has to come from
    // a timer firing in the dialog's own event loop. Ticks before the dialog is up find no file
    // dialog and do nothing.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, target] {
        auto* f = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (f == nullptr) return;
        poll.stop();
        savedialog::SaveAs(f, target);
    });
    poll.start(10);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.versionTable()->cellWidget(1, 4)), Qt::LeftButton);
    QCOMPARE(downloads.count(), 1);
    const VersionData chosen = downloads[0][1].value<VersionData>();
    // Row 1 must lead to entry 2. Using the row number as an index into the full list would pick
    // entry 1, the removal.
    QCOMPARE(chosen.sync_id, list.version_list[2].sync_id);

    // The order as the queue takes it: a download job on a transfer task.
    ProtocolTask task;
    QSignalSpy done(&task, &ProtocolTask::sigTaskDone);
    // View, version, size and path come from the signal the dialog sent and not from the test's
    // own values, so the download depends on what the dialog passed on.
    QVERIFY(task.setRunner(new DownloadRunner(chosen.view_id, chosen.sync_id, downloads[0][2].value<uint64_t>(),
                                              downloads[0][0].toString(), entry_)));
    task.start();
    QVERIFY(done.wait(60000));
    QVERIFY(!task.isFail());
    // Stays 0 if no download request reached the server, and then the comparison below fails, as
    // it does for a wrong version.
    uint64_t asked = 0;
    for (const Json::Value& r : server_->Requests())
        if (r["action"].asString() == "download") asked = r["request"]["target_sync_id"].asUInt64();
    QCOMPARE(asked, list.version_list[2].sync_id);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The two kept versions differ in content, so the saved bytes show that the server sent the
    // third and not the first.
    QCOMPARE(saved.readAll(), QByteArray("version three"));
}

QTEST_MAIN(SearchVersionsServerTest)
#include "search_versions_server_qtest.moc"
