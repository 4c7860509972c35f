// SummarizeTable: the finish page's destination and source tables.
#include "summarize-table.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "expanded-header.h"
#include "str-table.h"
#include "wizard-pages.h"

namespace {

// Shows the two sections as header and table pairs stacked in one layout, and fills them from the
// data passed in. The constructor creates headers and tables first, then lays them out, connects
// the headers' clicks and installs a key filter on all four. Each section keeps its own expanded
// flag, which a click flips and then applies to header and table together. The tables never
// scroll: their height is fixed from the row count, so it has to be set again whenever rows are
// added or removed.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

constexpr int kRowHeight = 28;

// Selected rows get the ordinary text colour on white, so selecting a row does not recolour it.
const char kTableStyle[] =
    "QTableWidget { \n\toutline: none; \n\tbackground-color: white; \n\tcolor: #505A64; \n\tpadding: 0px; "
    "\n\tmargin: 0px; \n\tborder-top: 1px solid #EBF0F5; \n} \nQTableWidget::item { \n\tborder-bottom: 1px solid "
    "#EBF0F5; \n} \nQTableWidget::item:selected { \n\tcolor: #505A64; \n\tbackground-color: #FFFFFF; \n} \n";
// The length is counted without the terminating zero. An edit that changes the length of the style
// sheet stops the build until this number is changed too.
static_assert(sizeof(kTableStyle) - 1 == 287, "the tables' style sheet");

QTableWidget* NewTable(int rows, int columns, QWidget* parent)
{
    auto* table = new QTableWidget(rows, columns, parent);
    table->setContentsMargins(0, 0, 0, 0);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->verticalScrollBar()->setEnabled(false);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setShowGrid(false);
    // Column 0 only indents the rows.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->setColumnWidth(0, Scaled(kRowHeight));
    // Without a minimum of its own the header takes one from the style or font, which could be
    // larger than the scaled row height.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(Scaled(kRowHeight));
    table->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(QString::fromLatin1(kTableStyle)));
    return table;
}

// Scaling the sum once never yields less than the rows need: at factor 1.1 three rows take 3 x 30
// = 90 pixels and the table gets 94. An empty table keeps the 2 extra design pixels.
void FitHeight(QTableWidget* table) { table->setFixedHeight(Scaled(table->rowCount() * kRowHeight + 2)); }

// Arriving in a table shows its current row selected; a table without one
// gets row 0 of its current column.
void ShowCurrentRow(QTableWidget* table)
{
    if (QTableWidgetItem* item = table->currentItem()) {
        // Clearing the current item first makes the next call a real change instead of a repeat of
        // the item that is already current.
        table->setCurrentItem(nullptr);
        table->setCurrentItem(item);
    } else {
        // This also covers a current cell in column 0, since that column holds no items.
        table->setCurrentCell(0, table->currentColumn());
    }
}

}  // namespace

SummarizeTable::SummarizeTable(QWidget* parent) : QWidget(parent)
{
    setPalette(QPalette(Qt::transparent));

    // Qt puts child widgets into the focus chain in the order of their creation, so each header is
    // made just before its table and the destination before the sources.
    m_serverHeader = new ExpandedHeader(this);
    m_serverHeader->setExpanded(true);
    m_serverHeader->setFocusPolicy(Qt::StrongFocus);
    m_serverHeader->setTitle(StrTable::LoadStr(8));
    m_serverHeader->setAccessibleName(StrTable::LoadStr(8));
    initializeServerTable();

    m_clientHeader = new ExpandedHeader(this);
    m_clientHeader->setExpanded(true);
    m_clientHeader->setFocusPolicy(Qt::StrongFocus);
    m_clientHeader->setTitle(StrTable::LoadStr(156));
    m_clientHeader->setAccessibleName(StrTable::LoadStr(156));
    initializeClientTable();

    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_serverHeader);
    m_layout->addWidget(m_serverTable);
    m_layout->addWidget(m_clientHeader);
    m_layout->addWidget(m_clientTable);
    // The stretch takes up the room a collapsed table leaves, which keeps the sections at the top.
    m_layout->addStretch(1);
    m_layout->addSpacing(Scaled(8));

    connect(m_serverHeader, &ExpandedHeader::clicked, this, &SummarizeTable::slotServerBtnClicked);
    connect(m_clientHeader, &ExpandedHeader::clicked, this, &SummarizeTable::slotClientBtnClicked);
    m_serverExpanded = true;
    m_clientExpanded = true;

    // Runs after both tables exist. A filter sees a key before the widget does, so Tab is caught
    // before a table can use it to move between cells.
    for (QWidget* w : {static_cast<QWidget*>(m_serverHeader), static_cast<QWidget*>(m_serverTable),
                       static_cast<QWidget*>(m_clientHeader), static_cast<QWidget*>(m_clientTable)})
        w->installEventFilter(this);
}

