/*
 * Shows the activity list as two stacked tables with the same column setup, a one-row title table
 * and a scrolling body. Each update empties the body and rebuilds it, first from the running
 * transfers in the worker list, then from the events passed in. shown_paths links the two passes,
 * so a path drawn by the first is skipped by the second. An event filter turns Tab and Backtab
 * into focus moves instead of steps between cells.
 */
#include "queue-table.h"

#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <mutex>

#include "DPIinfo.h"
#include "hb-manager.h"
#include "str-table.h"
#include "system-info-manager.h"
#include "widget-utils.h"

namespace {

// Updater rows are drawn only while the body holds fewer rows than this.
constexpr int kMaxRows = 50;
// The same code 4 for which MainStatusWidget::updateStatus draws its backing-up view; the two must
// agree.
constexpr int kSystemSyncing = 4;

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }
QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

// Used for both tables so that the titles stand above their columns. The stretching third column
// absorbs the body's vertical scroll bar, which keeps the first two aligned.
void SetColumns(QTableWidget* table) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setColumnWidth(0, Scaled(300));
    table->setColumnWidth(1, Scaled(120));
    table->verticalHeader()->setDefaultSectionSize(Scaled(28));
    table->setShowGrid(false);
}

void SetCommon(QTableWidget* table) {
    table->setContentsMargins(0, 0, 0, 0);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalScrollBar()->setEnabled(false);
    // The built-in headers are hidden because title_table does the work of the horizontal one.
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QTableWidgetItem* PathItem(const QString& path) {
    auto* item = new QTableWidgetItem(path);
    // The cell may show the path cut short; the tip always has it in full.
    item->setToolTip(path);
    return item;
}

// The states' colours, dark enough to read at the rows' size on white
// (4.5:1 and more).
const char kBusyColour[] = "#0066B3";
const char kDoneColour[] = "#137A00";
const char kFailedColour[] = "#C62828";

QTableWidgetItem* StateItem(int string, const char* colour) {
    auto* item = new QTableWidgetItem(StrTable::LoadStr(string));
    // Without a colour the item keeps the table's own text colour, as the waiting rows do.
    if (colour != nullptr) item->setForeground(QColor(QLatin1String(colour)));
    return item;
}

}  // namespace

QueueTable::QueueTable(QWidget* parent) : QWidget(parent) {
    // Both tables must exist before the layout below adds them.
    initializeTitles();
    initializeTable();
    table_layout = new QVBoxLayout(this);
    table_layout->setContentsMargins(Scaled(1), Scaled(1), Scaled(1), Scaled(1));
    table_layout->setSpacing(0);
    table_layout->addWidget(title_table);
    table_layout->addWidget(body_table);
    setObjectName(QStringLiteral("QUEUETABLEWIDGET"));
    setStyleSheet(ScaledSheet(QStringLiteral("QWidget#QUEUETABLEWIDGET { border: 1px solid #406D8C; }")));
    installEventFilter(this);
}

QueueTable::~QueueTable() = default;

void QueueTable::initializeTitles() {
    title_table = new QTableWidget(1, 3, this);
    SetCommon(title_table);
    title_table->setFocusPolicy(Qt::NoFocus);
    SetColumns(title_table);
    // White titles on the catalogue's blue, darkened to 5.5:1 (the lighter
    // #8FB3CC gave 2.3:1, too little to read).
    title_table->setStyleSheet(ScaledSheet(QStringLiteral(
        "QTableWidget { background-color: #406D8C; color: #FFFFFF; padding: 0px; margin: 0px; border: none; }")));
    title_table->setItem(0, 0, new QTableWidgetItem(StrTable::LoadStr(68)));
    title_table->setItem(0, 1, new QTableWidgetItem(StrTable::LoadStr(19)));
    title_table->setItem(0, 2, new QTableWidgetItem(StrTable::LoadStr(40)));
    title_table->setFixedHeight(Scaled(30));
}

void QueueTable::initializeTable() {
    body_table = new QTableWidget(0, 3, this);
    SetCommon(body_table);
    // Long paths lose their beginning, so the file name at the end stays readable.
    body_table->setTextElideMode(Qt::ElideLeft);
    body_table->setWordWrap(false);
    body_table->installEventFilter(this);
    SetColumns(body_table);
    body_table->setStyleSheet(ScaledSheet(
        QStringLiteral("QTableWidget { outline: none; background-color: white; color: #505A64; padding: 0px; "
                       "margin: 0px; border: none; }QTableWidget::item { border-bottom: 1px solid #EBF0F5; }")));
    body_table->verticalScrollBar()->setStyleSheet(
        ScaledSheet(DPIinfo::getInstance()->getOrigStyleSheet(21, 0)));
}

