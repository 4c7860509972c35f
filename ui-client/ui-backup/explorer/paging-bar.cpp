/*
 * Implements a pager: a model that does the page arithmetic and a bar of five number buttons, jump
 * buttons, an item count and a refresh button. Clicks end in choose, which redraws the buttons,
 * stores the page in the model and then emits sigPageChanged, so a receiver can already ask the
 * model for the new start item. A new item count only redraws and emits nothing. Pages count from
 * 1, items from 0.
 */
#include "paging-bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalMapper>

#include "DPIinfo.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"

namespace {

// Pages either side of the current one that the number buttons show, and the
// jump of the previous-five and next-five buttons.
const int kJump = 5;

// Texts: 241 "First Page", 45 "Previous %1 pages", 22 "Last Page",
// 85 "Next %1 pages", 229 "Refresh", 42 "No data ", 28 "items".
const int kTextFirst = 241;
const int kTextPrev = 45;
const int kTextLast = 22;
const int kTextNext = 85;
const int kTextRefresh = 229;
const int kTextNoData = 42;
const int kTextItems = 28;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

// Takes the pressed icon before the hover icon, which the calls below have to respect. A negative
// number for the disabled icon means there is none, as for the refresh button.
VantIconButton* IconButton(int normal, int disabled, int pressed, int hover) {
    auto* button = new VantIconButton(normal);
    if (disabled >= 0) button->setDisableIcon(disabled);
    button->setPressIcon(pressed);
    button->setHoverIcon(hover);
    return button;
}

}  // namespace

VantPagingModel::VantPagingModel(int row_limit, QObject* parent) : QObject(parent), m_row_limit(row_limit) {}

// Rounds up so that a partly filled last page counts: 45 items at 20 per page give 2 + 1 = 3, 40
// give 2 and no items give 0. The row limit must not be 0, as it is the divisor.
int VantPagingModel::pageCount() const {
    return m_item_count / m_row_limit + (m_item_count % m_row_limit != 0 ? 1 : 0);
}

// Index of the page's first item: with 20 rows, page 1 starts at 0 and page 3 at 40.
int VantPagingModel::startItem() const { return (m_now_page - 1) * m_row_limit; }

