/*
 * Reshapes Qt's month calendar by finding its inner widgets by name, and makes it a combo box
 * popup that yields one date. The constructor restyles those widgets, adds the weekday row and the
 * Today button, closes the Tab ring and only then connects the signals, since the page handler
 * reads month names filled on the way. A click, an activated day and Today all end in
 * sigDateSelect, from which dateSelect builds the selector's entry.
 */
#include "vant-calendar.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QToolButton>

#include "DPIinfo.h"
#include "mouse-filter.h"
#include "str-table.h"
#include "vant-button.h"

namespace {

using StrTable::LoadStr;

// Truncates, not rounds: a design height of 30 at a factor of 1.25 is 37.5 and becomes 37.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Names that Qt gives the parts of its calendar, so the spelling must match Qt's exactly. The
// Today button's name is the exception: the constructor sets it, so that part() finds that button
// the same way.
const char kNavigationBar[] = "qt_calendar_navigationbar";
const char kPrevMonth[] = "qt_calendar_prevmonth";
const char kNextMonth[] = "qt_calendar_nextmonth";
const char kMonthButton[] = "qt_calendar_monthbutton";
const char kYearButton[] = "qt_calendar_yearbutton";
const char kYearEdit[] = "qt_calendar_yearedit";
const char kDayGrid[] = "qt_calendar_calendarview";
const char kTodayButton[] = "qt_calendar_today_button";

}  // namespace

// Searches all descendants of the view, not only the calendar's, so the Today button is found too.
// Class and name must both match, and the lookup runs afresh on each call.
template <class T>
T* VantCalanderView::part(const char* objectName) const {
    T* child = findChild<T*>(QString::fromLatin1(objectName));
    // The look and the keys are built on these children: without one the
    // calendar would be half restyled and its tab chain broken.
    if (child == nullptr) qFatal("calendar: this Qt has no child \"%s\" of the expected class", objectName);
    return child;
}

VantCalanderView::VantCalanderView(QWidget* parent) : QAbstractItemView(parent) {
    auto* box = new QVBoxLayout(this);
    // Made without a parent; the box belongs to the view, so addWidget below makes the view its
    // owner, which the later lookups by name rely on.
    QPushButton* today = new VantButton(LoadStr(25), 1);
    today->setFixedHeight(Scaled(24));
    today->setObjectName(kTodayButton);
    calendar = new QCalendarWidget(this);
    box->addWidget(calendar);
    box->addWidget(today, 0, Qt::AlignHCenter);

    setSelectionMode(QAbstractItemView::NoSelection);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The weekday header reads Sunday first; a locale that starts the week on
    // Monday would put every date under the wrong day's letter.
    calendar->setFirstDayOfWeek(Qt::Sunday);
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(QBrush(Qt::black));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);

    // The calendar's look is the date selector's (style 4), carried by the
    // view itself so that a calendar outside a selector has it too; without
    // it the header is the stock white on grey.
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(4, 0)));

    setAccessibleName(LoadStr(166));
    handleNavigationBar();
    handleWeekdayHeader();
    handleTabOrder();

    // The filter set last is asked first, so eventFilter sees Tab before these widgets do. The
    // previous, next and month buttons are not watched and keep Qt's own Tab handling.
    for (QWidget* watched : {static_cast<QWidget*>(part<QToolButton>(kYearButton)),
                             static_cast<QWidget*>(part<QSpinBox>(kYearEdit)),
                             static_cast<QWidget*>(part<QTableView>(kDayGrid)),
                             static_cast<QWidget*>(part<QPushButton>(kTodayButton))}) {
        watched->installEventFilter(this);
    }

    // A double click can emit both signals, so a receiver has to bear the same date twice;
    // dateSelect just builds the same entry again.
    connect(calendar, &QCalendarWidget::activated, this, &VantCalanderView::sigDateSelect);
    connect(calendar, &QCalendarWidget::clicked, this, &VantCalanderView::sigDateSelect);
    connect(today, &QPushButton::clicked, this, &VantCalanderView::selectToday);
    connect(calendar, &QCalendarWidget::currentPageChanged, this, &VantCalanderView::pageChanged);
}

VantCalanderView::~VantCalanderView() = default;

