// The explorer's file table fed replies as the bus delivers them: sizes,
// kinds and icons of its rows, selection by plain, Shift and Ctrl clicks, the
// operations a selection allows and the context menu that offers them, and a
// double-click into a folder.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <set>

#include "DPIinfo.h"
#include "browse_fixture.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"
#include "table-widget.h"

using namespace browsetest;

namespace {

// selectedRows(0) yields a row only when all its columns are selected, so a row with just some
// cells marked is not counted. The set drops the order in which rows were clicked.
QSet<int> SelectedRows(const TableWidget& t) {
    QSet<int> rows;
    for (const QModelIndex& i : t.selectionModel()->selectedRows(0)) rows.insert(i.row());
    return rows;
}

// In viewport coordinates, which is why the helpers below send their mouse events to t.viewport()
// and not to the table. The row must have an item in column 0.
QPoint RowCentre(const TableWidget& t, int row) { return t.visualItemRect(t.item(row, 0)).center(); }

void Click(TableWidget& t, int row, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(t.viewport(), b, mods, RowCentre(t, row));
}

// The entries of the context menu a right-click at `pos` opens (closed at
// once), or "none" when no menu opened.
QStringList MenuAt(TableWidget& t, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Stays as it is when the timer finds no popup, so a missing menu differs from a menu with no
    // entries, which gives an empty list.
    QStringList entries{QStringLiteral("none")};
    // Queued before the events are sent: a menu that runs its own event loop would hold sendEvent
    // until it closes, and only something already queued can read and close it from inside that
    // loop.
    QTimer::singleShot(0, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        entries.clear();
        for (QAction* a : menu->actions()) entries << (a->isEnabled() ? a->text() : a->text() + " (disabled)");
        menu->close();
    });
    // QTest hands the press straight to the viewport and no context menu event follows from it, so
    // one is sent by hand. The press goes first, as from a real mouse, so the selection can change
    // before the menu is built.
    QTest::mousePress(t.viewport(), Qt::RightButton, mods, pos);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, t.viewport()->mapToGlobal(pos), mods);
    QCoreApplication::sendEvent(t.viewport(), &menuEvent);
    QTest::mouseRelease(t.viewport(), Qt::RightButton, mods, pos);
    // When no menu opened, the timer is still pending. It has to fire here, while the `entries` it
    // refers to is alive.
    QCoreApplication::processEvents();
    return entries;
}

// A real double-click: a click, then the double-click event on the same row.
void DoubleClick(TableWidget& t, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The modifiers go with both steps. With Ctrl, the first click already adds the row to the
    // selection, so the double-click arrives with several rows selected.
    Click(t, row, mods);
    QTest::mouseDClick(t.viewport(), Qt::LeftButton, mods, RowCentre(t, row));
}

QImage IconImage(const QTableWidgetItem* item, QSize size) { return item->icon().pixmap(size).toImage(); }

}  // namespace

// Nothing here connects a table to the bus: each test builds its TableWidget first and then emits
// a reply on the GlobalConnecter singleton, which the table picks up by itself. A reply emitted
// before the table exists would be lost to it.
class FileTableTest : public QObject {
    Q_OBJECT

private slots:
    // The meta types are registered before any test runs because QSignalSpy stores signal
    // arguments as QVariants and the tests read node lists and ids back from them.
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
    }
    // Runs before every test function and every data row. The pools belong to a singleton and
    // would otherwise carry over from one row to the next.
    void init() {
        desktest::FailOnAnyWarning();
        HBManager::getInstance()->clearHBPools();
        Link(kComputer);
    }
    // Qt Test calls this after a failed row too, so a failure leaves nothing in the pools for the
    // next one.
    void cleanup() { HBManager::getInstance()->clearHBPools(); }

    void sizeTexts_data();
    void sizeTexts();
    void rowsShowKindSizeAndIcon_data();
    void rowsShowKindSizeAndIcon();
    void fileTypeIconByLastExtension_data();
    void fileTypeIconByLastExtension();
    void operationsFollowTheSelection_data();
    void operationsFollowTheSelection();
    void plainShiftAndCtrlClicks();
    void rightClickSelectsAndOffersItsOperations();
    void doubleClickOpensOnlyASingleFolder();
    void newReplyEmptiesSelectionAndAppendsNodes();
};

// Sizes round down to whole units: 1536 / 1024 is 1.5 and shows as "1 KB", and 1048575 is one byte
// short of 1 MB, so it stays "1023 KB". TB is the last unit, so 2^50 reads "1024 TB".
void FileTableTest::sizeTexts_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 B";
    QTest::newRow("1023") << quint64(1023) << "1023 B";
    QTest::newRow("1024") << quint64(1024) << "1 KB";
    QTest::newRow("1536") << quint64(1536) << "1 KB";
    QTest::newRow("1048575") << quint64(1048575) << "1023 KB";
    QTest::newRow("1048576") << quint64(1048576) << "1 MB";
    // The cast comes first so that the whole product is computed in 64 bits; 10737418240 does not
    // fit a 32-bit int.
    QTest::newRow("10 GiB") << quint64(10) * 1024 * 1024 * 1024 << "10 GB";
    QTest::newRow("2^50") << (quint64(1) << 50) << "1024 TB";
}

