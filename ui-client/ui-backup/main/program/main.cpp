// loftra-desk: the desktop application's start and stop. Everything runs on
// the main thread in a fixed order: one instance per user, the folders and
// the log under the data root R, stale engine and bridge processes stopped,
// the pid file, the trusted certificates exported, OpenSSL, the event daemon
// and the bridge from this bundle, the user's language, the SIGTERM bridge;
// then the event loop, and at its end the pid file removed and the bridge
// stopped.
//
// Exit codes: 0 when another instance runs or after an ordinary quit (a
// SIGTERM included), 2 for an argument (it takes none), -1 (255) when the
// event daemon is missing or the data root cannot be found.
#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QTranslator>

#include "Channel.h"
#include "Config.h"
#include "DPIinfo.h"
#include "FileOp.h"
#include "LoftraBuild.h"
#include "Logger.h"
#include "Places.h"
#include "certificate-loader.h"
#include "helper-programs.h"
#include "language-settings.h"
#include "openssl-setup.h"
#include "program-arguments.h"
#include "share-monitor-thread.h"
#include "signal-handler.h"
#include "single-instance.h"
#include "stale-process.h"
#include "str-table.h"
#include "translation-catalogues.h"
#include "vant-locale.h"

namespace {

const char kComponent[] = "ui_mgr_debug";
constexpr int kLogRotateCount = 50;
// A stale engine ends within seconds; a new one cannot start before it has.
constexpr int kStaleWaitMs = 10000;
// loftra-watch detaches at once; one that hangs must not hold the start.
constexpr int kEventDaemonWaitMs = 10000;

}  // namespace

