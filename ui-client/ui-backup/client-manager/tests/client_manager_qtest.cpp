// The controller in its own process, against a real settings database in the
// private bundle's data folder: the session filters rebuilt when the rules
// change, the orderly stop run once per cycle, the status window opened only
// in the tray's normal mode, the explorer offered by the first server's
// build, and the explorer's window, controller and queue made on the first
// opening and stopped with the application.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <list>
#include <memory>

#include "BlackList2.h"
#include "Logger.h"
#include "Places.h"
#include "SystemDB.h"
#include "client-manager.h"
#include "help-window.h"
#include "pref-filter.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include <QLineEdit>
#include <QTableWidget>
#include "control-center-dialog.h"
#include "controller-thread-manager.h"
#include "operation-manager.h"
#include "restore-explorer.h"
#include "vant-message-sheet.h"
#include "daemon-manager.h"
#include "desk_test.h"
#include "generalsetting.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "single-instance.h"
#include "str-table.h"
#include "sys-tray.h"

Q_DECLARE_METATYPE(SysTray::TrayMode)

namespace {

QString Data() { return ClientManager::dataFolder(); }

bool WriteText(const QString& path, const QByteArray& text)
{
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QString SessionFilter(uint64_t id)
{
    return Data() + "/session/" + QString::number(id) + "/conf/blacklist.filter";
}

// A filter file's set, read back by the filter's own loader; "<unreadable>"
// when it does not load.
QStringList StringSet(const QString& path, value_type_string_set CommonSection::*member)
{
    BlackList2 filter;
    if (filter.Load(ustring(path.toUtf8().constData())) != 0) return {"<unreadable>"};
    QStringList items;
    const value_type_string_set& set = filter.GetFilter()->common.*member;
    for (uint32_t i = 0; i < set.count; ++i) items << QString::fromUtf8(set.items[i]);
    filter.ReturnFilter();
    items.sort();
    return items;
}

// The process's log in a file of `dir`, with both components at debug level.
void LogInto(const QTemporaryDir& dir)
{
    QFile levels(dir.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly));
    levels.write("ui_mgr_debug=7\ndaemon_mgr_debug=7\n");
    levels.close();
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(dir.filePath("desk.log").toUtf8().constData()),
                                ustring(levels.fileName().toUtf8().constData()), 0),
             0);
}

// One run of the application's event loop, ended by quit(): the
// application emits aboutToQuit on its way out.
void RunAndQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