void VantCalanderView::setCurrentPage(int year, int month) { calendar->setCurrentPage(year, month); }

// Only announces the date: the grid's mark and page stay as they are until a receiver moves them,
// as dateSelect does.
void VantCalanderView::selectToday() { emit sigDateSelect(QDate::currentDate()); }

// Puts this view's own month name on the button after a page turn. Months count from 1, so month 3
// reads index 2 of monthNames; the range check also covers a list that is still empty.
void VantCalanderView::pageChanged(int, int month) {
    if (month >= 1 && month <= monthNames.size()) part<QToolButton>(kMonthButton)->setText(monthNames.at(month - 1));
}

void VantCalanderView::slotMonthTriggered(QAction* action) {
    const int month = action->data().toInt();
    if (month >= 1 && month <= monthNames.size()) part<QToolButton>(kMonthButton)->setText(monthNames.at(month - 1));
}

void VantCalanderView::handleNavigationBar() {
    DPIinfo* info = DPIinfo::getInstance();
    auto* prev = part<QToolButton>(kPrevMonth);
    auto* next = part<QToolButton>(kNextMonth);
    for (QToolButton* button : {prev, next, part<QToolButton>(kMonthButton), part<QToolButton>(kYearButton)}) {
        button->setFocusPolicy(Qt::StrongFocus);
    }
    prev->setAccessibleName(LoadStr(212));
    next->setAccessibleName(LoadStr(47));
    const double dpr = info->getDPR();
    for (const auto& [button, image] : {std::pair<QToolButton*, int>{prev, 39}, {next, 35}}) {
        const QPixmap pixmap = info->getScaledPixmap(image);
        button->setIcon(QIcon(pixmap));
        button->setIconSize(QSize(qRound(pixmap.width() / dpr), qRound(pixmap.height() / dpr)));
    }
    part<QSpinBox>(kYearEdit)->setAttribute(Qt::WA_MacShowFocusRect, false);
    QWidget* bar = part<QWidget>(kNavigationBar);
    bar->setAutoFillBackground(false);
    // Clicks between the bar's buttons do nothing; the filter goes with the bar.
    bar->installEventFilter(new MouseButtonFilter(bar));
    handleMonthMenu();
}

void VantCalanderView::handleMonthMenu() {
    // The ids stand in month order, January first, because a name is read at index month minus 1.
    // The list is only appended to, so a second call would double it.
    for (int id : {222, 4, 102, 135, 88, 55, 5, 213, 209, 242, 27, 134}) monthNames << LoadStr(id);
    auto* monthButton = part<QToolButton>(kMonthButton);
    if (monthButton->menu() == nullptr) qFatal("calendar: this Qt's month button has no menu");
    for (QAction* action : monthButton->menu()->actions()) {
        const int month = action->data().toInt();
        if (month >= 1 && month <= 12) action->setText(monthNames.at(month - 1).left(3));
    }
    monthButton->setText(monthNames.at(QDate::currentDate().month() - 1));
    // The menu opens on the month shown, highlighted, so the eye and the
    // arrow keys start there.
    QMenu* menu = monthButton->menu();
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == calendar->monthShown()) menu->setActiveAction(action);
        }
    });
}

void VantCalanderView::handleWeekdayHeader() {
    DPIinfo* info = DPIinfo::getInstance();
    weekdayHeader = new QTableWidget(0, 7);
    weekdayHeader->setFocusPolicy(Qt::NoFocus);
    weekdayHeader->setObjectName("qt_calendar_weekdayview");
    weekdayHeader->horizontalHeader()->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(18, 0)));
    weekdayHeader->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(19, 0)));
    weekdayHeader->setFixedHeight(Scaled(30));
    weekdayHeader->horizontalHeader()->hide();
    weekdayHeader->verticalHeader()->hide();

    // Sunday first, as the day grid's default first day of the week.
    weekdayHeader->insertRow(0);
    int column = 0;
    for (int id : {124, 168, 160, 81, 245, 180, 26}) {
        auto* item = new QTableWidgetItem(LoadStr(id).left(1));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        weekdayHeader->setItem(0, column++, item);
    }
    weekdayHeader->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    weekdayHeader->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    weekdayHeader->setEditTriggers(QAbstractItemView::NoEditTriggers);
    weekdayHeader->setSelectionMode(QAbstractItemView::NoSelection);
    weekdayHeader->setFrameStyle(0);
    weekdayHeader->setShowGrid(false);

    part<QTableView>(kDayGrid)->horizontalHeader()->setDefaultSectionSize(30);
    weekdayHeader->horizontalHeader()->setDefaultSectionSize(30);
    weekdayHeader->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* calendarLayout = qobject_cast<QBoxLayout*>(calendar->layout());
    if (calendarLayout == nullptr) qFatal("calendar: this Qt's calendar has no box layout");
    // Index 1 puts the row between the navigation bar at 0 and the day grid below.
    calendarLayout->insertWidget(1, weekdayHeader);
}