int main(int argc, char** argv)
{
    // The translation catalogues; the catalogue of images registers its
    // own on first use.
    initTranslationCatalogues();
    // The application, and the one-instance guard of this user's desk.
    QApplication app(argc, argv);
    if (!NoArgumentsLeft("loftra-desk"))
        return 2;
    SingleInstance instance(QStringLiteral("loftra-desk"));
    // The bridge's child process.
    HelperProcess bridge(QStringLiteral("loftra-bridge"));

    // Paths, all from the data root R, and the folders.
    const QString root = QString::fromStdString(DataRootPath());
    if (root.isEmpty()) {
        std::fprintf(stderr, "loftra-desk: cannot find its own executable, so no data folder\n");
        return -1;
    }
    const QString data = QDir::cleanPath(root + "/" + "data");
    const QString resources = QDir::cleanPath(root + "/" + "Loftra.app") + "/Contents/Resources";
    const QString logFile = root + "/" + "log/ui.log";
    const QString levelFile = resources + "/" + "log_template" + "/" + "syncfolder_c.debug";
    const QString enginePidFile = root + "/daemon.pid";
    const QString pidFile = root + "/ui.pid";
    const QString bridgePidFile = root + "/rovoru-rorediz.pid";
    // The helpers come from the bundle this program runs from.
    const QString programs = QCoreApplication::applicationDirPath();
    const QString watchProgram = programs + "/loftra-watch";
    const QString bridgeProgram = programs + "/loftra-bridge";
    // Each one level only: R itself is never made. Failures are logged once
    // the log exists; the start goes on (a later step then fails visibly).
    QStringList unmade;
    for (const QString& folder : {data + "/", data + "/db", root + "/" + "log", data + "/tmp", data + "/" + "config"}) {
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir()) unmade << folder;
    }

    // The log.
    if (Logger::Initialize(Logger::TYPE_FILE, ustring(logFile.toLocal8Bit().constData()),
                           ustring(levelFile.toLocal8Bit().constData()), kLogRotateCount) != 0) {
        std::fprintf(stderr, "loftra-desk: cannot open the log file %s\n", qPrintable(logFile));
    }
    LF_INFO(kComponent, "Loftra UI startup, version:%d", kLoftraBuildNumber);
    for (const QString& folder : unmade) {
        LF_ERROR(kComponent, "Cannot create the folder '%s'", qPrintable(folder));
    }

    // A peer that closes its end must not end the desk.
    signal(SIGPIPE, SIG_IGN);

    // A second start only tells the first one.
    if (instance.isRunning()) {
        if (!instance.sendMessage(QStringLiteral("loftra"), 5000)) {
            LF_ERROR(kComponent, "The running instance did not take the message");
        }
        return 0;
    }
    if (!instance.errorString().isEmpty()) {
        LF_ERROR(kComponent, "No one-instance guard: %s", qPrintable(instance.errorString()));
    }

    // The application icon. The image catalogue rewrites its scaled copies
    // under R/data when it starts, so only the one instance may start it: a
    // second start would rewrite the files the first one's style sheets name.
    app.setWindowIcon(QIcon(DPIinfo::getInstance()->getScaledPixmap(0)));

    // An engine left running by an earlier desk.
    StopStaleProcess(enginePidFile.toStdString(), "loftra-engine", kStaleWaitMs);

    // Our pid file, read by the launcher.
    {
        Config pid;
        pid[ustring("pid")] = ustring(std::to_string(QCoreApplication::applicationPid()).c_str());
        if (pid.write(ustring(pidFile.toUtf8().constData())) != 0) {
            LF_ERROR(kComponent, "Failed to write the pid file '%s': %s", qPrintable(pidFile), strerror(errno));
        }
        LF_ERROR(kComponent, "pid %llu", static_cast<unsigned long long>(QCoreApplication::applicationPid()));
    }

    // The C library follows the user's locale.
    setlocale(LC_ALL, "");

    // The certificates this machine trusts, for our own TLS channels and
    // the engine's.
    const QString caFile = data + "/certs.pem";
    CertificateLoader certificates(caFile);
    certificates.syncNow();
    Channel::SetVerifyCAPath(ustring(caFile.toUtf8().constData()));

    // OpenSSL for the threads that call servers.
    if (!SetUpOpenSSL()) {
        LF_ERROR(kComponent, "OpenSSL could not be initialised");
    }
    // Every connection registered from here on watches its server's shares.
    InstallShareMonitorThreads();

    // No child may inherit a descriptor of ours.
    if (MarkDescriptorsCloseOnExec() != 0) {
        LF_ERROR(kComponent, "Some descriptors could not be marked close-on-exec");
    }

    // The event daemon, which detaches and outlives us.
    if (IsFileExist(ustring(watchProgram.toUtf8().constData()), true)) {
        LF_INFO(kComponent, "starting event daemon at '%s'", qPrintable(watchProgram));
        RunEventDaemon(watchProgram, kEventDaemonWaitMs);
    } else {
        LF_ERROR(kComponent, "loftra-watch does not exist");
        LF_ERROR(kComponent, "loftra-watch is not correctly initialized");
        TearDownOpenSSL();
        QFile::remove(pidFile);
        return -1;
    }

    // A bridge left running by an earlier desk.
    const StaleStop oldBridge = StopStaleProcess(bridgePidFile.toStdString(), "loftra-bridge", kStaleWaitMs);
    if (oldBridge == StaleStop::kEnded || oldBridge == StaleStop::kStillRunning) {
        LF_INFO(kComponent, "Killed old pont daemon");
    }

    // The bridge, our child: it logs into R/log, keeps its pid file in R
    // and its port file in R/data/config.
    if (IsFileExist(ustring(bridgeProgram.toUtf8().constData()), true)) {
        LF_INFO(kComponent, "starting pont daemon at '%s'", qPrintable(bridgeProgram));
        bridge.start(bridgeProgram,
                     {QStringLiteral("--log_folder"), QStringLiteral("log"), QStringLiteral("--info_folder"),
                      QStringLiteral("."), QStringLiteral("--log_level"), QDir(root).relativeFilePath(levelFile)},
                     root);
    } else {
        LF_ERROR(kComponent, "punch-daemon does not exist. '%s'", qPrintable(bridgeProgram));
        LF_ERROR(kComponent, "pontd is not correctly initialized (ignore)");
    }

    // The user's language, or the system's.
    CLanguageSettings::initialize();
    QTranslator translator;
    const QString language = CLanguageSettings::getLanguage() != QLatin1String("def")
                                 ? CLanguageSettings::getLanguage()
                                 : VantLocale::getDefaultLanguage();
    if (translator.load(QStringLiteral(":/") + language + QStringLiteral(".qm")) && !translator.isEmpty()) {
        QCoreApplication::installTranslator(&translator);
    }
    StrTable::InitStrTable();

    QApplication::setFont(QFont(QStringLiteral("verdana"), 12));

    // SIGTERM ends the event loop like any quit. The pair comes first:
    // the handler has nowhere to write before it exists.
    if (SignalHandler::createSocketPair()) {
        struct sigaction action = {};
        action.sa_handler = SignalHandler::termSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGTERM, &action, nullptr) != 0) {
            LF_ERROR(kComponent, "Install signal handler failed");
        }
    } else {
        LF_ERROR(kComponent, "Couldn't create TERM socketpair: %s; SIGTERM ends the process at once", strerror(errno));
    }
    auto* signalHandler = new SignalHandler(nullptr);

    // The controller comes before the SIGTERM handler, and after it the
    // local data upgrade, the settings and history databases, the machine
    // identity, and the choice between the backup service and the first-run
    // wizard; until then the desk just runs until it is told to stop.
    const int code = QApplication::exec();

    // Shutdown.
    TearDownOpenSSL();
    delete signalHandler;
    QFile::remove(pidFile);
    return code;  // the bridge's object stops it as it goes
}