QString LogText(const QTemporaryDir& dir)
{
    QFile log(dir.filePath("desk.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A linked connection stored and registered, `build` its server's build.
uint64_t AddConnection(int build)
{
    ConnectionInfo info;
    info.server_name = "nas.example";
    info.hb_id = ustring(("hb-" + std::to_string(build)).c_str());
    info.version_info.build_number = build;
    info.linked = 1;
    if (SystemDB::setConnectionEntry(info, ProxyInfo(), TunnelInfo()) != 0) return 0;
    ConnectionEntry entry;
    entry.conn_info = info;
    HBManager::getInstance()->addConnectionMember(entry);
    return info.conn_id;
}

uint64_t AddSession(uint64_t connection, const QString& folder)
{
    SessionInfo session;
    session.conn_id = connection;
    session.share_name = "home";
    session.remote_path = ustring(("/" + folder).toUtf8().constData());
    session.sync_folder = ustring(("/tmp/" + folder).toUtf8().constData());
    session.view_id = 1;
    return SystemDB::addNewSessionInfo(session) == 0 ? session.id : 0;
}

const QByteArray kUserFilter =
    "[Version]\nmajor = 1\nminor = 0\n\n[Common]\nblack_dir_prefix = \"/Photos\"\nblack_name = \"user-name\"\n";

}  // namespace

class ClientManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void syncRuleChanged_data();
    void syncRuleChanged();
    void terminateOncePerCycle();
    void statusWindowOnlyInNormalMode_data();
    void statusWindowOnlyInNormalMode();
    void explorerByFirstServerBuild_data();
    void explorerByFirstServerBuild();
    void explorerMadeOnceAndStopped();
    void showWizardKeepsAVisibleOne();
    void preferencesWindows_data();
    void preferencesWindows();
    void trayEntriesPerMode_data();
    void trayEntriesPerMode();
    void upgradeWaitsInAnEventLoop();
    void restartHandsOverTheInstance_data();
    void restartHandsOverTheInstance();
    void unlinkWithNothingToRemoveFails();
    void helpAndAboutMadeOnce();
    void rulesPageSaveReachesEverySession();

private:
    QTemporaryDir home;
};

void ClientManagerTest::initTestCase()
{
    // The login item and the machine identity go to a home of our own.
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    StrTable::InitStrTable();
    QApplication::setWindowIcon(QIcon(QPixmap(16, 16)));
}

void ClientManagerTest::init()
{
    desktest::FailOnAnyWarning();
    // Each test makes one controller, whose tray icon asks the offscreen
    // platform for a tray window signal it does not have.
    QTest::ignoreMessage(
        QtWarningMsg, "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged(QScreen*)");
    // The catalogue's scaled pictures in the data folder stay: they are
    // made once per process.
    QVERIFY(QDir(Data() + "/db").removeRecursively());
    QVERIFY(QDir(Data() + "/session").removeRecursively());
    QFile::remove(Data() + "/blacklist.filter");
    QVERIFY(QDir().mkpath(Data() + "/db"));
    QCOMPARE(SystemDB::initialize(ustring((Data() + "/db/sys.sqlite").toUtf8().constData())), 0);
}

void ClientManagerTest::cleanup()
{
    HBManager::getInstance()->clearHBPools();
    SystemDB::destroy();
    g_terminate_on = 0;
}

void ClientManagerTest::syncRuleChanged_data()
{
    QTest::addColumn<QList<QByteArray>>("sessionFilters");  // null: no file
    QTest::addColumn<QList<QStringList>>("prefixesAfter");  // {"<unreadable>"}: still no file
    const QByteArray head = "[Version]\nmajor = 1\nminor = 0\n\n[Common]\n";
    // A folder name typed on a system that stores names decomposed.
    QTest::newRow("decomposed prefix stored composed")
        << QList<QByteArray>{head + "black_dir_prefix = \"/Cafe\xcc\x81\"\nblack_name = \"session-name\"\n"}
        << QList<QStringList>{{"/Caf\u00e9", "/Photos"}};
    QTest::newRow("case variant of a user rule not added twice")
        << QList<QByteArray>{head + "black_dir_prefix = \"/PHOTOS\"\nblack_dir_prefix = \"/Music\"\n"}
        << QList<QStringList>{{"/Music", "/Photos"}};
    QTest::newRow("a missing file among others stays missing")
        << QList<QByteArray>{head + "black_dir_prefix = \"/A\"\n", QByteArray(), head}
        << QList<QStringList>{{"/A", "/Photos"}, {"<unreadable>"}, {"/Photos"}};
}

void ClientManagerTest::syncRuleChanged()
{
    QFETCH(QList<QByteArray>, sessionFilters);
    QFETCH(QList<QStringList>, prefixesAfter);
    QTemporaryDir logs;
    LogInto(logs);
    QVERIFY(WriteText(Data() + "/blacklist.filter", kUserFilter));
    // Two connections, the sessions spread over both in order.
    const uint64_t first = AddConnection(4300);
    const uint64_t second = AddConnection(4300);
    QVERIFY(first != 0 && second != 0);
    QList<quint64> ids;
    for (int i = 0; i < sessionFilters.size(); ++i) {
        const uint64_t id = AddSession(i == 0 ? first : second, QStringLiteral("f%1").arg(i));
        QVERIFY(id != 0);
        ids << id;
        if (!sessionFilters[i].isNull()) QVERIFY(WriteText(SessionFilter(id), sessionFilters[i]));
    }

    ClientManager controller;
    QSignalSpy reloads(&controller, &ClientManager::sigReloadSession);
    emit GlobalConnecter::getInstance()->sigSyncRuleChanged();
    Logger::Destroy();

    QList<quint64> reloaded;
    for (const QList<QVariant>& call : reloads) reloaded << call.at(0).value<quint64>();
    QCOMPARE(reloaded, ids);
    const QString log = LogText(logs);
    for (int i = 0; i < ids.size(); ++i) {
        const QString path = SessionFilter(ids[i]);
        QCOMPARE(StringSet(path, &CommonSection::black_dir_prefix), prefixesAfter[i]);
        if (sessionFilters[i].isNull()) {
            QVERIFY(!QFile::exists(path));
            QVERIFY2(log.contains("failed to load session filter " + path), qPrintable(log));
            QVERIFY2(log.contains("failed to createNewSessionFilters to " + path), qPrintable(log));
        } else {
            // Every other rule is the user's now.
            QCOMPARE(StringSet(path, &CommonSection::black_name), QStringList{"user-name"});
            QVERIFY(!log.contains(path));
        }
    }
}

void ClientManagerTest::terminateOncePerCycle()
{
    QTemporaryDir logs;
    LogInto(logs);
    QVERIFY(AddConnection(4300) != 0);
    ClientManager controller;
    controller.startService(false);
    controller.setWizardDone(true);
    QVERIFY(controller.daemonManager()->workerThread()->isRunning());

    RunAndQuit();
    QVERIFY(controller.daemonManager()->workerThread()->isFinished());
    QCOMPARE(g_terminate_on, 1);
    RunAndQuit();
    QString log = LogText(logs);
    QCOMPARE(log.count("quit loftra"), 1);
    QCOMPARE(log.count("Another terminate process on going"), 1);
    QCOMPARE(log.count("quit daemon"), 1);

    QVERIFY(SystemDB::initialize(ustring((Data() + "/db/sys.sqlite").toUtf8().constData())) == 0);
    controller.UnlinkClient();
    QCOMPARE(g_terminate_on, 0);
    QVERIFY(controller.wizard() != nullptr && controller.wizard()->isVisible());
    QVERIFY(!controller.wizardDone());
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_WIZARD);
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    std::list<SessionInfo> sessions;
    QCOMPARE(SystemDB::getUsedSession(sessions), 0);
    QVERIFY(sessions.empty());

    // The next quit stops everything again; the wizard is in charge, so
    // no engine is asked to quit.
    RunAndQuit();
    Logger::Destroy();
    log = LogText(logs);
    QCOMPARE(log.count("quit loftra"), 2);
    QCOMPARE(log.count("Another terminate process on going"), 1);
    QCOMPARE(log.count("quit daemon"), 1);
}