void FileTableTest::sizeTexts() {
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(TableWidget::sizeText(bytes), text);
    // And as the table shows it.
    TableWidget t(nullptr);
    // Sent as a filter reply, while most other tests use the path reply, so this way of filling
    // the table is covered too.
    emit GlobalConnecter::getInstance()->sigResponseFilterChange(Page({Node("f.txt", 1, false, bytes)}));
    QCOMPARE(t.item(0, 1)->text(), text);
}

// Every row is sent with 2048 bytes, so a blank or "--" comes from the kind and not from a zero
// size. Removed wins over folder: a removed folder has a blank size, not "--".
void FileTableTest::rowsShowKindSizeAndIcon_data() {
    QTest::addColumn<bool>("dir");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("image");  // catalogue image, or -1 for the file-type icon
    QTest::newRow("removed file") << false << true << "" << "File" << -1;
    QTest::newRow("removed folder") << true << true << "" << "Folder" << 63;
    QTest::newRow("folder") << true << false << "--" << "Folder" << 62;
    QTest::newRow("file") << false << false << "2 KB" << "File" << -1;
}

void FileTableTest::rowsShowKindSizeAndIcon() {
    QFETCH(bool, dir);
    QFETCH(bool, removed);
    QFETCH(QString, size);
    QFETCH(QString, type);
    QFETCH(int, image);
    TableWidget t(nullptr);
    emit GlobalConnecter::getInstance()->sigResponsePathChange(Page({Node("report.pdf", 77, dir, 2048, removed)}));
    QCOMPARE(t.rowCount(), 1);
    QCOMPARE(t.item(0, 0)->text(), QStringLiteral("report.pdf"));
    QCOMPARE(t.item(0, 0)->toolTip(), QStringLiteral("report.pdf"));
    // The node id is kept on the name item as decimal text, not as a number.
    QCOMPARE(t.item(0, 0)->data(Qt::UserRole).toString(), QStringLiteral("77"));
    QCOMPARE(t.item(0, 1)->text(), size);
    QCOMPARE(t.item(0, 2)->text(), type);
    // The expected text is built in local time as well, so the check holds in any time zone.
    QCOMPARE(t.item(0, 3)->text(),
             QDateTime::fromSecsSinceEpoch(1500000000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    DPIinfo* info = DPIinfo::getInstance();
    const QPixmap expected = image >= 0 ? info->getScaledPixmap(image) : info->getFileTypePixmap("pdf", removed);
    // Without this, a missing catalogue image could match an equally missing icon and the
    // comparison would prove nothing.
    QVERIFY(!expected.isNull());
    // QIcon::pixmap takes a device-independent size, so the expected pixmap's pixel size would be
    // wrong on a scaled screen: 32 pixels at ratio 2 are 16 units.
    QVERIFY(desktest::SamePicture(IconImage(t.item(0, 0), expected.deviceIndependentSize().toSize()),
                                  expected.toImage()));
}

// The extension is what follows the last dot. A name without a dot counts as its own extension,
// and a trailing dot gives an empty one.
void FileTableTest::fileTypeIconByLastExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::newRow("two dots") << "archive.tar.gz" << "gz";
    QTest::newRow("no dot") << "README" << "README";
    QTest::newRow("ends in a dot") << "a." << "";
}

void FileTableTest::fileTypeIconByLastExtension() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QCOMPARE(TableWidget::extensionOf(name), extension);
    TableWidget t(nullptr);
    emit GlobalConnecter::getInstance()->sigResponsePathChange(Page({Node(name.toUtf8().constData(), 1, false, 1)}));
    const QPixmap expected = DPIinfo::getInstance()->getFileTypePixmap(extension, false);
    QVERIFY(desktest::SamePicture(IconImage(t.item(0, 0), expected.deviceIndependentSize().toSize()),
                                  expected.toImage()));
}

