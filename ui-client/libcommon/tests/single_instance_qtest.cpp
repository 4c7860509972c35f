// The one-instance guard between real processes: a second start finds the
// first and hands it its message; another program, a released lock and a
// lock left by a killed process do not count; the guard's files never reach
// a child program.
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "desk_test.h"
#include "single-instance.h"

namespace {

const char kProgram[] = "guard-test";

// Exit codes of the child's "--second" mode; with a wait for the running
// copy to end, kTookOver when it did.
enum SecondStart { kNotRunning = 1, kRunningAndSent = 0, kRunningNotSent = 2, kTookOver = 3 };

// Runs this test program as a second start of `program` that sends `message`
// (and, given `takeOverMs`, then waits that long for the first to end).
// With `answering`, this process's event loop runs meanwhile, so that a
// first instance here answers; without, it is as busy as a copy on its way
// out.
int SecondStart(const QString& program, const QString& message, bool answering = true,
                const std::function<void()>& meanwhile = {}, int takeOverMs = 0) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args{QStringLiteral("--second"), program, message};
    if (takeOverMs > 0) args << QString::number(takeOverMs);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (meanwhile) meanwhile();
    QDeadlineTimer deadline(60000);
    while (child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (answering) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        child.waitForFinished(10);
    }
    return child.state() == QProcess::NotRunning && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void secondStart_data();
    void secondStart();
    void lockOfKilledCopyTakenOver();
    void childHoldsNoGuardFile();
    void copyOnItsWayOutTakesNoMessage();
};

void SingleInstanceTest::secondStart_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("unlockFirst");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("received");
    QTest::newRow("same program") << kProgram << false << "loftra" << int(kRunningAndSent) << "loftra";
    QTest::newRow("text beyond ASCII") << kProgram << false << "Grüße, 你好" << int(kRunningAndSent) << "Grüße, 你好";
    const QString longText(int(SingleInstance::kMaxMessageBytes) + 100, QLatin1Char('x'));
    QTest::newRow("over the limit: cut") << kProgram << false << longText << int(kRunningAndSent)
                                         << longText.left(int(SingleInstance::kMaxMessageBytes));
    QTest::newRow("another program") << "other-guard-test" << false << "loftra" << int(kNotRunning) << "";
    QTest::newRow("first one released its lock") << kProgram << true << "loftra" << int(kNotRunning) << "";
}

void SingleInstanceTest::secondStart() {
    QFETCH(QString, program);
    QFETCH(bool, unlockFirst);
    QFETCH(QString, message);
    QFETCH(int, result);
    QFETCH(QString, received);
    SingleInstance first(QString::fromLatin1(kProgram));
    QVERIFY(!first.isRunning());
    QVERIFY2(first.errorString().isEmpty(), qPrintable(first.errorString()));
    if (unlockFirst) first.unlock();
    QSignalSpy spy(&first, &SingleInstance::messageReceived);
    QCOMPARE(SecondStart(program, message), result);
    if (received.isEmpty()) {
        QCOMPARE(spy.count(), 0);
    } else {
        QVERIFY(spy.count() == 1 || spy.wait(10000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), received);
    }
}

void SingleInstanceTest::lockOfKilledCopyTakenOver() {
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), QString::fromLatin1(kProgram)});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    SingleInstance probe(QString::fromLatin1(kProgram));
    QCOMPARE(SecondStart(QString::fromLatin1(kProgram), QStringLiteral("ping")), int(kRunningAndSent));
    holder.kill();  // SIGKILL: its lock file and socket stay behind
    QVERIFY(holder.waitForFinished(60000));
    QVERIFY(QFile::exists(probe.lockPath()));
    QVERIFY(QFile::exists(probe.serverPath()));
    QVERIFY(!probe.isRunning());
    QVERIFY2(probe.errorString().isEmpty(), qPrintable(probe.errorString()));
    QSignalSpy spy(&probe, &SingleInstance::messageReceived);
    QCOMPARE(SecondStart(QString::fromLatin1(kProgram), QStringLiteral("again")), int(kRunningAndSent));
    QVERIFY(spy.count() == 1 || spy.wait(10000));
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("again"));
}

