// The chooser's destination row in process: which changes signal, the
// computer name a dialog choice brings (an empty one keeps the old name),
// the tab chain through the row, and Select outside the backup folder page.
#include <QLabel>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include "backup-chooser.h"
#include "desk_test.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-tree-widget.h"

class BackupDestinationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }
    void signalsAndColours();
    void dialogChoice();
    void tabOrder();
    void selectOutsideThePage();
};

// A composed destination signals, also when it is emptied; a stored one
// does not; the label's colour says whether one is set.
void BackupDestinationTest::signalsAndColours() {
    BackupChooser chooser(nullptr);
    chooser.pcName = "MyMac";
    QSignalSpy spy(&chooser, &BackupChooser::sigUpdateServerSyncInfo);
    chooser.setRemotePureSyncPath("home");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(chooser.getRemoteSyncPath(), QString("home/Backup/MyMac"));
    QVERIFY(chooser.pathLabel()->styleSheet().contains("#0086E6"));
    chooser.setRemotePureSyncPath(QString());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(chooser.getRemoteSyncPath(), QString());
    QCOMPARE(chooser.displayPath, StrTable::LoadStr(11));
    QVERIFY(chooser.pathLabel()->styleSheet().contains("red"));
    chooser.setRemoteSyncPath("photo/2020/MyMac");
    QCOMPARE(spy.count(), 2);
    QCOMPARE(chooser.getRemoteSyncPath(), QString("photo/2020/MyMac"));
    QCOMPARE(chooser.displayPath, QString("/photo/2020/MyMac"));
    // Once the row has its sizes the label shows the path whole.
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    chooser.elidePath();
    QCOMPARE(chooser.pathLabel()->text(), QString("/photo/2020/MyMac"));
}

// The dialog's helper sends the edited name, then the folder: the new name
// ends the destination; an empty name keeps the one there was. A new name
// leaves a composed destination alone until the next one is composed.
void BackupDestinationTest::dialogChoice() {
    BackupChooser chooser(nullptr);
    ConnectionEntry entry;
    entry.conn_info.computer_name = "MyMac";
    entry.conn_info.server_name = "nas.example";
    entry.conn_info.conn_id = 4;
    chooser.setServerInfo(entry, {});
    QCOMPARE(chooser.pcName, QString("MyMac"));
    QCOMPARE(chooser.serverInfo.server_name, QString("nas.example"));
    QCOMPARE(chooser.serverInfo.conn_id, uint64_t(4));

    chooser.slotUpdatePCName("Studio");
    QCOMPARE(chooser.getRemoteSyncPath(), QString());
    chooser.slotUpdateServerSyncInfo("photo/2020", "/2020", 13);
    QCOMPARE(chooser.getRemoteSyncPath(), QString("photo/2020/Studio"));
    chooser.slotUpdatePCName(QString());
    chooser.slotUpdateServerSyncInfo("home", "/", 17);
    QCOMPARE(chooser.getRemoteSyncPath(), QString("home/Backup/Studio"));
}

void BackupDestinationTest::tabOrder() {
    QWidget window;
    auto* first = new QLabel("first", &window);
    first->setFocusPolicy(Qt::StrongFocus);
    auto* chooser = new BackupChooser(&window);
    QWidget* last = nullptr;
    chooser->adjustTabOrder(first, last);
    QCOMPARE(last, static_cast<QWidget*>(chooser->selectButton()));
    QLabel* source = nullptr;
    QLabel* destination = nullptr;
    for (QLabel* label : chooser->findChildren<QLabel*>()) {
        if (label->text().contains(StrTable::LoadStr(10))) source = label;
        if (label->text().contains(StrTable::LoadStr(29) + ":")) destination = label;
    }
    QVERIFY(source != nullptr && destination != nullptr);
    const QList<QWidget*> expected{first, source, chooser->localTree(), destination, chooser->pathLabel(),
                                   chooser->selectButton()};
    // The chain with the widgets the tree and the kit hold inside left out.
    QList<QWidget*> chain{first};
    for (QWidget* at = first->nextInFocusChain(); at != first; at = at->nextInFocusChain()) {
        if (expected.contains(at)) chain << at;
    }
    QCOMPARE(chain, expected);
}

// Outside the backup folder page Select asks nothing and changes nothing.
void BackupDestinationTest::selectOutsideThePage() {
    QWidget window;
    auto* chooser = new BackupChooser(&window);
    chooser->pcName = "MyMac";
    chooser->setRemotePureSyncPath("photo");
    QSignalSpy spy(chooser, &BackupChooser::sigUpdateServerSyncInfo);
    chooser->selectButton()->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(chooser->getRemoteSyncPath(), QString("photo/MyMac"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QTEST_MAIN(BackupDestinationTest)
#include "backup_destination_qtest.moc"