void ClientManagerTest::statusWindowOnlyInNormalMode_data()
{
    QTest::addColumn<SysTray::TrayMode>("mode");
    QTest::addColumn<bool>("shown");
    QTest::newRow("wizard") << SysTray::MODE_WIZARD << false;
    QTest::newRow("normal") << SysTray::MODE_NORMAL << true;
    QTest::newRow("blocked") << SysTray::MODE_BLOCKED << false;
}

void ClientManagerTest::statusWindowOnlyInNormalMode()
{
    QFETCH(SysTray::TrayMode, mode);
    QFETCH(bool, shown);
    QVERIFY(AddConnection(4300) != 0);
    ClientManager controller;
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_BLOCKED);
    controller.tray()->setTrayMode(mode);
    QSignalSpy explorer(&controller, &ClientManager::sigShowExplorerBtn);
    // A second start's message: with a connection stored, the status window.
    controller.slotHandleMessage_StartFromMainApp(QStringLiteral("loftra"));
    QCOMPARE(controller.statusWindow()->isVisible(), shown);
    QCOMPARE(explorer.count(), shown ? 1 : 0);
}

void ClientManagerTest::explorerByFirstServerBuild_data()
{
    QTest::addColumn<QList<int>>("builds");
    QTest::addColumn<bool>("offered");
    QTest::newRow("none") << QList<int>{} << false;
    QTest::newRow("4299") << QList<int>{4299} << false;
    QTest::newRow("4300") << QList<int>{4300} << true;
    QTest::newRow("first decides, old") << QList<int>{4299, 4300} << false;
    QTest::newRow("first decides, new") << QList<int>{4300, 4299} << true;
}

void ClientManagerTest::explorerByFirstServerBuild()
{
    QFETCH(QList<int>, builds);
    QFETCH(bool, offered);
    for (int build : builds) QVERIFY(AddConnection(build) != 0);
    ClientManager controller;
    QCOMPARE(controller.checkServerVersion(), offered);
}

