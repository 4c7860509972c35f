// The server folder tree as a process sees it, from a bundle of its own:
// against the test storage server over TLS, the shares of the server's view
// list with home first, expandable from build 4007 on; and its global
// filter, read (traced with strace) from conf/filter for servers before
// build 4150 and from conf/filter-v4150 from it on, anew at each name,
// letting every name pass, saying so in the log, when the file is missing.
#include <QFile>
#include <QTest>

#include <memory>

#include "desk_probe.h"
#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

namespace {

const Screen kScreen{72, 1};

// The filter files the traced run opened, by file name.
QStringList FiltersOpened(const QString& trace) {
    QFile file(trace);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly)) return names;
    const QRegularExpression opened(QStringLiteral("openat\\([^\"]*\"([^\"]*/Resources/conf/(filter[^\"]*))\""));
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const QRegularExpressionMatch m = opened.match(line);
        if (m.hasMatch() && !line.contains("ENOENT")) names << m.captured(2);
    }
    return names;
}

}  // namespace

class RemoteTreeProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void sharesFromTheServer_data();
    void sharesFromTheServer();
    void filterFileFollowsServerBuild_data();
    void filterFileFollowsServerBuild();
    void missingFilterRefusesNothing();
};

void RemoteTreeProbeTest::sharesFromTheServer_data() {
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("out");
    QTest::newRow("4006") << "4006"
                          << "Loftra (home) expandable=0\nDocuments expandable=0\nMusic expandable=0\n";
    QTest::newRow("4007") << "4007"
                          << "Loftra (home) expandable=1\nDocuments expandable=1\nMusic expandable=1\n"
                             "  2014\n  Work\n";
}

void RemoteTreeProbeTest::sharesFromTheServer() {
    QFETCH(QString, build);
    QFETCH(QString, out);
    const iotest::Certs* certs = iotest::TestCerts();
    QVERIFY(certs != nullptr);
    prototest::StorageServer server(
        R"({"sessions": ["probe"], "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": [
              {"view_id": 4, "node_id": 40, "name": "Documents", "privilege": "read-write"},
              {"view_id": 1, "node_id": 10, "name": "home", "privilege": "read-write"},
              {"view_id": 3, "node_id": 30, "name": "Music", "privilege": "read-write"}]},
            "tree": {"1": {"/Work": {"file_type": "dir"}, "/2014": {"file_type": "dir"},
                           "/notes.txt": {"content": "n"}}}})",
        certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QString pin = QString::fromStdString(iotest::OpensslSignatureText(certs->self_cert));
    QStringList args{"remotetree", QString::number(server.port()), "probe", pin, build};
    if (build != "4006") args << "home";
    const Run run = bundle.run(kScreen, args);
    RUN_OK(run);
    QCOMPARE(run.out, out);
    // Every request past the switch went over TLS; a listing only where a
    // share could expand.
    int lists = 0;
    for (const Json::Value& r : server.Requests()) {
        if (r["action"].asString() == "encrypt_channel") continue;
        QVERIFY(r["tls"].asBool());
        if (r["action"].asString() == "list") ++lists;
    }
    QCOMPARE(lists, build == "4006" ? 0 : 1);
}

void RemoteTreeProbeTest::filterFileFollowsServerBuild_data() {
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("file");
    QTest::newRow("4149 black name") << "4149" << ".DS_Store" << "refused" << "filter";
    QTest::newRow("4149 plain name") << "4149" << "Trip 2014" << "passes" << "filter";
    QTest::newRow("4150 black name") << "4150" << ".Trashes" << "refused" << "filter-v4150";
    QTest::newRow("4350 plain name") << "4350" << "Trip 2014" << "passes" << "filter-v4150";
}

void RemoteTreeProbeTest::filterFileFollowsServerBuild() {
    QFETCH(QString, build);
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    QFETCH(QString, file);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QString trace = bundle.root() + "/trace";
    const Run run = bundle.run(kScreen, {"remotefilter", build, name}, trace);
    RUN_OK(run);
    QCOMPARE(run.out, verdict + "\n");
    QCOMPARE(FiltersOpened(trace), QStringList{file});
}

void RemoteTreeProbeTest::missingFilterRefusesNothing() {
    Bundle bundle(Bundle::Copied);
    QVERIFY(bundle.ok);
    QVERIFY(QFile::remove(bundle.root() + "/Loftra.app/Contents/Resources/conf/filter"));
    const Run old = bundle.run(kScreen, {"remotefilter", "4100", ".DS_Store"});
    QCOMPARE(old.status, 0);
    QCOMPARE(old.out, QStringLiteral("passes\n"));
    // Said in the log, under the tree's component, and nothing else.
    QCOMPARE(old.err.count('\n'), 1);
    QVERIFY2(old.err.contains("[ERROR] remote-tree-helper.cpp(") && old.err.contains("Failed to Load Global Filter."),
             qPrintable(old.err));
    // The other file is still there for newer servers.
    const Run current = bundle.run(kScreen, {"remotefilter", "4150", ".DS_Store"});
    RUN_OK(current);
    QCOMPARE(current.out, QStringLiteral("refused\n"));
}

QTEST_MAIN(RemoteTreeProbeTest)
#include "remote_tree_probe_qtest.moc"
