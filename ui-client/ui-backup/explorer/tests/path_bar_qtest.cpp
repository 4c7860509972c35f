// The explorer's path bar fed replies as the bus delivers them: a button per
// level, the level nodes and the requests a click sends, levels missing at
// the shown time disabled, and a path wider than the bar.
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "browse_fixture.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "path-bar.h"
#include "str-table.h"

using namespace browsetest;

// Feeds a PathBar through the GlobalConnecter bus: the tests emit the replies and node lists, then
// read back buttons, paths and widths. Clicks travel the other way and are caught by spies on the
// request signals. Levels sit in the even columns with a separator between two of them, so level n
// is column 2n. The bus and HBManager are singletons shared by all tests, so the pools are emptied
// around each one and a server is linked anew to give the root its name.
class PathBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        RegisterExplorerMetaTypes();
    }
    // The link must follow the clearing, which would otherwise remove the server again.
    void init() {
        desktest::FailOnAnyWarning();
        HBManager::getInstance()->clearHBPools();
        Link(kComputer);
    }
    void cleanup() { HBManager::getInstance()->clearHBPools(); }

    void pathBarLevels();
    void pathBarDisablesLevelsMissingThen();
    void pathBarTooWideListsHiddenLevels();
    void noLinkedServerGivesARootWithoutName();
    void namesAreShownAndSentAsTheyAre();
};

void PathBarTest::pathBarLevels() {
    PathBar bar(nullptr);
    bar.resize(800, bar.height());
    bar.show();
    // A child of an unshown window is never visible, so without this wait the check that the
    // folder button is hidden would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigResponsePathChange(Page({}, ""));
    QCOMPARE(bar.buttonList().size(), 1);
    QCOMPARE(bar.buttonList().at(0)->text(), QString(kComputer));
    QVERIFY(!bar.folderButton()->isVisible());
    QCOMPARE(bar.getFullPath(), QString());

    // The tree's levels, then a level opened in the table.
    Loftra::Node docs = Node("Documents", 50, true);
    // The three calls together leave 3 nodes: the root and "Documents" from the first, "2015" from
    // the second, none from the empty list.
    emit bus->sigUpdateNodeList({Loftra::Node(), docs}, false);
    emit bus->sigUpdateNodeList({Node("2015", 51, true)}, true);
    emit bus->sigUpdateNodeList({}, true);  // changes nothing
    QCOMPARE(bar.levelNodes().size(), size_t{3});
    emit bus->sigResponsePathChange(Page({}, "Documents/2015"));
    QCOMPARE(bar.buttonList().size(), 5);
    // getPath() takes a column, not a level: column 4 is the third level, and the root's column 0
    // gives an empty path.
    QCOMPARE(bar.getPath(4), QStringLiteral("Documents/2015"));
    QCOMPARE(bar.getPath(2), QStringLiteral("Documents"));
    QCOMPARE(bar.getPath(0), QString());
    QCOMPARE(bar.getFullPath(), QStringLiteral("Documents/2015"));
    // Each folder button is as wide as its name with a blank either side.
    const QPushButton* b = bar.buttonList().at(2);
    QCOMPARE(bar.columnWidth(2), QFontMetrics(b->font()).horizontalAdvance(" Documents "));
    QCOMPARE(bar.columnWidth(1), 12);

    QSignalSpy asks(bus, &GlobalConnecter::sigRequestPathChange);
    QSignalSpy unmasks(bus, &GlobalConnecter::sigRequestUnmaskNoSuchDirectory);
    // The id 50 comes from the node list sent earlier, so nodes and buttons must stay in step. The
    // click also drops the nodes below the chosen level, leaving 2 of 3.
    QTest::mouseClick(bar.buttonList().at(2), Qt::LeftButton);
    QCOMPARE(asks.count(), 1);
    QCOMPARE(asks.at(0).at(0).toString(), QStringLiteral("Documents"));
    QCOMPARE(asks.at(0).at(1).value<uint64_t>(), uint64_t{50});
    QCOMPARE(unmasks.count(), 1);
    QCOMPARE(bar.levelNodes().size(), size_t{2});
    QTest::mouseClick(bar.buttonList().at(0), Qt::LeftButton);
    QCOMPARE(asks.at(1).at(0).toString(), QString());
    QCOMPARE(asks.at(1).at(1).value<uint64_t>(), uint64_t{0});
    QCOMPARE(bar.levelNodes().size(), size_t{1});
}

void PathBarTest::pathBarDisablesLevelsMissingThen() {
    PathBar bar(nullptr);
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    QList<bool> enabled;
    // Steps by 2 to skip the separators: the root and "A" are enabled, "B" and "C" are not, though
    // the path keeps all three names.
    for (int i = 0; i < bar.buttonList().size(); i += 2) enabled << bar.buttonList().at(i)->isEnabled();
    QCOMPARE(enabled, (QList<bool>{true, true, false, false}));
    QCOMPARE(bar.getFullPath(), QStringLiteral("A/B/C"));
}