// The transfers must be drawn first: a file in progress then keeps its progress row, and its queue
// event is skipped. shown_paths has to be cleared along with the rows, or paths from the previous
// update would be left out.
void QueueTable::updateRecentActivities(const QVector<FileEventItem>& items) {
    shown_paths.clear();
    while (body_table->rowCount() > 0) body_table->removeRow(0);
    drawWorkerEvent();
    drawFileQueueEvent(items);
    body_table->update();
}

void QueueTable::drawWorkerEvent() {
    const auto files = SystemInfoManager::getWorkerInfoList()->getProcessFileList();
    int status = 0;
    {
        SystemInfoManager* info = SystemInfoManager::getInstance();
        // The lock covers just the copy of the code; the registry calls and the drawing below run
        // without it.
        std::lock_guard<std::mutex> lock(info->m_status_lock);
        status = info->m_system_status;
    }
    // Under any other code no transfer rows appear, even if the worker list is not empty.
    if (status != kSystemSyncing) return;
    // Each row goes to the top while the walk runs backwards: the rows read
    // in the set's own order.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        SessionInfo session;
        HBManager::getInstance()->getSessionInfoBySessId(it->session_id, session);
        // Folder and path are joined without adding a separator, so one of the two has to bring
        // it.
        const std::string joined = std::string(session.sync_folder.c_str()) + it->path.c_str();
        const QString path = QDir::toNativeSeparators(QString::fromUtf8(joined.c_str()));
        body_table->insertRow(0);
        shown_paths.append(path);
        body_table->setItem(0, 0, PathItem(path));
        // A progress of exactly 0 gets string 255 and, through getProgressString, an empty third
        // cell; from the first progress on it is 125 with a figure.
        body_table->setItem(0, 1, StateItem(it->progress == 0 ? 255 : 125, kBusyColour));
        body_table->setItem(0, 2, new QTableWidgetItem(getProgressString(it->total_bytes, it->progress)));
    }
}

void QueueTable::drawFileQueueEvent(const QVector<FileEventItem>& items) {
    for (const FileEventItem& item : items) {
        // Transfer rows count towards the limit but are not limited themselves: 48 of them leave
        // room for 2 events, 50 or more for none.
        if (body_table->rowCount() >= kMaxRows) return;
        // Also drops repeats within `items`: the first event for a path wins. The match is on the
        // exact text.
        if (shown_paths.contains(item.path)) continue;
        // Locked files go above everything, the transfers included, so several of them end up in
        // reverse order; other events are appended.
        const int row = item.type == FileEventItem::kLocked ? 0 : body_table->rowCount();
        shown_paths.append(item.path);
        body_table->insertRow(row);
        body_table->setItem(row, 0, PathItem(item.path));
        QTableWidgetItem* state = nullptr;
        // Locked has no branch of its own and falls, like the remaining types, to the last one
        // with the failed colour.
        if (item.type == FileEventItem::kCompleted) {
            state = StateItem(13, kDoneColour);
        } else if (item.type == FileEventItem::kWaiting) {
            state = StateItem(194, nullptr);
        } else {
            state = StateItem(90, kFailedColour);
        }
        body_table->setItem(row, 1, state);
        body_table->setItem(row, 2, new QTableWidgetItem(QStringLiteral("--")));
    }
}

// A percent of 12.5 reads "12.50% of " followed by the size, while 0 gives an empty string.
QString QueueTable::getProgressString(unsigned long long total_size, double percent) {
    if (percent == 0) return QString();
    return QString::number(percent, 'f', 2) + QStringLiteral("% of ") +
           getHumanReadableSize(static_cast<double>(total_size));
}

// Returning false leaves an event to its normal handling. Tab and Backtab presses return true,
// which keeps the table view from using them to walk through its cells.
bool QueueTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this && watched != body_table) return false;
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
    focusNextPrevChild(key == Qt::Key_Tab);
    if (body_table->hasFocus()) {
        QTableWidgetItem* current = body_table->currentItem();
        if (current != nullptr) {
            // Setting the item that is already current changes nothing, so it is cleared first to
            // make the second call count as a change.
            body_table->setCurrentItem(nullptr);
            body_table->setCurrentItem(current);
        } else {
            body_table->setCurrentCell(0, body_table->currentColumn());
        }
    }
    return true;
}