// Without a linked server the controller answers the first listing with an
// error, whose sheet ends each opening; the sheet is answered from a timer
// while the opening still waits in it.
void ClientManagerTest::explorerMadeOnceAndStopped()
{
    ClientManager controller;
    controller.tray()->setTrayMode(SysTray::MODE_NORMAL);
    controller.statusWindow()->show();
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy inits(bus, &GlobalConnecter::sigInit);
    QSignalSpy launches(bus, &GlobalConnecter::sigLaunchControlCenterDialog);

    struct Seen {
        bool statusHidden = false;
        int initsAfterSecondOpen = -1;
    };
    auto openAndAnswer = [&](Seen& seen) {
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            RestoreExplorer* w = controller.explorerWindow();
            if (w == nullptr || w->errorSheet() == nullptr || !w->errorSheet()->isVisible()) return;
            poll.stop();
            seen.statusHidden = !controller.statusWindow()->isVisible();
            // Opening the visible window again changes nothing.
            controller.slotShowExplorer();
            seen.initsAfterSecondOpen = inits.count();
            w->errorSheet()->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        controller.slotShowExplorer();
    };

    Seen first;
    openAndAnswer(first);
    RestoreExplorer* window = controller.explorerWindow();
    ControllerThreadManager* thread = controller.explorerController();
    OperationManager* queue = controller.operationManager();
    QVERIFY(window != nullptr && thread != nullptr && queue != nullptr);
    QVERIFY(first.statusHidden);
    QCOMPARE(first.initsAfterSecondOpen, 1);
    QVERIFY(!window->isVisible());
    QCOMPARE(launches.count(), 1);
    QVERIFY(controller.statusWindow()->isVisible());
    QVERIFY(thread->thread()->isRunning());
    QVERIFY(queue->workerThread()->isRunning());

    // A later opening reuses all three and lists again.
    Seen second;
    openAndAnswer(second);
    QCOMPARE(second.initsAfterSecondOpen, 2);
    QCOMPARE(controller.explorerWindow(), window);
    QCOMPARE(controller.explorerController(), thread);
    QCOMPARE(controller.operationManager(), queue);
    QCOMPARE(launches.count(), 2);

    // The application's stop ends the controller's thread and the queue's.
    RunAndQuit();
    QVERIFY(thread->thread()->isFinished());
    QVERIFY(queue->workerThread()->isFinished());
}

void ClientManagerTest::showWizardKeepsAVisibleOne()
{
    ClientManager controller;
    controller.showWizard(Wizard::MODE_FIRST_RUN);
    Wizard* first = controller.wizard();
    QVERIFY(first->isVisible());
    QVERIFY(!controller.wizardDone());
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_WIZARD);
    QVERIFY(!controller.tray()->mainAppAction()->isEnabled());
    // A visible wizard stays, and so does the tray's mode.
    controller.setWizardDone(true);
    controller.showWizard(Wizard::MODE_FIRST_RUN);
    QCOMPARE(controller.wizard(), first);
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_NORMAL);
    QVERIFY(controller.wizardDone());
    // A hidden one is replaced.
    first->hide();
    controller.showWizard(Wizard::MODE_FIRST_RUN);
    QVERIFY(controller.wizard() != nullptr && controller.wizard()->isVisible());
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_WIZARD);
}

void ClientManagerTest::preferencesWindows_data()
{
    QTest::addColumn<QString>("opener");  // "proxy button", or "wizard page N"
    QTest::addColumn<bool>("fromWizard");
    QTest::addColumn<bool>("proxyPage");
    QTest::addColumn<QSize>("size");
    QTest::newRow("proxy button") << "proxy button" << false << true << QSize(620, 420);
    QTest::newRow("wizard's proxy page") << "wizard page 1" << true << true << QSize(620, 420);
    QTest::newRow("wizard's backup rules") << "wizard page 0" << true << false << QSize(420, 480);
}

