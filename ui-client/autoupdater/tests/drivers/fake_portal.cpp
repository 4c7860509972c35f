// The desktop portal's Settings interface on the session bus, answering the
// appearance's color-scheme with a fixed value, for the appearance
// detector's test:
//   autoupdater_fake_portal <value> [nested]
// With "nested" Read answers a variant inside a variant, as older portals do.
// Prints "ready" once its name is owned. Each line "change <n>" on stdin
// emits SettingChanged of color-scheme with n; "other" emits one of another
// key. Ends at the end of stdin.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    Settings(uint value, bool nested) : value_(value), nested_(nested) {}

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key) {
        if (name_space != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant());
        }
        if (nested_) return QDBusVariant(QVariant::fromValue(QDBusVariant(value_)));
        return QDBusVariant(value_);
    }

private:
    uint value_;
    bool nested_;
};

namespace {

void Emit(const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <value> [nested]\n", argv[0]);
        return 2;
    }
    Settings settings(QString::fromLatin1(argv[1]).toUInt(), argc > 2 && std::string(argv[2]) == "nested");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.quit();
            return;
        }
        line.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
            const std::string command = line.substr(0, end);
            if (command.rfind("change ", 0) == 0) {
                Emit(QStringLiteral("color-scheme"), static_cast<uint>(std::stoul(command.substr(7))));
            } else if (command == "other") {
                Emit(QStringLiteral("contrast"), 1);
            }
        }
    });
    return app.exec();
}

#include "fake_portal.moc"
