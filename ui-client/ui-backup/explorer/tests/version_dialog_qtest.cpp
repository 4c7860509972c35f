// The version dialog on lists of versions: the rows shown (removals left
// out, numbered without gaps), which version a row's button downloads, the
// save dialog it opens (answered or cancelled here as a user would), what
// reaches the bus, and the two text helpers.
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <functional>

#include "DPIinfo.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "save_dialog.h"
#include "str-table.h"
#include "version-dialog.h"

namespace {

// The derived values let a test tell versions apart after a trip through the dialog: index 3 with
// mtime 3000 gets ctime 3060 and sync_id 103.
VersionData Version(int index, uint32_t mtime, bool removed, const QString& client) {
    VersionData v;
    v.index = index;
    v.mtime = mtime;
    v.ctime = mtime + 60;
    v.sync_id = 100 + static_cast<uint64_t>(index);
    v.is_removed = removed;
    v.client_id = client;
    return v;
}

// The node id 42 belongs to the list, not to a version, and comes back as the third argument of
// the download signal.
VersionDataList List(const QString& name, const QList<VersionData>& versions) {
    VersionDataList list;
    list.location = QStringLiteral("/no/such/server/folder");
    list.name = name;
    list.version_list = versions;
    list.node_id = 42;
    return list;
}

// Answers the next save dialog once it is up: `answer` sets it up and
// accepts or rejects it. What the dialog offered is kept.
struct SaveDialogAnswer {
    QStringList filters;
    QString suffix;
    QString proposed;
    // Stays false if no file dialog came up. Tests check it before the other fields, which would
    // still be empty then.
    bool seen = false;

    // Has to be called before the click: the click does not return until the save dialog is
    // closed, so the answer must come from a timer running inside the dialog's own event loop. The
    // timer's lambda holds a pointer to this object, which must therefore live until the dialog
    // has been answered. One call answers one dialog.
    void arm(const std::function<void(QFileDialog*)>& answer) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // No modal widget yet, or one that is not a file dialog, gives null, and the next tick
            // 10 ms later tries again.
            if (dialog == nullptr) return;
            // Stopped before the answer runs, so that a further tick cannot answer the same dialog
            // twice. Deletion is deferred because this code runs inside the timer's own signal.
            poll->stop();
            poll->deleteLater();
            seen = true;
            // Read before the answer is given, since the answer may change the selection and
            // closes the dialog.
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            // With nothing selected, value(0) gives an empty string instead of reading past the
            // end of the list.
            proposed = dialog->selectedFiles().value(0);
            answer(dialog);
        });
        poll->start(10);
    }
};

// Column 4 is the one with the empty header. The result is null if the row does not exist or its
// cell holds no push button.
QPushButton* DownloadButton(VersionDialog& d, int row) {
    return qobject_cast<QPushButton*>(d.versionTable()->cellWidget(row, 4));
}

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in _data
// supplies the rows for the test of the same name.
class VersionDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the string table is filled before a dialog is built and
    // the bus types are registered before a spy records them.
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
    }
    // Qt Test calls this before each test function and again for each data row, so the warning
    // check covers all of them.
    void init() { desktest::FailOnAnyWarning(); }

    void builtAsAFixedTable();
    void rowsSkipRemovals_data();
    void rowsSkipRemovals();
    void buttonDownloadsItsVersion();
    void cancelSendsNothing();
    void proposesANameNotAPath_data();
    void proposesANameNotAPath();
    void fileExtension_data();
    void fileExtension();
    void epochInBerlin();
    void closeButtonClosesIt();
};

void VersionDialogTest::builtAsAFixedTable() {
    const double s = DPIinfo::getInstance()->getDPI();
    VersionDialog d(nullptr);
    // Sizes are scaled and then cut to whole pixels, the same way on both sides: a factor of 1.25
    // gives 750 by 555.
    QCOMPARE(d.size(), QSize(static_cast<int>(600 * s), static_cast<int>(444 * s)));
    QCOMPARE(d.windowTitle(), QStringLiteral("Loftra Backup"));
    QCOMPARE(d.windowModality(), Qt::ApplicationModal);
    QVERIFY(d.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(d.windowFlags() & Qt::WindowMaximizeButtonHint));
    QTableWidget* t = d.versionTable();
    QCOMPARE(t->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c) headers << t->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"#", "Created date", "Modified Date", "Computer name", ""}));
    QCOMPARE(t->columnWidth(0), static_cast<int>(50 * s));
    QCOMPARE(t->columnWidth(4), static_cast<int>(70 * s));
    // The computer name column takes up the width that the other columns leave.
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(!t->showGrid());
}

