// The dark-mode detector against a desktop portal of the test's own on a
// private session bus (dbus-daemon): the scheme read at start, a change
// signalled later reaching the tray's callback once, settings of other keys
// ignored, the palette deciding without a portal or without a preference,
// and nothing called after the stop.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "dark_mode.h"
#include "desk_test.h"

namespace {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Settings";

// The portal's Settings interface as version 1 answers Read: the value in a
// variant inside a variant.
class FakeSettings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeSettings(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    uint scheme = 0;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key) {
        ++reads;
        if (name_space != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QString());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

// Stands in for the tray: counts the detector's calls.
class Receiver : public QObject {
    Q_OBJECT

public:
    int calls = 0;

public slots:
    void yosemiteDarkModeChangeCallback() { ++calls; }
};

QPalette Palette(bool dark) {
    QPalette p;
    p.setColor(QPalette::Window, dark ? QColor("#202124") : QColor("#F5F5F5"));
    p.setColor(QPalette::WindowText, dark ? QColor("#EEEEEE") : QColor("#202124"));
    return p;
}

}  // namespace

class DarkModeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void schemeAtStart_data();
    void schemeAtStart();
    void changeSignalledLater();
    void otherSettingsIgnored();
    void paletteWithoutPortal();
    void stopEndsTheCalls();

private:
    void publish(uint scheme);
    void withdraw();
    void signal(const QString& name_space, const QString& key, uint value);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QObject m_portal_object;
    FakeSettings* m_portal = nullptr;
    bool m_published = false;
};

void DarkModeTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString address = "unix:path=" + m_dir.filePath("bus");
    m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=" + address});
    QVERIFY2(m_daemon.waitForStarted(30000), "dbus-daemon did not start");
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 30000);
    const QString printed = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY2(printed.startsWith("unix:"), qPrintable(printed));
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", printed.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QDBusConnection portal = QDBusConnection::connectToBus(printed, "fake-portal");
    QVERIFY(portal.isConnected());
    m_portal = new FakeSettings(&m_portal_object);
    QVERIFY(portal.registerObject(kPath, &m_portal_object));
}

void DarkModeTest::cleanupTestCase() {
    NSCompPlugin::stopDarkModeDetection();
    QDBusConnection::disconnectFromBus("fake-portal");
    m_daemon.terminate();
    QVERIFY(m_daemon.waitForFinished(30000));
}

void DarkModeTest::init() {
    desktest::FailOnAnyWarning();
    QGuiApplication::setPalette(Palette(false));
}

void DarkModeTest::cleanup() {
    NSCompPlugin::stopDarkModeDetection();
    withdraw();
    QGuiApplication::setPalette(Palette(false));
}

void DarkModeTest::publish(uint scheme) {
    m_portal->scheme = scheme;
    m_portal->reads = 0;
    if (!m_published) {
        QVERIFY(QDBusConnection("fake-portal").registerService(kService));
        m_published = true;
    }
    // The detector's own connection sees the owner before it asks.
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
}

void DarkModeTest::withdraw() {
    if (!m_published) return;
    QVERIFY(QDBusConnection("fake-portal").unregisterService(kService));
    m_published = false;
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
}

void DarkModeTest::signal(const QString& name_space, const QString& key, uint value) {
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    message << name_space << key << QVariant::fromValue(QDBusVariant(value));
    QVERIFY(QDBusConnection("fake-portal").send(message));
}

