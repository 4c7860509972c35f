// The explorer's folder tree fed replies as the bus delivers them: the
// rebuild at a new point in time with grey placeholders for the missing
// components, the masks, lookups of paths, sub-folders asked for once, a
// sub-folder reply that comes after the tree moved on, and the selected
// row's inset blue bar.
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "DPIinfo.h"
#include "browse_fixture.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "str-table.h"
#include "tree-widget.h"

using namespace browsetest;

namespace {

// Direct children only, in the order the tree holds them. The item must not be null.
QStringList Children(const QTreeWidgetItem* item) {
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i) names << item->child(i)->text(0);
    return names;
}

// The flag sits in a JSON object under the first column's UserRole. An item without that object,
// or without the key, reads as not existing.
bool Exists(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toJsonObject().value("exist").toBool();
}

// The rectangle is in viewport coordinates, which is why the clicks go to viewport() and not to
// the tree itself.
QPoint ItemCentre(const TreeWidget& t, QTreeWidgetItem* item) { return t.visualItemRect(item).center(); }

}  // namespace

// Each test builds its own tree and plays the server by emitting replies on the shared bus. The
// results are checked on the very next line, so the tree has to handle a reply within the emit and
// not through a queued connection.
class FolderTreeTest : public QObject {
    Q_OBJECT

private slots:
    // Signal spies store arguments as variants, and a type such as the vector of nodes has to be
    // known to the meta-object system to be recorded and read back.
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
    }
    // The pool of linked servers is shared by the process. It is emptied before linking, so each
    // test starts with this one computer, whose name the root item then shows.
    void init() {
        desktest::FailOnAnyWarning();
        HBManager::getInstance()->clearHBPools();
        Link(kComputer);
    }
    // QTest runs cleanup after a failed test too, so a linked server does not stay behind.
    void cleanup() { HBManager::getInstance()->clearHBPools(); }

    void rebuildShowsMissingComponentsGrey();
    void rootWithoutFoldersIsNoData();
    void lookupOfPaths_data();
    void lookupOfPaths();
    void subfoldersAreAskedOnce();
    void lateSubfolderReplyIsDropped();
    void pathReplyFillsAFolderWithoutChildren();
    void noLinkedServerGivesARootWithoutName();
    void treeSelectionIsAnInsetBlueBar();
};

