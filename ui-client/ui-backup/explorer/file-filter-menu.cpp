/*
 * Builds the search popup of the file explorer and the keyword box that opens it. The popup's
 * widgets are a draft; one FilterStatus record, owned by the popup, holds what was last applied.
 * Search reads the widgets into the record and emits a pointer to it, while showing the popup
 * copies the record back into the widgets. The box never touches the record itself but hands its
 * text to the popup. The combo boxes' change handlers fill in dates and the size field, so the
 * order in which widgets are set matters.
 */
#include "file-filter-menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "mouse-filter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"
#include "vant-icon-button.h"
#include "vant-line-edit-style.h"

namespace {

// String-table texts of the menu.
enum Text : int {
    kTextKeyword = 67,
    kTextType = 87,
    kTextAny = 260,
    kTextFile = 59,
    kTextFolder = 208,
    kTextDateRange = 84,
    kTextCustomize = 54,
    kTextToday = 25,
    kTextYesterday = 120,
    kTextLastWeek = 162,
    kTextLastMonth = 231,
    kTextFrom = 172,
    kTextTo = 104,
    kTextSize = 144,
    kTextGreater = 53,
    kTextLess = 31,
    kTextEqual = 122,
    kTextSearch = 186,
    kTextReset = 236,
};

// Catalogue numbers.
const int kMenuSheet = 29;
const int kFlatToolButtonSheet = 23;
const int kMagnifier = 43;
const int kMagnifierHover = 44;
const int kMagnifierPressed = 45;
const int kPrimaryButton = 0;
const int kGreyButton = 1;

// Design pixels.
const int kMenuWidth = 370;
const int kMenuHeight = 340;
const int kFieldHeight = 28;
const int kBarWidth = 212;
const int kMagnifierWidth = 34;
const int kMagnifierHeight = 24;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

// Created without a parent; the menu takes it over when the finished layout is set on it.
QLabel* Label(int text) { return new QLabel(StrTable::LoadStr(text)); }

void AddItems(VantComboBox* box, std::initializer_list<std::pair<int, int>> items) {
    // The second argument is stored under Qt::UserRole, the role SelectData and CurrentData look
    // under.
    for (const auto& [text, data] : items) box->addItem(StrTable::LoadStr(text), data);
}

// The item whose data is `data` (never by position: the order is a look).
void SelectData(VantComboBox* box, int data) {
    // findData gives -1 for a value that no item carries; the box then keeps its selection instead
    // of being set to none.
    const int index = box->findData(data, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0) box->setCurrentIndex(index);
}

int CurrentData(const VantComboBox* box) { return box->currentData(Qt::UserRole).toInt(); }

// A variant that holds no date converts to a null QDate, which is also how FilterStatus and
// ShowDate express "no limit on this side".
QDate SelectedDate(const VantDateSelector* selector) { return selector->currentData(Qt::UserRole).toDate(); }

void ShowDate(VantDateSelector* selector, const QDate& date) {
    if (date.isValid())
        selector->dateSelect(date);
    else
        selector->clearDate();
}

}  // namespace

// Takes today's date as a parameter instead of reading the clock, so a result depends on the
// arguments alone. Both ends belong to the window: Today gives the same day twice.
DateWindow dateRangeWindow(int date_range, const QDate& today) {
    switch (date_range) {
        case FilterStatus::kToday:
            return {today, today};
        case FilterStatus::kYesterday:
            return {today.addDays(-1), today.addDays(-1)};
        case FilterStatus::kLastWeek: {
            // The whole Sunday-to-Saturday week before the current one.
            const int w = today.dayOfWeek() % 7;
            // Qt numbers Monday 1 to Sunday 7, so the remainder makes w the days since the last
            // Sunday, 0 on a Sunday itself. On a Wednesday w is 3: ten days back is the Sunday of
            // the week before, four days back its Saturday. On a Sunday the window runs from seven
            // days back to yesterday.
            return {today.addDays(-(w + 7)), today.addDays(-(w + 1))};
        }
        case FilterStatus::kLastMonth: {
            const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
            // Going back one day from the first of the following month finds the month's length
            // without a table: for any day in March, first is 1 February and the end is 28 or 29
            // February. In January, addMonths also steps the year back.
            return {first, first.addMonths(1).addDays(-1)};
        }
        default:
            // Null dates make ShowDate clear both selectors, leaving them for the user to fill.
            return {};
    }
}

// ---- FileFilterMenu

