// The wizard's window: its size and title, the page flow, keys handed to
// the current page (once), the finishing step's hand-over in order, the
// title band, and the texts of the server's error codes.
#include <QApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"
#include "vant-message-sheet.h"
#include "wizard-title-widget.h"
#include "wizard-manager.h"
#include "wizard.h"

namespace {

// Records what the wizard asks of its host, and what the application looks
// like at that moment.
class RecordingHost : public WizardHost {
public:
    void setWizardDone(bool d) override
    {
        done = d;
        calls << QStringLiteral("setWizardDone(%1)").arg(d);
    }
    bool wizardDone() const override { return done; }
    void startService(bool by_wizard) override
    {
        calls << QStringLiteral("startService(%1)").arg(by_wizard);
        quitOnCloseAtStart = QGuiApplication::quitOnLastWindowClosed();
    }
    void showGeneralPreference(int page) override { calls << QStringLiteral("preferences(%1)").arg(page); }
    QStringList calls;
    bool done = false;
    bool quitOnCloseAtStart = false;
};

// Counts the key presses a widget receives, and accepts none of them.
class KeyCounter : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
};

int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void window();
    void workerRunsWhileTheWizardLives();
    void pageFlow_data();
    void pageFlow();
    void failedFinishKeepsTheFinishPage();
    void keysReachThePageOnce_data();
    void keysReachThePageOnce();
    void escapeCloses();
    void closeDuringAnOperationWaits();
    void pagesOpenPreferences();
    void finishingStep();
    void welcomeRestartReachesTheBus();
    void titleBand_data();
    void titleBand();
    void errorTexts_data();
    void errorTexts();
};

// The wizard's folder listings go to its one worker, whose thread runs
// from the pages' making until the wizard goes.
void WizardTest::workerRunsWhileTheWizardLives()
{
    RecordingHost host;
    QPointer<QThread> thread;
    {
        Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
        WizardManager* worker = wizard.wizardManager();
        QVERIFY(worker != nullptr);
        thread = worker->thread();
        QVERIFY(thread != QThread::currentThread());
        QVERIFY(thread->isRunning());
    }
    QVERIFY(thread.isNull());
}

void WizardTest::window()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    QCOMPARE(wizard.mode(), Wizard::MODE_FIRST_RUN);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Loftra Backup"));
    QCOMPARE(wizard.size(), QSize(Scaled(620), Scaled(420)));
    QCOMPARE(wizard.minimumSize(), wizard.maximumSize());
    const Qt::WindowFlags flags = wizard.windowFlags();
    QCOMPARE(static_cast<unsigned>(flags), 0x0A003003u);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!wizard.windowIcon().isNull());
    // The bands' white texts stand on the page background's dark band.
    for (int i = 1; i < 4; ++i) {
        QWidget* page = wizard.findChild<QStackedWidget*>()->widget(i);
        const QImage picture = page->grab().toImage();
        for (int y : {2, Scaled(56), Scaled(110)}) {
            const QColor under = picture.pixelColor(picture.width() - 3, y * picture.height() / page->height());
            QVERIFY2(desktest::Contrast(Qt::white, under) >= 4.5,
                     qPrintable(under.name() + " at " + QString::number(y)));
        }
    }
    QCOMPARE(wizard.currentPage(), 0);
    auto* stack = wizard.findChild<QStackedWidget*>();
    QVERIFY(stack != nullptr);
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->size(), wizard.size());
    QCOMPARE(stack->widget(0), wizard.welcomePage());
    // The three later pages carry their title bands, first in the focus.
    const QStringList titles{"Connect your Vantrel NAS", "Backup Settings", "Summary"};
    for (int i = 1; i < 4; ++i) {
        auto* band = stack->widget(i)->findChild<WizardTitleWidget*>();
        QVERIFY(band != nullptr);
        QCOMPARE(band->accessibleName(), titles[i - 1]);
        QCOMPARE(band->size(), QSize(Scaled(620), Scaled(112)));
        QCOMPARE(stack->widget(i)->focusProxy(), band);
    }
}

// From each page, next or back: the index reached. Back never reaches the
// welcome page.
void WizardTest::pageFlow_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("to");
    QTest::newRow("welcome, next") << 0 << "next" << 1;
    QTest::newRow("connection, next") << 1 << "next" << 2;
    QTest::newRow("folders, next") << 2 << "next" << 3;
    QTest::newRow("folders, back") << 2 << "back" << 1;
    QTest::newRow("finish, back") << 3 << "back" << 2;
    QTest::newRow("connection, back") << 1 << "back" << 1;
}