// The reply leads to A/B/C, but of these only A exists. The test follows what the tree builds for
// B and C, what it announces on the bus, and how clicks on real and made-up items differ.
void FolderTreeTest::rebuildShowsMissingComponentsGrey() {
    TreeWidget t(nullptr);
    t.resize(300, 400);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // The spies have to exist before the reply is emitted, since they record only what is sent
    // after their creation.
    QSignalSpy masks(bus, &GlobalConnecter::sigRequestNoSuchDirectoryMask);
    QSignalSpy unmasks(bus, &GlobalConnecter::sigRequestUnmaskNoSuchDirectory);
    QSignalSpy levels(bus, &GlobalConnecter::sigUpdateNodeList);
    QSignalSpy paths(bus, &GlobalConnecter::sigRequestPathChange);
    emit bus->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());

    QTreeWidgetItem* root = t.topLevelItem(0);
    QCOMPARE(root->text(0), QString(kComputer));
    QCOMPARE(Children(root), (QStringList{"A", "X"}));
    QTreeWidgetItem* a = t.getTreeWidgetItem("A");
    // The placeholder B comes after Y, the real sub-folder from the reply.
    QCOMPARE(Children(a), (QStringList{"Y", "B"}));
    QTreeWidgetItem* b = t.getTreeWidgetItem("A/B");
    QTreeWidgetItem* c = t.getTreeWidgetItem("A/B/C");
    QVERIFY(b != nullptr && c != nullptr);
    QVERIFY(Exists(a) && !Exists(b) && !Exists(c));
    QCOMPARE(b->foreground(0).color(), QColor(Qt::gray));
    // C has no node of its own and carries 10, the id of A, the nearest folder above it that
    // exists.
    QCOMPARE(c->data(0, Qt::UserRole).toJsonObject().value("node_id").toString(), QStringLiteral("10"));
    // The selection goes to the end of the requested path even though that folder is missing.
    QCOMPARE(t.currentItem(), c);
    QVERIFY(c->isExpanded());
    QCOMPARE(c->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    QCOMPARE(masks.count(), 1);
    QCOMPARE(masks.at(0).at(0).toString(), QStringLiteral("This folder does not exist."));
    QCOMPARE(unmasks.count(), 0);
    QCOMPARE(levels.count(), 1);
    const auto nodes = levels.at(0).at(0).value<std::vector<Loftra::Node>>();
    // One node per level of the path: the root, A, B and C. The two placeholders are counted, so
    // the list stays as long as the path.
    QCOMPARE(nodes.size(), size_t{4});
    QCOMPARE(nodes[0].node_id, uint64_t{0});
    QCOMPARE(nodes[1].node_id, uint64_t{10});
    QCOMPARE(nodes[1].sync_id, uint64_t{1010});

    // Clicks on the placeholders do nothing.
    t.setCurrentItem(a);
    // Drops what was recorded up to here, the change of current item included, so the count below
    // comes from the clicks alone.
    paths.clear();
    for (QTreeWidgetItem* missing : {b, c}) QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, ItemCentre(t, missing));
    QCOMPARE(paths.count(), 0);
    QCOMPARE(t.currentItem(), a);
    // A click on a folder asks for it, with the path of levels to it.
    QTreeWidgetItem* x = t.getTreeWidgetItem("X");
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, ItemCentre(t, x));
    QCOMPARE(paths.count(), 1);
    QCOMPARE(paths.at(0).at(0).toString(), QStringLiteral("X"));
    QCOMPARE(paths.at(0).at(1).value<uint64_t>(), uint64_t{11});
    QCOMPARE(t.currentItem(), x);
    // Right-clicks and clicks on empty space keep the selection.
    QTest::mouseClick(t.viewport(), Qt::RightButton, {}, ItemCentre(t, a));
    // Five pixels above the lower edge. The handful of rows ends well before that in a tree 400
    // high, so there is no item under the pointer.
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, QPoint(10, t.viewport()->height() - 5));
    QCOMPARE(t.currentItem(), x);
    QVERIFY(x->isSelected());
    QCOMPARE(paths.count(), 1);
}

void FolderTreeTest::rootWithoutFoldersIsNoData() {
    TreeWidget t(nullptr);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy masks(bus, &GlobalConnecter::sigRequestNoSuchDirectoryMask);
    QSignalSpy unmasks(bus, &GlobalConnecter::sigRequestUnmaskNoSuchDirectory);

    // The root shown, with no folders then: unmask, then "No data ".
    ServerResponse empty;
    // The root's only entry is a file. Files get no item in the tree, so the root ends up without
    // children.
    empty.tree = {Level("", "", 0, {Node("file", 5, false)})};
    emit bus->sigResponseDateTimeChangeForExplorer(empty);
    QCOMPARE(unmasks.count(), 1);
    QCOMPARE(masks.count(), 1);
    QCOMPARE(masks.at(0).at(0).toString(), QStringLiteral("No data "));
    QVERIFY(!t.isRootChildAvailable());

    // A root whose only child is a placeholder counts as empty.
    ServerResponse missing;
    missing.path = "A";
    // The root's level does not list A although the path leads there, so A can only be added as a
    // placeholder.
    missing.tree = {Level("", "", 0, {}), Level("A", "A", 0, {})};
    emit bus->sigResponseDateTimeChangeForExplorer(missing);
    QCOMPARE(Children(t.topLevelItem(0)), QStringList{"A"});
    // The root does have a child item here; what counts is whether a child really exists.
    QVERIFY(!t.isRootChildAvailable());
    masks.clear();
    // The slot is called directly because this tree is never shown, so there is no laid-out row to
    // click on.
    t.slotItemClicked(t.topLevelItem(0), 0);
    QCOMPARE(masks.count(), 1);
    QCOMPARE(masks.at(0).at(0).toString(), QStringLiteral("No data "));
    // So does a path reply for the root.
    masks.clear();
    emit bus->sigResponsePathChange(Page({}, ""));
    QCOMPARE(masks.count(), 1);
    QCOMPARE(masks.at(0).at(0).toString(), QStringLiteral("No data "));
}

