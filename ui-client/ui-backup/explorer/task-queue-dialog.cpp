// The task list of the restore explorer.
#include "task-queue-dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalMapper>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "ErrorCodes.h"
#include "global-connecter.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "widget-utils.h"

namespace {

const int kTextName = 12;         // "Name"
const int kTextCompleted = 30;    // "Completed"
const int kTextProgress = 40;     // "Progress"
const int kTextDateTime = 52;     // "Date & Time"
const int kTextOperation = 80;    // "Operation"
const int kTextCancel = 150;      // "Cancel"
const int kTextFailed = 153;      // "Failed"
const int kTextRestore = 171;     // "Restore"
const int kTextAppName = 182;     // "Loftra Backup"
const int kTextDownload = 214;    // "Download"
const int kTextClear = 221;       // "Clear"
const int kTextPreparing = 255;   // "Preparing"
const int kTextNoContent = 262;   // "Failed: no content of this version on the server"
const int kTextDiskFull = 263;    // "Failed: the disk is full"
const int kTextPermission = 264;  // "Failed: permission denied"
const int kTextNotBackup = 265;   // "Failed: not in a backup folder any more"
const int kTextNotMounted = 266;  // "Failed: the backup folder's disk is not mounted"
const int kTextKind = 267;        // "Failed: this kind of item cannot be restored"
const int kTextBadName = 268;    // "Failed: the name cannot be used on this computer"
const int kTextUnreachable = 269; // "Failed: the server cannot be reached"
const int kTextFailedCode = 270;  // "Failed (error code: %1)"
const int kTextCopyKept = 271;    // "Completed, your newer copy kept"
const int kTextKeptAs = 272;      // "Your newer copy was kept as %1"
// Column 1's item holds the copies a restore kept under this role.
const int kKeptRole = Qt::UserRole + 1;
const int kTextClose = 273;       // "Close"
const int kHeaderSheet = 18;
const int kTableSheet = 19;
const int kScrollBarSheet = 21;
const int kProgressSheet = 31;
const int kCancelImage = 26;
const int kGreyButton = 1;

// Cuts the fraction off: a design width of 170 at a factor of 1.25 is 212.5 and becomes 212.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(int number) {
    DPIinfo* info = DPIinfo::getInstance();
    return info->getScaledStyleSheet(info->getOrigStyleSheet(number, 0));
}

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

}  // namespace

// Groups codes by what the user can do about them, so several share one text. A code without a
// case of its own is shown by its number, which keeps an unexpected failure traceable.
// slotHandleTaskDone calls this for negative codes.
QString TaskFailureText(int code) {
    switch (code) {
    case ERR_NO_ENTRY: return StrTable::LoadStr(kTextNoContent);
    case ERR_LOCAL_DISK_FULL: return StrTable::LoadStr(kTextDiskFull);
    case ERR_NO_ACCESS:
    case ERR_NO_PERMISSION:
    case ERR_NO_ACCESS_PERMISSION:
    case ERR_READ_ONLY: return StrTable::LoadStr(kTextPermission);
    case ERR_SYNC_FOLDER_MISSING: return StrTable::LoadStr(kTextNotBackup);
    case ERR_SYNC_FOLDER_UNMOUNTED: return StrTable::LoadStr(kTextNotMounted);
    case ERR_INCOMPATIBLE: return StrTable::LoadStr(kTextKind);
    case ERR_INVALID_ARG: return StrTable::LoadStr(kTextBadName);
    case ERR_IO:
    case ERR_TIMEOUT:
    case ERR_AUTH:
    case ERR_SSL_VERIFY:
    case ERR_SSL_CERT_CHANGED: return StrTable::LoadStr(kTextUnreachable);
    // Cut short (an unlink aborts the queue): nothing the user can act on.
    case ERR_INTERRUPTED: return StrTable::LoadStr(kTextFailed);
    default: return StrTable::LoadStr(kTextFailedCode).arg(code);
    }
}