void DarkModeTest::schemeAtStart_data() {
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<bool>("dark_palette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("prefers dark over a light palette") << 1u << false << true;
    QTest::newRow("prefers light over a dark palette") << 2u << true << false;
    QTest::newRow("no preference, light palette") << 0u << false << false;
    QTest::newRow("no preference, dark palette") << 0u << true << true;
    QTest::newRow("unknown value, dark palette") << 7u << true << true;
}

void DarkModeTest::schemeAtStart() {
    QFETCH(uint, scheme);
    QFETCH(bool, dark_palette);
    QFETCH(bool, dark);
    publish(scheme);
    QGuiApplication::setPalette(Palette(dark_palette));
    Receiver tray;
    NSCompPlugin::startDarkModeDetection(&tray);
    QVERIFY(NSCompPlugin::gDetector != nullptr);
    QTRY_COMPARE(m_portal->reads, 1);
    QTRY_COMPARE(NSCompPlugin::gDetector->portalColorScheme(), scheme <= 2 ? int(scheme) : 0);
    QCOMPARE(NSCompPlugin::isDarkMode(), dark);
    // The answer differs from the palette's only when the portal overrules it.
    QCOMPARE(tray.calls, dark != dark_palette ? 1 : 0);
}

void DarkModeTest::changeSignalledLater() {
    publish(2);
    Receiver tray;
    NSCompPlugin::startDarkModeDetection(&tray);
    QTRY_COMPARE(NSCompPlugin::gDetector->portalColorScheme(), 2);
    QVERIFY(!NSCompPlugin::isDarkMode());
    signal("org.freedesktop.appearance", "color-scheme", 1);
    QTRY_VERIFY(NSCompPlugin::isDarkMode());
    QTRY_COMPARE(tray.calls, 1);
    // The same value again is no change.
    signal("org.freedesktop.appearance", "color-scheme", 1);
    signal("org.freedesktop.appearance", "color-scheme", 2);
    QTRY_VERIFY(!NSCompPlugin::isDarkMode());
    QTRY_COMPARE(tray.calls, 2);
    // With the portal's word given, the palette no longer decides.
    QGuiApplication::setPalette(Palette(true));
    QCoreApplication::processEvents();
    QVERIFY(!NSCompPlugin::isDarkMode());
    QCOMPARE(tray.calls, 2);
}

void DarkModeTest::otherSettingsIgnored() {
    publish(2);
    Receiver tray;
    NSCompPlugin::startDarkModeDetection(&tray);
    QTRY_COMPARE(NSCompPlugin::gDetector->portalColorScheme(), 2);
    signal("org.freedesktop.appearance", "accent-color", 1);
    signal("org.gnome.desktop.interface", "color-scheme", 1);
    // A marker behind them: once it is seen, the two were delivered before.
    signal("org.freedesktop.appearance", "color-scheme", 0);
    QTRY_COMPARE(NSCompPlugin::gDetector->portalColorScheme(), 0);
    QVERIFY(!NSCompPlugin::isDarkMode());
    QCOMPARE(tray.calls, 0);
}

void DarkModeTest::paletteWithoutPortal() {
    Receiver tray;
    NSCompPlugin::startDarkModeDetection(&tray);
    QVERIFY(!NSCompPlugin::isDarkMode());
    // The read fails with no owner of the name; the palette goes on deciding.
    QGuiApplication::setPalette(Palette(true));
    QTRY_COMPARE(tray.calls, 1);
    QVERIFY(NSCompPlugin::isDarkMode());
    QCOMPARE(NSCompPlugin::gDetector->portalColorScheme(), -1);
    QGuiApplication::setPalette(Palette(false));
    QTRY_COMPARE(tray.calls, 2);
    QVERIFY(!NSCompPlugin::isDarkMode());
}

void DarkModeTest::stopEndsTheCalls() {
    publish(2);
    Receiver tray;
    NSCompPlugin::startDarkModeDetection(&tray);
    QTRY_COMPARE(NSCompPlugin::gDetector->portalColorScheme(), 2);
    NSCompPlugin::stopDarkModeDetection();
    QCOMPARE(NSCompPlugin::gDetector, nullptr);
    QVERIFY(!NSCompPlugin::isDarkMode());
    signal("org.freedesktop.appearance", "color-scheme", 1);
    QGuiApplication::setPalette(Palette(true));
    QTest::qWait(200);
    QCOMPARE(tray.calls, 0);
    // Nor once the tray is gone while detection runs.
    {
        Receiver gone;
        NSCompPlugin::startDarkModeDetection(&gone);
    }
    QGuiApplication::setPalette(Palette(false));
    QCoreApplication::processEvents();
}

QTEST_MAIN(DarkModeTest)
#include "dark_mode_qtest.moc"