// Each opener makes its preferences window, keeps a visible one as it is
// (not even raised) and replaces a hidden one.
void ClientManagerTest::preferencesWindows()
{
    QFETCH(QString, opener);
    QFETCH(bool, fromWizard);
    QFETCH(bool, proxyPage);
    QFETCH(QSize, size);
    ClientManager controller;
    const auto open = [&] {
        if (opener == "proxy button") {
            emit GlobalConnecter::getInstance()->sigProxyButtonClicked();
        } else {
            controller.slotShowGeneralPreference_StartFromWizard(opener.back().digitValue());
        }
    };
    open();
    GeneralSetting* first = controller.preferences();
    QVERIFY(first != nullptr && first->isVisible());
    QCOMPARE(first->fromWizard(), fromWizard);
    QCOMPARE(first->proxyPage() != nullptr, proxyPage);
    QCOMPARE(first->fileFilterPage() != nullptr, !proxyPage);
    QCOMPARE(first->size(), size);
    QCOMPARE(first->minimumSize(), size);
    QCOMPARE(first->maximumSize(), size);
    QCOMPARE(first->tabList()->isHidden(), !proxyPage);
    if (!proxyPage) QCOMPARE(first->accessibleName(), QStringLiteral("Backup rules"));
    open();
    QCOMPARE(controller.preferences(), first);
    first->hide();
    open();
    QVERIFY(controller.preferences() != nullptr && controller.preferences()->isVisible());
}

void ClientManagerTest::trayEntriesPerMode_data()
{
    QTest::addColumn<SysTray::TrayMode>("mode");
    QTest::addColumn<QList<bool>>("enabled");  // main app, help, about, exit
    QTest::newRow("wizard") << SysTray::MODE_WIZARD << QList<bool>{false, true, true, true};
    QTest::newRow("normal") << SysTray::MODE_NORMAL << QList<bool>{true, true, true, true};
    QTest::newRow("blocked") << SysTray::MODE_BLOCKED << QList<bool>{false, false, false, false};
}

// The bus blocks every entry whatever the mode; the unblock gives back the
// mode's entries.
void ClientManagerTest::trayEntriesPerMode()
{
    QFETCH(SysTray::TrayMode, mode);
    QFETCH(QList<bool>, enabled);
    ClientManager controller;
    SysTray* tray = controller.tray();
    const auto entries = [tray] {
        QList<bool> state;
        for (QAction* action : tray->menu()->actions()) state << action->isEnabled();
        return state;
    };
    QCOMPARE(tray->menu()->actions(),
             QList<QAction*>({tray->mainAppAction(), tray->helpAction(), tray->aboutAction(), tray->exitAction()}));
    tray->setTrayMode(mode);
    // The mode alone changes no entry.
    QCOMPARE(entries(), QList<bool>({true, true, true, true}));
    emit GlobalConnecter::getInstance()->sigBlockUI();
    QCOMPARE(entries(), QList<bool>({false, false, false, false}));
    emit GlobalConnecter::getInstance()->sigUnBlockUI();
    QCOMPARE(entries(), enabled);
}

void ClientManagerTest::upgradeWaitsInAnEventLoop()
{
    ClientManager controller;
    // The body ends only once the main thread has served a timer: the wait
    // is an event loop, not a sleep.
    std::atomic<bool> served{false};
    QList<bool> enabledDuring;
    controller.setUpgradeBody([&served] {
        while (!served) QThread::msleep(1);
        return -7;
    });
    QTimer::singleShot(20, this, [&] {
        for (QAction* action : controller.tray()->menu()->actions()) enabledDuring << action->isEnabled();
        served = true;
    });
    QCOMPARE(controller.clientUpdater(), -7);
    QCOMPARE(enabledDuring, QList<bool>({false, false, false, false}));
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_BLOCKED);
}

namespace {
const char kRestartProgram[] = "client-manager-restart-test";
const char kRestartReport[] = "LOFTRA_RESTART_REPORT";
// Set: the copy ends at once, as one whose start fails does.
const char kRestartFails[] = "LOFTRA_RESTART_FAILS";

QString RestartPidFile() { return QString::fromStdString(DataRootPath()) + "/ui.pid"; }
}  // namespace

void ClientManagerTest::restartHandsOverTheInstance_data()
{
    QTest::addColumn<bool>("copyStarts");
    QTest::newRow("the copy starts") << true;
    QTest::newRow("the copy ends at once") << false;
}

