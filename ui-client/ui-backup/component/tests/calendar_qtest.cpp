// The calendar and the date selector at factor 1: the stock calendar's
// children found by name on this Qt, the month names and weekday header,
// Today, the selector's entry and page, and the keyboard's tab chain.
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "DPIinfo.h"
#include "desk_test.h"
#include "str-table.h"
#include "vant-calendar.h"

namespace {

QToolButton* MonthButton(VantCalanderView& view) {
    return view.findChild<QToolButton*>("qt_calendar_monthbutton");
}

// The cell of `date` on the shown page of the calendar's day grid.
QPoint CellCentre(QCalendarWidget* calendar, const QDate& date) {
    // Only day numbers are compared, so the caller must have turned the calendar to the month of
    // `date` first. Days from 8 on are not looked for in row 0, nor days up to 20 from row 4 on,
    // where the neighbouring months show. For 25 March 2014, row 0 also holds 25 February; it is
    // passed over and row 4 gives the match.
    auto* grid = calendar->findChild<QTableView*>("qt_calendar_calendarview");
    QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // The grid's cells hold the day number; the page's own month is
            // told apart by looking for the first run of 1.. in order.
            if (model->data(index).toInt() == date.day() && (row > 0 || date.day() < 8) &&
                (row < 4 || date.day() > 20)) {
                // The point is in the coordinates of the grid's viewport, so clicks and grabs that
                // use it must go to the viewport, not to the grid or the calendar.
                return grid->visualRect(index).center();
            }
        }
    }
    return QPoint(-1, -1);
}

// The colour most unlike `background` in `image`: a label's ink.
QColor Ink(const QImage& image, const QColor& background) {
    // The search starts from the background itself, so an image without any text returns
    // `background` and a contrast check on the result fails as it should.
    QColor ink = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (desktest::Contrast(c, background) > desktest::Contrast(ink, background)) ink = c;
        }
    }
    return ink;
}

// The box around what stands out from white in `image`.
QRect InkBox(const QImage& image) {
    // The box starts empty and grows by one pixel at a time: ink at (3, 2) and (7, 5) gives a box
    // 5 wide and 4 high. The threshold leaves out the faintest edge pixels of smoothed text; an
    // image with no ink gives width and height 0.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (desktest::Contrast(image.pixelColor(x, y), Qt::white) >= 2.0) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The offscreen platform says so when a combo box opens its popup.
void ExpectPopupNotes() {
    // Each call covers one opening of a popup and has to come just before it. Qt Test also fails a
    // test when an announced message does not arrive, so a call without a popup is an error too.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// of the slot with the same name and `_data`. The tests build their own view or selector on the
// stack, so no page or chosen date carries over from one to the next.
class CalendarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    // Runs before every test function and again before every data row, so the rule on warnings is
    // set afresh each time.
    void init() { desktest::FailOnAnyWarning(); }
    void stockChildrenByName_data();
    void stockChildrenByName();
    void monthMenuAndButton();
    void weekdayHeader();
    void weekendsLookLikeWeekdays();
    void headerReadable_data();
    void headerReadable();
    void monthMenuFramedOnShownMonth();
    void monthMenuInKitSize();
    void chosenDayMarkedInAccent_data();
    void chosenDayMarkedInAccent();
    void todayFromAnotherMonth();
    void clickedDay();
    void tabChain_data();
    void tabChain();
    void newSelector();
    void selectorEntries();
    void selectorToday();
};

void CalendarTest::stockChildrenByName_data() {
    // The class is a base to test with inherits(), not an exact type: Qt's own buttons and day
    // grid are private subclasses of the public classes listed here.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::newRow("navigation bar") << "qt_calendar_navigationbar" << "QWidget";
    QTest::newRow("previous month") << "qt_calendar_prevmonth" << "QToolButton";
    QTest::newRow("next month") << "qt_calendar_nextmonth" << "QToolButton";
    QTest::newRow("month button") << "qt_calendar_monthbutton" << "QToolButton";
    QTest::newRow("year button") << "qt_calendar_yearbutton" << "QToolButton";
    QTest::newRow("year editor") << "qt_calendar_yearedit" << "QSpinBox";
    QTest::newRow("day grid") << "qt_calendar_calendarview" << "QTableView";
    QTest::newRow("today") << "qt_calendar_today_button" << "QPushButton";
    QTest::newRow("weekday header") << "qt_calendar_weekdayview" << "QTableWidget";
}

// The rework reaches into Qt's own calendar: a Qt that renamed a child must
// fail here, by name, not leave a half-styled calendar.
void CalendarTest::stockChildrenByName() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QCalendarWidget stock;
    VantCalanderView view(nullptr);
    const QObject* mine = view.findChild<QObject*>(name);
    QVERIFY2(mine, qPrintable(name));
    QVERIFY(mine->inherits(className.toLatin1()));
    // The Today button and the weekday header are looked for in the reworked view only. The other
    // names must also exist in an untouched QCalendarWidget, which shows that they are still Qt's
    // own.
    if (name.startsWith("qt_calendar_") && name != "qt_calendar_today_button" && name != "qt_calendar_weekdayview") {
        const QObject* theirs = stock.findChild<QObject*>(name);
        QVERIFY2(theirs && theirs->inherits(className.toLatin1()), qPrintable(name));
    }
}

