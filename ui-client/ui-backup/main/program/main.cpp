// loftra-desk: the desktop application's start and stop. Everything runs on
// the main thread in a fixed order: one instance per user, the folders and
// the log under the data root R, stale engine and bridge processes stopped,
// the pid file, the trusted certificates exported, OpenSSL, the event daemon
// and the bridge from this bundle, the user's language, the controller and
// the SIGTERM bridge, the upgrade of the local data (with the user's choice
// when it fails), the settings and history databases, the machine identity,
// and then the backup service or the first-run wizard; then the event loop,
// and at its end the pid file removed and the bridge stopped.
//
// Exit codes: 0 when another instance runs or after an ordinary quit (a
// SIGTERM included), 2 for an argument (it takes none but copies of its
// own path, which restarts pass), -1 (255) when the event daemon is missing, the
// data root cannot be found, the upgrade failed and the user chose Exit (or
// Continue and the data could not be moved aside), or the stored
// connections cannot be read, or when there is no display to open windows on.
#include <signal.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <list>

#ifdef LOFTRA_BENCH_SLOW_UPGRADE_MS
#include <QThread>

#include "ClientUpdaterCore.h"
#endif

#include "Channel.h"
#include "Config.h"
#include "DPIinfo.h"
#include "DeviceUUID.h"
#include "backup-accessible.h"
#include "FileOp.h"
#include "HistoryDB.h"
#include "LoftraBuild.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "certificate-loader.h"
#include "client-manager.h"
#include "failed-upgrade.h"
#include "sh-api-linux.h"
#include "stale-jobs.h"
#include "helper-programs.h"
#include "language-settings.h"
#include "openssl-setup.h"
#include "program-arguments.h"
#include "sh-api.h"
#include "share-monitor-thread.h"
#include "signal-handler.h"
#include "single-instance.h"
#include "stale-process.h"
#include "qt-text.h"
#include "str-table.h"
#include "system-settings.h"
#include "translation-catalogues.h"
#include "vant-message-sheet.h"
#include "vant-locale.h"