void PathBarTest::pathBarTooWideListsHiddenLevels() {
    PathBar bar(nullptr);
    bar.resize(220, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    const QString path = "Projects/Customers/Northwind Traders/Invoices/2015";
    emit bus->sigResponsePathChange(Page({}, path));
    QVERIFY(bar.folderButton()->isVisible());
    QScrollBar* scroll = bar.horizontalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    // The bar scrolls to its end, so the deepest level is in view and the levels near the root are
    // the hidden ones.
    QCOMPARE(scroll->value(), scroll->maximum());

    // Expected: every level wholly left of the view, and the one cut by its
    // left edge; the widths from the bar's own columns.
    int total = 0;
    for (int i = 0; i < bar.columnCount(); ++i) total += bar.columnWidth(i);
    // The page step is the width of the view, so the rest is what lies off to the left: a total of
    // 400 in a view of 220 would hide 180.
    const int hidden = total - scroll->pageStep();
    QVERIFY(hidden > 0);
    QStringList expected;
    // `start` is the left edge of column i. With 180 hidden and widths 60, 12, 80, 12, 90 the
    // levels start at 0, 72 and 164. The third ends at 254, past 180, so it is the cut one: it is
    // listed and the loop stops after three entries.
    for (int i = 0, start = 0; i < bar.columnCount(); i += 2) {
        expected << bar.buttonList().at(i)->text();
        if (start + bar.columnWidth(i) > hidden) break;
        start += bar.columnWidth(i) + (i + 1 < bar.columnCount() ? bar.columnWidth(i + 1) : 0);
    }
    // With at least two entries the last one is not the root, so the request below has a path to
    // compare. The next check makes sure that some level is left out of the menu; columnCount() /
    // 2 + 1 is the number of levels.
    QVERIFY(expected.size() >= 2);
    QVERIFY(expected.size() < bar.columnCount() / 2 + 1);
    QStringList menu;
    for (QAction* a : bar.folderButton()->menu()->actions()) menu << a->text();
    QCOMPARE(menu, expected);

    // Choosing the last entry asks for that level.
    QSignalSpy asks(bus, &GlobalConnecter::sigRequestPathChange);
    bar.folderButton()->menu()->actions().constLast()->trigger();
    QCOMPARE(asks.count(), 1);
    // The root has no section in the path, so entry k ends at section k - 1. Three entries would
    // give sections 0 to 1, "Projects/Customers".
    QCOMPARE(asks.at(0).at(0).toString(), path.section('/', 0, static_cast<int>(expected.size()) - 2));
}

void PathBarTest::noLinkedServerGivesARootWithoutName() {
    // Undoes the link made in init(), so that no server can name the root.
    HBManager::getInstance()->clearHBPools();
    PathBar bar(nullptr);
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForExplorer(RebuildOnlyA());
    // The root level stays, nameless.
    QCOMPARE(bar.buttonList().size(), 7);
    QCOMPARE(bar.buttonList().at(0)->text(), QString());
    QCOMPARE(bar.getFullPath(), QStringLiteral("A/B/C"));
}

// An "&" in a name is shown, not taken as a shortcut mark, and the request
// carries the name unchanged.
void PathBarTest::namesAreShownAndSentAsTheyAre() {
    PathBar bar(nullptr);
    // Narrow enough to hide levels, so that the menu's texts can be checked as well as the
    // buttons'.
    bar.resize(120, bar.height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    emit bus->sigResponsePathChange(Page({}, "Tom & Jerry/R&&D  notes/2015"));
    QCOMPARE(bar.getFullPath(), QStringLiteral("Tom & Jerry/R&&D  notes/2015"));
    // Qt draws "&&" as a single "&", so the button's text holds the doubled form while
    // getFullPath() keeps the name as it came.
    QCOMPARE(bar.buttonList().at(2)->text(), QStringLiteral("Tom && Jerry"));
    QVERIFY(bar.folderButton()->isVisible());
    QCOMPARE(bar.folderButton()->menu()->actions().at(1)->text(), QStringLiteral("Tom && Jerry"));
    QSignalSpy asks(bus, &GlobalConnecter::sigRequestPathChange);
    // This name already holds "&&" and two blanks in a row, so a request built from altered text
    // would differ here.
    QTest::mouseClick(bar.buttonList().at(4), Qt::LeftButton);
    QCOMPARE(asks.count(), 1);
    QCOMPARE(asks.at(0).at(0).toString(), QStringLiteral("Tom & Jerry/R&&D  notes"));
}

QTEST_MAIN(PathBarTest)
#include "path_bar_qtest.moc"