void FolderTreeTest::lookupOfPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("found");  // the item's text, "-" for none, "root"
    // Paths are matched piece by piece as written. A//Y has an empty piece in the middle, which
    // matches no folder, and nothing is tidied up first.
    QTest::newRow("doubled slash") << "A//Y" << "-";
    QTest::newRow("leading slash") << "/A" << "-";
    QTest::newRow("trailing slash") << "A/" << "-";
    QTest::newRow("empty") << "" << "root";
    // The two spellings of the root, the empty path and a single slash, are the exceptions to the
    // rule about stray slashes.
    QTest::newRow("slash") << "/" << "root";
    QTest::newRow("two levels") << "A/Y" << "Y";
    QTest::newRow("a placeholder") << "A/B/C" << "C";
    QTest::newRow("not there") << "A/Q" << "-";
    QTest::newRow("case differs") << "a" << "-";
}

void FolderTreeTest::lookupOfPaths() {
    QFETCH(QString, path);
    QFETCH(QString, found);
    TreeWidget t(nullptr);
    QVERIFY(t.getTreeWidgetItem("") == nullptr);  // no tree yet
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    QTreeWidgetItem* item = t.getTreeWidgetItem(path);
    if (found == "-") {
        QVERIFY(item == nullptr);
    } else if (found == "root") {
        QCOMPARE(item, t.topLevelItem(0));
        // The way back from the root gives the empty path, also when it was looked up as a slash.
        QCOMPARE(t.getTreePath(item), QString());
    } else {
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(0), found);
        // For items below the root, getTreePath undoes the lookup exactly: A/Y finds Y, and Y
        // gives A/Y again.
        QCOMPARE(t.getTreePath(item), path);
    }
}

