// The task list as the queue's signals reach it over the bus: newest on
// top, "Preparing" to "Completed" with a time, a skipped file that never
// shows a bar, "Cancel" and "--" that a later done leaves alone, Clear that
// keeps queued and running rows, the percentage, the file names, the reason
// a task failed and the copies a restore kept.
#include <QDateTime>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include "DPIinfo.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"
#include "task-queue-dialog.h"
#include "translation-catalogues.h"
#include "vant-button.h"

namespace {

// A version with only its path filled in. The other fields keep their defaults, since the tests
// check nothing beyond the name taken from the path.
VersionData Path(const QString& path) {
    VersionData v;
    v.path = path;
    return v;
}

}  // namespace

// Each test that needs a dialog makes its own and drives it only through the one shared bus, so
// task ids such as 0 can be used again from test to test.
class TaskQueueDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The string table and the metatypes come first because the
    // dialogs show texts from the start and signal arguments of the program's own types cross the
    // bus.
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
    }
    // QTest calls this before each test function and before each data row, so a warning fails the
    // very row that caused it.
    void init() { desktest::FailOnAnyWarning(); }

    void builtAsDesigned();
    void newestOnTopFromPreparingToCompleted();
    void skippedFileNeverShowsABar();
    void cancelSurvivesALaterDone();
    void clearKeepsQueuedAndRunningRows();
    void percentage_data();
    void percentage();
    void fileName_data();
    void fileName();
    void failureSaysWhy_data();
    void failureSaysWhy();
    void keptCopyIsSaid();
    void failureInTheUsersLanguage();

private:
    // item() gives null for a cell that was never filled, so callers may name only rows and
    // columns that hold an item.
    static QString cell(TaskQueueDialog& d, int row, int column) { return d.taskTable()->item(row, column)->text(); }
    // Null when the progress cell has no widget or one of another class. The tests read that null
    // as "no bar is shown".
    static ProgressBar* bar(TaskQueueDialog& d, int row) {
        return qobject_cast<ProgressBar*>(d.taskTable()->cellWidget(row, TaskQueueDialog::kProgress));
    }
};

void TaskQueueDialogTest::builtAsDesigned() {
    const double s = DPIinfo::getInstance()->getDPI();
    TaskQueueDialog d;
    // The design size is scaled first and then cut to whole pixels: a factor of 1.25 gives 925 by
    // 625. The column widths below follow the same rule.
    QCOMPARE(d.size(), QSize(static_cast<int>(740 * s), static_cast<int>(500 * s)));
    QCOMPARE(d.windowTitle(), QStringLiteral("Loftra Backup"));
    QTableWidget* t = d.taskTable();
    QStringList headers;
    // The header is hidden, as checked below, but its items still exist and keep their texts, so
    // they can be read here.
    for (int c = 0; c < 4; ++c) headers << t->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Name", "Progress", "Date & Time", "Operation"}));
    QCOMPARE(t->columnWidth(0), static_cast<int>(200 * s));
    QCOMPARE(t->columnWidth(1), static_cast<int>(220 * s));
    QCOMPARE(t->columnWidth(2), static_cast<int>(170 * s));
    QVERIFY(t->horizontalHeader()->isHidden());
    QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(d.clearButton()->text(), QStringLiteral("Clear"));

    // A Close button inside the window closes it.
    d.show();
    // The button's visibility, its place and the mouse click mean something only once the window
    // is really up and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.closeButton()->text(), QStringLiteral("Close"));
    // geometry() is in the coordinates of the button's parent, so comparing it with the dialog's
    // rect() relies on the button being a direct child of the dialog.
    QVERIFY(d.closeButton()->isVisible() && d.rect().contains(d.closeButton()->geometry()));
    QTest::mouseClick(d.closeButton(), Qt::LeftButton);
    QVERIFY(!d.isVisible());
}

