// The tray icon of a real controller, against the settings database in the
// private bundle's data folder: the style of icon per option and theme, read
// from the drawn pixels; a theme switch and a saved option redrawing it at
// once; the double click per mode; the tooltip. No session bus: the palette
// decides the theme, as on a desktop without a portal.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "SystemDB.h"
#include "client-manager.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"
#include "sys-tray.h"
#include "system-settings.h"

// Registers the enum with QVariant, which the "mode" column in doubleClick_data() and its QFETCH
// need to carry it.
Q_DECLARE_METATYPE(SysTray::TrayMode)

namespace {

enum class Style { Colour, Black, White };

QPalette Palette(bool dark)
{
    QPalette p;
    p.setColor(QPalette::Window, dark ? QColor("#202124") : QColor("#F5F5F5"));
    p.setColor(QPalette::WindowText, dark ? QColor("#EEEEEE") : QColor("#202124"));
    return p;
}

// The icon's style by a pixel of its disc beside the arrow: the accent blue,
// black or white.
Style StyleOf(const QIcon& icon, bool* known)
{
    // The position is a fraction of the real image size, so it holds if the pixmap is not 44
    // pixels wide. At 44 by 44 it is x = 44 * 3 / 22 = 6, y = 22.
    const QImage image = icon.pixmap(QSize(44, 44)).toImage();
    const QColor c = image.pixelColor(image.width() * 3 / 22, image.height() / 2);
    *known = c.alpha() == 255;
    // Colour goes first because a strong blue is neither dark nor light: pure blue has a lightness
    // of about 127, between the two limits below.
    if (c.blue() > 200 && c.red() < 60) return Style::Colour;
    if (c.lightness() < 30) return Style::Black;
    if (c.lightness() > 230) return Style::White;
    *known = false;
    // An unrecognised pixel also comes back as Colour, so a caller expecting Colour must check
    // known as well. A pixel that is not fully opaque clears known even when its style matches.
    return Style::Colour;
}

// Reads, changes and writes back the whole set of options, so the others keep their values. The
// database must already be open. A failed QCOMPARE here leaves only this helper; the calling test
// is marked failed but runs on.
void SetMonochrome(bool on)
{
    GeneralOptions options = SystemSettings::getGeneralOption();
    options.use_black_white_icon = on;
    QCOMPARE(SystemSettings::setGeneralOption(options), 0);
}

}  // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around every test and every data row,
// so each row starts with a new database.
class SysTrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconStyle_data();
    void iconStyle();
    void themeSwitchRedraws();
    void savedOptionRedraws();
    void doubleClick_data();
    void doubleClick();
    void tooltip();

private:
    // Lives as long as the test object, so the folder outlasts every test and is deleted with it.
    QTemporaryDir home;
};

void SysTrayTest::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before init() first asks for the data folder, so that lookup already sees the temporary
    // home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    // Whatever bus the test was started from is not asked.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    StrTable::InitStrTable();
}