void VersionDialogTest::rowsSkipRemovals_data() {
    QTest::addColumn<QList<bool>>("removed");
    QTest::addColumn<QStringList>("clients");  // of the rows shown
    // Version 2 drops out, so pc3 lands in the second row and is numbered 2, although its index is
    // 3.
    QTest::newRow("1 and 3 kept, 2 removed") << QList<bool>{false, true, false} << QStringList{"pc1", "pc3"};
    QTest::newRow("all removed") << QList<bool>{true, true} << QStringList{};
    QTest::newRow("none removed") << QList<bool>{false, false} << QStringList{"pc1", "pc2"};
    QTest::newRow("no versions") << QList<bool>{} << QStringList{};
}

void VersionDialogTest::rowsSkipRemovals() {
    QFETCH(QList<bool>, removed);
    QFETCH(QStringList, clients);
    VersionDialog d(nullptr);
    // A longer list first: each list replaces the rows of the one before.
    d.setVerionDataList(List("f.txt", {Version(1, 1, false, "x"), Version(2, 2, false, "x"), Version(3, 3, false, "x"),
                                      Version(4, 4, false, "x")}));
    QList<VersionData> versions;
    for (int i = 0; i < removed.size(); ++i)
        versions << Version(i + 1, 1700000000 + i, removed[i], QStringLiteral("pc%1").arg(i + 1));
    d.setVerionDataList(List("f.txt", versions));
    QTableWidget* t = d.versionTable();
    QCOMPARE(t->rowCount(), clients.size());
    for (int row = 0; row < clients.size(); ++row) {
        // The number shown is the row's position, not the version's index, which is why there are
        // no gaps after a removal.
        QCOMPARE(t->item(row, 0)->text(), QString::number(row + 1));
        QCOMPARE(t->item(row, 3)->text(), clients[row]);
        QCOMPARE(t->item(row, 0)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        QVERIFY(DownloadButton(d, row) != nullptr);
        QCOMPARE(DownloadButton(d, row)->focusPolicy(), Qt::NoFocus);
    }
}

// The second row stands for version 3: its button saves that version, with
// the name's extension as filter and suffix, and opens the task list.
void VersionDialogTest::buttonDownloadsItsVersion() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The spies are made before the click because they record only signals sent after their
    // construction.
    QSignalSpy downloads(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestDownloadVersion);
    QSignalSpy taskList(GlobalConnecter::getInstance(), &GlobalConnecter::sigShowTaskQueue);
    VersionDialog d(nullptr);
    d.setVerionDataList(List("report.tar.gz", {Version(1, 1000, false, "pc1"), Version(2, 2000, true, "pc1"),
                                               Version(3, 3000, false, "pc2")}));
    const QString target = dir.path() + "/saved.tar.gz";
    SaveDialogAnswer answer;
    answer.arm([target](QFileDialog* f) {
        savedialog::SaveAs(f, target);
    });
    // Row 1 counts shown rows from zero. Version 2 is removed, so this is the button of version 3.
    QTest::mouseClick(DownloadButton(d, 1), Qt::LeftButton);
    QVERIFY(answer.seen);
    // Only the part after the last dot counts, so report.tar.gz gives gz and not tar.gz.
    QCOMPARE(answer.filters, QStringList{"*.gz"});
    QCOMPARE(answer.suffix, QStringLiteral("gz"));
    QVERIFY2(answer.proposed.endsWith("/report.tar.gz"), qPrintable(answer.proposed));
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(downloads[0][0].toString(), target);
    // Index 3 and sync id 103 prove that the button is tied to its version and not to its row
    // number, which would have picked version 2.
    const VersionData sent = downloads[0][1].value<VersionData>();
    QCOMPARE(sent.index, 3);
    QCOMPARE(sent.sync_id, uint64_t{103});
    QCOMPARE(downloads[0][2].value<uint64_t>(), uint64_t{42});
    QCOMPARE(taskList.count(), 1);

    // The next save dialog starts where this one saved.
    d.setVerionDataList(List("notes", {Version(1, 1000, false, "pc1")}));
    // A fresh answer is needed, as the first one's timer is gone once it has fired on a dialog.
    SaveDialogAnswer second;
    second.arm([](QFileDialog* f) { f->reject(); });
    QTest::mouseClick(DownloadButton(d, 0), Qt::LeftButton);
    QVERIFY(second.seen);
    QCOMPARE(second.proposed, dir.path() + "/notes");
}