// Any selection can be restored. Earlier versions need exactly one file, removed or not, and a
// download needs exactly one file that is not removed.
void FileTableTest::operationsFollowTheSelection_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("versions");
    QTest::addColumn<bool>("download");
    QTest::addColumn<QStringList>("menu");
    // Rows: 0 folder, 1 removed folder, 2 file, 3 removed file.
    const QString v = "Browse previous versions", d = "Download", r = "Restore";
    QTest::newRow("nothing") << QList<int>{} << false << false << false << QStringList{};
    QTest::newRow("one folder") << QList<int>{0} << true << false << false << QStringList{r};
    QTest::newRow("one removed folder") << QList<int>{1} << true << false << false << QStringList{r};
    QTest::newRow("one file") << QList<int>{2} << true << true << true << QStringList{v, d, r};
    QTest::newRow("one removed file") << QList<int>{3} << true << true << false << QStringList{v, r};
    QTest::newRow("two rows") << QList<int>{2, 3} << true << false << false << QStringList{r};
}

void FileTableTest::operationsFollowTheSelection() {
    QFETCH(QList<int>, rows);
    QFETCH(bool, restore);
    QFETCH(bool, versions);
    QFETCH(bool, download);
    QFETCH(QStringList, menu);
    TableWidget t(nullptr);
    t.resize(600, 300);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    emit GlobalConnecter::getInstance()->sigResponsePathChange(
        Page({Node("d", 1, true), Node("gone", 2, true, 0, true), Node("f.txt", 3, false, 5),
              Node("old.txt", 4, false, 5, true)}));
    // Created after the reply, so only signals caused by the clicks are recorded.
    QSignalSpy ops(&t, &TableWidget::sigEnableOperationBtn);
    Click(t, 1);  // something selected first, so that "nothing" is a change too
    // The first plain click replaces the selection of row 1 and each Ctrl click adds to it: for
    // {2, 3} it goes {1}, {2}, {2, 3}.
    for (int i = 0; i < rows.size(); ++i) Click(t, rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    // Ctrl on a selected row takes it out again, which leaves nothing selected.
    if (rows.isEmpty()) Click(t, 1, Qt::ControlModifier);
    QCOMPARE(SelectedRows(t), QSet<int>(rows.begin(), rows.end()));
    QVERIFY(!ops.isEmpty());
    // The clicks on the way emit signals of their own; only the last one describes the final
    // selection.
    const QList<QVariant> last = ops.takeLast();
    QCOMPARE(last.at(0).toBool(), restore);
    QCOMPARE(last.at(1).toBool(), versions);
    QCOMPARE(last.at(2).toBool(), download);
    if (rows.isEmpty()) return;  // nothing selected: a plain right-click would select
    // A Ctrl right-click keeps the selection and offers what it allows.
    QCOMPARE(MenuAt(t, RowCentre(t, rows.first()), Qt::ControlModifier), menu);
}

void FileTableTest::plainShiftAndCtrlClicks() {
    TableWidget t(nullptr);
    t.resize(600, 400);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    std::vector<Loftra::Node> nodes;
    for (int i = 0; i < 8; ++i) nodes.push_back(Node(QByteArray::number(i).constData(), 10 + i, false, 1));
    emit GlobalConnecter::getInstance()->sigResponsePathChange(Page(nodes));
    Click(t, 1);
    Click(t, 2, Qt::ControlModifier);
    QCOMPARE(SelectedRows(t), (QSet<int>{1, 2}));
    Click(t, 3);
    QCOMPARE(SelectedRows(t), (QSet<int>{3}));
    // The range runs from row 3, the last plain click, to row 5, both included.
    Click(t, 5, Qt::ShiftModifier);
    QCOMPARE(SelectedRows(t), (QSet<int>{3, 4, 5}));
    Click(t, 4, Qt::ControlModifier);
    QCOMPARE(SelectedRows(t), (QSet<int>{3, 5}));
    // Shift and Ctrl together count as neither: a plain click.
    Click(t, 7, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(SelectedRows(t), (QSet<int>{7}));
    // Shift with nothing selected selects the clicked row only.
    t.clearSelection();
    // Row 7 was clicked last, and clearSelection does not reset the current row. If the range
    // still started there, rows 6 and 7 would both be selected.
    Click(t, 6, Qt::ShiftModifier);
    QCOMPARE(SelectedRows(t), (QSet<int>{6}));
}

void FileTableTest::rightClickSelectsAndOffersItsOperations() {
    TableWidget t(nullptr);
    t.resize(600, 400);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    emit GlobalConnecter::getInstance()->sigResponsePathChange(
        Page({Node("a.txt", 1, false, 1), Node("b.txt", 2, false, 1), Node("c", 3, true)}));
    Click(t, 0);
    Click(t, 1, Qt::ControlModifier);
    // On an unselected row: the selection becomes that row.
    QCOMPARE(MenuAt(t, RowCentre(t, 2)), QStringList{"Restore"});
    QCOMPARE(SelectedRows(t), QSet<int>{2});
    // Below the last row: selection cleared, no menu.
    const QPoint below(20, t.visualItemRect(t.item(2, 0)).bottom() + 40);
    // The point lies 40 pixels under the last row, and the table is made 400 high so that this is
    // still inside the viewport.
    QCOMPARE(MenuAt(t, below), QStringList{"none"});
    QCOMPARE(SelectedRows(t), QSet<int>{});
    // Ctrl held on a row while nothing is selected: the menu opens, but a
    // restore of nothing is not offered.
    QCOMPARE(MenuAt(t, RowCentre(t, 0), Qt::ControlModifier), QStringList{"Restore (disabled)"});
    QCOMPARE(SelectedRows(t), QSet<int>{});

    // Each entry's request.
    Click(t, 0);
    // Row 0 is a single file that is not removed, the one kind of selection that allows all three
    // entries.
    QSignalSpy versions(&t, &TableWidget::sigRequestBrowseVersion);
    QSignalSpy download(&t, &TableWidget::sigRequestDownload);
    QSignalSpy restore(&t, &TableWidget::sigRequestRestore);
    for (const QString& entry : {QStringLiteral("Browse previous versions"), QStringLiteral("Download"),
                                 QStringLiteral("Restore")}) {
        QTimer::singleShot(0, [entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            for (QAction* a : menu->actions()) {
                // QAction::trigger does nothing on a disabled action, so the counts below also
                // show that the entries were enabled.
                if (a->text() == entry) a->trigger();
            }
            menu->close();
        });
        t.slotShowContextMenu(RowCentre(t, 0));
    }
    // Counted after all three passes, so an entry that also raised another entry's request would
    // bring a count to 2.
    QCOMPARE(versions.count(), 1);
    QCOMPARE(download.count(), 1);
    QCOMPARE(restore.count(), 1);
}

void FileTableTest::doubleClickOpensOnlyASingleFolder() {
    TableWidget t(nullptr);
    t.resize(600, 400);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigResponsePathChange(
        Page({Node("Photos", 41, true), Node("x.txt", 42, false, 1), Node("Music", 43, true)}));
    QSignalSpy open(bus, &GlobalConnecter::sigRequestPathChangeFromTable);
    QSignalSpy levels(bus, &GlobalConnecter::sigUpdateNodeList);

    // A file: nothing.
    DoubleClick(t, 1);
    QCOMPARE(open.count(), 0);
    // A folder while two rows are selected: nothing.
    Click(t, 0);
    // The Ctrl click inside DoubleClick adds row 2 to row 0, so two rows are selected when the
    // double-click comes.
    DoubleClick(t, 2, Qt::ControlModifier);
    QCOMPARE(open.count(), 0);
    // A folder alone.
    DoubleClick(t, 2);
    // The plain first click has cut the selection {0, 2} down to row 2, so the same folder now
    // opens.
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).toString(), QStringLiteral("Music"));
    QCOMPARE(open.at(0).at(1).value<uint64_t>(), uint64_t{43});
    QCOMPARE(levels.count(), 1);
    const auto sent = levels.at(0).at(0).value<std::vector<Loftra::Node>>();
    QCOMPARE(sent.size(), size_t{1});
    QCOMPARE(sent[0].node_id, uint64_t{43});
    QCOMPARE(levels.at(0).at(1).toBool(), true);
    // No reply was sent after the double-click, so the table drops the selection on opening the
    // folder and does not wait for new rows.
    QCOMPARE(SelectedRows(t), QSet<int>{});
}

