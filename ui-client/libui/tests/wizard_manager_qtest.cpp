// The wizard's worker against the test storage server: a folder's
// sub-folders, and a refused listing whose code comes in the signal, both
// listed on the worker's own thread while the test's event loop runs.
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include "desk_test.h"
#include "io_peers.h"
#include "support/StorageServer.h"
#include "support/server_peers.h"
#include "wizard-manager.h"

namespace {
const char kSession[] = "wizard-session-1";
}

class WizardManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void listsOnItsOwnThread_data();
    void listsOnItsOwnThread();
};

void WizardManagerTest::listsOnItsOwnThread_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a folder's sub-folders, not its file") << "/docs" << false << QStringList{"a", "b \u00e9"};
    // This folder exists but holds nothing, so the listing must give code 0 with an empty list;
    // only the code tells it apart from the missing folder.
    QTest::newRow("a folder with none") << "/docs/a" << false << QStringList{};
    QTest::newRow("a missing folder") << "/missing" << true << QStringList{};
}

// The request goes in as a queued call and the answer comes back as a signal, so order matters:
// attach both listeners, start the thread, post the call, wait, join, then read the results.
void WizardManagerTest::listsOnItsOwnThread()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    QFETCH(QStringList, names);
    const iotest::Certs* certs = iotest::TestCerts();
    QVERIFY2(certs != nullptr, "openssl could not make the test certificates");
    prototest::StorageServer server(std::string(R"({"sessions": [")") + kSession + R"("], "tree": {"7": {
        "/docs": {"file_type": "dir"}, "/docs/a": {"file_type": "dir"}, "/docs/b \u00e9": {"file_type": "dir"},
        "/docs/n.txt": {"content": "x"}}}})", certs->self_cert, certs->self_key);
    QVERIFY(server.port() != 0);
    const ConnectionEntry entry = desktest::PinnedEntry(server.port(), kSession, certs->self_cert, 4350);

    auto manager = std::make_unique<WizardManager>();
    QThread* listed_on = nullptr;
    // A direct connection runs the lambda on the emitting thread; a queued one would run it on the
    // test's thread and record that instead.
    connect(manager.get(), &WizardManager::sigReturnSvrFolderList, this,
            [&listed_on] { listed_on = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy spy(manager.get(), &WizardManager::sigReturnSvrFolderList);
    manager->startThread();
    // The slot is private, so it is reached by name; the manager's constructor has registered the
    // argument types that a queued call must copy.
    QVERIFY(QMetaObject::invokeMethod(manager.get(), "getServerFolderList", Qt::QueuedConnection,
                                      Q_ARG(ConnectionEntry, entry), Q_ARG(quint64, 42), Q_ARG(quint64, 7),
                                      Q_ARG(ustring, ustring(path.toStdString()))));
    QVERIFY(spy.wait(30000));
    // Once joined, the worker runs nothing more, so listed_on can be read without a lock and the
    // manager's destructor may delete the thread.
    manager->joinThread();

    QCOMPARE(spy.count(), 1);
    const QList<QVariant> got = spy.takeFirst();
    QCOMPARE(got[0].value<quint64>(), quint64(42));
    QCOMPARE(QString::fromStdString(got[1].value<ustring>().c_str()), path);
    const int code = got[2].toInt();
    QStringList listed;
    for (const ustring& name : got[3].value<std::list<ustring>>())
        listed << QString::fromUtf8(name.c_str());
    if (refused)
        QVERIFY2(code < 0, qPrintable(QString::number(code)));
    else
        QCOMPARE(code, 0);
    QCOMPARE(listed, names);
    QVERIFY(listed_on != nullptr && listed_on != QThread::currentThread());
}

QTEST_GUILESS_MAIN(WizardManagerTest)
#include "wizard_manager_qtest.moc"
