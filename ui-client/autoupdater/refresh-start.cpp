// The start of loftra-refresh.
#include "refresh-start.h"

#include <signal.h>

#include <climits>
#include <clocale>
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSslConfiguration>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "auto-update-checker.h"
#include "auto-updater.h"
#include "certificate-loader.h"
#include "program-arguments.h"
#include "single-instance.h"
#include "str-table.h"
#include "translation-catalogues.h"
#include "vant-locale.h"

// Q_INIT_RESOURCE names a function in the global namespace.
static void InitTrayImages() { Q_INIT_RESOURCE(loftra_images); }

namespace refresh {
namespace {

const char* const kLog = "auto_updater";
constexpr int kLogRotateCount = 50;
// In milliseconds: how long a second copy tries to pass its "stop" to the running one before it
// ends.
constexpr int kStopMessageTimeoutMs = 5000;

const char kOrganization[] = "Vantrel";
const char kApplication[] = "LoftraBackup";
// The desktop notification's program; tests put a recording script there.
const char kNotifyProgramKey[] = "autoupdate/notify_program";
// Used when the user settings lack kNotifyProgramKey. RunRefresh passes the result to
// setNotifyProgram in any case, so this default, not the initial value inside AutoUpdater, decides
// what the program runs.
const char kDefaultNotifyProgram[] = "notify-send";

// Encodes a Qt string as the bytes the file system uses for names (QFile::encodeName), because
// Logger and ReadSystemValue take their paths as ustring.
ustring Local(const QString& s) { return ustring(QFile::encodeName(s).constData()); }

// The presence of the user's key decides, not its content: a key stored with an empty value still
// wins over the configuration and yields an empty half. A key missing from both gives an empty
// string as well.
QString Half(const QSettings& user, const char* user_key, const QSettings& conf, const char* conf_key) {
    const QString key = QString::fromLatin1(user_key);
    if (user.contains(key)) return user.value(key).toString();
    return conf.value(QString::fromLatin1(conf_key)).toString();
}

}  // namespace

// Builds strings without touching the disk. cleanPath folds ".." steps where it is applied: the
// root "/a/b/.." gives the bundle "/a/Loftra.app", while log_file keeps
// "/a/b/../log/auto_updater.log". Both name the same place as long as no link lies on the way.
Places Places::FromRoot(const QString& root) {
    Places p;
    p.root = root;
    p.bundle = QDir::cleanPath(root + "/" + "Loftra.app");
    p.log_file = root + "/" + "log/auto_updater.log";
    const QString resources = p.bundle + "/Contents/Resources";
    p.level_file = resources + "/" + "log_template" + "/" + "syncfolder_c.debug";
    p.update_conf = resources + "/conf/update.conf";
    p.settings_db = QDir::cleanPath(root + "/" + "data") + "/db/sys.sqlite";
    return p;
}

QString UpdateServerUrl(const QSettings& user, const QSettings& conf) {
    return Half(user, "autoupdate/server_host", conf, "server/host") +
           Half(user, "autoupdate/server_path", conf, "server/path");
}

// Refused texts include "7.1", "-1" and "4294967296" (one past 32 bits). A caller cannot tell such
// a 0 from a given "0", which is why NumberOptionWarning parses the text again.
unsigned int ReadNumber(const QString& text) {
    bool ok = false;
    const unsigned int n = text.toUInt(&ok, 10);
    return ok ? n : 0;
}

// `used` comes from the caller because it depends on the option: a port of 70000 parses well but
// exceeds 65535, and the number in use is then 4464, not 0. An option that was not given has an
// empty text and stays silent.
QString NumberOptionWarning(const char* option, const QString& text, unsigned int max, unsigned int used) {
    bool ok = false;
    const unsigned int n = text.toUInt(&ok, 10);
    if (text.isEmpty() || (ok && n <= max)) return QString();
    return QStringLiteral("Option --%1 '%2' is not a number from 0 to %3; %4 is used.")
        .arg(QString::fromLatin1(option), text)
        .arg(max)
        .arg(used);
}

// NoProxy is an explicit direct connection, whatever port, user or password came along. Otherwise
// the mask keeps the port's low 16 bits, so 70000 becomes 70000 - 65536 = 4464, and an unreadable
// port becomes 0.
QNetworkProxy ProxyFromOptions(bool has_server, const QString& server, const QString& port, const QString& user,
                               const QString& password) {
    if (!has_server) return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, server, static_cast<quint16>(ReadNumber(port) & 0xFFFF), user,
                         password);
}

// The variable counts as soon as it exists: set but empty, it still overrides the option with an
// empty password.
QString ProxyPassword(const QString& option_value) {
    if (qEnvironmentVariableIsSet(kProxyPasswordVariable)) return qEnvironmentVariable(kProxyPasswordVariable);
    return option_value;
}