void CalendarTest::monthMenuAndButton() {
    VantCalanderView view(nullptr);
    QToolButton* button = MonthButton(view);
    const QList<QAction*> actions = button->menu()->actions();
    const QStringList shortNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QCOMPARE(actions.size(), 12);
    for (int i = 0; i < 12; ++i) {
        // The action's data is the month number counted from 1, while its place in the menu counts
        // from 0: actions.at(6) carries 7, July.
        QCOMPARE(actions.at(i)->data().toInt(), i + 1);
        QCOMPARE(actions.at(i)->text(), shortNames.at(i));
    }
    const QStringList fullNames = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    QCOMPARE(button->text(), fullNames.at(QDate::currentDate().month() - 1));
    // The step from 12 to 1 goes backwards within the same year, so the name has to follow the
    // month itself and not a count of pages turned.
    for (int month : {3, 9, 12, 1}) {
        view.setCurrentPage(2014, month);
        QCOMPARE(button->text(), fullNames.at(month - 1));
    }
    // The page buttons page too, and the name follows.
    view.setCurrentPage(2014, 12);
    // Next from December 2014 crosses the year, so the month must wrap to 1 and not run on to 13.
    view.findChild<QToolButton*>("qt_calendar_nextmonth")->click();
    QCOMPARE(view.calendarWidget()->monthShown(), 1);
    QCOMPARE(button->text(), QString("January"));
    // Choosing from the menu: the menu's own handler pages; the name follows.
    actions.at(6)->trigger();
    QCOMPARE(view.calendarWidget()->monthShown(), 7);
    QCOMPARE(button->text(), QString("July"));
}

void CalendarTest::weekdayHeader() {
    VantCalanderView view(nullptr);
    QCalendarWidget* calendar = view.calendarWidget();
    auto* header = view.findChild<QTableWidget*>("qt_calendar_weekdayview");
    QCOMPARE(header->parentWidget(), calendar);
    // Index 1 places the header second in the calendar's layout, below the navigation bar and
    // above the day grid. indexOf gives -1 for a widget that is not in the layout, so a header
    // that merely floats over the calendar fails.
    QCOMPARE(qobject_cast<QBoxLayout*>(calendar->layout())->indexOf(header), 1);
    QCOMPARE(header->rowCount(), 1);
    QCOMPARE(header->columnCount(), 7);
    QStringList letters;
    for (int i = 0; i < 7; ++i) {
        letters << header->item(0, i)->text();
        QCOMPARE(header->item(0, i)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    }
    QCOMPARE(letters.join(' '), QString("S M T W T F S"));
    QCOMPARE(header->height(), 30);
    QCOMPARE(header->focusPolicy(), Qt::NoFocus);
    // The stock header is off, and so are week numbers.
    QCOMPARE(calendar->horizontalHeaderFormat(), QCalendarWidget::NoHorizontalHeader);
    QCOMPARE(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    // The header's columns read in the grid's order, whatever the locale's
    // first day of the week.
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Sunday);
    // A default-constructed QLocale is a copy of the current default, kept here to be put back
    // below.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The stock calendar is the control: that it starts on Monday proves the German locale took
    // effect, so Sunday in the other one is the rework's doing. Both must be built while the
    // locale is set, since a widget picks it up at construction.
    QCalendarWidget german;
    VantCalanderView inGerman(nullptr);
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the German locale to the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(german.firstDayOfWeek(), Qt::Monday);
    QCOMPARE(inGerman.calendarWidget()->firstDayOfWeek(), Qt::Sunday);
}

void CalendarTest::weekendsLookLikeWeekdays() {
    VantCalanderView view(nullptr);
    view.resize(240, 260);
    view.setCurrentPage(2014, 3);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCalendarWidget* calendar = view.calendarWidget();
    auto* grid = calendar->findChild<QTableView*>("qt_calendar_calendarview");
    // Red would be the stock weekend colour: no cell of the grid shows any.
    const QImage image = grid->grab().toImage();
    // Dark pixels are counted besides red ones so that an empty grab cannot pass: no red proves
    // something only if the day numbers were drawn. Pure red (255, 0, 0) counts as red; the accent
    // #0086E5, with a red part of 0, does not.
    int red = 0;
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
            if (c.lightness() < 60) ++dark;
        }
    }
    QCOMPARE(red, 0);
    QVERIFY(dark > 0);
}

