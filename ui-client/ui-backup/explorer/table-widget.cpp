/*
 * Turns a reply's node list into table rows, and presses, double clicks and menu choices into
 * signals for the owner and the bus. slotHandleResponse swaps in the new list and has fillRow
 * build row i from node i; the selection, menu and double-click code looks nodes up by that row
 * number, so list and rows must change together. mousePressEvent settles the selection,
 * slotItemSelectionChanged then reports what it allows and slotShowContextMenu offers the same
 * operations.
 */
#include "table-widget.h"

#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>

#include <iterator>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "str-table.h"

namespace {

// Texts: 12 "Name", 70 "Size", 87 "Type", 167 "Modified Date", 208 "Folder",
// 59 "File", 66 "Browse previous versions", 214 "Download", 171 "Restore".
const int kTextName = 12;
const int kTextSize = 70;
const int kTextType = 87;
const int kTextModified = 167;
const int kTextFolder = 208;
const int kTextFile = 59;
const int kTextVersions = 66;
const int kTextDownload = 214;
const int kTextRestore = 171;

// Catalogue images of a folder and of a removed one.
const int kImageFolder = 62;
const int kImageFolderRemoved = 63;

const char* const kMenuStyle =
    "QMenu { background-color: white; }"
    "QMenu::item { color: #505A64; background-color: transparent; padding: 4px 16px; }"
    "QMenu::item:selected { color: white; background-color: #0086E5; }"
    "QMenu::item:disabled { color: #A0AAB4; }";

// Passing the size keeps the bytes after an embedded zero; bytes that are not valid UTF-8 come out
// as replacement characters.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool IsFolder(const Loftra::Node& node) { return node.is_dir; }

}  // namespace

TableWidget::TableWidget(QWidget* parent) : QTableWidget(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    setColumnCount(4);
    setHorizontalHeaderLabels({StrTable::LoadStr(kTextName), StrTable::LoadStr(kTextSize),
                               StrTable::LoadStr(kTextType), StrTable::LoadStr(kTextModified)});
    // The owner draws its own header row over the table's model.
    horizontalHeader()->hide();
    verticalHeader()->hide();

    // Rounded to whole logical pixels before the device pixel ratio is applied: at a DPI factor of
    // 1.1 and a ratio of 1.5, 26.4 becomes 26 and then 39, where a single rounding would give 40.
    const int side = qRound(qRound(24 * info->getDPI()) * info->getDPR());
    setIconSize(QSize(side, side));

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A press toggles its row; mousePressEvent turns that into the usual
    // plain, Shift and Ctrl selection.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setShowGrid(false);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QTableWidget::cellDoubleClicked, this, &TableWidget::slotCellDoubleClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &TableWidget::slotShowContextMenu);
    connect(this, &QTableWidget::itemSelectionChanged, this, &TableWidget::slotItemSelectionChanged);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &TableWidget::sigRequestPathChangeFromTable, bus, &GlobalConnecter::sigRequestPathChangeFromTable);
    connect(this, &TableWidget::sigUpdateNodeList, bus, &GlobalConnecter::sigUpdateNodeList);
    connect(bus, &GlobalConnecter::sigResponseFilterChange, this, &TableWidget::slotHandleResponse);
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this, &TableWidget::slotHandleResponse);
    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &TableWidget::slotHandleResponse);

    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(19, 0) + info->getOrigStyleSheet(21, 0)));
}

TableWidget::~TableWidget() = default;

// Stops at TB, so larger sizes keep growing in that unit: 1048575 bytes give "1023 KB", and 2^50
// bytes give "1024 TB".
QString TableWidget::sizeText(uint64_t bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Whole units, the remainder dropped: the table shows an order of size,
    // the version dialog the exact bytes.
    size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(bytes).arg(QLatin1String(kUnits[unit]));
}

// Empty parts are kept, so "a.tar.gz" gives "gz" and "name." an empty string; the split yields at
// least one part even for an empty name, which constLast needs.
QString TableWidget::extensionOf(const QString& name) {
    return name.split(QLatin1Char('.'), Qt::KeepEmptyParts).constLast();
}

void TableWidget::getSelectedNodes(std::vector<Loftra::Node>& nodes) const {
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
        const size_t row = static_cast<size_t>(index.row());
        if (row < m_node_list.size()) nodes.push_back(m_node_list[row]);
    }
}

// The new list is in place before the selection is cleared, because clearing a selection runs
// slotItemSelectionChanged at once; with nothing selected, that slot looks up no node and reports
// the three operations as off.
void TableWidget::slotHandleResponse(ServerResponse resp) {
    m_node_list = std::move(resp.node_list);
    selectionModel()->clear();
    while (rowCount() > 0) removeRow(0);
    // An empty folder ends here, with the old rows already gone.
    if (m_node_list.empty()) return;
    setRowCount(static_cast<int>(m_node_list.size()));
    for (size_t i = 0; i < m_node_list.size(); ++i) fillRow(static_cast<int>(i), m_node_list[i]);
}

