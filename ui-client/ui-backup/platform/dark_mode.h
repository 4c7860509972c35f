// Whether the desktop prefers a dark theme, for the tray's monochrome icon.
//
// The desktop portal's appearance setting (org.freedesktop.appearance,
// "color-scheme": 1 prefers dark, 2 prefers light, 0 states no preference)
// is read once over the session bus and then followed through the portal's
// SettingChanged signal. Where no session bus or portal answers, or the
// portal states no preference, the application palette decides: light text
// on a darker window is dark. The read is asynchronous, so the GUI thread
// never waits for the bus; until its answer the palette decides.
//
// GUI thread only. NSCompPlugin holds the one detector the tray uses.
#ifndef LOFTRA_DESK_PLATFORM_DARK_MODE_H
#define LOFTRA_DESK_PLATFORM_DARK_MODE_H

#include <QDBusVariant>
#include <QObject>
#include <QPointer>

class QDBusPendingCallWatcher;

class SystemConfigurationDetector : public QObject {
    Q_OBJECT

public:
    SystemConfigurationDetector();
    ~SystemConfigurationDetector() override;

    SystemConfigurationDetector(const SystemConfigurationDetector&) = delete;
    SystemConfigurationDetector& operator=(const SystemConfigurationDetector&) = delete;

    bool isDarkMode() const;
    // Starts following the portal and the palette. Whenever the answer of
    // isDarkMode changes, the slot yosemiteDarkModeChangeCallback() of
    // `tray` is called on the GUI thread. The detector does not own `tray`
    // and stops calling it once it is gone.
    void startDarkModeObserver(QObject* tray);
    // Stops calling the tray; the portal and the palette are no longer read.
    void stopDarkModeObserver();

    // The portal's last "color-scheme" value, or -1 while none was read.
    int portalColorScheme() const { return m_scheme; }

private slots:
    void darkModeChanged();
    void portalSettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);
    void portalReadFinished(QDBusPendingCallWatcher* call);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> mSysTray;
    bool m_observing = false;
    int m_scheme = -1;
    bool m_last_dark = false;
};

namespace NSCompPlugin {

// The one detector; null while detection is not running.
extern SystemConfigurationDetector* gDetector;

// Makes the detector and starts it for `tray` (see startDarkModeObserver).
// A second start replaces the first detector.
void startDarkModeDetection(QObject* tray);
void stopDarkModeDetection();
// The detector's answer; false without a detector.
bool isDarkMode();

}  // namespace NSCompPlugin

#endif