void CalendarTest::headerReadable_data() {
    QTest::addColumn<bool>("inSelector");
    QTest::newRow("on its own") << false;
    QTest::newRow("a selector's popup") << true;
}

// The month and year over the grid read as text on the bar's background,
// whether the calendar is a selector's popup or stands on its own (the
// restore explorer's time line).
void CalendarTest::headerReadable() {
    QFETCH(bool, inSelector);
    VantDateSelector selector("From", nullptr);
    VantCalanderView own(nullptr);
    // Both calendars are built for either row, but only the chosen one is shown.
    VantCalanderView* view = inSelector ? selector.calendarView() : &own;
    view->setCurrentPage(2014, 3);
    if (inSelector) {
        selector.show();
        ExpectPopupNotes();
        selector.showPopup();
    } else {
        view->resize(240, 260);
        view->show();
    }
    // In a selector the calendar lies inside the popup's window, so that window is waited for; on
    // its own, the view is its own window.
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
        auto* button = view->findChild<QToolButton*>(name);
        const QImage image = button->grab().toImage();
        // A pixel by the corner, clear of the centred text, stands for the background; the ink is
        // then whatever differs from it most.
        const QColor background = image.pixelColor(1, 1);
        const QColor ink = Ink(image, background);
        QVERIFY2(desktest::Contrast(ink, background) >= 3.0,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(name, ink.name(), background.name())));
        // The bar behind the buttons is the page's white, not the stock grey.
        QCOMPARE(background, QColor(Qt::white));
    }
}