// A name without extension offers every file and adds no suffix; a
// cancelled dialog sends no download and opens no task list.
void VersionDialogTest::cancelSendsNothing() {
    QSignalSpy downloads(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestDownloadVersion);
    QSignalSpy taskList(GlobalConnecter::getInstance(), &GlobalConnecter::sigShowTaskQueue);
    VersionDialog d(nullptr);
    d.setVerionDataList(List("notes", {Version(1, 1000, false, "pc1")}));
    SaveDialogAnswer answer;
    answer.arm([](QFileDialog* f) { f->reject(); });
    QTest::mouseClick(DownloadButton(d, 0), Qt::LeftButton);
    // Without this check the zero counts below would also pass if the click had opened no dialog
    // at all.
    QVERIFY(answer.seen);
    QCOMPARE(answer.filters, QStringList{"All Files (*)"});
    QCOMPARE(answer.suffix, QString());
    QCOMPARE(downloads.count(), 0);
    QCOMPARE(taskList.count(), 0);
}

void VersionDialogTest::proposesANameNotAPath_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");  // below the folder the dialog shows
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain") << "a.txt" << "/a.txt" << "txt";
    QTest::newRow("climbing") << "../../etc/passwd" << "/passwd" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "/passwd" << "";
    // The suffix must come from the bare name x. Cutting the whole path at its last dot would give
    // "/x" instead of nothing.
    QTest::newRow("dotted folder") << "a.d/../x" << "/x" << "";
    // No file name is left here, and the empty expectation selects the separate check in the test.
    QTest::newRow("dot dot") << ".." << "" << "";
}

// A server's name is only ever a name in this folder.
void VersionDialogTest::proposesANameNotAPath() {
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(QString, suffix);
    VersionDialog d(nullptr);
    d.setVerionDataList(List(name, {Version(1, 1000, false, "pc1")}));
    SaveDialogAnswer answer;
    QString shown;
    answer.arm([&shown](QFileDialog* f) {
        // The starting folder can depend on earlier saves, so it is read from the open dialog
        // instead of being fixed in the table.
        shown = f->directory().absolutePath();
        f->reject();
    });
    QTest::mouseClick(DownloadButton(d, 0), Qt::LeftButton);
    QVERIFY(answer.seen);
    QCOMPARE(answer.suffix, suffix);
    // For ".." the dialog may report no selection or the folder itself. Both are accepted, but not
    // the parent folder.
    if (proposed.isEmpty())
        QVERIFY2(answer.proposed.isEmpty() || answer.proposed == shown, qPrintable(answer.proposed));
    else
        QCOMPARE(answer.proposed, shown + proposed);
}

void VersionDialogTest::fileExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    // The rows fit one rule: empty parts between dots are dropped, and the last part is the
    // extension if at least two remain. So "a.b." gives b, while ".profile" has a single part and
    // gives nothing.
    QTest::newRow("two dots") << "report.tar.gz" << "gz";
    QTest::newRow("none") << "notes" << "";
    QTest::newRow("hidden file") << ".profile" << "";
    QTest::newRow("empty part") << "a..b" << "b";
    QTest::newRow("trailing dot") << "a.b." << "b";
    QTest::newRow("empty") << "" << "";
}

void VersionDialogTest::fileExtension() {
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(getFileExtension(name), ext);
}

void VersionDialogTest::epochInBerlin() {
    // A null array means TZ was not set, which differs from set but empty. The restore below keeps
    // that difference.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes up a changed TZ when tzset is called, so it is called after the change
    // and again after the restore.
    tzset();
    const QString epoch = timeToQString(0);
    const QString summer = timeToQString(1719835200);  // 2024-07-01 12:00 UTC
    // The zone is restored before the comparisons, because a failing QCOMPARE leaves the function
    // at once and later tests would run in Berlin time.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    // Berlin is one hour ahead of UTC in winter and two in summer, so midnight becomes 01:00 and
    // noon in July becomes 14:00.
    QCOMPARE(epoch, QStringLiteral("1970-01-01 01:00:00"));
    QCOMPARE(summer, QStringLiteral("2024-07-01 14:00:00"));
}

// A Close button inside the window, whole and below the table, closes it.
void VersionDialogTest::closeButtonClosesIt() {
    VersionDialog d(nullptr);
    // The dialog is application modal by default. Here it is simply shown without blocking, so the
    // test can go on and click in it.
    d.setModal(false);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QPushButton* close = d.closeButton();
    QVERIFY(close != nullptr && close->isVisible());
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QVERIFY(d.rect().contains(close->geometry()));
    // geometry() is relative to the parent widget, so these checks compare like with like as long
    // as button and table both sit directly in the dialog.
    QVERIFY(close->geometry().top() >= d.versionTable()->geometry().bottom());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!d.isVisible());
}

// Supplies a main() with the QApplication that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(VersionDialogTest)
#include "version_dialog_qtest.moc"