// RunRefresh registers these and later reads each value by a literal name, so a rename here must
// be repeated there; QCommandLineParser answers an unknown name with a warning and an empty value.
QList<OptionSpec> Options() {
    return {
        {"root-path", "path", "Root path of Loftra installed."},
        {"portable-path", "path", "Portable path (per user path) of Loftra installed."},
        {"temp-path", "path", "temp path to download files. (default: system temp folder)"},
        {"client-version", "version", "Current Loftra version."},
        {"server-version", "version", "Connected Loftra server version. (repeat this option for multiple servers)"},
        {"installer", "installer", "Installer type of current installation. e.g. deb"},
        {"arch", "arch", "Type of system architecture."},
        {"identify", "id", "Identity of product."},
        {"os", "os", "Type of operation system."},
        {"osversion", "osversion", "Version of operation system."},
        {"proxy-server", "address", "Proxy server address."},
        {"proxy-port", "port", "Proxy server port."},
        {"proxy-username", "username", "Username to connect proxy server."},
        {"proxy-password", "password", "Password to connect proxy server."},
        {"show-dialog", "", "Show download progress bar."},
    };
}

// The order of the steps matters. The display is checked before QApplication, which would abort
// the process without one; the log opens before the first LF_ message; and settings, proxy and
// trusted authorities are ready before the AutoUpdater is made.
int RunRefresh(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    initTranslationCatalogues();
    InitTrayImages();

    QCommandLineParser parser;
    if (!DisplayAvailable("loftra-refresh", argc, argv))
        return kStartFailureStatus;
    QApplication app(argc, argv);
    SingleInstance instance(QStringLiteral("loftra-refresh"));
    // Qt 6 always draws high-dpi pixmaps (Qt::AA_UseHighDpiPixmaps is gone).
    signal(SIGPIPE, SIG_IGN);

    const QString root = QString::fromStdString(DataRootPath());
    if (root.isEmpty()) {
        // Every file of ours lives in the data root: without one, nothing
        // is made (a log folder at "/", for one) and nothing runs.
        std::fprintf(stderr, "loftra-refresh: %s\n", DataRootNote().c_str());
        return kStartFailureStatus;
    }
    const Places places = Places::FromRoot(root);
    // The log's folder, one level: the data root itself is never made here.
    QDir().mkdir(places.root + "/log");
    // A log that cannot be opened is reported on stderr and does not stop the update.
    if (Logger::Initialize(Logger::TYPE_FILE, Local(places.log_file), Local(places.level_file), kLogRotateCount) !=
        0) {
        std::fprintf(stderr, "loftra-refresh: cannot open the log file %s\n", qPrintable(places.log_file));
    }

    // Declared in the function's own scope because QCoreApplication keeps a pointer to an
    // installed translator and does not own it: it must live as long as texts are looked up.
    QTranslator translator;
    if (translator.load(":/" + VantLocale::getDefaultLanguage() + ".qm") && !translator.isEmpty()) {
        QCoreApplication::installTranslator(&translator);
    }
    StrTable::InitStrTable();

    // The newer run does not take over: it asks the older one to stop and ends itself. In the
    // older process the message arrives at stopForNewerRun. This comes before the command line is
    // parsed, so it holds whatever options were given.
    if (instance.isRunning()) {
        LF_WARNING(kLog, "auto updater is already running, stop both.");
        instance.sendMessage(QStringLiteral("stop"), kStopMessageTimeoutMs);
        return kOtherUpdaterRunning;
    }

    // As the application object left them: the toolkit's own options are out.
    const QStringList args = QCoreApplication::arguments();
    for (const OptionSpec& o : Options()) {
        // An empty value name marks a switch such as show-dialog; with a value name, the parser
        // expects a value after the option.
        if (*o.value_name != '\0') {
            parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.description),
                                                QString::fromLatin1(o.value_name)));
        } else {
            parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.description)));
        }
    }
    const QCommandLineOption help = parser.addHelpOption();
    // parse() reports failure to the caller, whereas process() would exit the program by itself,
    // without running the destructors of the objects above.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(parser.errorText()));
        return kStartFailureStatus;
    }
    if (parser.isSet(help)) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }

    // The numbers, read once here: a value not taken as given is still used
    // as read, and the log says so.
    const auto warn = [](const char* option, const QString& text, unsigned int max, unsigned int used) {
        const QString warning = NumberOptionWarning(option, text, max, used);
        if (!warning.isEmpty()) LF_WARNING(kLog, "%s", qUtf8Printable(warning));
    };
    const QString client_text = parser.value(QStringLiteral("client-version"));
    const unsigned int client_version = ReadNumber(client_text);
    warn("client-version", client_text, UINT_MAX, client_version);
    QList<unsigned int> server_versions;
    // One entry for each repetition, in command line order. An unreadable one stays in the list as
    // 0: "7.1" and then "4380" give {0, 4380}.
    for (const QString& v : parser.values(QStringLiteral("server-version"))) {
        server_versions << ReadNumber(v);
        warn("server-version", v, UINT_MAX, server_versions.constLast());
    }
    const bool has_proxy = parser.isSet(QStringLiteral("proxy-server"));
    const QNetworkProxy proxy = ProxyFromOptions(
        has_proxy, parser.value(QStringLiteral("proxy-server")), parser.value(QStringLiteral("proxy-port")),
        parser.value(QStringLiteral("proxy-username")), ProxyPassword(parser.value(QStringLiteral("proxy-password"))));
    // Asked only with a proxy server, since the port has no effect otherwise. proxy.port() is the
    // number after the reduction to 16 bits, so the log names what is really used.
    if (has_proxy) warn("proxy-port", parser.value(QStringLiteral("proxy-port")), 0xFFFF, proxy.port());

    const QSettings user(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganization),
                         QString::fromLatin1(kApplication));
    const QSettings conf(places.update_conf, QSettings::IniFormat);
    // QSettings treats a missing file as an empty one, so its absence must be tested separately.
    // The run goes on, because the user settings may supply both halves of the URL.
    if (!QFileInfo::exists(places.update_conf)) {
        LF_ERROR(kLog, "The update configuration '%s' is missing.", qUtf8Printable(places.update_conf));
    }
    const QString url = UpdateServerUrl(user, conf);
    if (url.isEmpty()) {
        LF_ERROR(kLog, "No update server URL: neither the user settings nor '%s' name one.",
                 qUtf8Printable(places.update_conf));
    }
    LF_DEBUG(kLog, "Use server url: '%s'.", qUtf8Printable(url));

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LF_WARNING(kLog, "Does not detect any system tray on this system.");
        return kStartFailureStatus;
    }
    // Otherwise closing the progress dialog, possibly the last open window, could end the event
    // loop in the middle of a run.
    QApplication::setQuitOnLastWindowClosed(false);

    // Read only: the desk owns the settings database, so a missing one is
    // not made here; the colour icon stays.
    bool black_and_white = false;
    if (QFileInfo::exists(places.settings_db)) {
        ustring value;
        bool stored = false;
        if (ReadSystemValue(Local(places.settings_db), "use_black_white_icon", value, stored) != 0) {
            LF_WARNING(kLog, "Fail to read the general options; the colour tray icon is used.");
        } else {
            // The monochrome icon needs a stored value that reads as the integer 1; no entry,
            // another number or a text that is no number keeps the colour icon.
            black_and_white = stored && QString::fromUtf8(value.c_str()).toInt() == 1;
        }
    }

    // The authorities the desk's channels and the engine trust: the system's,
    // then the administrator's and the user's folders of extra CA
    // certificates (an update server of the user's own may be signed by one).
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> extra = ExtraCertificates(CertificateSources());
    // setCaCertificates replaces the whole list, so the system's certificates have to be put in
    // again beside the extra ones.
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    // Must come before the AutoUpdater starts its requests: the default configuration applies to
    // connections made after it is set.
    QSslConfiguration::setDefaultConfiguration(tls);
    LF_DEBUG(kLog, "Trust the system's CA certificates and %lld extra ones.", static_cast<long long>(extra.size()));

    QString temp = parser.value(QStringLiteral("temp-path"));
    if (temp.isEmpty()) temp = QDir::tempPath();

    int status = 0;
    {
        // The block ends the updater as soon as the loop returns. It holds a tray icon, a GUI
        // object, which must be gone before the QApplication is.
        AutoUpdater updater;
        // The setters just store or pass on values. All of them run before app.exec(), so
        // update(), queued below, finds the attempt fully described.
        updater.setUpdateServerHost(url);
        updater.setCurrentClientVersion(client_version);
        updater.setConnectedServerVersions(server_versions);
        updater.setInstallerType(parser.value(QStringLiteral("installer")));
        updater.setIdentify(parser.value(QStringLiteral("identify")));
        updater.setOSType(parser.value(QStringLiteral("os")));
        updater.setArch(parser.value(QStringLiteral("arch")));
        updater.setOSVersion(parser.value(QStringLiteral("osversion")));
        updater.setTempPath(temp);
        updater.setRootPath(parser.value(QStringLiteral("root-path")));
        updater.setPortablePath(parser.value(QStringLiteral("portable-path")));
        updater.setProxy(proxy);
        updater.setNotifyProgram(
            user.value(QString::fromLatin1(kNotifyProgramKey), QString::fromLatin1(kDefaultNotifyProgram)).toString());
        updater.setBlackAndWhiteTrayIcon(black_and_white);
        updater.setShowDialogOption(parser.isSet(QStringLiteral("show-dialog")));
        // From the event loop: a failure at once must find it running to end it.
        QTimer::singleShot(0, &updater, &AutoUpdater::update);
        QObject::connect(&instance, &SingleInstance::messageReceived, &updater, &AutoUpdater::stopForNewerRun);
        status = app.exec();
    }
    return status;
}

}  // namespace refresh