void WizardTest::pageFlow()
{
    QFETCH(int, from);
    QFETCH(QString, step);
    QFETCH(int, to);
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setCurrentPage(from);
    QCOMPARE(wizard.currentPage(), from);
    if (step == "next") {
        wizard.slotChangeToNextPage();
    } else {
        wizard.slotChangeToPrevPage();
    }
    QCOMPARE(wizard.currentPage(), to);
    QVERIFY(host.calls.isEmpty());
}

// Next on the finish page with nothing to write: the database-error box
// without a parent, the finish page stays, nothing handed over; a second
// press tries again.
void WizardTest::failedFinishKeepsTheFinishPage()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.setCurrentPage(3);
    QStringList shown;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    for (int press = 1; press <= 2; ++press) {
        wizard.slotChangeToNextPage();
        QCOMPARE(shown.size(), press);
        QCOMPARE(shown.last(), QStringLiteral("Loftra Backup: Database error occurs, please try again."));
        QCOMPARE(wizard.currentPage(), 3);
        QVERIFY(wizard.isVisible());
    }
    QVERIFY(host.calls.isEmpty());
}

// A key the wizard gets goes to the current page once. The page takes none
// of these, so each copy travels back up to the wizard, and ends there.
// (The connection, welcome and finish pages take Return and Enter: their
// own suites.)
void WizardTest::keysReachThePageOnce_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("key");
    QTest::newRow("F5 on the connection page") << 1 << static_cast<int>(Qt::Key_F5);
    QTest::newRow("F5 on the finish page") << 3 << static_cast<int>(Qt::Key_F5);
    QTest::newRow("a letter on the welcome page") << 0 << static_cast<int>(Qt::Key_A);
}

void WizardTest::keysReachThePageOnce()
{
    QFETCH(int, page);
    QFETCH(int, key);
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.setCurrentPage(page);
    KeyCounter atPage, atWizard;
    wizard.findChild<QStackedWidget*>()->currentWidget()->installEventFilter(&atPage);
    wizard.installEventFilter(&atWizard);
    QTest::keyClick(&wizard, static_cast<Qt::Key>(key));
    // Long enough for a copy going round to have gone round many times.
    QTest::qWait(200);
    QCOMPARE(atPage.keys, QList<int>{key});
    QCOMPARE(atWizard.keys, (QList<int>{key, key}));
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentPage(), page);
}

// Escape closes the window; without a log-in nothing is unlinked (no sheet).
void WizardTest::escapeCloses()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.setCurrentPage(2);
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QVERIFY(!wizard.isVisible());
    QVERIFY(wizard.findChildren<VantMessageSheet*>().isEmpty());
    QVERIFY(host.calls.isEmpty());
}

// A close of the window (the window manager's, say) while an operation's
// sheet runs waits for the operation to return; then the window closes, and
// the unlink of the half-made link runs behind its own sheet, never beside
// the first.
void WizardTest::closeDuringAnOperationWaits()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    ConnectionInfo info;
    info.server_name = "127.0.0.1";
    info.server_ip = "127.0.0.1";
    info.server_port = listener.serverPort();
    info.session = "half-made";
    info.use_ssl = false;
    wizard.setConnectionEntry(info, ProxyInfo(), TunnelInfo());
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    const auto sheets = [&] {
        int n = 0;
        for (VantMessageSheet* sheet : wizard.findChildren<VantMessageSheet*>()) n += sheet->isVisible() ? 1 : 0;
        return n;
    };
    int connections = 0;
    int mostSheets = 0;
    bool openAfterClose = false;
    // Each request is cut at once, so that each operation fails quickly.
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++connections;
            mostSheets = qMax(mostSheets, sheets());
            if (connections == 1) {
                wizard.close();
                openAfterClose = wizard.isVisible();
                mostSheets = qMax(mostSheets, sheets());
            }
            socket->abort();
            socket->deleteLater();
        }
    });
    QVERIFY(!Wizard::unlinkConnection(wizard.connectionEntry(), &wizard));
    QVERIFY(openAfterClose);
    QCOMPARE(connections, 1);
    QTRY_VERIFY(!wizard.isVisible());
    QCOMPARE(connections, 2);
    QCOMPARE(mostSheets, 1);
    // The server was told once, and a later close asks nothing.
    wizard.show();
    wizard.close();
    QTest::qWait(50);
    QCOMPARE(connections, 2);
}

void WizardTest::pagesOpenPreferences()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    auto* stack = wizard.findChild<QStackedWidget*>();
    emit static_cast<ConnectionSettingPage*>(stack->widget(1))->sigShowGeneralPreference(1);
    emit static_cast<SetSyncFolderPage*>(stack->widget(2))->sigShowGeneralPreference(0);
    QCOMPARE(host.calls, (QStringList{"preferences(1)", "preferences(0)"}));
}