FileFilterMenu::FileFilterMenu(QWidget* parent) : QMenu(parent), status(new FilterStatus) {
    // The widgets are created without a parent and become the menu's children through setLayout
    // below, so the destructor has to free only the status record.
    keyword_edit = new QLineEdit;
    type_box = new VantComboBox;
    AddItems(type_box, {{kTextAny, FilterStatus::kAnyItem},
                        {kTextFile, FilterStatus::kFilesOnly},
                        {kTextFolder, FilterStatus::kFoldersOnly}});
    date_range_box = new VantComboBox;
    AddItems(date_range_box, {{kTextCustomize, FilterStatus::kCustomize},
                              {kTextToday, FilterStatus::kToday},
                              {kTextYesterday, FilterStatus::kYesterday},
                              {kTextLastWeek, FilterStatus::kLastWeek},
                              {kTextLastMonth, FilterStatus::kLastMonth}});
    from_selector = new VantDateSelector(StrTable::LoadStr(kTextFrom), nullptr);
    to_selector = new VantDateSelector(StrTable::LoadStr(kTextTo), nullptr);
    size_box = new VantComboBox;
    AddItems(size_box, {{kTextAny, FilterStatus::kNoLimit},
                        {kTextGreater, FilterStatus::kGreaterThan},
                        {kTextLess, FilterStatus::kLessThan},
                        {kTextEqual, FilterStatus::kEqualTo}});
    size_edit = new QLineEdit;
    // Needed here because the size box already stands on its first item, "Any": selecting that
    // again in clearStatus changes no index, so changeFileLimit would not run to disable the
    // field.
    size_edit->setEnabled(false);
    search_button = new VantButton(StrTable::LoadStr(kTextSearch), kPrimaryButton);
    reset_button = new VantButton(StrTable::LoadStr(kTextReset), kGreyButton);

    const QString fieldSheet = ScaledSheet(kVantLineEditStyle);
    for (QLineEdit* field : {keyword_edit, size_edit}) {
        field->setStyleSheet(fieldSheet);
        // Does nothing off macOS; kept so the look is the same there.
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{keyword_edit, type_box, date_range_box, size_box, size_edit})
        w->setFixedHeight(Scaled(kFieldHeight));

    auto* layout = new QVBoxLayout;
    layout->setAlignment(Qt::AlignVCenter);
    layout->addStretch();
    layout->addWidget(Label(kTextKeyword));
    layout->addWidget(keyword_edit);
    layout->addStretch();
    layout->addWidget(Label(kTextType));
    layout->addWidget(type_box);
    layout->addStretch();
    layout->addWidget(Label(kTextSize));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(size_box);
    sizeRow->addWidget(size_edit);
    layout->addLayout(sizeRow);
    layout->addStretch();
    layout->addWidget(Label(kTextDateRange));
    layout->addWidget(date_range_box);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(from_selector, 4);
    dateRow->addWidget(to_selector, 4);
    layout->addLayout(dateRow);
    layout->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(search_button);
    buttonRow->addWidget(reset_button);
    layout->addLayout(buttonRow);
    layout->addStretch();
    setLayout(layout);

    setFixedSize(Scaled(kMenuWidth), Scaled(kMenuHeight));
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(kMenuSheet, 0)));
    // A release on the menu's own surface (between the fields) would reach
    // QMenu's handling, which closes the popup as if an entry was chosen.
    installEventFilter(new MouseReleaseFilter(this));

    // Connected after the boxes were filled: adding the first item is a
    // change of the current index too.
    connect(search_button, &QPushButton::clicked, this, &FileFilterMenu::applyStatus);
    connect(reset_button, &QPushButton::clicked, this, &FileFilterMenu::clearStatus);
    connect(keyword_edit, &QLineEdit::returnPressed, this, &FileFilterMenu::applyStatus);
    // The handlers take no argument: the new index is dropped and they read the item's data from
    // the box instead, so the items can be reordered freely.
    connect(date_range_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &FileFilterMenu::changeDateRange);
    connect(size_box, qOverload<int>(&QComboBox::currentIndexChanged), this, &FileFilterMenu::changeFileLimit);
    connect(this, &FileFilterMenu::sigRequestFilterChange, GlobalConnecter::getInstance(),
            &GlobalConnecter::sigRequestFilterChange);
    // Gives the new record its first values from the boxes, so that the getters and the first
    // showEvent find a filled filter. It has to follow the filling of the boxes, and it emits
    // nothing.
    clearStatus();
}

FileFilterMenu::~FileFilterMenu() { delete status; }

// Copies every widget into the record before the signal goes out, so a receiver sees one
// consistent filter. Both the Search button and Return in the menu's keyword field end up here.
void FileFilterMenu::applyStatus() {
    status->begin_date = SelectedDate(from_selector);
    status->end_date = SelectedDate(to_selector);
    status->date_range = CurrentData(date_range_box);
    status->keyword = keyword_edit->text();
    status->file_type = CurrentData(type_box);
    status->size_limit = CurrentData(size_box);
    bool ok = false;
    const qulonglong size = size_edit->text().toULongLong(&ok, 10);
    // Text that is empty, not a plain decimal number or too large for 64 bits fails to convert and
    // counts as 0: "1000" gives 1000, "12a" gives 0.
    status->file_size = ok ? size : 0;
    emit sigRequestFilterChange(status);
}