void TaskQueueDialogTest::newestOnTopFromPreparingToCompleted() {
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // The last argument decides the word left in the Operation column when the task is over: 1
    // ends as "Restore", 0 as "Download".
    emit bus->sigAddNewTask(0, Path("/home/u/a.txt"), true, 1);
    emit bus->sigAddNewTask(1, Path("/v/b.doc"), true, 0);
    QCOMPARE(d.taskTable()->rowCount(), 2);
    // The second task takes row 0 and pushes the first down, so row 1 stands for id 0 and row 0
    // for id 1 in the rest of this test.
    QCOMPARE(cell(d, 0, 0), QStringLiteral("b.doc"));
    QCOMPARE(cell(d, 1, 0), QStringLiteral("a.txt"));
    QCOMPARE(d.taskTable()->item(1, 0)->toolTip(), QStringLiteral("a.txt"));
    QCOMPARE(cell(d, 1, 1), QStringLiteral("Preparing"));
    QVERIFY(bar(d, 1) == nullptr);
    QVERIFY(qobject_cast<QToolButton*>(d.taskTable()->cellWidget(1, 3)) != nullptr);

    // False means the file is really transferred, so a bar replaces "Preparing". True would finish
    // the row at once, as skippedFileNeverShowsABar() shows.
    emit bus->sigStartWaitingTask(0, false);
    QVERIFY(bar(d, 1) != nullptr);
    // The item under the bar must be emptied, or the old word would still be in the cell behind
    // the widget.
    QCOMPARE(cell(d, 1, 1), QString());
    emit bus->sigUpdateProgress(0, 30, 60);
    QCOMPARE(bar(d, 1)->text(), QStringLiteral("50%"));
    // The cell shows whole seconds only. A task done at 12:00:00.700 reads back as 12:00:00,
    // earlier than a start taken at 12:00:00.500, so the lower bound gets a second of slack.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    emit bus->sigTaskDone(0, 0);
    // Id 1 was never started: a done must end a row that is still "Preparing" too.
    emit bus->sigTaskDone(1, -1);
    // Pending events run before the widgets are checked, so a bar or button whose removal is left
    // to the event loop is gone as well.
    QCoreApplication::processEvents();
    QVERIFY(bar(d, 1) == nullptr);
    QVERIFY(d.taskTable()->cellWidget(1, 3) == nullptr);
    QCOMPARE(cell(d, 1, 1), QStringLiteral("Completed"));
    QCOMPARE(cell(d, 1, 3), QStringLiteral("Restore"));
    const QDateTime at = QDateTime::fromString(cell(d, 1, 2), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(at.isValid());
    QVERIFY(at >= before && at <= QDateTime::currentDateTime());
    QCOMPARE(cell(d, 0, 1), QStringLiteral("Failed"));
    QCOMPARE(cell(d, 0, 3), QStringLiteral("Download"));
    // Over: a progress or done for the id changes nothing.
    emit bus->sigUpdateProgress(0, 1, 2);
    emit bus->sigTaskDone(0, -1);
    QCOMPARE(cell(d, 1, 1), QStringLiteral("Completed"));
}

void TaskQueueDialogTest::skippedFileNeverShowsABar() {
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigAddNewTask(4, Path("/s/same.txt"), true, 1);
    // True marks the file as skipped: the row goes straight from "Preparing" to "Completed" with a
    // time, and the progress sent next finds a finished row and must not bring up a bar.
    emit bus->sigStartWaitingTask(4, true);
    emit bus->sigUpdateProgress(4, 5, 10);
    QVERIFY(bar(d, 0) == nullptr);
    QCOMPARE(cell(d, 0, 1), QStringLiteral("Completed"));
    QVERIFY(!cell(d, 0, 2).isEmpty());
    QCOMPARE(cell(d, 0, 3), QStringLiteral("Restore"));
}

void TaskQueueDialogTest::cancelSurvivesALaterDone() {
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // The spy has to exist before the click, as it records only what is emitted after it is made.
    QSignalSpy abort(bus, &GlobalConnecter::sigDownloadAbort);
    emit bus->sigAddNewTask(7, Path("/s/big.iso"), true, 0);
    emit bus->sigStartWaitingTask(7, false);
    auto* cancel = qobject_cast<QToolButton*>(d.taskTable()->cellWidget(0, 3));
    QVERIFY(cancel != nullptr);
    cancel->click();
    QCOMPARE(abort.count(), 1);
    // The abort carries the task's id, not its row: 7 here, although the task stands in row 0.
    QCOMPARE(abort.at(0).at(0).toInt(), 7);
    QCOMPARE(cell(d, 0, 1), QStringLiteral("Cancel"));
    QCOMPARE(cell(d, 0, 2), QStringLiteral("--"));
    QCOMPARE(cell(d, 0, 3), QStringLiteral("Download"));
    // The aborted transfer still reports its end. Taken at face value, -1 would turn the row into
    // "Failed" with a time; the cancelled state has to win.
    emit bus->sigTaskDone(7, -1);
    QCoreApplication::processEvents();
    QCOMPARE(cell(d, 0, 1), QStringLiteral("Cancel"));
    QCOMPARE(cell(d, 0, 2), QStringLiteral("--"));
}

void TaskQueueDialogTest::clearKeepsQueuedAndRunningRows() {
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // Ids 0 to 4 are named f0 to f4 and land in rows 4 to 0. The lines below leave 0 queued, 1
    // running, 2 done, 3 skipped and 4 failed.
    for (int id = 0; id < 5; ++id) emit bus->sigAddNewTask(id, Path(QString("/f%1").arg(id)), true, 1);
    emit bus->sigStartWaitingTask(1, false);  // running
    emit bus->sigTaskDone(2, 0);
    emit bus->sigStartWaitingTask(3, true);
    emit bus->sigTaskDone(4, -1);
    d.clearButton()->click();
    QStringList names;
    for (int row = 0; row < d.taskTable()->rowCount(); ++row) names << cell(d, row, 0);
    // Rows f4, f3 and f2 are over and go. The two that stay keep their order, newest first.
    QCOMPARE(names, (QStringList{"f1", "f0"}));
    // f1 moved up from row 3 to row 0, and its bar has to move along with it.
    QVERIFY(bar(d, 0) != nullptr);
    QCOMPARE(cell(d, 1, 1), QStringLiteral("Preparing"));
    // Unlike the button, clear() drops queued and running rows as well.
    d.clear();
    QCOMPARE(d.taskTable()->rowCount(), 0);
}

void TaskQueueDialogTest::percentage_data() {
    QTest::addColumn<quint64>("progress");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("shown");
    QTest::newRow("50 of 200") << quint64(50) << quint64(200) << "25%";
    // A total of 0 must not be divided by; it shows as 0% whatever the progress says.
    QTest::newRow("total 0") << quint64(5) << quint64(0) << "0%";
    QTest::newRow("all") << quint64(7) << quint64(7) << "100%";
    // 2 of 3 is 66.67 percent and is cut, not rounded to 67, so 100% appears only when everything
    // is there.
    QTest::newRow("truncated") << quint64(2) << quint64(3) << "66%";
    // Both values have nothing but zeros in their low 32 bits, so squeezing either into 32 bits
    // would leave 0 instead of 75%.
    QTest::newRow("beyond 4 GiB") << (quint64(6) << 32) << (quint64(8) << 32) << "75%";
}

void TaskQueueDialogTest::percentage() {
    QFETCH(quint64, progress);
    QFETCH(quint64, total);
    QFETCH(QString, shown);
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigAddNewTask(9, Path("/x"), true, 0);
    emit bus->sigStartWaitingTask(9, false);
    // The bar reads 0% as soon as the task starts, before any progress has come.
    QCOMPARE(bar(d, 0)->text(), QStringLiteral("0%"));
    emit bus->sigUpdateProgress(9, progress, total);
    QCOMPARE(bar(d, 0)->text(), shown);
}

void TaskQueueDialogTest::failureSaysWhy_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no content") << -11 << "Failed: no content of this version on the server";
    QTest::newRow("disk full") << -22 << "Failed: the disk is full";
    QTest::newRow("permission") << -27 << "Failed: permission denied";
    QTest::newRow("not a backup folder") << -17 << "Failed: not in a backup folder any more";
    QTest::newRow("not mounted") << -30 << "Failed: the backup folder's disk is not mounted";
    QTest::newRow("kind") << -10 << "Failed: this kind of item cannot be restored";
    QTest::newRow("name") << -4 << "Failed: the name cannot be used on this computer";
    QTest::newRow("connection") << -2 << "Failed: the server cannot be reached";
    // A code without a sentence of its own is shown as a number, so that the user can still report
    // it.
    QTest::newRow("anything else: the code") << -7 << "Failed (error code: -7)";
    // -1 carries no reason, so neither a sentence nor a number follows the word.
    QTest::newRow("cut short") << -1 << "Failed";
}