void WizardTest::finishingStep()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // The status window is asked for only once the service was started.
    QStringList atOpen;
    connect(&wizard, &Wizard::sigOpenControlCenter_StartToClientManager, this, [&] { atOpen = host.calls; });
    QSignalSpy opened(&wizard, &Wizard::sigOpenControlCenter_StartToClientManager);

    wizard.slotFinish();

    const QStringList order{"setWizardDone(1)", "startService(1)"};
    QCOMPARE(host.calls, order);
    QCOMPARE(atOpen, order);
    QCOMPARE(opened.count(), 1);
    QVERIFY(host.quitOnCloseAtStart);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QVERIFY(!wizard.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void WizardTest::welcomeRestartReachesTheBus()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    QSignalSpy restart(GlobalConnecter::getInstance(), &GlobalConnecter::sigRestartApp);
    emit wizard.welcomePage()->sigRestartApp();
    QCOMPARE(restart.count(), 1);
    QVERIFY(host.calls.isEmpty());
}

void WizardTest::titleBand_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::newRow("both") << "Backup Settings" << "Select your backup dataset and destination.";
    QTest::newRow("no description") << "Summary" << "";
    QTest::newRow("markup-like text") << "A <b> title" << "x & y";
}

void WizardTest::titleBand()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QWidget page;
    auto* band = new WizardTitleWidget(title, description, &page);
    QCOMPARE(band->accessibleName(), title);
    QCOMPARE(band->accessibleDescription(), description);
    QCOMPARE(band->focusPolicy(), Qt::StrongFocus);
    const QList<QLabel*> labels = band->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 2);
    auto* layout = qobject_cast<QVBoxLayout*>(band->layout());
    QVERIFY(layout != nullptr);
    // Title above description, the empty one keeping its place.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(static_cast<QLabel*>(layout->itemAt(0)->widget())->text(), title);
    QCOMPARE(static_cast<QLabel*>(layout->itemAt(1)->widget())->text(), description);
    QCOMPARE(layout->contentsMargins(), QMargins(Scaled(20), 0, Scaled(20), 0));
    QCOMPARE(layout->alignment(), Qt::AlignVCenter);
    QVERIFY(labels[0]->styleSheet().contains("font-weight: bold"));
    QVERIFY(labels[0]->styleSheet().contains(QStringLiteral("font: %1px").arg(Scaled(18))));
    QVERIFY(labels[1]->styleSheet().contains(QStringLiteral("font: %1px").arg(Scaled(13))));
}

void WizardTest::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString invalid = "Invalid username/password or insufficient user privilege.";
    const QString other = "An error occurred (error code: %1). Please contact Vantrel Online Support for help.";
    QTest::newRow("-2") << -2 << "Connection failed. Please check your network settings and try again.";
    QTest::newRow("-6") << -6 << "Authentication error";
    QTest::newRow("-10") << -10
                         << "Server incompatibility. Please align the version of Loftra Backup and Loftra Server.";
    QTest::newRow("-12") << -12 << invalid;
    QTest::newRow("-13") << -13 << invalid;
    QTest::newRow("-14") << -14 << "Authentication error. Your user account has been disabled.";
    QTest::newRow("-24") << -24 << "Untrusted SSL certificate";
    QTest::newRow("-25") << -25 << "SSL certificate has been changed.";
    QTest::newRow("-35") << -35 << "Access from your current IP address is denied.";
    QTest::newRow("-37") << -37 << "One-time password required.";
    QTest::newRow("-38") << -38 << "Maximum retries reached.";
    QTest::newRow("-39") << -39 << "One-time password incorrect.";
    QTest::newRow("-40") << -40
                         << "One-time password required. Please log in to HBM to configure your one-time password.";
    QTest::newRow("-44") << -44
                         << "The password of this account has expired. Please contact the system administrator.";
    QTest::newRow("-45") << -45 << "Your user account does not have sync privileges.";
    QTest::newRow("-46") << -46 << "User account information is unavailable.";
    QTest::newRow("-3") << -3 << other.arg("-3");
    QTest::newRow("0") << 0 << other.arg("0");
    QTest::newRow("5") << 5 << other.arg("5");
    QTest::newRow("-47") << -47 << other.arg("-47");
    QTest::newRow("-256") << -256 << other.arg("-256");
}

void WizardTest::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Wizard::ErrCode2ErrMsg(code), text);
}

QTEST_MAIN(WizardTest)
#include "wizard_qtest.moc"