void CalendarTest::monthMenuFramedOnShownMonth() {
    VantCalanderView view(nullptr);
    view.resize(240, 260);
    view.setCurrentPage(2014, 9);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QMenu* menu = MonthButton(view)->menu();
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(MonthButton(view)->mapToGlobal(QPoint(0, MonthButton(view)->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // No key or mouse event has reached the menu yet, so opening it must itself have made the
    // shown month's row active. The check also guards the next line against a null action.
    QVERIFY(menu->activeAction());
    QCOMPARE(menu->activeAction()->data().toInt(), 9);
    // All twelve rows within the calendar, not hanging below it.
    QVERIFY2(menu->geometry().bottom() <= view.mapToGlobal(QPoint(0, view.height() - 1)).y(),
             qPrintable(QStringLiteral("%1 below %2").arg(menu->geometry().bottom()).arg(view.mapToGlobal(QPoint(0, view.height() - 1)).y())));
    const QImage image = menu->grab().toImage();
    // A frame all round, darker than the white page it lies on.
    for (const QPoint& p : {QPoint(0, image.height() / 2), QPoint(image.width() - 1, image.height() / 2),
                            QPoint(image.width() / 2, 0), QPoint(image.width() / 2, image.height() - 1)}) {
        QVERIFY2(image.pixelColor(p).lightness() < 200, qPrintable(image.pixelColor(p).name()));
    }
    // The shown month's row in the accent colour.
    const QRect row = menu->actionGeometry(menu->activeAction());
    // Three pixels in from the row's left end the fill is read, not the name. Menu coordinates
    // serve directly as image pixels here, which holds at a device pixel ratio of 1;
    // monthMenuInKitSize converts them instead.
    QCOMPARE(image.pixelColor(row.left() + 3, row.center().y()), QColor("#0086E5"));
    menu->hide();
}

// The month names are set in the style tables' 12 px, as the kit's other
// menus: the ink of a row is that of the name drawn in that size.
void CalendarTest::monthMenuInKitSize() {
    VantCalanderView view(nullptr);
    view.resize(240, 260);
    view.setCurrentPage(2014, 9);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QMenu* menu = MonthButton(view)->menu();
    menu->popup(MonthButton(view)->mapToGlobal(QPoint(0, MonthButton(view)->height())));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QPixmap grab = menu->grab();
    const QImage shown = grab.toImage();
    const double dpr = grab.devicePixelRatio();
    // September, the shown month, must stay out of this list: its row is filled with the accent
    // colour, and InkBox would take the whole row for ink.
    for (int month : {1, 5, 12}) {
        QAction* action = menu->actions().at(month - 1);
        // One pixel less on each side keeps the menu's frame out of the ink box.
        const QRect row = menu->actionGeometry(action).adjusted(1, 1, -1, -1);
        // actionGeometry is in logical pixels and the grab in device pixels, so corner and size
        // are both multiplied: at ratio 2, a row of 100 by 20 is cut out as 200 by 40.
        const QRect ink = InkBox(shown.copy(QRect((QPointF(row.topLeft()) * dpr).toPoint(), (QSizeF(row.size()) * dpr).toSize())));
        QImage expected((QSizeF(row.size()) * dpr).toSize(), QImage::Format_ARGB32);
        // With the ratio set before the painter starts, the name is drawn in logical coordinates
        // and comes out at the same density as the grab.
        expected.setDevicePixelRatio(dpr);
        expected.fill(Qt::white);
        // Family and weight stay those of the menu; only the size is replaced, so a difference in
        // the boxes points to the size.
        QFont font = menu->font();
        font.setPixelSize(static_cast<int>(12 * DPIinfo::getInstance()->getDPI()));
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(QColor("#505A64"));
        painter.drawText(QRect(QPoint(0, 0), row.size()), Qt::AlignCenter, action->text());
        painter.end();
        const QRect wanted = InkBox(expected);
        // Only the sizes of the two boxes are compared, not their positions, with one pixel of
        // leeway for the smoothing of the text.
        QVERIFY2(qAbs(ink.width() - wanted.width()) <= 1 && qAbs(ink.height() - wanted.height()) <= 1,
                 qPrintable(QStringLiteral("%1: ink %2x%3, in 12 px %4x%5").arg(action->text()).arg(ink.width())
                                .arg(ink.height()).arg(wanted.width()).arg(wanted.height())));
    }
    menu->hide();
}

void CalendarTest::chosenDayMarkedInAccent_data() {
    QTest::addColumn<bool>("byCode");
    QTest::newRow("clicked") << false;
    QTest::newRow("set from code") << true;
}

// The chosen day is marked in the kit's blue, also when the restore
// explorer sets the date.
void CalendarTest::chosenDayMarkedInAccent() {
    QFETCH(bool, byCode);
    VantDateSelector selector("From", nullptr);
    selector.show();
    VantCalanderView* view = selector.calendarView();
    QCalendarWidget* calendar = view->calendarWidget();
    auto* grid = calendar->findChild<QTableView*>("qt_calendar_calendarview");
    const QDate chosen(2014, 3, 7);
    ExpectPopupNotes();
    selector.showPopup();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    if (byCode) {
        selector.dateSelect(chosen);
        // The popup may close only after control returns to the event loop, so this waits instead
        // of checking once. It must be closed before showPopup opens it again, for which a new
        // pair of messages is announced.
        QTRY_VERIFY(!view->isVisible());
        ExpectPopupNotes();
        selector.showPopup();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    } else {
        // CellCentre knows only day numbers, so the page has to show March 2014 before the cell is
        // looked up.
        view->setCurrentPage(2014, 3);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(calendar, chosen));
        QCOMPARE(selector.currentData().toDate(), chosen);
        // The click closed the popup; open again to look.
        QTRY_VERIFY(!view->isVisible());
        ExpectPopupNotes();
        selector.showPopup();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    }
    QCOMPARE(calendar->selectedDate(), chosen);
    // Looked up again now that the popup has been reopened. The pixel read below lies half a row
    // less 2 under this centre: in a row 30 high that is 13 down, still inside the cell but under
    // the digits.
    const QPoint cell = CellCentre(calendar, chosen);
    const QImage image = grid->viewport()->grab().toImage();
    // Beside the number, off its ink.
    QCOMPARE(image.pixelColor(cell + QPoint(0, grid->rowHeight(0) / 2 - 2)), QColor("#0086E5"));
    // Clearing must also move the mark in the grid back to today, not just empty the selector's
    // entry.
    selector.clearDate();
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
}

void CalendarTest::todayFromAnotherMonth() {
    VantCalanderView view(nullptr);
    view.setCurrentPage(2014, 3);
    // The spy records only what is emitted after it is made, so it has to stand before the click.
    QSignalSpy chosen(&view, &VantCalanderView::sigDateSelect);
    view.findChild<QPushButton*>("qt_calendar_today_button")->click();
    // One click must report exactly one date, and it is today's although the page shows March
    // 2014.
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toDate(), QDate::currentDate());
    QCOMPARE(view.findChild<QPushButton*>("qt_calendar_today_button")->text(), QString("Today"));
    QCOMPARE(view.accessibleName(), QString("Calendar"));
}

void CalendarTest::clickedDay() {
    VantCalanderView view(nullptr);
    view.resize(300, 300);
    view.setCurrentPage(2014, 3);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy chosen(&view, &VantCalanderView::sigDateSelect);
    auto* grid = view.findChild<QTableView*>("qt_calendar_calendarview");
    const QPoint at = CellCentre(view.calendarWidget(), QDate(2014, 3, 7));
    // Stops here if CellCentre found no cell, as a click at (-1, -1) would miss the viewport and
    // fail less clearly.
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // One click may be reported more than once, so the count has only a lower bound; what matters
    // is that each report carries the clicked date.
    QVERIFY(chosen.count() >= 1);
    for (const QList<QVariant>& call : chosen) QCOMPARE(call.at(0).toDate(), QDate(2014, 3, 7));
}

void CalendarTest::tabChain_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<QString>("to");
    // The year editor is shown only while the year is edited, so the chain
    // steps over it.
    QTest::newRow("year button, Tab") << "qt_calendar_yearbutton" << false << "qt_calendar_calendarview";
    QTest::newRow("year button, Backtab") << "qt_calendar_yearbutton" << true << "qt_calendar_monthbutton";
    QTest::newRow("grid, Tab") << "qt_calendar_calendarview" << false << "qt_calendar_today_button";
    QTest::newRow("grid, Backtab") << "qt_calendar_calendarview" << true << "qt_calendar_yearbutton";
    // An empty target stands for the view itself: Today is the last stop, and the chain then wraps
    // round to the window.
    QTest::newRow("Today, Tab") << "qt_calendar_today_button" << false << "";
    QTest::newRow("Today, Backtab") << "qt_calendar_today_button" << true << "qt_calendar_calendarview";
}

