// The dark-mode detector: the desktop portal's colour scheme over the
// session bus, the application palette where the portal has no answer.
#include "dark_mode.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "Logger.h"

namespace {

// Combines two sources into one dark-or-light answer and tells a tray object when that answer
// flips. Portal values arrive through a single read and a change signal and are kept in m_scheme;
// palette changes arrive through an event filter on the application. All three paths end in
// darkModeChanged, which compares the new answer with m_last_dark. The functions in NSCompPlugin
// create and delete the detector held in gDetector.
const char kLog[] = "ui_mgr_debug";
const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kPortalSettings[] = "org.freedesktop.portal.Settings";
const char kAppearance[] = "org.freedesktop.appearance";
const char kColorScheme[] = "color-scheme";

constexpr int kSchemeDark = 1;
constexpr int kSchemeLight = 2;
// The bus may be slow; the palette decides meanwhile.
constexpr int kReadTimeoutMs = 5000;

// Read answers the value wrapped in one or two variants, by portal version.
int SchemeOf(QVariant value) {
    // Unwraps until a plain value is left, so a variant holding a variant holding 1 gives 1, as a
    // single wrapping does.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // A value that is no number, or one above 2 such as 7, becomes 0, so the palette decides; the
    // result is never -1, which m_scheme keeps for "nothing read yet".
    return ok && scheme <= 2 ? int(scheme) : 0;
}

bool PaletteIsDark() {
    const QPalette palette = QGuiApplication::palette();
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}  // namespace

SystemConfigurationDetector::SystemConfigurationDetector() : QObject(nullptr) {}

SystemConfigurationDetector::~SystemConfigurationDetector() { stopDarkModeObserver(); }

// Both -1 (nothing read) and 0 (no preference) fall through to the palette.
bool SystemConfigurationDetector::isDarkMode() const {
    if (m_scheme == kSchemeDark) return true;
    if (m_scheme == kSchemeLight) return false;
    return PaletteIsDark();
}

void SystemConfigurationDetector::startDarkModeObserver(QObject* tray) {
    mSysTray = tray;
    // The baseline for later comparisons: the tray is called only for changes after this point,
    // not for the state at the start.
    m_last_dark = isDarkMode();
    // A repeated call while observing only swaps the tray and renews the baseline; a second
    // filter, subscription or read is not set up.
    if (m_observing) return;
    m_observing = true;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The slot's argument type must be known by name before QtDBus can match
    // the signal's signature to it.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before the read, so a change made while the read is under way is not
    // missed. A failed subscription is only logged, and the read still goes out.
    if (!bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                     SLOT(portalSettingChanged(QString, QString, QDBusVariant)))) {
        LF_ERROR(kLog, "cannot follow the desktop portal's settings: %s",
                 qPrintable(bus.lastError().message()));
    }
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    // The detector is the watcher's parent, so deleting the detector with the read still pending
    // deletes the watcher too.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(read, kReadTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &SystemConfigurationDetector::portalReadFinished);
}

void SystemConfigurationDetector::stopDarkModeObserver() {
    mSysTray = nullptr;
    if (!m_observing) return;
    // Also makes portalReadFinished drop an answer that arrives after the stop.
    m_observing = false;
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.disconnect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                       SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
}

void SystemConfigurationDetector::darkModeChanged() {
    const bool dark = isDarkMode();
    // Sources may change without changing the answer: with a dark palette, a first portal value of
    // 1 leaves it dark and the tray is not called.
    if (dark == m_last_dark) return;
    m_last_dark = dark;
    if (mSysTray) QMetaObject::invokeMethod(mSysTray.data(), "yosemiteDarkModeChangeCallback");
}

void SystemConfigurationDetector::portalSettingChanged(const QString& name_space, const QString& key,
                                                       const QDBusVariant& value) {
    // The signal reports changes of other settings as well, so both namespace and key must match.
    if (!m_observing || name_space != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) return;
    m_scheme = SchemeOf(value.variant());
    darkModeChanged();
}

void SystemConfigurationDetector::portalReadFinished(QDBusPendingCallWatcher* call) {
    // The watcher is still emitting finished here, so its deletion waits for the event loop; doing
    // this first covers the early return too.
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    // No portal, or one without the setting: the palette goes on deciding.
    if (!m_observing || reply.isError()) return;
    // A change signalled before the answer is newer than the answer.
    if (m_scheme < 0) m_scheme = SchemeOf(reply.value().variant());
    darkModeChanged();
}

bool SystemConfigurationDetector::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        darkModeChanged();
    }
    // The base class returns false, so the event still reaches the application.
    return QObject::eventFilter(watched, event);
}

namespace NSCompPlugin {

SystemConfigurationDetector* gDetector = nullptr;

void startDarkModeDetection(QObject* tray) {
    // The old detector's destructor stops its observing, so the previous tray gets no more calls.
    delete gDetector;
    gDetector = new SystemConfigurationDetector;
    gDetector->startDarkModeObserver(tray);
}

void stopDarkModeDetection() {
    if (gDetector == nullptr) return;
    gDetector->stopDarkModeObserver();
    delete gDetector;
    gDetector = nullptr;
}

bool isDarkMode() { return gDetector != nullptr && gDetector->isDarkMode(); }

}  // namespace NSCompPlugin