void FileTableTest::newReplyEmptiesSelectionAndAppendsNodes() {
    TableWidget t(nullptr);
    t.resize(600, 400);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigResponsePathChange(Page({Node("a", 1, false, 1), Node("b", 2, false, 1), Node("c", 3, true)}));
    Click(t, 2);
    Click(t, 0, Qt::ControlModifier);
    // Filled beforehand to show that getSelectedNodes appends: a caller that wants only the
    // selection must pass an empty vector.
    std::vector<Loftra::Node> got{Node("kept", 9, false)};
    t.getSelectedNodes(got);
    QCOMPARE(got.size(), size_t{3});
    QCOMPARE(got[0].name, std::string("kept"));
    // Compared as a set because the order of the appended nodes is not part of what is checked;
    // the clicks went to c before a.
    QCOMPARE((std::set<uint64_t>{got[1].node_id, got[2].node_id}), (std::set<uint64_t>{1, 3}));

    QSignalSpy ops(&t, &TableWidget::sigEnableOperationBtn);
    emit bus->sigResponseDateTimeChangeForExplorer(Page({}));
    QCOMPARE(t.rowCount(), 0);
    QCOMPARE(SelectedRows(t), QSet<int>{});
    // Exactly one signal, although the reply both clears the selection and removes the rows.
    QCOMPARE(ops.count(), 1);
    QCOMPARE(ops.at(0), (QList<QVariant>{false, false, false}));
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the test slots in the order
// they are declared.
QTEST_MAIN(FileTableTest)
#include "file_table_qtest.moc"
