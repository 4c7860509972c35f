// The appearance detector against a desktop portal of our own on a private
// session bus: the value rule as a table, the answer of a running portal
// (and of none, where the application's palette answers), and one signal per
// SettingChanged of the colour scheme.
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "desk_test.h"
#include "mac-theme-detector.h"
#include "test_paths.h"

namespace {

// A session bus of the test's own, so no desktop's portal answers.
struct PrivateBus {
    QByteArray address;
    pid_t pid = 0;

    bool start() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (out == nullptr) return false;
        char line[1024];
        if (std::fgets(line, sizeof line, out) != nullptr) address = QByteArray(line).trimmed();
        if (std::fgets(line, sizeof line, out) != nullptr) pid = static_cast<pid_t>(std::atoi(line));
        ::pclose(out);
        return !address.isEmpty() && pid > 0;
    }
    void stop() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
};

QString FakePortal() { return QString::fromStdString(loftra_test::InBuild("ui-client/autoupdater/autoupdater_fake_portal")); }

// Starts the portal answering `value`; false when it did not come up.
bool StartPortal(QProcess& portal, const QStringList& args) {
    portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    portal.start(FakePortal(), args);
    if (!portal.waitForStarted(10000)) return false;
    while (!portal.canReadLine()) {
        if (!portal.waitForReadyRead(10000)) return false;
    }
    return portal.readLine().trimmed() == "ready";
}

void StopPortal(QProcess& portal) {
    portal.closeWriteChannel();  // the portal ends at the end of its input
    if (!portal.waitForFinished(10000)) {
        portal.kill();
        portal.waitForFinished(10000);
    }
}

}  // namespace

class MacThemeDetectorTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void valueRule_data();
    void valueRule();
    void portalAnswer_data();
    void portalAnswer();
    void everySettingChangedIsOneSignal();
};

void MacThemeDetectorTest::valueRule_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1 prefers dark") << QVariant(1u) << true;
    QTest::newRow("0 no preference") << QVariant(0u) << false;
    QTest::newRow("2 prefers light") << QVariant(2u) << false;
    QTest::newRow("no portal") << QVariant() << false;
    QTest::newRow("1 inside two variants") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))
                                           << true;
    QTest::newRow("2 inside a variant") << QVariant::fromValue(QDBusVariant(2u)) << false;
    QTest::newRow("signed 1") << QVariant(1) << true;
    QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false;
    QTest::newRow("boolean true") << QVariant(true) << false;
    QTest::newRow("257 is not 1 in a byte") << QVariant(257u) << false;
}

void MacThemeDetectorTest::valueRule() {
    QFETCH(QVariant, value);
    QFETCH(bool, dark);
    QCOMPARE(MacThemeDetector::isDarkColorScheme(value), dark);
}

void MacThemeDetectorTest::portalAnswer_data() {
    QTest::addColumn<QStringList>("portal");  // empty: no portal on the bus
    QTest::addColumn<bool>("darkPalette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1") << QStringList{"1"} << false << true;
    QTest::newRow("0") << QStringList{"0"} << false << false;
    QTest::newRow("2") << QStringList{"2"} << false << false;
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("1 nested as older portals answer") << QStringList{"1", "nested"} << false << true;
    // The palette speaks only where the portal gives no value.
    QTest::newRow("none, dark palette") << QStringList{} << true << true;
    QTest::newRow("2, dark palette") << QStringList{"2"} << true << false;
    QTest::newRow("0, dark palette") << QStringList{"0"} << true << false;
}

void MacThemeDetectorTest::portalAnswer() {
    QFETCH(QStringList, portal);
    QFETCH(bool, darkPalette);
    QFETCH(bool, dark);
    const QPalette was = QGuiApplication::palette();
    if (darkPalette) {
        QPalette palette = was;
        palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        QGuiApplication::setPalette(palette);
    }
    QProcess process;
    if (!portal.isEmpty()) QVERIFY(StartPortal(process, portal));
    QCOMPARE(MacThemeDetector::isDarkMode(), dark);
    if (!portal.isEmpty()) StopPortal(process);
    QGuiApplication::setPalette(was);
}

void MacThemeDetectorTest::everySettingChangedIsOneSignal() {
    QProcess portal;
    QVERIFY(StartPortal(portal, {"0"}));
    {
        MacThemeDetector detector;
        QSignalSpy changed(&detector, &MacThemeDetector::themeChanged);
        // A call to the portal after the subscription: the bus has taken
        // the match rule before any signal below is sent.
        QVERIFY(!MacThemeDetector::isDarkMode());
        // Another setting, then two changes ending where they began.
        portal.write("other\nchange 1\nchange 0\n");
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
        // Nothing more arrives late (the other key gave none).
        portal.write("change 0\n");
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, 10000);
    }
    // The destroyed detector's subscription went with it.
    MacThemeDetector other;
    QSignalSpy changed(&other, &MacThemeDetector::themeChanged);
    QVERIFY(!MacThemeDetector::isDarkMode());
    portal.write("change 1\n");
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
    StopPortal(portal);
}

int main(int argc, char** argv) {
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "cannot start a private dbus-daemon\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        MacThemeDetectorTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    bus.stop();
    return status;
}

#include "mac_theme_detector_qtest.moc"