// The restart starts this very program again with its arguments, its own
// path in front (see main): the copy reports whether it took the instance
// while this one still runs. This one quits only once the copy has written
// its pid file; a copy that ends before leaves this one running, its wizard
// back and the user told to restart by hand.
void ClientManagerTest::restartHandsOverTheInstance()
{
    QFETCH(bool, copyStarts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogInto(dir);
    const QString report = dir.filePath("report");
    qputenv(kRestartReport, report.toUtf8());
    if (copyStarts)
        qunsetenv(kRestartFails);
    else
        qputenv(kRestartFails, "1");
    QFile::remove(RestartPidFile());
    struct Cleanup {
        ~Cleanup() { QFile::remove(RestartPidFile()); }
    } cleanup;
    SingleInstance instance(QString::fromLatin1(kRestartProgram));
    QVERIFY(!instance.isRunning());
    ClientManager controller;
    controller.setSingleApp(&instance);
    controller.showWizard(Wizard::MODE_FIRST_RUN);
    QVERIFY(controller.wizard()->isVisible());
    // The message a failed restart shows, read and closed.
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &controller, [&shown, &controller] {
        for (VantMessageSheet* sheet : controller.wizard()->findChildren<VantMessageSheet*>()) {
            if (!sheet->isVisible()) continue;
            for (QLabel* label : sheet->findChildren<QLabel*>()) shown += label->text();
            sheet->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);

    emit GlobalConnecter::getInstance()->sigRestartApp();

    QVERIFY(!controller.wizard()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report + ".done"), 60000);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QString self = QCoreApplication::applicationFilePath();
    QCOMPARE(lines, QStringList({"primary 1", "argument " + self, "argument " + self}));
    if (copyStarts) {
        QTRY_VERIFY_WITH_TIMEOUT(LogText(dir).contains("runs; this one quits"), 60000);
        QVERIFY(!controller.wizard()->isVisible());
        QVERIFY(shown.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
        QVERIFY(controller.wizard()->isVisible());
        QVERIFY2(shown.contains(StrTable::LoadStr(49).arg(StrTable::LoadStr(182))), qPrintable(shown));
        QVERIFY(LogText(dir).contains("ended during its start; this copy goes on"));
        QVERIFY(!LogText(dir).contains("this one quits"));
        // The lock is this copy's again: another start would message it.
        SingleInstance other(QString::fromLatin1(kRestartProgram));
        QVERIFY(other.isRunning());
    }
    Logger::Destroy();
}

// With no linked connection nothing would ever finish the unlink: the
// controller says so at once, so the preferences' waiting sheet ends, and
// the tray is usable again.
void ClientManagerTest::unlinkWithNothingToRemoveFails()
{
    QTemporaryDir logs;
    LogInto(logs);
    ClientManager controller;
    controller.setWizardDone(true);
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_NORMAL);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy failed(bus, &GlobalConnecter::sigUnlinkFailed);
    QSignalSpy success(bus, &GlobalConnecter::sigUnlinkSuccess);
    QSignalSpy asked(&controller, &ClientManager::sigUnlinkConnection_StartToDaemonManager);
    emit bus->sigUnlinkClient();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(success.count(), 0);
    QCOMPARE(asked.count(), 0);
    QCOMPARE(controller.tray()->getTrayMode(), SysTray::MODE_NORMAL);
    Logger::Destroy();
    QVERIFY(LogText(logs).contains("Unlink: no linked connection to remove"));
}

// The tray's help and about: each window made on the first request and shown
// again afterwards, so the help page is asked for once a run.
void ClientManagerTest::helpAndAboutMadeOnce()
{
    ClientManager controller;
    QVERIFY(controller.helpWindow() == nullptr && controller.aboutWindow() == nullptr);
    controller.slotShowHelp_StartFromTray();
    HelpWindow* help = controller.helpWindow();
    QVERIFY(help != nullptr && help->isVisible());
    QVERIFY(help->parent() == nullptr);
    // The bundle names no help host: its own page, at once.
    QCOMPARE(help->page(), HelpWindow::Page::Offline);
    QVERIFY(!help->browser()->toPlainText().isEmpty());
    help->hide();
    controller.slotShowHelp_StartFromTray();
    QCOMPARE(controller.helpWindow(), help);
    QVERIFY(help->isVisible());

    controller.slotShowAbout_StartFromTray();
    AboutWindow* about = controller.aboutWindow();
    QVERIFY(about != nullptr && about->isVisible());
    QCOMPARE(about->windowModality(), Qt::NonModal);
    about->hide();
    controller.slotShowAbout_StartFromTray();
    QCOMPARE(controller.aboutWindow(), about);
    QVERIFY(about->isVisible());
}

// Apply on the backup rules page: every session's filter holds the page's
// rules (and what the rules it started from hold besides), plus its own
// excluded folders; the rules window closes.
void ClientManagerTest::rulesPageSaveReachesEverySession()
{
    const QByteArray head = "[Version]\nmajor = 1\nminor = 0\n\n[Common]\n";
    QVERIFY(WriteText(Data() + "/blacklist.filter",
                      head + "black_name = \"user-name\"\n\n[File]\nblack_name = \"gone\"\n"));
    const uint64_t connection = AddConnection(4300);
    QVERIFY(connection != 0);
    const QList<QByteArray> own{"black_dir_prefix = \"/Photos\"\n", "black_dir_prefix = \"/Music\", \"/Video\"\n"};
    QList<uint64_t> ids;
    for (int i = 0; i < own.size(); ++i) {
        ids << AddSession(connection, QStringLiteral("r%1").arg(i));
        QVERIFY(ids.last() != 0);
        QVERIFY(WriteText(SessionFilter(ids.last()), head + own[i] + "\n[File]\nblack_name = \"session-old\"\n"));
    }
    ClientManager controller;
    GeneralSetting rules(true);
    rules.showFileFilterPage();
    rules.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rules));
    FileFilterPage* page = rules.fileFilterPage();
    QCOMPARE(page->ruleTable()->rowCount(), 1);  // "gone"
    QTest::mouseClick(qobject_cast<BlackNameDelBtn*>(page->ruleTable()->cellWidget(0, 0))->button(), Qt::LeftButton);
    for (const char* text : {"*.iso", "tmp*"}) {
        page->ruleField()->setText(QString::fromLatin1(text));
        QTest::mouseClick(page->addRuleButton(), Qt::LeftButton);
    }
    QTest::mouseClick(rules.applyButton(), Qt::LeftButton);
    QVERIFY(!rules.isVisible());

    const QList<QStringList> prefixes{{"/Photos"}, {"/Music", "/Video"}};
    for (int i = 0; i < ids.size(); ++i) {
        const QString path = SessionFilter(ids[i]);
        QCOMPARE(StringSet(path, &CommonSection::black_dir_prefix), prefixes[i]);
        QCOMPARE(StringSet(path, &CommonSection::black_name), QStringList{"user-name"});
        BlackList2 filter;
        QCOMPARE(filter.Load(ustring(path.toUtf8().constData())), 0);
        const Filter* f = filter.GetFilter();
        filter.ReturnFilter();
        QCOMPARE(f->file.black_name.count, 0u);
        QCOMPARE(f->file.black_suffix.count, 1u);
        QCOMPARE(QByteArray(f->file.black_suffix.items[0]), QByteArray(".iso"));
        QCOMPARE(f->file.black_prefix.count, 1u);
        QCOMPARE(QByteArray(f->file.black_prefix.items[0]), QByteArray("tmp"));
    }
}

// The restarted copy: takes the instance if it can and says what it got;
// then writes its pid file as the desk does, unless told to fail.
static int RestartedCopy(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(QString::fromLatin1(kRestartProgram));
    const bool primary = !instance.isRunning();
    const QString report = QString::fromUtf8(qgetenv(kRestartReport));
    QFile file(report);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QByteArray("primary ") + (primary ? "1" : "0") + "\n");
    for (int i = 0; i < argc; ++i) file.write(QByteArray("argument ") + QFile::decodeName(argv[i]).toUtf8() + "\n");
    file.close();
    QFile done(report + ".done");
    if (!done.open(QIODevice::WriteOnly)) return 1;
    if (qEnvironmentVariableIsSet(kRestartFails)) return 2;
    QFile pid(RestartPidFile());
    if (!pid.open(QIODevice::WriteOnly)) return 1;
    pid.write("pid=\"" + QByteArray::number(QCoreApplication::applicationPid()) + "\"\n");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[0], argv[1]) == 0) return RestartedCopy(argc, argv);
    QApplication app(argc, argv);
    ClientManagerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "client_manager_qtest.moc"
