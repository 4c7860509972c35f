// MacThemeDetector tells whether the desktop shows its dark appearance and
// signals every change of it, so that the black-and-white tray icon can be
// drawn white on a dark panel and black on a light one.
//
// On Linux the answer is the desktop portal's setting
// org.freedesktop.appearance color-scheme (read over the session bus): 1 is
// dark, any other value (0 no preference, 2 light) light. Where the portal
// gives no value (no bus, no portal, an error), the application's palette
// decides: a window colour of lightness below 128 is dark; without a GUI
// application, light.
// Every SettingChanged of that setting gives one themeChanged(), whether or
// not the value moved; the receiver asks isDarkMode() again.
//
// Thread safety: make, use and destroy it on the main thread; the signal is
// delivered there.
#ifndef LOFTRA_AUTOUPDATER_MAC_THEME_DETECTOR_H
#define LOFTRA_AUTOUPDATER_MAC_THEME_DETECTOR_H

#include <QObject>
#include <QString>
#include <QVariant>

class QDBusVariant;

class MacThemeDetectorPrivate;

class MacThemeDetector : public QObject {
    Q_OBJECT

public:
    explicit MacThemeDetector(QObject* parent = nullptr);
    MacThemeDetector(const MacThemeDetector&) = delete;
    MacThemeDetector& operator=(const MacThemeDetector&) = delete;

    // Asks the portal now, else reads the palette; needs no detector object.
    // Waits at most kPortalTimeoutMs for the portal's answer.
    static bool isDarkMode();

    // The value rule: dark exactly when `value` (a portal answer, variants
    // inside variants unwrapped) is the integer 1. An invalid value (no
    // portal) is light.
    static bool isDarkColorScheme(const QVariant& value);

    static constexpr int kPortalTimeoutMs = 1000;

signals:
    void themeChanged();

private:
    friend class MacThemeDetectorPrivate;
    MacThemeDetectorPrivate* d_;
};

// The subscription to the portal's SettingChanged; a child of its detector.
class MacThemeDetectorPrivate : public QObject {
    Q_OBJECT

public:
    MacThemeDetectorPrivate(QObject* parent, MacThemeDetector* detector);
    ~MacThemeDetectorPrivate() override;

    static bool isDarkMode();
    static bool isDarkPalette();
    void handleThemeChanged();

private slots:
    void settingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

private:
    MacThemeDetector* detector_;
    bool subscribed_ = false;
};

#endif