// Skipping empty parts makes a trailing slash harmless: "/docs//a.txt/" gives "a.txt", while "/"
// leaves no part and gives an empty string.
QString getFileName(QString path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent), bar(new QProgressBar), label(new QLabel) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setFixedSize(Scaled(170), Scaled(22));
    bar->setStyleSheet(ScaledSheet(kProgressSheet));
    label->setFixedHeight(Scaled(22));
    layout->addWidget(bar, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addSpacing(Scaled(5));
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch();
    // A new QProgressBar holds a value below its minimum and the label has no text yet, so both
    // are set to 0 before the first progress signal.
    setValue(0);
}

int ProgressBar::value() const { return bar->value(); }
QString ProgressBar::text() const { return label->text(); }

// Expects 0 to 100, the range given to the bar; the label prints the number as it comes.
void ProgressBar::setValue(int value) {
    bar->setValue(value);
    label->setText(QString::number(value) + QLatin1Char('%'));
}

// The table, the header and the buttons start without a parent; the layouts hand them to the
// dialog, which deletes them with itself.
TaskQueueDialog::TaskQueueDialog(QWidget* parent)
    : QDialog(parent), table(new QTableWidget(0, kColumns)), header(new QHeaderView(Qt::Horizontal)),
      mapper(new QSignalMapper(this)), clear_button(new VantButton(StrTable::LoadStr(kTextClear), kGreyButton)),
      close_button(new VantButton(StrTable::LoadStr(kTextClose), kGreyButton)) {
    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setFixedSize(Scaled(740), Scaled(500));
    setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(QStringLiteral("background: white;")));

    table->setHorizontalHeaderLabels({StrTable::LoadStr(kTextName), StrTable::LoadStr(kTextProgress),
                                      StrTable::LoadStr(kTextDateTime), StrTable::LoadStr(kTextOperation)});
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setItemDelegate(new CustomDelegate(table));
    table->setStyleSheet(ScaledSheet(kTableSheet));
    table->verticalScrollBar()->setStyleSheet(ScaledSheet(kScrollBarSheet));
    table->setFixedHeight(Scaled(400));

    // The header shown above the table is a view of its own on the table's
    // model, so it stays when the table scrolls.
    header->setModel(table->model());
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStyleSheet(ScaledSheet(kHeaderSheet));
    header->setFixedHeight(Scaled(30));
    // horizontalHeaderItem gives null for a column without a title, so the labels must have been
    // set before this loop.
    for (int column = 0; column < kColumns; ++column)
        table->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The design widths add up to 740, the dialog's own width. The header is a separate view that
    // knows nothing of the table's column widths, so both get the same ones; otherwise the titles
    // would not stand above their columns.
    const int widths[kColumns] = {200, 220, 170, 150};
    for (int column = 0; column < kColumns; ++column) {
        table->setColumnWidth(column, Scaled(widths[column]));
        header->resizeSection(column, Scaled(widths[column]));
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    // Set after the loop, which makes every column fixed. Stretching the last one takes up what
    // the rounding in Scaled and the layout's margins leave over or take away.
    table->horizontalHeader()->setSectionResizeMode(kOperation, QHeaderView::Stretch);
    header->setSectionResizeMode(kOperation, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(table);
    layout->addSpacing(Scaled(5));
    // Close beside Clear: a window manager without a close button (or none
    // at all) leaves the mouse user a way out besides Escape.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear_button);
    buttons->addStretch();
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    // The mapper turns a click on a cancel button into the task id stored for that button.
    connect(mapper, &QSignalMapper::mappedInt, this, &TaskQueueDialog::slotHandleCancelTask);
    connect(clear_button, &QPushButton::clicked, this, &TaskQueueDialog::slotClearBtnClicked);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // The cancel signal goes out to the bus; the connections after it bring the queue's task
    // signals in.
    connect(this, &TaskQueueDialog::sigCancelTask, bus, &GlobalConnecter::sigDownloadAbort);
    connect(bus, &GlobalConnecter::sigAddNewTask, this, &TaskQueueDialog::slotHandleNewTask);
    connect(bus, &GlobalConnecter::sigStartWaitingTask, this, &TaskQueueDialog::slotHandleStartWaitingTask);
    connect(bus, &GlobalConnecter::sigUpdateProgress, this, &TaskQueueDialog::slotHandleUpdateProgress);
    connect(bus, &GlobalConnecter::sigTaskDone, this, &TaskQueueDialog::slotHandleTaskDone);
    connect(bus, &GlobalConnecter::sigLocalCopyKept, this, &TaskQueueDialog::slotHandleLocalCopyKept);
}

TaskQueueDialog::~TaskQueueDialog() = default;

// Unfinished rows go too, unlike with the Clear button. Their tasks are not cancelled; later
// signals for them find no row and change nothing.
void TaskQueueDialog::clear() { table->setRowCount(0); }

// Creates only the items that are missing, so that finishRow can call it on a filled row without
// losing the task id, the kind or the kept copies stored there.
void TaskQueueDialog::initializeRow(int row) {
    for (int column = 0; column < kColumns; ++column) {
        if (table->item(row, column) == nullptr) table->setItem(row, column, new QTableWidgetItem);
    }
}

int TaskQueueDialog::findRow(int task_id) const {
    // Finished rows carry -1 as their id, so a search for -1 would match one of them; negative ids
    // are refused before the loop.
    if (task_id < 0) return -1;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, kName);
        if (item != nullptr && item->data(kDataRole).toInt() == task_id) return row;
    }
    return -1;
}

