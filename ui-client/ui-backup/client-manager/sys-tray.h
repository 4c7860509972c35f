// SysTray: the desk's tray icon and its menu (Main app, Help, About, Exit),
// its only permanent visible element. Three modes decide which entries are
// usable; the bus's block and unblock signals disable every entry while the
// engine starts and give them back afterwards.
//
// The controller makes one and keeps it for the life of the process; only
// the controller changes the mode. Main thread only.
#ifndef LOFTRA_CLIENT_MANAGER_SYS_TRAY_H
#define LOFTRA_CLIENT_MANAGER_SYS_TRAY_H

#include <QSystemTrayIcon>

class ClientManager;
class QAction;
class QMenu;

class SysTray : public QSystemTrayIcon {
    Q_OBJECT

public:
    enum TrayMode {
        MODE_WIZARD = 0,   // the wizard is in charge: no main app
        MODE_NORMAL = 1,   // everything usable
        MODE_BLOCKED = 2,  // nothing usable (upgrade, unlink)
    };

    // Builds the menu and shows the icon, in MODE_BLOCKED with every entry
    // still enabled (the first updateTrayAction applies the mode).
    explicit SysTray(ClientManager* controller);
    ~SysTray() override;

    SysTray(const SysTray&) = delete;
    SysTray& operator=(const SysTray&) = delete;

    void initTray();
    // Sets the icon of the current option: "normal/", or with the monochrome
    // option "mac-white/" on a dark desktop and "mac-black/" on a light one.
    void updateTrayIcon();
    // Stores the mode; the entries are not touched.
    void setTrayMode(TrayMode mode);
    TrayMode getTrayMode() const { return m_mode; }
    // Applies the mode's entries; any other value changes nothing.
    void updateTrayAction();

    // The entries, in menu order.
    QAction* mainAppAction() const { return m_main_app; }
    QAction* helpAction() const { return m_help; }
    QAction* aboutAction() const { return m_about; }
    QAction* exitAction() const { return m_exit; }
    QMenu* menu() const { return m_menu; }

    // The icon file of a style folder ("normal/", "mac-black/", "mac-white/");
    // empty when the data root is unknown.
    static QString iconPath(const QString& style);

signals:
    void sigLaunchPreference();
    void sigRaiseWizard();

public slots:
    void slotBlockUI();
    void slotUnBlockUI();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    // The desktop switched between light and dark: redraws the icon.
    void yosemiteDarkModeChangeCallback();

private:
    ClientManager* m_controller;
    QMenu* m_menu = nullptr;  // no parent: a QSystemTrayIcon is no widget
    TrayMode m_mode = MODE_BLOCKED;
    QAction* m_main_app = nullptr;
    QAction* m_help = nullptr;
    QAction* m_about = nullptr;
    QAction* m_exit = nullptr;
};

#endif  // LOFTRA_CLIENT_MANAGER_SYS_TRAY_H