// Works on the record, not on the widgets: if the type box was switched to Folder without pressing
// Search, the record still says Any and that is what goes out with the new keyword.
void FileFilterMenu::setKeyWord(const QString& key_word) {
    status->keyword = key_word;
    keyword_edit->setText(key_word);
    emit sigRequestFilterChange(status);
}

void FileFilterMenu::clearStatus() {
    // Has to come first: the type, date range and size limit below are read back from the boxes
    // this call has just reset.
    clearData();
    status->begin_date = QDate();
    status->end_date = QDate();
    status->keyword.clear();
    status->file_type = CurrentData(type_box);
    status->date_range = CurrentData(date_range_box);
    status->size_limit = CurrentData(size_box);
}

// Selecting an item runs the box's handler only if the index really changes. The dates are
// therefore cleared directly, since a box already on Customize would not do it. The size field
// needs no line of its own: leaving a limit runs changeFileLimit, which empties and disables it.
void FileFilterMenu::clearData() {
    from_selector->clearDate();
    to_selector->clearDate();
    keyword_edit->clear();
    SelectData(type_box, FilterStatus::kAnyItem);
    SelectData(date_range_box, FilterStatus::kCustomize);
    SelectData(size_box, FilterStatus::kNoLimit);
}

// Choosing Customize gives a null window and so empties both selectors, also when they held the
// dates of an earlier choice.
void FileFilterMenu::changeDateRange() {
    const DateWindow window = dateRangeWindow(CurrentData(date_range_box), QDate::currentDate());
    ShowDate(from_selector, window.from);
    ShowDate(to_selector, window.to);
}

// Empties the field on every change of the comparison, so going from Greater to Less also drops
// the number typed.
void FileFilterMenu::changeFileLimit() {
    size_edit->clear();
    size_edit->setEnabled(CurrentData(size_box) != FilterStatus::kNoLimit);
}

void FileFilterMenu::showEvent(QShowEvent* event) {
    // The boxes first: a box that changes here runs its handler, which would
    // overwrite the dates and the size put back after it.
    SelectData(date_range_box, status->date_range);
    SelectData(type_box, status->file_type);
    SelectData(size_box, status->size_limit);
    // Set explicitly even if the box already gave a window: the record's dates are those of the
    // moment Search was pressed. A Today applied before midnight still shows its own date the next
    // day, not the new one.
    ShowDate(from_selector, status->begin_date);
    ShowDate(to_selector, status->end_date);
    // The size applied, not one typed since and never sent.
    if (status->size_limit != FilterStatus::kNoLimit)
        size_edit->setText(QString::number(status->file_size));
    else
        size_edit->clear();
    keyword_edit->setText(status->keyword);
    QMenu::showEvent(event);
    // Typing starts in the keyword field, as in any search box.
    keyword_edit->setFocus(Qt::PopupFocusReason);
}

// ---- FileFilterBar

FileFilterBar::FileFilterBar(QWidget* parent) : QLineEdit(parent), search_button(new VantIconButton(kMagnifier)) {
    setFixedSize(Scaled(kBarWidth), Scaled(kFieldHeight));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The text starts after the magnifier.
    setStyleSheet(ScaledSheet(QString::fromLatin1(kVantLineEditStyle) +
                              QStringLiteral("QLineEdit {padding-left: %1px;}").arg(kMagnifierWidth)));

    // Makes the line edit the owner of the button, which no layout holds; its place inside the
    // field is set by hand with move below.
    search_button->setParent(this);
    search_button->setHoverIcon(kMagnifierHover);
    search_button->setPressIcon(kMagnifierPressed);
    DPIinfo* info = DPIinfo::getInstance();
    search_button->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(kFlatToolButtonSheet, 0)));
    // A child widget without a cursor of its own takes its parent's, which in a line edit is the
    // text beam.
    search_button->setCursor(Qt::ArrowCursor);
    search_button->setFixedSize(Scaled(kMagnifierWidth), Scaled(kMagnifierHeight));
    // In design pixels the button covers heights 3 to 27 of the field's 28.
    search_button->move(Scaled(1), Scaled(3));

    connect(this, &QLineEdit::returnPressed, this, &FileFilterBar::keywordChange);
}

FileFilterBar::~FileFilterBar() = default;

void FileFilterBar::setMenu(FileFilterMenu* filterMenu) {
    menu = filterMenu;
    search_button->setMenu(filterMenu);
}

void FileFilterBar::keywordChange() {
    // Return has no effect until setMenu has been called. An empty text is passed on as well,
    // which removes the keyword from the applied filter and sends it out.
    if (menu != nullptr) menu->setKeyWord(text());
}
