// The launcher's progress dialog as the user sees it: made hidden with the
// preparing text at 0, moved by the extractor's reports (one per entry),
// held at 100 with the ready text, and hidden when the pass is done.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "desk_test.h"
#include "launcher.h"
#include "notify-adapter.h"
#include "str-table.h"

class LauncherTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void dialogAsMade();
    void upgradeOf200Entries();
};

void LauncherTest::dialogAsMade() {
    Launcher launcher;
    QProgressDialog* d = launcher.dialog();
    QVERIFY(!d->isVisible());
    QCOMPARE(d->windowTitle(), StrTable::LoadStr(182));
    QCOMPARE(d->labelText(), StrTable::LoadStr(197));
    QCOMPARE(d->value(), 0);
    QCOMPARE(d->width(), 400);
    QCOMPARE(d->windowModality(), Qt::WindowModal);
    QCOMPARE(d->findChildren<QPushButton*>().size(), 0);  // nothing to cancel
}

void LauncherTest::upgradeOf200Entries() {
    Launcher launcher;
    launcher.Run();
    QProgressDialog* d = launcher.dialog();
    launcher.ShowMsgBox();
    QVERIFY(d->isVisible());

    // The extractor's reports, queued from another thread as in a real pass.
    Notify_Adapter* notify = Notify_Adapter::GetInstance();
    QThread sender;
    QObject relay;
    relay.moveToThread(&sender);
    sender.start();
    // Queued after the launcher's own connection: each value is read after
    // the launcher took the report.
    QList<int> values;
    const auto reader = QObject::connect(notify, &Notify_Adapter::sigUpdateProgress, d,
                                         [d, &values] { values << d->value(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&relay, [notify] {
        notify->UpdateDialogText(StrTable::LoadStr(197));
        for (int entry = 1; entry <= 200; ++entry) notify->UpdateProgress(200, entry);
    });
    QTRY_COMPARE(values.size(), 200);
    QObject::disconnect(reader);
    sender.quit();
    sender.wait();
    for (int entry = 1; entry <= 200; ++entry) QCOMPARE(values.at(entry - 1), entry / 2);

    launcher.SetLabelText(StrTable::LoadStr(238));
    launcher.UpdateProgress(100, 100);
    QCOMPARE(d->value(), 100);  // no automatic reset at the maximum
    QCOMPARE(d->labelText(), StrTable::LoadStr(238));

    launcher.LaunchDone();
    QVERIFY(!d->isVisible());
    QCOMPARE(d->value(), 100);
}

QTEST_MAIN(LauncherTest)
#include "launcher_qtest.moc"
