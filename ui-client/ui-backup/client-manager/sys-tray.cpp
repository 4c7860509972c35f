// SysTray: entries per mode, the block and unblock of the bus, the icon.
#include "sys-tray.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>

#include "LoftraBuild.h"
#include "Logger.h"
#include "Places.h"
#include "client-manager.h"
#include "dark_mode.h"
#include "global-connecter.h"
#include "str-table.h"
#include "system-settings.h"

namespace {

const char kComponent[] = "ui_mgr_debug";

// Numbers of entries in the string table. Their order means nothing to the menu, which follows the
// addAction calls in initTray.
constexpr int kTextMainApp = 34;
constexpr int kTextHelp = 106;
constexpr int kTextAbout = 21;
constexpr int kTextExit = 234;
constexpr int kTextAppName = 182;

// The version the tooltip shows, as the about window does.
constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 2;
constexpr int kVersionFix = 1;

}  // namespace

SysTray::SysTray(ClientManager* controller) : QSystemTrayIcon(nullptr), m_controller(controller)
{
    // The detector answers from the palette at once, so the first icon
    // drawn already matches a dark desktop.
    NSCompPlugin::startDarkModeDetection(this);
    initTray();
}

SysTray::~SysTray()
{
    // The detection was started with this object, so it ends before the menu and the base class
    // go.
    NSCompPlugin::stopDarkModeDetection();
    // setContextMenu takes no ownership, so the menu is deleted here. The four actions are
    // children of the tray and go later, with its QObject base.
    delete m_menu;
}

QString SysTray::iconPath(const QString& style)
{
    const QString resources = QString::fromStdString(BundleResourcesPath());
    if (resources.isEmpty()) return QString();
    return resources + "/" + "images" + "/" + "tray/" + style + "normal.png";
}

// Meant to run once, from the constructor: a second call would lose the first menu and connect
// every signal twice.
void SysTray::initTray()
{
    m_mode = MODE_BLOCKED;
    m_main_app = new QAction(StrTable::LoadStr(kTextMainApp), this);
    m_help = new QAction(StrTable::LoadStr(kTextHelp), this);
    m_about = new QAction(StrTable::LoadStr(kTextAbout), this);
    m_exit = new QAction(StrTable::LoadStr(kTextExit), this);
    m_menu = new QMenu;
    m_menu->addAction(m_main_app);
    m_menu->addAction(m_help);
    m_menu->addAction(m_about);
    m_menu->addAction(m_exit);
    connect(m_main_app, &QAction::triggered, m_controller, &ClientManager::slotShowPreference_StartFromTray);
    connect(m_help, &QAction::triggered, m_controller, &ClientManager::slotShowHelp_StartFromTray);
    connect(m_about, &QAction::triggered, m_controller, &ClientManager::slotShowAbout_StartFromTray);
    // Exit goes to the application, not to the controller; the orderly stop follows from the quit
    // itself.
    connect(m_exit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
    setContextMenu(m_menu);
    updateTrayIcon();
    // Each arg() fills the lowest marker left, so the name is followed by " 4.2.1-" and the build
    // number.
    setToolTip(StrTable::LoadStr(kTextAppName) +
               QStringLiteral(" %1.%2.%3-%4").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionFix).arg(
                   kLoftraBuildNumber));
    connect(this, &QSystemTrayIcon::activated, this, &SysTray::iconActivated);
    connect(this, &SysTray::sigLaunchPreference, m_controller, &ClientManager::slotShowPreference_StartFromTray);
    connect(this, &SysTray::sigRaiseWizard, m_controller, &ClientManager::slotRaiseWizard_StartFromTray);
    connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigBlockUI, this, &SysTray::slotBlockUI);
    connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigUnBlockUI, this, &SysTray::slotUnBlockUI);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LF_INFO(kComponent, "No system tray: the status window opens at start and a second start brings it forward");
    }
    // Also done without a tray: Qt adds a visible icon by itself if a tray appears later.
    setVisible(true);
}

void SysTray::updateTrayIcon()
{
    // Read afresh at each call, so a changed icon option shows at the next redraw without a
    // restart.
    const GeneralOptions options = SystemSettings::getGeneralOption();
    QString style = QStringLiteral("normal/");
    if (options.use_black_white_icon) {
        style = NSCompPlugin::isDarkMode() ? QStringLiteral("mac-white/") : QStringLiteral("mac-black/");
    }
    const QString path = iconPath(style);
    QIcon icon;
    // A QIcon made from a missing file need not be null, so the file is looked for first; the
    // isNull test below relies on it.
    if (!path.isEmpty() && QFileInfo::exists(path)) icon = QIcon(path);
    // Without its picture the icon would be invisible, and the menu with it:
    // the application's own icon stands in.
    if (icon.isNull()) {
        // Once per missing file, not at every redraw.
        static QString reported;
        if (reported != path) {
            LF_ERROR(kComponent, "No tray icon at '%s'; the application icon stands in", qPrintable(path));
            reported = path;
        }
        icon = QApplication::windowIcon();
    }
    setIcon(icon);
}

void SysTray::yosemiteDarkModeChangeCallback()
{
    LF_INFO(kComponent, "desktop theme changed to %s", NSCompPlugin::isDarkMode() ? "dark" : "light");
    updateTrayIcon();
}

// The menu follows at the next updateTrayAction or slotUnBlockUI, while a double click obeys the
// new mode at once.
void SysTray::setTrayMode(TrayMode mode) { m_mode = mode; }

void SysTray::updateTrayAction()
{
    // Each case sets all four entries, so the result never depends on the mode before.
    switch (m_mode) {
        case MODE_WIZARD:
            m_main_app->setEnabled(false);
            m_help->setEnabled(true);
            m_about->setEnabled(true);
            m_exit->setEnabled(true);
            break;
        case MODE_NORMAL:
            m_main_app->setEnabled(true);
            m_help->setEnabled(true);
            m_about->setEnabled(true);
            m_exit->setEnabled(true);
            break;
        case MODE_BLOCKED:
            m_main_app->setEnabled(false);
            m_help->setEnabled(false);
            m_about->setEnabled(false);
            m_exit->setEnabled(false);
            break;
    }
}

void SysTray::slotBlockUI()
{
    // m_mode stays as it is, which is what lets the unblock find the right entries again. Blocks
    // are not counted: one unblock ends several.
    for (QAction* action : m_menu->actions()) action->setEnabled(false);
}

void SysTray::slotUnBlockUI()
{
    // The mode has the last word: in MODE_WIZARD all four come on and the main app goes off again,
    // and in MODE_BLOCKED all four end disabled.
    for (QAction* action : m_menu->actions()) action->setEnabled(true);
    updateTrayAction();
    LF_DEBUG(kComponent, "tray entries unblocked");
}

void SysTray::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The mode decides from here on, not the state of the entries; MODE_BLOCKED matches neither
    // test, so a double click then does nothing.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    if (m_mode == MODE_WIZARD) emit sigRaiseWizard();
    if (m_mode == MODE_NORMAL) emit sigLaunchPreference();
}