void SummarizeTable::initializeServerTable()
{
    m_serverTable = NewTable(3, 3, this);
    m_serverTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_serverTable->setColumnWidth(1, Scaled(156));
    m_serverTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    QFont bold;
    bold.setFamily(QStringLiteral("verdana"));
    bold.setWeight(QFont::Bold);
    // The row order must match the rows updateServerData() writes: 0 server, 1 account, 2 path.
    const int labels[] = {1, 61, 139};  // Server, Account, Path
    for (int row = 0; row < 3; ++row) {
        auto* label = new QTableWidgetItem(StrTable::LoadStr(labels[row]));
        label->setFont(bold);
        m_serverTable->setItem(row, 1, label);
        // The empty value items are needed because updateServerData() uses item(row, 2) without a
        // null check.
        m_serverTable->setItem(row, 2, new QTableWidgetItem);
    }
    adjustServerTableHeight();
}

void SummarizeTable::initializeClientTable()
{
    m_clientTable = NewTable(0, 2, this);
    m_clientTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    adjustClientTableHeight();
}

void SummarizeTable::adjustServerTableHeight() { FitHeight(m_serverTable); }

void SummarizeTable::adjustClientTableHeight() { FitHeight(m_clientTable); }

void SummarizeTable::updateServerData(const QString& server, const QString& account, const QString& path)
{
    m_serverTable->item(0, 2)->setText(server);
    m_serverTable->item(1, 2)->setText(account);
    m_serverTable->item(2, 2)->setText(path);
}

QString SummarizeTable::excludedTooltip(const BackupSessionInfo& source)
{
    if (source.unchecked.isEmpty()) return QString();
    // Rich text: a folder named "<b>x" or "<!--" shows as written.
    QString text = StrTable::LoadStr(57);
    // Path and sub-folder are joined without a separator, so the sub-folder has to begin with one:
    // "/home/u" and "/Music" give "<br>/home/u/Music".
    for (const QString& sub : source.unchecked)
        text += QStringLiteral("<br>") + QDir::toNativeSeparators(source.path + sub).toHtmlEscaped();
    return text;
}

void SummarizeTable::updateClientData(const QVector<BackupSessionInfo>& sources)
{
    while (m_clientTable->rowCount() > 0) m_clientTable->removeRow(0);
    for (const BackupSessionInfo& source : sources) {
        // The row count before the insertion is the index of the new last row, so the first source
        // lands in row 0 and the order is kept.
        const int row = m_clientTable->rowCount();
        m_clientTable->insertRow(row);
        auto* item = new QTableWidgetItem(source.path);
        const QString tip = excludedTooltip(source);
        if (!tip.isEmpty()) item->setToolTip(tip);
        m_clientTable->setItem(row, 1, item);
    }
    // Removing and inserting rows leaves the fixed height as it was. Without this call, going from
    // one source to five would keep 30 design pixels where 142 are needed.
    adjustClientTableHeight();
}

void SummarizeTable::slotServerBtnClicked()
{
    m_serverExpanded = !m_serverExpanded;
    m_serverHeader->setExpanded(m_serverExpanded);
    // A hidden table drops out of both the layout and the Tab order. Updating the data does not
    // touch visibility, so a collapsed section stays collapsed.
    m_serverTable->setVisible(m_serverExpanded);
}

void SummarizeTable::slotClientBtnClicked()
{
    m_clientExpanded = !m_clientExpanded;
    m_clientHeader->setExpanded(m_clientExpanded);
    m_clientTable->setVisible(m_clientExpanded);
}

bool SummarizeTable::eventFilter(QObject* /*watched*/, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab) {
        // Moves on from whichever widget has the focus now, be it a header or a table.
        focusNextPrevChild(true);
    } else if (key == Qt::Key_Backtab) {
        focusNextPrevChild(false);
    } else {
        return false;
    }
    // Asked only after the move, so it finds the table the focus arrived in. If it went to a
    // header or out of this widget, no row is touched.
    if (m_serverTable->hasFocus()) {
        ShowCurrentRow(m_serverTable);
    } else if (m_clientTable->hasFocus()) {
        ShowCurrentRow(m_clientTable);
    }
    // The key is used up here; passed on, the widget would handle the same Tab a second time.
    return true;
}
