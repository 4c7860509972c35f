// The explorer's paging bar: its texts and button states for item counts and
// pages, and the page each navigation picks.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <utility>

#include "DPIinfo.h"
#include "desk_test.h"
#include "paging-bar.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"

// Drives a real VantPagingBar over a VantPagingModel of 1000 items a page and checks what the bar
// shows against what the model holds. The data-driven test sets a count and a page directly, then
// reads back the label, the button texts, the enabled states and the model's numbers. The
// navigation test makes the moves and counts sigPageChanged. Each run builds its own model and
// bar, the model declared first so that it outlives the bar that points to it.
class PagingBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }

    void pagingStates_data();
    void pagingStates();
    void pagingNavigation();
};

// The five number buttons show page - 2 to page + 2 without clamping, so page 1 gives "-1" to "3".
// The enabled list tells which of them are real pages.
void PagingBarTest::pagingStates_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("newCount");  // -1: none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("enabled");  // the five numbers, first, previous, next, last
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("start");
    const QList<bool> none{false, false, false, false, false};
    // With 0 pages the current page still reads 1, but even the centre button is disabled.
    QTest::newRow("no items") << 0 << 1 << -1 << "No data " << QStringList{"-1", "0", "1", "2", "3"}
                              << (none + QList<bool>{false, false, false, false}) << 0 << 0;
    // 2500 / 1000 is rounded up to 3 pages, so of "-1" to "3" only 1, 2 and 3 can be enabled.
    QTest::newRow("2500 at page 1") << 2500 << 1 << -1 << "2500 items" << QStringList{"-1", "0", "1", "2", "3"}
                                    << QList<bool>{false, false, true, true, true, false, false, true, true} << 3 << 0;
    // The start is the zero-based index of the page's first item: (3 - 1) * 1000 = 2000.
    QTest::newRow("2500 at page 3") << 2500 << 3 << -1 << "2500 items" << QStringList{"1", "2", "3", "4", "5"}
                                    << QList<bool>{true, true, true, false, false, true, true, false, false} << 3
                                    << 2000;
    // This row and the next pin the rounding at the edge: 1000 items fill one page exactly, and
    // one more item opens a second.
    QTest::newRow("1000 items") << 1000 << 1 << -1 << "1000 items" << QStringList{"-1", "0", "1", "2", "3"}
                                << QList<bool>{false, false, true, false, false, false, false, false, false} << 1 << 0;
    QTest::newRow("1001 items") << 1001 << 1 << -1 << "1001 items" << QStringList{"-1", "0", "1", "2", "3"}
                                << QList<bool>{false, false, true, true, false, false, false, true, true} << 2 << 0;
    QTest::newRow("one item") << 1 << 1 << -1 << "1 items" << QStringList{"-1", "0", "1", "2", "3"}
                              << QList<bool>{false, false, true, false, false, false, false, false, false} << 1 << 0;
    // The count shrinks to 2 pages below the page shown. The page is not lowered: it stays 4, with
    // start 3000 and a disabled centre. Of "2" to "6" only "2" exists, and first and previous stay
    // enabled as the way back.
    QTest::newRow("page 4, then 1500") << 4000 << 4 << 1500 << "1500 items" << QStringList{"2", "3", "4", "5", "6"}
                                       << QList<bool>{true, false, false, false, false, true, true, false, false} << 2
                                       << 3000;
}