// A new row goes in at 0 and pushes the others down, so a row number does not stay with its task;
// the id stored in the name item does, and findRow searches for that. A waiting task shows a text
// in place of a bar until slotHandleStartWaitingTask.
void TaskQueueDialog::slotHandleNewTask(int task_id, VersionData version_data, bool waiting, int task_type) {
    table->insertRow(0);
    initializeRow(0);
    const QString name = getFileName(version_data.path);
    table->item(0, kName)->setText(name);
    table->item(0, kName)->setToolTip(name);
    table->item(0, kName)->setData(kDataRole, task_id);
    // The kind is kept as data for finishRow; its text appears once the cancel button has left the
    // cell.
    table->item(0, kOperation)->setData(kDataRole, task_type);
    auto* cancel = new VantIconButton(kCancelImage);
    // Mapped to the task id and not to the row, which changes with the next insertion.
    mapper->setMapping(cancel, task_id);
    connect(cancel, &QToolButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
    table->setCellWidget(0, kOperation, cancel);
    if (waiting) {
        table->item(0, kProgress)->setText(StrTable::LoadStr(kTextPreparing));
        table->item(0, kOperation)->setText(QString());
    } else {
        table->setCellWidget(0, kProgress, new ProgressBar);
    }
}

void TaskQueueDialog::slotHandleStartWaitingTask(int task_id, bool is_fake_task) {
    const int row = findRow(task_id);
    if (row < 0) return;
    if (is_fake_task) {
        // Nothing will be transferred, so the row ends here as completed. finishRow takes its id
        // away, and a later end signal for the task finds no row.
        finishRow(row, StrTable::LoadStr(kTextCompleted), Now());
        return;
    }
    // The item's text stays beneath a cell widget, so "Preparing" is emptied before the bar covers
    // it.
    table->item(row, kProgress)->setText(QString());
    table->setCellWidget(row, kProgress, new ProgressBar);
}

void TaskQueueDialog::slotHandleUpdateProgress(int task_id, uint64_t progress, uint64_t total) {
    const int row = findRow(task_id);
    if (row < 0) return;
    auto* bar = qobject_cast<ProgressBar*>(table->cellWidget(row, kProgress));
    // A waiting row has no bar yet, and its progress is ignored.
    if (bar == nullptr) return;
    // The multiplication is done in double, since progress * 100 could overflow 64 bits. The cast
    // drops the fraction: 199 of 200 is 99.5 and shows 99%, so 100% is kept for a transfer that
    // has reached its total. A total of 0 shows 0%.
    bar->setValue(total == 0 ? 0 : static_cast<int>(static_cast<double>(progress) * 100.0 / static_cast<double>(total)));
}

void TaskQueueDialog::slotHandleTaskDone(int task_id, int return_code) {
    // finishRow sets the row's id to -1, so the next search passes over it; the loop ends once no
    // row holds this id.
    for (int row = findRow(task_id); row >= 0; row = findRow(task_id)) {
        const QStringList kept = table->item(row, kProgress)->data(kKeptRole).toStringList();
        QString state = StrTable::LoadStr(kTextCompleted);
        QStringList tip;
        // Zero and positive codes count as success. With code 0 and one kept copy the cell says
        // that the newer copy was kept and the tooltip names it; with a negative code the cell
        // gives the failure, and the tooltip still names the copy.
        if (return_code < 0) {
            state = TaskFailureText(return_code);
        } else if (!kept.isEmpty()) {
            state = StrTable::LoadStr(kTextCopyKept);
        }
        // What was kept is said whatever the end: a copy made before a
        // later failure is the user's file all the same.
        for (const QString& copy : kept) tip << StrTable::LoadStr(kTextKeptAs).arg(copy);
        finishRow(row, state, Now());
        table->item(row, kProgress)->setToolTip(tip.isEmpty() ? state : state + '\n' + tip.join('\n'));
    }
}

void TaskQueueDialog::slotHandleLocalCopyKept(int task_id, QString copy) {
    const int row = findRow(task_id);
    if (row < 0) return;
    QTableWidgetItem* item = table->item(row, kProgress);
    // Adds to the list, as one task may keep several copies. Nothing is shown yet:
    // slotHandleTaskDone reads the list, so a copy has to be reported before the task's end, after
    // which the id is gone.
    item->setData(kKeptRole, item->data(kKeptRole).toStringList() << copy);
}

// The row is finished before the signal leaves. The end that the queue then reports for the
// aborted task finds no row, so "Cancel" stays and is not overwritten by a failure text. The
// signal is sent even when no row has the id.
void TaskQueueDialog::slotHandleCancelTask(int task_id) {
    const int row = findRow(task_id);
    if (row >= 0) finishRow(row, StrTable::LoadStr(kTextCancel), QStringLiteral("--"));
    emit sigCancelTask(task_id);
}

void TaskQueueDialog::finishRow(int row, const QString& state, const QString& time) {
    initializeRow(row);
    table->removeCellWidget(row, kProgress);
    // This can run inside the click of the very button it removes; Qt deletes a removed cell
    // widget later, from the event loop.
    table->removeCellWidget(row, kOperation);
    table->item(row, kProgress)->setText(state);
    table->item(row, kTime)->setText(time);
    // Read from the data slotHandleNewTask stored: 0 is a download, another value a restore.
    const int kind = table->item(row, kOperation)->data(kDataRole).toInt();
    table->item(row, kOperation)->setText(StrTable::LoadStr(kind != 0 ? kTextRestore : kTextDownload));
    // From here on findRow passes over the row, and Clear may remove it.
    table->item(row, kName)->setData(kDataRole, -1);
}

void TaskQueueDialog::slotClearBtnClicked() {
    // Goes from the bottom up, because removing a row moves those below it: with rows 1 and 3
    // finished, 3 goes first and 1 keeps its number.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        const QTableWidgetItem* item = table->item(row, kName);
        if (item != nullptr && item->data(kDataRole).toInt() == -1) table->removeRow(row);
    }
}