void FolderTreeTest::subfoldersAreAskedOnce() {
    TreeWidget t(nullptr);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy asks(bus, &GlobalConnecter::sigRequestSubfolderList);
    emit bus->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    QTreeWidgetItem* x = t.getTreeWidgetItem("X");
    // The first expansion sends the request. The tree has to remember that it asked, since until
    // the reply comes X looks the same as a folder never opened.
    x->setExpanded(true);
    x->setExpanded(false);
    x->setExpanded(true);  // before the reply: not asked again
    QCOMPARE(asks.count(), 1);
    QCOMPARE(asks.at(0).at(0).toString(), QStringLiteral("X"));
    QCOMPARE(asks.at(0).at(1).value<uint64_t>(), uint64_t{11});
    emit bus->sigResponseSubfolderRequest(Page({Node("x1", 20, true), Node("x.txt", 21, false)}, "X"));
    QCOMPARE(Children(x), QStringList{"x1"});
    x->setExpanded(false);
    x->setExpanded(true);
    // Once filled, X opens from its own children and needs no further request.
    QCOMPARE(asks.count(), 1);
    // A second reply for the same folder adds nothing twice.
    emit bus->sigResponseSubfolderRequest(Page({Node("x1", 20, true)}, "X"));
    QCOMPARE(Children(x), QStringList{"x1"});

    // A folder without sub-folders loses its arrow.
    QTreeWidgetItem* x1 = t.getTreeWidgetItem("X/x1");
    // Whether x1 has sub-folders is not known yet, so it shows an arrow until an empty reply
    // settles it.
    QCOMPARE(x1->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    x1->setExpanded(true);
    // The second request is for x1; X is still counted once.
    QCOMPARE(asks.count(), 2);
    emit bus->sigResponseSubfolderRequest(Page({}, "X/x1"));
    QCOMPARE(x1->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void FolderTreeTest::lateSubfolderReplyIsDropped() {
    TreeWidget t(nullptr);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QSignalSpy errors(bus, &GlobalConnecter::sigRaiseError);
    emit bus->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    // Sends the request for X and leaves it open, so its reply can arrive after the tree has been
    // rebuilt.
    t.getTreeWidgetItem("X")->setExpanded(true);
    // The time line moved: the new tree has no X.
    ServerResponse later;
    later.tree = {Level("", "", 0, {Node("A", 10, true)})};
    emit bus->sigResponseDateTimeChangeForExplorer(later);
    emit bus->sigResponseSubfolderRequest(Page({Node("x1", 20, true)}, "X"));
    // The folder is gone because the user moved on, so a reply for it is no failure and raises no
    // error.
    QCOMPARE(errors.count(), 0);
    QCOMPARE(Children(t.topLevelItem(0)), QStringList{"A"});
    // The late x1 must not end up under another folder either.
    QCOMPARE(t.getTreeWidgetItem("A")->childCount(), 0);
    // A path reply that finds no item is still an error.
    emit bus->sigResponsePathChange(Page({}, "X"));
    // One error in total, and it comes from the path reply: a page for a folder that the tree
    // doesn't hold is reported, with code -1.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), -1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Failed to load information. Please try again."));
}

void FolderTreeTest::pathReplyFillsAFolderWithoutChildren() {
    TreeWidget t(nullptr);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    // A folder with children keeps them.
    emit bus->sigResponsePathChange(Page({Node("Z", 30, true)}, "A"));
    // The reply moves the selection to A even though it leaves A's children alone.
    QCOMPARE(t.currentItem(), t.getTreeWidgetItem("A"));
    // Z is not merged in; the list from the rebuild stands, placeholder B included.
    QCOMPARE(Children(t.getTreeWidgetItem("A")), (QStringList{"Y", "B"}));
    // One without: the page's folders, files skipped, and expanded.
    emit bus->sigResponsePathChange(Page({Node("p", 31, true), Node("f", 32, false), Node("q", 33, true)}, "X"));
    QTreeWidgetItem* x = t.getTreeWidgetItem("X");
    QCOMPARE(t.currentItem(), x);
    QCOMPARE(Children(x), (QStringList{"p", "q"}));
    QVERIFY(x->isExpanded());
    // The whole object is compared, so an extra key would fail too. The id is a string, which
    // keeps large 64-bit values exact where a JSON number, being a double, is exact only up to 2
    // to the power 53.
    QCOMPARE(x->child(1)->data(0, Qt::UserRole).toJsonObject(),
             (QJsonObject{{"exist", true}, {"node_id", "33"}}));
}

void FolderTreeTest::noLinkedServerGivesARootWithoutName() {
    // Undoes the link made in init, which runs before each test.
    HBManager::getInstance()->clearHBPools();
    TreeWidget tree(nullptr);
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    QCOMPARE(tree.topLevelItem(0)->text(0), QString());
    // Only the name is missing: the tree below the root is built as usual, with B in second place
    // after Y.
    QCOMPARE(tree.getTreeWidgetItem("A/B"), tree.getTreeWidgetItem("A")->child(1));
}

// The selected row is a #0086E5 bar from 3 px inside the row's left end, the
// text white over it (sheet 28 makes the item's own selection transparent).
void FolderTreeTest::treeSelectionIsAnInsetBlueBar() {
    TreeWidget t(nullptr);
    DPIinfo* info = DPIinfo::getInstance();
    // The two sheets are joined first and scaled together, with the same factor that the inset is
    // computed from below.
    t.setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(28, 0) + info->getOrigStyleSheet(21, 0)));
    t.resize(300, 300);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    QTreeWidgetItem* x = t.getTreeWidgetItem("X");
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, ItemCentre(t, x));
    QCOMPARE(t.currentItem(), x);
    // In the picture's device pixels.
    const QImage shot = t.viewport()->grab().toImage();
    const double dpr = shot.devicePixelRatio();
    // Takes the widget's coordinates and converts them to the picture's. At a ratio of 2, x = 10.5
    // reads device column 21.
    const auto at = [&](double x, double y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    const QRect row = t.visualItemRect(x);
    const int y = row.center().y();
    // Cut to an int as the scaled sizes are elsewhere: a factor of 1.25 gives 3.75 and so 3.
    const int inset = static_cast<int>(3 * info->getDPI());
    // Its white outline at `inset`, the fill after it.
    QCOMPARE(at(inset + 1.5, y), QColor(0x00, 0x86, 0xE5));
    // Just left of the inset there must be no blue, or the bar would be starting at the edge of
    // the row.
    QVERIFY(at(inset - 1, y) != QColor(0x00, 0x86, 0xE5));
    int white = 0;
    for (int px = row.left(); px <= row.right(); ++px) {
        for (int py = row.top() + 2; py < row.bottom() - 1; ++py) white += at(px, py) == Qt::white;
    }
    // Asks for a few pure white pixels only, since smoothed glyph edges blend into the blue and
    // don't count.
    QVERIFY2(white > 3, "no white text on the selected row");
}

QTEST_MAIN(FolderTreeTest)
#include "folder_tree_qtest.moc"
