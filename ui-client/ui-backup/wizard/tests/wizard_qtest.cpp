// The wizard's finishing step hands over to its host in order, and the
// welcome page's language change reaches the bus.
#include <QApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"
#include "wizard.h"

namespace {

// Records what the wizard asks of its host, and what the application looks
// like at that moment.
class RecordingHost : public WizardHost {
public:
    void setWizardDone(bool done) override { calls << QStringLiteral("setWizardDone(%1)").arg(done); }
    void startService(bool by_wizard) override
    {
        calls << QStringLiteral("startService(%1)").arg(by_wizard);
        quitOnCloseAtStart = QGuiApplication::quitOnLastWindowClosed();
    }
    QStringList calls;
    bool quitOnCloseAtStart = false;
};

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void finishingStep();
    void welcomeRestartReachesTheBus();
};

void WizardTest::finishingStep()
{
    RecordingHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    QCOMPARE(wizard.mode(), Wizard::MODE_FIRST_RUN);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Loftra Backup"));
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

QTEST_MAIN(WizardTest)
#include "wizard_qtest.moc"