void CalendarTest::tabChain() {
    QFETCH(QString, from);
    QFETCH(bool, backward);
    QFETCH(QString, to);
    VantCalanderView view(nullptr);
    view.resize(300, 320);
    view.show();
    // focusWidget() is null while no window of the application is active, so the view has to be
    // activated and waited for before any focus check.
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* start = view.findChild<QWidget*>(from);
    start->setFocus(Qt::TabFocusReason);
    // Proves that the starting widget accepts the focus; otherwise the key would be sent from a
    // place outside the chain.
    QCOMPARE(QApplication::focusWidget(), start);
    // Shift+Tab reaches a widget as the key Backtab with Shift held, so both are sent for the
    // backward direction.
    QTest::keyClick(start, backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    QWidget* expected = to.isEmpty() ? static_cast<QWidget*>(&view) : view.findChild<QWidget*>(to);
    QCOMPARE(QApplication::focusWidget(), expected);
    if (to == "qt_calendar_calendarview") {
        // Focus alone is not enough for the grid: without a current cell the arrow keys would have
        // no day to start from.
        QVERIFY(static_cast<QTableView*>(expected)->currentIndex().isValid());
    }
}

void CalendarTest::newSelector() {
    VantDateSelector selector("Start date", nullptr);
    QCOMPARE(selector.count(), 1);
    QCOMPARE(selector.currentText(), QString("Start date"));
    // An entry without any data would also turn into a null date, so the type is checked first:
    // the placeholder must hold a QDate that happens to be null.
    QVERIFY(selector.currentData(Qt::UserRole).canConvert<QDate>());
    QVERIFY(selector.currentData(Qt::UserRole).toDate().isNull());
    // The combo box must use the calendar as its popup view, not merely hold one beside its own
    // list.
    QCOMPARE(selector.view(), selector.calendarView());
    QCOMPARE(selector.calendarView()->size(), QSize(240, 260));
    QCOMPARE(selector.height(), 32);
}

void CalendarTest::selectorEntries() {
    VantDateSelector selector("From", nullptr);
    selector.resize(160, 32);
    selector.show();
    QCalendarWidget* calendar = selector.calendarView()->calendarWidget();

    // The popup is opened first so that the closing done by dateSelect can be seen further down.
    ExpectPopupNotes();
    selector.showPopup();
    QVERIFY(selector.calendarView()->isVisible());
    selector.dateSelect(QDate(2014, 3, 7));
    // Still one entry: a chosen date takes the placeholder's place instead of being added after
    // it.
    QCOMPARE(selector.count(), 1);
    QCOMPARE(selector.currentText(), QString("2014-03-07"));
    QCOMPARE(selector.currentData().toDate(), QDate(2014, 3, 7));
    QCOMPARE(calendar->yearShown(), 2014);
    QCOMPARE(calendar->monthShown(), 3);
    QTRY_VERIFY(!selector.calendarView()->isVisible());

    // A date, then none: the placeholder, the page kept.
    selector.dateSelect(QDate());
    QCOMPARE(selector.count(), 1);
    QCOMPARE(selector.currentText(), QString("From"));
    QVERIFY(selector.currentData().toDate().isNull());
    QCOMPARE(calendar->yearShown(), 2014);
    QCOMPARE(calendar->monthShown(), 3);
    // QDate(2014, 2, 30) is an invalid date, which must be treated like the null one: placeholder
    // back, page untouched.
    selector.dateSelect(QDate(2014, 2, 30));  // invalid
    QCOMPARE(selector.currentText(), QString("From"));
    QCOMPARE(calendar->monthShown(), 3);

    // A valid date is set first, so that clearDate has both an entry and a page to undo. Unlike
    // dateSelect with a null date, it also turns the page back to the current month.
    selector.dateSelect(QDate(2019, 11, 30));
    selector.clearDate();
    QCOMPARE(selector.count(), 1);
    QCOMPARE(selector.currentText(), QString("From"));
    QVERIFY(selector.currentData().toDate().isNull());
    QCOMPARE(calendar->yearShown(), QDate::currentDate().year());
    QCOMPARE(calendar->monthShown(), QDate::currentDate().month());
}

void CalendarTest::selectorToday() {
    VantDateSelector selector("To", nullptr);
    selector.show();
    // The page is moved away from the current month, so the date that arrives cannot simply come
    // from the page shown.
    selector.calendarView()->setCurrentPage(2014, 3);
    ExpectPopupNotes();
    selector.showPopup();
    selector.calendarView()->findChild<QPushButton*>("qt_calendar_today_button")->click();
    // Here the button's date is followed through to the selector: the text takes the same form as
    // a date set by dateSelect, the data holds the date, and the popup closes.
    QCOMPARE(selector.currentText(), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(selector.currentData().toDate(), QDate::currentDate());
    QTRY_VERIFY(!selector.calendarView()->isVisible());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(CalendarTest)
#include "calendar_qtest.moc"