void SysTrayTest::init()
{
    // An ignored message that never arrives fails the test, and the ignore lasts for one test
    // only. It is therefore set here each time, and every test has to build a controller.
    desktest::FailOnAnyWarning();
    // The offscreen platform has no tray window signal.
    QTest::ignoreMessage(
        QtWarningMsg, "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    const QString data = ClientManager::dataFolder();
    // Succeeds also when the folder does not exist yet, as on the first run.
    QVERIFY(QDir(data + "/db").removeRecursively());
    QVERIFY(QDir().mkpath(data + "/db"));
    QCOMPARE(SystemDB::initialize(ustring((data + "/db/sys.sqlite").toUtf8().constData())), 0);
    SystemSettings::initialize();
    // Needs the database and settings opened above. With the light palette it gives the common
    // start: a colour icon on a light theme.
    SetMonochrome(false);
    QApplication::setPalette(Palette(false));
}

void SysTrayTest::cleanup()
{
    // Runs after the test's local controller is destroyed, and also after a failed test, so a dark
    // palette never leaks into the next one.
    HBManager::getInstance()->clearHBPools();
    SystemDB::destroy();
    QApplication::setPalette(Palette(false));
}

void SysTrayTest::iconStyle_data()
{
    QTest::addColumn<bool>("monochrome");
    QTest::addColumn<bool>("dark");
    // Held as int because Style is not registered as a metatype.
    QTest::addColumn<int>("style");
    QTest::newRow("colour on light") << false << false << int(Style::Colour);
    QTest::newRow("colour on dark") << false << true << int(Style::Colour);
    QTest::newRow("monochrome on light") << true << false << int(Style::Black);
    QTest::newRow("monochrome on dark") << true << true << int(Style::White);
}

void SysTrayTest::iconStyle()
{
    QFETCH(bool, monochrome);
    QFETCH(bool, dark);
    QFETCH(int, style);
    // Option and palette are both in place before the controller exists, so this checks the first
    // drawing, not a redraw.
    SetMonochrome(monochrome);
    QApplication::setPalette(Palette(dark));
    ClientManager controller;
    bool known = false;
    QCOMPARE(int(StyleOf(controller.tray()->icon(), &known)), style);
    QVERIFY(known);
}

void SysTrayTest::themeSwitchRedraws()
{
    SetMonochrome(true);
    ClientManager controller;
    bool known = false;
    QCOMPARE(StyleOf(controller.tray()->icon(), &known), Style::Black);
    QApplication::setPalette(Palette(true));
    // Keeps running the event loop until the style matches or the timeout ends, so the redraw need
    // not happen inside setPalette().
    QTRY_COMPARE(StyleOf(controller.tray()->icon(), &known), Style::White);
    QApplication::setPalette(Palette(false));
    QTRY_COMPARE(StyleOf(controller.tray()->icon(), &known), Style::Black);
    QVERIFY(known);
}

void SysTrayTest::savedOptionRedraws()
{
    ClientManager controller;
    bool known = false;
    QCOMPARE(StyleOf(controller.tray()->icon(), &known), Style::Colour);
    SetMonochrome(true);
    // The option page's signal after saving, without an event loop turn.
    emit GlobalConnecter::getInstance()->sigUpdateTray();
    // A plain compare, not a retrying one: it passes only if the icon has changed by the time the
    // emit returns.
    QCOMPARE(StyleOf(controller.tray()->icon(), &known), Style::Black);
    SetMonochrome(false);
    emit GlobalConnecter::getInstance()->sigUpdateTray();
    QCOMPARE(StyleOf(controller.tray()->icon(), &known), Style::Colour);
    QVERIFY(known);
}

// The last two columns are the expected signal counts. Only a double click gives a signal, and in
// blocked mode not even that.
void SysTrayTest::doubleClick_data()
{
    QTest::addColumn<SysTray::TrayMode>("mode");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("wizard");
    QTest::addColumn<int>("preferences");
    QTest::newRow("wizard, double") << SysTray::MODE_WIZARD << int(QSystemTrayIcon::DoubleClick) << 1 << 0;
    QTest::newRow("normal, double") << SysTray::MODE_NORMAL << int(QSystemTrayIcon::DoubleClick) << 0 << 1;
    QTest::newRow("blocked, double") << SysTray::MODE_BLOCKED << int(QSystemTrayIcon::DoubleClick) << 0 << 0;
    QTest::newRow("normal, single") << SysTray::MODE_NORMAL << int(QSystemTrayIcon::Trigger) << 0 << 0;
    QTest::newRow("wizard, single") << SysTray::MODE_WIZARD << int(QSystemTrayIcon::Trigger) << 0 << 0;
    QTest::newRow("normal, context") << SysTray::MODE_NORMAL << int(QSystemTrayIcon::Context) << 0 << 0;
    QTest::newRow("normal, middle") << SysTray::MODE_NORMAL << int(QSystemTrayIcon::MiddleClick) << 0 << 0;
}

void SysTrayTest::doubleClick()
{
    QFETCH(SysTray::TrayMode, mode);
    QFETCH(int, reason);
    QFETCH(int, wizard);
    QFETCH(int, preferences);
    ClientManager controller;
    SysTray* tray = controller.tray();
    // Only what the tray says is counted; no window opens.
    disconnect(tray, &SysTray::sigRaiseWizard, nullptr, nullptr);
    disconnect(tray, &SysTray::sigLaunchPreference, nullptr, nullptr);
    // The spies come after the disconnects, which drop every receiver of these signals and would
    // cut off a spy made earlier.
    QSignalSpy raised(tray, &SysTray::sigRaiseWizard);
    QSignalSpy launched(tray, &SysTray::sigLaunchPreference);
    // Set after construction, so it replaces whatever mode the controller left. In wizard mode a
    // double click must then count 1 raised and 0 launched.
    tray->setTrayMode(mode);
    emit tray->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(raised.count(), wizard);
    QCOMPARE(launched.count(), preferences);
}

void SysTrayTest::tooltip()
{
    ClientManager controller;
    // An exact match, so any change to the tooltip text has to be repeated here.
    QCOMPARE(controller.tray()->toolTip(), QStringLiteral("Loftra Backup 4.2.1-4374"));
}

// Creates the application object before the test object, so the environment set in initTestCase()
// takes effect only after the application has started.
QTEST_MAIN(SysTrayTest)
#include "sys_tray_qtest.moc"
