// The SIGTERM bridge in a process of its own: each signal wakes the event
// loop once and quits it, and the handler leaves errno as it found it.
#include <signal.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "desk_test.h"
#include "signal-handler.h"

class SignalHandlerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void eachSignalQuitsOnce_data();
    void eachSignalQuitsOnce();
};

void SignalHandlerTest::eachSignalQuitsOnce_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("three in a row") << 3;
}

void SignalHandlerTest::eachSignalQuitsOnce() {
    QFETCH(int, count);
    QVERIFY(SignalHandler::createSocketPair());
    struct sigaction action = {};
    action.sa_handler = SignalHandler::termSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    QCOMPARE(sigaction(SIGTERM, &action, nullptr), 0);
    SignalHandler handler(nullptr);
    QSignalSpy term(&handler, &SignalHandler::EmitSigterm);
    for (int i = 0; i < count; ++i) {
        errno = EDOM;
        QCOMPARE(raise(SIGTERM), 0);
        QCOMPARE(errno, EDOM);
    }
    // A signal that came before the loop ends it as soon as it runs; 7 would
    // mean no quit came.
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    timeout.start(60000);
    QCOMPARE(QCoreApplication::exec(), 0);
    // Every byte is one wake-up and one more quit.
    QTRY_COMPARE(term.count(), count);
}

QTEST_GUILESS_MAIN(SignalHandlerTest)
#include "signal_handler_qtest.moc"