void TableWidget::fillRow(int row, const Loftra::Node& node) {
    DPIinfo* info = DPIinfo::getInstance();
    auto* name = new QTableWidgetItem;
    auto* size = new QTableWidgetItem;
    auto* type = new QTableWidgetItem;
    auto* modified = new QTableWidgetItem;
    // The items belong to the table from here on; setItem needs the row to exist, so the caller
    // sets the row count first.
    setItem(row, 0, name);
    setItem(row, 1, size);
    setItem(row, 2, type);
    setItem(row, 3, modified);

    const QString text = Utf8(node.name);
    name->setText(text);
    // The 64-bit id travels as decimal text; slotCellDoubleClicked reads it back with toULongLong.
    name->setData(Qt::UserRole, QString::number(node.node_id));
    name->setToolTip(text);
    if (IsFolder(node)) {
        size->setText(node.is_removed ? QString() : QStringLiteral("--"));
        name->setIcon(QIcon(info->getScaledPixmap(node.is_removed ? kImageFolderRemoved : kImageFolder)));
        type->setText(StrTable::LoadStr(kTextFolder));
    } else {
        // A removed file shows no size, a live one of 2048 bytes "2 KB".
        size->setText(node.is_removed ? QString() : sizeText(node.file_size));
        type->setText(StrTable::LoadStr(kTextFile));
        name->setIcon(QIcon(info->getFileTypePixmap(extensionOf(text), node.is_removed)));
    }
    // Shown in this computer's local time.
    modified->setText(QDateTime::fromSecsSinceEpoch(node.mtime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// The pointer reaches into m_node_list and is valid until the next reply replaces the list.
const Loftra::Node* TableWidget::singleSelection() const {
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.size() != 1) return nullptr;
    const size_t row = static_cast<size_t>(rows.first().row());
    return row < m_node_list.size() ? &m_node_list[row] : nullptr;
}

// In MultiSelection mode the base class toggles the pressed row. Clearing the selection first
// makes that toggle a plain select, also on a row that was selected before; with Ctrl the clearing
// is left out, so the toggle adds the row or takes it out.
void TableWidget::mousePressEvent(QMouseEvent* event) {
    // The modifiers held at this press; both, or another key, count as
    // neither.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods == Qt::ShiftModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    QItemSelectionModel* selection = selectionModel();
    const int y = static_cast<int>(event->position().y());

    if (event->button() == Qt::RightButton) {
        // A plain right press makes the row under the pointer the whole selection before the
        // context menu asks for it; below the last row rowAt gives -1 and nothing stays selected.
        if (!shift && !ctrl) {
            selection->clearSelection();
            const int row = rowAt(y);
            if (row >= 0) selectRow(row);
        }
        QTableWidget::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    if (shift) {
        // Read before the clearing below, which would lose the anchor. No anchor is stored between
        // presses: it is the last row the selection model lists now. With the anchor at 5, a press
        // on row 2 selects rows 2 to 5.
        const QModelIndexList before = selection->selectedRows(0);
        selection->clearSelection();
        const int row = rowAt(y);
        if (!before.isEmpty() && row >= 0) {
            const int anchor = before.constLast().row();
            const int top = qMin(anchor, row);
            const int bottom = qMax(anchor, row);
            selection->select(QItemSelection(model()->index(top, 0), model()->index(bottom, columnCount() - 1)),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // The base class is skipped, as its toggle would take the pressed row out of the new
            // range.
            return;
        }
        // Without an earlier selection, or below the last row, this acts as a plain press.
        QTableWidget::mousePressEvent(event);
        return;
    }
    if (!ctrl) selection->clearSelection();
    QTableWidget::mousePressEvent(event);
}

// One removed file gives restore and versions but no download; one folder, or two files, give
// restore alone.
void TableWidget::slotItemSelectionChanged() {
    const bool restore = selectionModel()->hasSelection();
    const Loftra::Node* one = singleSelection();
    const bool file = one != nullptr && !IsFolder(*one);
    emit sigEnableOperationBtn(restore, file, file && !one->is_removed);
}

void TableWidget::slotShowContextMenu(QPoint pos) {
    if (!indexAt(pos).isValid()) return;
    QMenu menu(this);
    const Loftra::Node* one = singleSelection();
    if (one != nullptr && !IsFolder(*one)) {
        QAction* versions = menu.addAction(StrTable::LoadStr(kTextVersions));
        connect(versions, &QAction::triggered, this, &TableWidget::sigRequestBrowseVersion);
        if (!one->is_removed) {
            QAction* download = menu.addAction(StrTable::LoadStr(kTextDownload));
            connect(download, &QAction::triggered, this, &TableWidget::sigRequestDownload);
        }
    }
    QAction* restore = menu.addAction(StrTable::LoadStr(kTextRestore));
    // A Ctrl or Shift right-click keeps the selection, which may be empty:
    // a restore of nothing would only end in an error.
    restore->setEnabled(selectionModel()->hasSelection());
    connect(restore, &QAction::triggered, this, &TableWidget::sigRequestRestore);
    menu.setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(QString::fromLatin1(kMenuStyle)));
    // exec runs its own event loop until the menu closes, so a reply may refill the table
    // meanwhile; `one` is not read after this.
    menu.exec(viewport()->mapToGlobal(pos));
}

void TableWidget::slotCellDoubleClicked(int row, int /*column*/) {
    const Loftra::Node* one = singleSelection();
    if (one == nullptr || !IsFolder(*one)) return;
    const QTableWidgetItem* name = item(row, 0);
    if (name == nullptr) return;
    // A copy, because `one` points into m_node_list, which a reply to the signals below replaces.
    const Loftra::Node folder = *one;
    selectionModel()->clear();
    emit sigUpdateNodeList({folder}, true);
    emit sigRequestPathChangeFromTable(name->text(), name->data(Qt::UserRole).toString().toULongLong());
}
