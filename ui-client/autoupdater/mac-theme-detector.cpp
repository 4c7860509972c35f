// The appearance detector over the desktop portal's settings.
#include "mac-theme-detector.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {

const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Settings";
const char kNamespace[] = "org.freedesktop.appearance";
const char kKey[] = "color-scheme";
// A window colour below the middle of the lightness scale is a dark palette.
constexpr int kDarkLightness = 128;

// Read answers v, and older portals wrap the value in one more v.
QVariant Unwrap(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

MacThemeDetector::MacThemeDetector(QObject* parent)
    : QObject(parent), d_(new MacThemeDetectorPrivate(this, this)) {}

bool MacThemeDetector::isDarkMode() { return MacThemeDetectorPrivate::isDarkMode(); }

bool MacThemeDetector::isDarkColorScheme(const QVariant& value) {
    const QVariant v = Unwrap(value);
    switch (v.userType()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        return v.toLongLong() == 1;
    default:
        return false;  // a text, a boolean or nothing is no colour scheme
    }
}

MacThemeDetectorPrivate::MacThemeDetectorPrivate(QObject* parent, MacThemeDetector* detector)
    : QObject(parent), detector_(detector) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    subscribed_ = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                              QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
}

MacThemeDetectorPrivate::~MacThemeDetectorPrivate() {
    // Unsubscribed before the objects go, so a late signal reaches nothing.
    if (subscribed_) {
        QDBusConnection::sessionBus().disconnect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                 QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"),
                                                 this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
}

bool MacThemeDetectorPrivate::isDarkMode() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          QString::fromLatin1(kInterface), QStringLiteral("Read"));
        call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
        const QDBusMessage reply = bus.call(call, QDBus::Block, MacThemeDetector::kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            return MacThemeDetector::isDarkColorScheme(reply.arguments().constFirst());
        }
    }
    return isDarkPalette();
}

bool MacThemeDetectorPrivate::isDarkPalette() {
    // Only a GUI application has a palette; a plain core one stays light.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kDarkLightness;
}

void MacThemeDetectorPrivate::handleThemeChanged() { emit detector_->themeChanged(); }

void MacThemeDetectorPrivate::settingChanged(const QString& name_space, const QString& key, const QDBusVariant&) {
    if (name_space == QLatin1String(kNamespace) && key == QLatin1String(kKey)) handleThemeChanged();
}