// A copy that does not read its messages (busy stopping) or no longer
// listens takes nothing: the second start is told so, and may wait for the
// first to end and become the one copy.
void SingleInstanceTest::copyOnItsWayOutTakesNoMessage() {
    auto first = std::make_unique<SingleInstance>(QString::fromLatin1(kProgram));
    QVERIFY(!first->isRunning());
    QSignalSpy spy(first.get(), &SingleInstance::messageReceived);
    QCOMPARE(SecondStart(QString::fromLatin1(kProgram), QStringLiteral("busy"), false), int(kRunningNotSent));
    first->stopListening();
    QCOMPARE(SecondStart(QString::fromLatin1(kProgram), QStringLiteral("stopping"), true), int(kRunningNotSent));
    // The first ends while the second waits for it (the second says so in
    // a file first).
    QTemporaryDir marks;
    QVERIFY(marks.isValid());
    const QString waiting = marks.filePath("waiting");
    qputenv("GUARD_TEST_WAITING", QFile::encodeName(waiting));
    QCOMPARE(SecondStart(QString::fromLatin1(kProgram), QStringLiteral("again"), true,
                         [&] {
                             QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(waiting), 60000);
                             first.reset();
                         },
                         60000),
             int(kTookOver));
    qunsetenv("GUARD_TEST_WAITING");
    QCOMPARE(spy.count(), 0);
}

void SingleInstanceTest::childHoldsNoGuardFile() {
    SingleInstance guard(QString::fromLatin1(kProgram));
    QVERIFY(!guard.isRunning());
    auto* server = guard.findChild<QLocalServer*>();
    QVERIFY(server != nullptr);
    char link[256] = {};
    const QByteArray fdPath = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(server->socketDescriptor());
    QVERIFY(readlink(fdPath.constData(), link, sizeof link - 1) > 0);
    const QString socketLink = QString::fromLatin1(link);
    QVERIFY(socketLink.startsWith(QStringLiteral("socket:")));
    QProcess child;
    child.start(QStringLiteral("/bin/ls"), {QStringLiteral("-l"), QStringLiteral("/proc/self/fd/")});
    QVERIFY(child.waitForFinished(60000));
    const QString listing = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY(listing.contains(QStringLiteral("/proc/")));  // ls's own look at the folder
    QVERIFY2(!listing.contains(guard.lockPath()), qPrintable(listing));
    QVERIFY2(!listing.contains(socketLink), qPrintable(listing));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--second") == 0) {
        SingleInstance guard(QString::fromUtf8(argv[2]));
        if (!guard.isRunning()) return kNotRunning;
        // Long enough for a loaded machine; a copy that takes nothing costs
        // the whole wait.
        if (guard.sendMessage(QString::fromUtf8(argv[3]), argc == 5 ? 2000 : 10000)) return kRunningAndSent;
        if (argc == 5) {
            QFile waiting(qEnvironmentVariable("GUARD_TEST_WAITING"));
            if (!waiting.fileName().isEmpty()) waiting.open(QIODevice::WriteOnly);
            return guard.takeOver(std::atoi(argv[4])) ? kTookOver : kRunningNotSent;
        }
        return kRunningNotSent;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        SingleInstance guard(QString::fromUtf8(argv[2]));
        if (guard.isRunning()) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        return app.exec();  // until killed; it answers messages meanwhile
    }
    // The guard's socket path must fit in a socket address (108 bytes): a
    // runtime folder below a deep build folder would not; the copies this
    // test starts inherit the short one.
    QTemporaryDir runtime(QStringLiteral("/tmp/guard-XXXXXX"));
    if (!runtime.isValid()) return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_qtest.moc"