namespace {

const char kComponent[] = "ui_mgr_debug";
constexpr int kLogRotateCount = 50;
// A stale engine ends within seconds; a new one cannot start before it has.
constexpr int kStaleWaitMs = 10000;
// How long a second start waits for the running copy to take its message
// (to connect; then, while the connection stays open, a busy copy has up to
// a minute to answer: a stopping one drops it at once), and, when that copy
// is stopping, for it to end: its stop waits up to a minute for the engine.
constexpr int kMessageWaitMs = 5000;
constexpr int kAnswerWaitMs = 60000;
constexpr int kTakeOverWaitMs = 90000;
// loftra-watch detaches at once; one that hangs must not hold the start.
constexpr int kEventDaemonWaitMs = 10000;
constexpr unsigned kHistoryRotateCount = 50;

constexpr int kTextAppName = 182;
constexpr int kTextDatabaseError = 159;

// The controller lives until the process ends and is never deleted: its
// members stop on aboutToQuit. Held here, where leak checks see it in use.
ClientManager* g_controller = nullptr;

// A restart passes on its own arguments with the program's path in front,
// so each restart in a row adds one more copy of that path; copies of the
// path are all it takes, anything else is refused as before.
bool ArgumentsAccepted()
{
    const QStringList args = QCoreApplication::arguments();
    bool ownPath = args.size() > 1;
    for (qsizetype i = 1; ownPath && i < args.size(); ++i)
        ownPath = args.at(i) == args.at(0) || args.at(i) == QCoreApplication::applicationFilePath();
    return ownPath || NoArgumentsLeft("loftra-desk");
}

// Removes the pid file unless it names another process by now: a restarted
// copy writes its own while this one is still stopping.
void RemoveOwnPidFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile::remove(path);
        return;
    }
    const QByteArray held = file.readAll();
    file.close();
    const QByteArray ours = "pid=\"" + QByteArray::number(QCoreApplication::applicationPid()) + "\"\n";
    if (held == ours || held.isEmpty()) {
        QFile::remove(path);
        return;
    }
    LF_INFO(kComponent, "The pid file '%s' names another process now; it stays", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv)
{
    // The translation catalogues; the catalogue of images registers its
    // own on first use.
    initTranslationCatalogues();
    // The application, and the one-instance guard of this user's desk.
    if (!DisplayAvailable("loftra-desk", argc, argv))
        return -1;
    QApplication app(argc, argv);
    if (!ArgumentsAccepted())
        return 2;
    // SIGTERM ends the event loop like any quit, and is caught from the
    // start: one that came while the pid file is written and the bridge
    // started would otherwise end the desk at once and leave both behind.
    // Its byte waits in the pair until the handler's object, made after the
    // controller, reads it. The pair comes first: the handler has nowhere to
    // write before it exists. A failure is logged once the log exists.
    bool signalHandlerInstalled = false;
    int signalPairErrno = 0;
    if (SignalHandler::createSocketPair()) {
        struct sigaction action = {};
        action.sa_handler = SignalHandler::termSignalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        signalHandlerInstalled = sigaction(SIGTERM, &action, nullptr) == 0;
    } else {
        signalPairErrno = errno;
    }
    SingleInstance instance(QStringLiteral("loftra-desk"));
    // The bridge's child process.
    HelperProcess bridge(QStringLiteral("loftra-bridge"));

    // Paths, all from the data root R, and the folders.
    const QString root = QString::fromStdString(DataRootPath());
    if (root.isEmpty()) {
        std::fprintf(stderr, "loftra-desk: %s\n", DataRootNote().c_str());
        return -1;
    }
    const QString data = QDir::cleanPath(root + "/" + "data");
    const QString resources = QString::fromStdString(BundleResourcesPath());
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
    if (!DataRootNote().empty()) {
        LF_WARNING(kComponent, "%s", DataRootNote().c_str());
    }
    for (const QString& folder : unmade) {
        LF_ERROR(kComponent, "Cannot create the folder '%s'", qPrintable(folder));
    }

    // A peer that closes its end must not end the desk.
    signal(SIGPIPE, SIG_IGN);

    // A second start only tells the first one. One that is stopping takes
    // no message: this start waits for it to end and then runs as the first
    // (the user who answered "restart" with Exit and started again at once).
    if (instance.isRunning()) {
        if (instance.sendMessage(QStringLiteral("loftra"), kMessageWaitMs, kAnswerWaitMs)) return 0;
        LF_INFO(kComponent, "The running instance did not take the message: waiting up to %d s for it to end",
                kTakeOverWaitMs / 1000);
        if (!instance.takeOver(kTakeOverWaitMs)) {
            LF_ERROR(kComponent, "The running instance neither took the message nor ended");
            std::fprintf(stderr, "loftra-desk: another copy is running and neither answers nor ends\n");
            return 1;
        }
        LF_INFO(kComponent, "The earlier instance has ended: starting");
    }
    // From the first step of its way out, this copy takes no message: a
    // new start then waits for it instead of handing it its message.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
    if (!instance.errorString().isEmpty()) {
        LF_ERROR(kComponent, "No one-instance guard: %s", qPrintable(instance.errorString()));
    }

    // The login item follows the program it starts.
    RefreshAutoStart(QString::fromUtf8(kAutoStartFileName));

    // What restores and downloads of an earlier run left half received:
    // no other desk of this user runs now, so none of it is in use.
    RemoveStaleJobFolders(data + "/tmp");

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

    // The controller, which owns every long-lived object.
    g_controller = new ClientManager();
    ClientManager* const controller = g_controller;

    if (!signalHandlerInstalled) {
        if (signalPairErrno != 0) {
            LF_ERROR(kComponent, "Couldn't create TERM socketpair: %s; SIGTERM ends the process at once",
                     strerror(signalPairErrno));
        } else {
            LF_ERROR(kComponent, "Install signal handler failed");
        }
    }
    auto* signalHandler = new SignalHandler(controller);
    // Before the event loop runs, quit() does nothing: a SIGTERM then ends
    // the failed-upgrade box (as an answer of none) and is kept, and the
    // loop quits as soon as it starts.
    bool beforeLoop = true;
    bool quitAsked = false;
    QObject::connect(signalHandler, &SignalHandler::EmitSigterm, signalHandler, [&beforeLoop, &quitAsked] {
        if (!beforeLoop) return;
        quitAsked = true;
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->hide();
    });

    // Everything but the event loop's own end runs this.
    const auto shutdown = [&](int code) {
        TearDownOpenSSL();
        delete signalHandler;
        RemoveOwnPidFile(pidFile);
        return code;  // the bridge's object stops it as it goes
    };

#ifdef LOFTRA_BENCH_SLOW_UPGRADE_MS
    // The benchmark build only: an upgrade that takes its time, so that the
    // main thread's cost while it waits can be measured.
    controller->setUpgradeBody([] {
        LF_INFO(kComponent, "bench: upgrade held for %d ms", LOFTRA_BENCH_SLOW_UPGRADE_MS);
        QThread::msleep(LOFTRA_BENCH_SLOW_UPGRADE_MS);
        LF_INFO(kComponent, "bench: upgrade runs");
        ClientUpdaterCore core;
        return core.Update();
    });
#endif
    // The local data of an older release, brought to this one's level.
    if (controller->clientUpdater() < 0 &&
        DecideAfterFailedUpgrade(data) == FailedUpgradeOutcome::kTerminate) {
        controller->postTerminate();
        return shutdown(-1);
    }

    // The settings and history databases.
    const QString settingsDb = data + "/db/sys.sqlite";
    if (SystemDB::initialize(Utf8(settingsDb)) != 0) {
        LF_ERROR(kComponent, "Failed to open the settings database '%s'", qPrintable(settingsDb));
    }
    const QString historyDb = data + "/db/history.sqlite";
    if (HistoryDB::getInstance()->initialize(Utf8(historyDb)) != 0) {
        LF_ERROR(kComponent, "Failed to open the history database '%s'", qPrintable(historyDb));
    }
    HistoryDB::getInstance()->setRotateCount(kHistoryRotateCount);

    // A second start brings this one's window forward.
    QObject::connect(&instance, &SingleInstance::messageReceived, controller,
                     &ClientManager::slotHandleMessage_StartFromMainApp);

    std::list<ConnectionEntry> connections;
    if (SystemDB::getConnectionEntryList(connections) < 0) {
        LF_ERROR(kComponent, "Failed to get all connection entry");
        showWarningMsg(StrTable::LoadStr(kTextAppName), StrTable::LoadStr(kTextDatabaseError), nullptr);
        controller->postTerminate();
        return shutdown(-1);
    }

    // This machine's identity towards the servers.
    {
        ustring uuid;
        if (SHAPIGetMachineUUID(Utf8(QDir::homePath()), uuid) != 0) {
            LF_ERROR(kComponent, "No machine identity could be made in '%s'", qPrintable(QDir::homePath()));
        }
        DeviceUUID::GetInstance()->SetUUID(uuid);
        LF_DEBUG(kComponent, "device_uuid is %s", uuid.c_str());
    }

    // Screen readers see the desk's windows through its own interfaces.
    QAccessible::installFactory(backup_accessible_factory);

    // The backup service when a server is linked, else the first-run wizard.
    if (!connections.empty()) {
        SystemSettings::initialize();
        controller->startService(false);
        controller->setWizardDone(true);
        // Closing windows never ends the application: it lives in the tray.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Without a tray the status window is the only way in.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) controller->slotShowPreference_StartFromTray();
    } else {
        SystemSettings::initializeWizardMode();
        controller->showWizard(Wizard::MODE_FIRST_RUN);
    }

    controller->updateTray();
    controller->setSingleApp(&instance);
    beforeLoop = false;
    if (quitAsked) QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    const int code = QApplication::exec();
    // The controller stopped its members on aboutToQuit; it is not deleted.
    return shutdown(code);
}