void PagingBarTest::pagingStates() {
    QFETCH(int, count);
    QFETCH(int, page);
    QFETCH(int, newCount);
    QFETCH(QString, label);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, enabled);
    QFETCH(int, pages);
    QFETCH(int, start);
    VantPagingModel model(1000, nullptr);
    VantPagingBar bar(&model, nullptr);
    QSignalSpy changed(&bar, &VantPagingBar::sigPageChanged);
    bar.setItemCount(count);
    bar.setPage(page);
    if (newCount >= 0) bar.setItemCount(newCount);
    // Setting the count or the page is silent, even when the count changes under a shown page;
    // only navigation announces a page.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(bar.countLabel()->text(),
             DPIinfo::getInstance()->getScaledStyleSheet("<div style='line-height: 16px;'>" + label + "</div>"));
    QStringList shown;
    QList<bool> state;
    for (int i = 0; i < 5; ++i) {
        shown << bar.pageButton(i)->text();
        state << bar.pageButton(i)->isEnabled();
    }
    // The order must match the "enabled" column: five numbers, then first, previous, next, last.
    state << bar.firstButton()->isEnabled() << bar.prevButton()->isEnabled() << bar.nextButton()->isEnabled()
          << bar.lastButton()->isEnabled();
    QCOMPARE(shown, texts);
    QCOMPARE(state, enabled);
    QCOMPARE(model.pageCount(), pages);
    QCOMPARE(model.nowPage(), page);
    QCOMPARE(model.startItem(), start);
    // The centre is the current page in the blue look, drawn also disabled;
    // the others vanish when disabled.
    QCOMPARE(bar.pageButton(2)->styleSheet(), VantButton(QString(), 4).styleSheet());
    QCOMPARE(bar.pageButton(0)->styleSheet(), VantButton(QString(), 5).styleSheet());
}

void PagingBarTest::pagingNavigation() {
    VantPagingModel model(1000, nullptr);
    VantPagingBar bar(&model, nullptr);
    // Until the first page is set the numbers are blank around "1".
    QCOMPARE(bar.pageButton(1)->text(), QString());
    QCOMPARE(bar.pageButton(2)->text(), QStringLiteral("1"));
    QCOMPARE(bar.refreshButton()->accessibleName(), QStringLiteral("Refresh"));
    QCOMPARE(bar.prevButton()->toolTip(), QStringLiteral("Previous 5 pages"));
    QCOMPARE(bar.nextButton()->toolTip(), QStringLiteral("Next 5 pages"));
    QSignalSpy changed(&bar, &VantPagingBar::sigPageChanged);
    bar.setItemCount(4000);
    bar.setPage(2);
    struct Step {
        std::function<void()> act;
        int page;
    };
    // The steps share one bar, so each expected page builds on the one before: 2, 4, 1, 4, 3, 3,
    // 1. Button 1 sits one left of the centre, so at page 4 it means 3. The last step would reach
    // 3 - 5 = -2 and is raised to 1.
    const Step steps[] = {
        {[&] { bar.next_5_page(); }, 4},          // 2 + 5 lowered to the 4 pages
        {[&] { bar.first_page(); }, 1},
        {[&] { bar.last_page(); }, 4},
        {[&] { QTest::mouseClick(bar.pageButton(1), Qt::LeftButton); }, 3},
        {[&] { bar.refresh(); }, 3},              // the page shown, asked again
        {[&] { bar.prev_5_page(); }, 1},
    };
    for (const Step& s : steps) {
        // Cleared for each step, so that every act must send exactly one signal, refresh included
        // although its page does not change.
        changed.clear();
        s.act();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.nowPage(), s.page);
        QCOMPARE(bar.pageButton(2)->text(), QString::number(s.page));
    }
    bar.setItemCount(10000);
    // There are 10 pages now. 5 - 5 = 0 is raised to 1, 6 - 5 = 1 is the lowest start that needs
    // no raising, and 9 - 5 = 4 is a plain move.
    for (const auto& [from, to] : {std::pair{5, 1}, std::pair{6, 1}, std::pair{9, 4}}) {
        bar.setPage(from);
        bar.prev_5_page();
        QCOMPARE(model.nowPage(), to);
    }
    // A reset with the signals blocked shows page 1 without asking for it.
    changed.clear();
    bar.blockSignals(true);
    bar.reset();
    bar.blockSignals(false);
    QCOMPARE(model.nowPage(), 1);
    QCOMPARE(changed.count(), 0);
    // Page 1 is already shown, yet an unblocked reset still announces it.
    bar.reset();
    QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(PagingBarTest)
#include "paging_bar_qtest.moc"