VantPagingBar::VantPagingBar(VantPagingModel* model, QWidget* parent) : QWidget(parent), model(model) {
    first_button = IconButton(46, 47, 48, 49);
    first_button->setToolTip(StrTable::LoadStr(kTextFirst));
    prev_button = IconButton(39, 40, 42, 41);
    prev_button->setToolTip(StrTable::LoadStr(kTextPrev).arg(kJump));
    last_button = IconButton(50, 51, 52, 53);
    last_button->setToolTip(StrTable::LoadStr(kTextLast));
    next_button = IconButton(35, 36, 38, 37);
    next_button->setToolTip(StrTable::LoadStr(kTextNext).arg(kJump));
    refresh_button = IconButton(59, -1, 61, 60);
    refresh_button->setAccessibleName(StrTable::LoadStr(kTextRefresh));

    mapper = new QSignalMapper(this);
    for (int i = 0; i < 5; ++i) {
        // The centre one is the current page, drawn alike when disabled; a
        // disabled one of the others is white on white: pages that do not
        // exist vanish without changing the layout.
        auto* button = new VantButton(i == 2 ? QStringLiteral("1") : QString(), i == 2 ? 4 : 5);
        button->setFixedHeight(Scaled(28));
        button->setMinimumWidth(Scaled(28));
        page_buttons[static_cast<size_t>(i)] = button;
        // The empty qOverload picks the map() slot without parameters; the mapper recognises the
        // button by its sender and passes on the index mapped to it.
        connect(button, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        mapper->setMapping(button, i);
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &VantPagingBar::pageClick);

    count_label = new QLabel(this);
    count_label->setStyleSheet(
        DPIinfo::getInstance()->getScaledStyleSheet(QStringLiteral("QLabel { color: #0086E5; }")));
    // Lets the label take the keyboard focus by Tab or click, which a QLabel does not do by
    // default.
    count_label->setFocusPolicy(Qt::StrongFocus);

    setFixedHeight(Scaled(28));
    // Passing the bar as parent installs the layout, so the buttons created without a parent
    // become the bar's children as they are added.
    auto* layout = new QHBoxLayout(this);
    const int margin = Scaled(1);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addSpacing(Scaled(50));
    layout->addWidget(first_button, 0, Qt::AlignLeft);
    layout->addWidget(prev_button, 0, Qt::AlignLeft);
    layout->addStretch();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) layout->addSpacing(Scaled(4));
        layout->addWidget(page_buttons[static_cast<size_t>(i)], 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    layout->addWidget(next_button, 0, Qt::AlignRight);
    layout->addWidget(last_button, 0, Qt::AlignRight);
    layout->addSpacing(Scaled(50));
    auto* right = new QHBoxLayout;
    right->addWidget(count_label);
    right->addWidget(refresh_button);
    layout->addLayout(right);
    layout->setAlignment(right, Qt::AlignRight);

    connect(refresh_button, &QToolButton::clicked, this, &VantPagingBar::refresh);
    connect(first_button, &QToolButton::clicked, this, &VantPagingBar::first_page);
    connect(last_button, &QToolButton::clicked, this, &VantPagingBar::last_page);
    connect(next_button, &QToolButton::clicked, this, &VantPagingBar::next_5_page);
    connect(prev_button, &QToolButton::clicked, this, &VantPagingBar::prev_5_page);

    // The count's text without touching the buttons: they read "", "", "1",
    // "", "" until the first page is set.
    model->setNowPage(1);
    model->setItemCount(0);
    count_label->setText(DPIinfo::getInstance()->getScaledStyleSheet(
        QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(StrTable::LoadStr(kTextNoData))));
}

VantPagingBar::~VantPagingBar() = default;

void VantPagingBar::setItemCount(int count) {
    model->setItemCount(count);
    // One word for every count, also for a single item.
    const QString text = count < 1 ? StrTable::LoadStr(kTextNoData)
                                   : QStringLiteral("%1 %2").arg(count).arg(StrTable::LoadStr(kTextItems));
    count_label->setText(DPIinfo::getInstance()->getScaledStyleSheet(
        QStringLiteral("<div style='line-height: 16px;'>%1</div>").arg(text)));
    // Renews the buttons for the new number of pages while the current page stays the same. It
    // goes through setPage, not choose, so a count that arrives after a page was loaded does not
    // report another page change.
    setPage(model->nowPage());
}

// Shows a page without telling anyone; choose is the variant that emits.
void VantPagingBar::setPage(int page) {
    const int pages = model->pageCount();
    for (int i = 0; i < 5; ++i) {
        // The page stands in the middle with two neighbours on each side: page 1 gives -1, 0, 1,
        // 2, 3. With 3 pages only the last three are enabled, and the disabled two cannot be read.
        const int value = page + i - 2;
        VantButton* button = page_buttons[static_cast<size_t>(i)];
        button->setText(QString::number(value));
        button->setEnabled(value > 0 && value <= pages);
    }
    // Both forward buttons are off on the last page and with no items at all, where the page count
    // is 0. Hence a click on them always finds at least one page further on.
    next_button->setEnabled(pages > page);
    last_button->setEnabled(pages > page);
    prev_button->setEnabled(page != 1);
    first_button->setEnabled(page != 1);
    model->setNowPage(page);
}

// Emits even if page 1 is already shown, so it also serves to load the first page again.
void VantPagingBar::reset() { choose(1); }

void VantPagingBar::choose(int page) {
    setPage(page);
    emit sigPageChanged();
}

void VantPagingBar::pageClick(int index) {
    if (index < 0 || index > 4) return;
    // The number written on the button is the page to go to, so the texts set by setPage are data
    // here, not just display.
    choose(page_buttons[static_cast<size_t>(index)]->text().toInt());
}

// The middle button carries the current page, so this chooses the same page again and makes the
// receiver reload it. It works before the first setPage too, as that button starts out as "1".
void VantPagingBar::refresh() { pageClick(2); }

// Stops at the last page: from page 4 of 7 the jump goes to 7, not 9.
void VantPagingBar::next_5_page() { choose(qMin(model->nowPage() + kJump, model->pageCount())); }

void VantPagingBar::prev_5_page() {
    const int page = model->nowPage() - kJump;
    // Stops at the first page: from page 3 the jump would reach -2 and goes to 1 instead.
    choose(page > 0 ? page : 1);
}

void VantPagingBar::first_page() { choose(1); }

void VantPagingBar::last_page() { choose(model->pageCount()); }