void TaskQueueDialogTest::failureSaysWhy() {
    QFETCH(int, code);
    QFETCH(QString, shown);
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigAddNewTask(0, Path("/home/u/a.txt"), true, 1);
    emit bus->sigStartWaitingTask(0, false);
    emit bus->sigTaskDone(0, code);
    QCOMPARE(cell(d, 0, 1), shown);
    // The tool tip repeats the whole text, which can be longer than the column is wide.
    QCOMPARE(d.taskTable()->item(0, 1)->toolTip(), shown);
}

void TaskQueueDialogTest::keptCopyIsSaid() {
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigAddNewTask(3, Path("/home/u/docs"), true, 1);
    emit bus->sigStartWaitingTask(3, false);
    // Both copies belong to task 3 and are reported before its done, so the row has to collect
    // them until it ends.
    emit bus->sigLocalCopyKept(3, "/home/u/docs/a_pc_Mar-04-050607-2027_Conflict.txt");
    emit bus->sigLocalCopyKept(3, "/home/u/docs/b_pc_Mar-04-050607-2027_Conflict");
    emit bus->sigTaskDone(3, 0);
    // The cell says only once that something was kept; the tool tip adds one line for each path,
    // in the order they were reported.
    QCOMPARE(cell(d, 0, 1), QStringLiteral("Completed, your newer copy kept"));
    QCOMPARE(d.taskTable()->item(0, 1)->toolTip(),
             QStringLiteral("Completed, your newer copy kept\n"
                            "Your newer copy was kept as /home/u/docs/a_pc_Mar-04-050607-2027_Conflict.txt\n"
                            "Your newer copy was kept as /home/u/docs/b_pc_Mar-04-050607-2027_Conflict"));
}