void VantCalanderView::handleTabOrder() {
    // The view stands at both ends, which closes the ring: nine entries make eight pairs, the last
    // leading from Today back to the view. Each call places its second widget right after its
    // first, so the pairs must run front to back.
    const QList<QWidget*> chain = {this,
                                   part<QToolButton>(kPrevMonth),
                                   part<QToolButton>(kNextMonth),
                                   part<QToolButton>(kMonthButton),
                                   part<QToolButton>(kYearButton),
                                   part<QSpinBox>(kYearEdit),
                                   part<QTableView>(kDayGrid),
                                   part<QPushButton>(kTodayButton),
                                   this};
    for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain.at(i), chain.at(i + 1));
}

// Takes over Tab and Shift+Tab for the watched widgets, so that the day grid and the spin box
// cannot use the key themselves; the ring of handleTabOrder decides where the focus goes. Other
// keys and events pass on.
bool VantCalanderView::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
    focusNextPrevChild(key == Qt::Key_Tab);
    auto* grid = part<QTableView>(kDayGrid);
    const QModelIndex current = grid->currentIndex();
    if (grid->hasFocus() && current.isValid()) {
        // Highlight the focused day afresh.
        grid->setCurrentIndex(QModelIndex());
        // Setting the index it already has would change nothing, which is why it was cleared
        // first.
        grid->setCurrentIndex(current);
    }
    // Swallowed even when the focus found nowhere to go, or the watched widget would act on the
    // same key press again.
    return true;
}

// The combo box owns the view from setView on, so the popup is made without a parent. The body
// reads the member placeholder, since the parameter has been moved from.
VantDateSelector::VantDateSelector(QString placeholderText, QWidget* parent)
    : QComboBox(parent), calendarPopup(new VantCalanderView(nullptr)), placeholder(std::move(placeholderText)) {
    setView(calendarPopup);
    // Only the calendar's own signals choose a date: the combo box's release
    // handling (take the row under the mouse, close) never sees a release.
    calendarPopup->installEventFilter(new MouseReleaseFilter(calendarPopup));
    calendarPopup->viewport()->installEventFilter(new MouseReleaseFilter(calendarPopup->viewport()));
    insertItem(count(), placeholder, QDate());
    connect(calendarPopup, &VantCalanderView::sigDateSelect, this, &VantDateSelector::dateSelect);
    calendarPopup->setFixedSize(Scaled(240), Scaled(260));
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(4, 0)));
    setFixedHeight(Scaled(32));
}

void VantDateSelector::clearDate() {
    clear();
    insertItem(count(), placeholder, QDate());
    setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    // As a new selector: today marked, not the date given up.
    calendarPopup->calendarWidget()->setSelectedDate(today);
    // Needed besides the selection: if today is already selected, setSelectedDate changes nothing,
    // and a page the user had turned to would stay.
    calendarPopup->setCurrentPage(today.year(), today.month());
}

void VantDateSelector::dateSelect(const QDate& date) {
    // Emptied first so that there is one entry at most; listeners to the current index see -1
    // before the new entry's 0.
    clear();
    if (!date.isValid()) {
        insertItem(count(), placeholder, QDate());
        return;
    }
    insertItem(count(), date.toString("yyyy-MM-dd"), date);
    setCurrentIndex(0);
    // Marked in the grid however it was chosen (a click marks it already,
    // code does not); this emits neither clicked nor activated.
    calendarPopup->calendarWidget()->setSelectedDate(date);
    calendarPopup->setCurrentPage(date.year(), date.month());
    update();
    hidePopup();
}
