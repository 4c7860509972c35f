// Select on the backup folder page's chooser against the test storage
// server over TLS: the dialog offers only the shares a backup can be
// written to, a choice in it becomes the destination with the computer
// name appended, and an account with no such share gets the warning and no
// dialog.
#include <QObject>
#include <QTest>

#include <json/json.h>

#include <memory>
#include <string>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"

using prototest::StorageServer;

namespace {

const desktest::Screen kScreen{72, 1.0};
const char kNoShare[] = "No shared folder available for backup.";

// home and photo writable; ro read-only; enc encrypted and not mounted;
// x without privilege.
const char kAllViews[] = R"([
    {"view_id": 7, "node_id": 17, "name": "home", "privilege": "read-write"},
    {"view_id": 3, "node_id": 13, "name": "photo", "privilege": "read-write"},
    {"view_id": 9, "node_id": 19, "name": "ro", "privilege": "read-only"},
    {"view_id": 5, "node_id": 15, "name": "enc", "privilege": "read-write", "is_encryption": true,
     "is_mounted": false},
    {"view_id": 11, "node_id": 21, "name": "x", "privilege": "none"}])";
// Neither share qualifies, each for a different reason: "ro" fails on its privilege, while "enc"
// is read-write but encrypted and not mounted.
const char kReadOnlyViews[] = R"([
    {"view_id": 9, "node_id": 19, "name": "ro", "privilege": "read-only"},
    {"view_id": 5, "node_id": 15, "name": "enc", "privilege": "read-write", "is_encryption": true,
     "is_mounted": false}])";

// Pastes `views` into the JSON unescaped, so it must be a complete array literal. The tree's key
// "3" is photo's view_id, which gives photo the folder 2020 that some rows choose.
std::string Scenario(const std::string& views) {
    return R"({"sessions": ["probe"], "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": )" + views +
           R"(}, "tree": {"3": {"/2020": {"file_type": "dir"}, "/2019": {"file_type": "dir"}}}})";
}

}  // namespace

// Each row of choices_data() pairs a share list and probe arguments with the exact lines expected.
// choices() starts a server of its own for the row, runs the probe once against it, then compares
// the output and checks the recorded requests.
class SelectProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void choices_data();
    void choices();

private:
    const iotest::Certs* certs_ = nullptr;
};

void SelectProbeTest::initTestCase() {
    certs_ = iotest::TestCerts();
    // A failure here makes QtTest skip the test functions, which is why choices() dereferences
    // certs_ without a check.
    QVERIFY(certs_ != nullptr);
}

void SelectProbeTest::choices_data() {
    QTest::addColumn<QString>("views");
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<QStringList>("expected");
    // Of the five shares only two remain: ro, enc and x are left out, and home is listed as
    // "Loftra (home)".
    const QString offered = "dialog: Loftra (home),photo";
    const QString field = "pc field: MyMac";
    // The destination line holds two forms split by "|". Choosing the home share itself adds a
    // Backup folder before the computer name, and its second form also has Loftra after /home;
    // photo gets neither.
    QTest::newRow("share home") << kAllViews << QStringList{"--choose", "home"}
                                << QStringList{offered, field, "home/Backup/MyMac|/home/Loftra/Backup/MyMac",
                                               "views=home,photo"};
    QTest::newRow("share photo") << kAllViews << QStringList{"--choose", "photo"}
                                 << QStringList{offered, field, "photo/MyMac|/photo/MyMac", "views=home,photo"};
    QTest::newRow("folder photo/2020") << kAllViews << QStringList{"--choose", "photo/2020"}
                                       << QStringList{offered, field, "photo/2020/MyMac|/photo/2020/MyMac",
                                                      "views=home,photo"};
    QTest::newRow("computer renamed") << kAllViews << QStringList{"--choose", "photo/2020", "--rename", "Studio"}
                                      << QStringList{offered, field, "photo/2020/Studio|/photo/2020/Studio",
                                                     "views=home,photo"};
    // An empty name falls back to the one given with --pc, so the result equals that of "share
    // photo".
    QTest::newRow("computer name emptied") << kAllViews << QStringList{"--choose", "photo", "--rename", ""}
                                           << QStringList{offered, field, "photo/MyMac|/photo/MyMac",
                                                          "views=home,photo"};
    // With no dialog there is no "dialog:" or "pc field:" line, and the destination stays empty on
    // both sides of the "|".
    QTest::newRow("read-only shares only") << kReadOnlyViews << QStringList{"--choose", "ro"}
                                           << QStringList{"shown: " + QString(kNoShare), "|", "views="};
}

void SelectProbeTest::choices() {
    QFETCH(QString, views);
    QFETCH(QStringList, choice);
    QFETCH(QStringList, expected);
    // A fresh server for each row keeps Requests() limited to what this row's probe asked.
    StorageServer server(Scenario(views.toStdString()), certs_->self_cert, certs_->self_key);
    QVERIFY(server.port() != 0);
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    // Taken from the same certificate the server is started with, so the pin matches; the expected
    // lines contain no certificate question.
    const QString pin = QString::fromStdString(iotest::OpensslSignatureText(certs_->self_cert));
    const desktest::Run run =
        bundle.run(kScreen, QStringList{"select", "--server", QString("127.0.0.1:%1").arg(server.port()), "--user",
                                        "ann", "--password", "pw", "--session", "probe", "--signature", pin, "--pc",
                                        "MyMac", "--build", "4350"} +
                                choice);
    QVERIFY2(run.status == 0, qPrintable(QString("status %1: %2%3").arg(run.status).arg(run.out, run.err)));
    // Only "shown: " lines ending in three dots are dropped. The no-share warning ends in a single
    // full stop, so it stays and is compared.
    QStringList lines;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        // The busy notice of the share query is not what the page says.
        if (line.startsWith("shown: ") && line.endsWith("...")) continue;
        lines << line;
    }
    // Compares the whole list, so an extra, missing or reordered line fails the row.
    QCOMPARE(lines, expected);
    for (const Json::Value& r : server.Requests()) {
        // This request is exempt because it is what sets up the encrypted channel; every other one
        // must have come over TLS.
        if (r["action"].asString() == "encrypt_channel") continue;
        QVERIFY(r["tls"].asBool());
    }
}

QTEST_MAIN(SelectProbeTest)
#include "select_probe_qtest.moc"