void TaskQueueDialogTest::failureInTheUsersLanguage() {
    // Makes the catalogues available under ":/", so it must come before the load of ":/deu.qm".
    initTranslationCatalogues();
    QTranslator german;
    QVERIFY(german.load(QStringLiteral(":/deu.qm")));
    QVERIFY(QCoreApplication::installTranslator(&german));
    TaskQueueDialog d;
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigAddNewTask(0, Path("/home/u/a.txt"), true, 1);
    emit bus->sigTaskDone(0, -22);
    // The text is copied while the translator is installed. The comparison waits until after its
    // removal, because a failing QCOMPARE leaves the function at once.
    const QString shown = cell(d, 0, 1);
    QVERIFY(QCoreApplication::removeTranslator(&german));
    QCOMPARE(shown, QStringLiteral("Fehlgeschlagen: Der Datenträger ist voll"));
}

void TaskQueueDialogTest::fileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/a/b/c.txt" << "c.txt";
    // A trailing slash is dropped before the last part is taken, so a folder's path still gives
    // the folder's name; for "/" nothing is left.
    QTest::newRow("trailing slash") << "/a/b/" << "b";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no slash") << "c" << "c";
}

void TaskQueueDialogTest::fileName() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(getFileName(path), name);
}

QTEST_MAIN(TaskQueueDialogTest)
#include "task_queue_dialog_qtest.moc"
