/*
 * Builds the restore browser's rows of controls and translates between them and the signal bus.
 * The constructor creates the rows, lays them out and only then wires the signals, since each step
 * uses widgets made before it. A click runs a slot that gathers the selection, the page or a
 * history entry and emits a request signal chained to one on the bus. Replies come back as a
 * ServerResponse, from which this code takes the path, the node id and the total count. Two pieces
 * of state tie replies to requests: the history list with its current iterator, and
 * filter_replies_reset, which tells whether a filter reply returns to the first page.
 */
#include "explorer.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <iterator>

#include "DPIinfo.h"
#include "file-filter-menu.h"
#include "global-connecter.h"
#include "paging-bar.h"
#include "path-bar.h"
#include "save-target.h"
#include "str-table.h"
#include "table-widget.h"
#include "tree-widget.h"
#include "vant-button.h"
#include "vant-icon-button.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "version-dialog.h"

namespace {

const int kTextHideRemoved = 62;
const int kTextBrowseVersions = 66;
const int kTextShowRemoved = 93;
const int kTextRestore = 171;
const int kTextAppName = 182;
const int kTextNoSuchFolder = 199;
const int kTextDownload = 214;

// Image ids as the button classes take them; each history button has a second image for its
// disabled state.
const int kImageBack = 55;
const int kImageBackDisabled = 56;
const int kImageForward = 57;
const int kImageForwardDisabled = 58;
const int kImageShowRemoved = 68;
const int kImageHideRemoved = 69;
const int kImageTaskQueue = 70;

const int kSheetColumnHeader = 18;
const int kSheetScrollBar = 21;
const int kSheetFolderTree = 28;
const int kSheetBorderedToolButton = 30;

const int kFramedButton = 6;
// Page size handed to the paging model; slotPagingChanged reads the start item and the row limit
// back from that model for its request.
const int kRowsPerPage = 1000;

// Converts a design size to pixels by multiplying with the DPI factor and cutting off the
// fraction: at a factor of 1.25, 28 becomes 35 and 135 becomes 168, not 169.
int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(int id) {
    DPIinfo* info = DPIinfo::getInstance();
    return info->getScaledStyleSheet(info->getOrigStyleSheet(id, 0));
}

// A Plain frame line is drawn in the widget's foreground colour, so the style sheet's "color" sets
// the colour of the line itself. The line has no parent until a layout takes it.
QFrame* Line(QFrame::Shape shape, const char* color) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    return line;
}

// Starts disabled because there is nowhere to go before the history holds a second folder; the
// history slots switch it from then on.
VantIconButton* HistoryButton(int image, int disabled_image) {
    auto* button = new VantIconButton(image);
    button->setDisableIcon(disabled_image);
    button->setFixedSize(Scaled(32), Scaled(28));
    button->setStyleSheet(ScaledSheet(kSheetBorderedToolButton));
    button->setEnabled(false);
    return button;
}

// Starts disabled; slotEnableOperationBtn turns it on when the table reports a selection that
// allows the operation.
VantButton* OperationButton(int text) {
    auto* button = new VantButton(StrTable::LoadStr(text), kFramedButton);
    button->setFixedHeight(Scaled(28));
    button->setEnabled(false);
    return button;
}

VantButton* IconOnlyButton(int image) {
    auto* button = new VantButton(QString(), kFramedButton);
    button->setFixedSize(Scaled(40), Scaled(28));
    button->setScaledIcon(image);
    return button;
}

// Maps a column of the table to the sort field sent with the request. Column 0 and any index
// outside 1 to 3 fall back to "name", so the request always carries a field.
QString SortKey(int column) {
    switch (column) {
        case 1:
            return QStringLiteral("v_file_size");
        case 2:
            return QStringLiteral("file_type");
        case 3:
            return QStringLiteral("mtime");
        default:
            return QStringLiteral("name");
    }
}

}  // namespace

// The header declares history before current, so the list exists by the time its end() is taken
// here; swapping the two members would read an unconstructed list.
Explorer::Explorer(QWidget* parent) : QWidget(parent), current(history.end()) {
    initTopRow();
    initMiddleRow();
    initBottomRow();
    initLayout();

    // Needs initBottomRow to have run, because the sheet is placed on the table. It stays hidden
    // until slotHandleMaskNoSuchDirectory shows it, with the text of that request in place of this
    // one.
    missing_sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(kTextNoSuchFolder), table);
    missing_sheet->setFixedSize(Scaled(400), Scaled(120));
    missing_sheet->move(Scaled(75), Scaled(135));
    missing_sheet->hide();

    initConnections();
}

// Defined here and not in the header because the unique_ptr to FileFilterMenu needs the complete
// type to delete it, and the header only forward-declares that class.
Explorer::~Explorer() = default;

void Explorer::initTopRow() {
    back_button = HistoryButton(kImageBack, kImageBackDisabled);
    forward_button = HistoryButton(kImageForward, kImageForwardDisabled);
    path_bar = new PathBar(nullptr);
    // Never added to a layout, so no parent widget takes it over; the unique_ptr owns it, and the
    // filter bar gets a plain pointer.
    filter_menu = std::make_unique<FileFilterMenu>(nullptr);
    filter_bar = new FileFilterBar(nullptr);
    filter_bar->setMenu(filter_menu.get());
    task_button = IconOnlyButton(kImageTaskQueue);

    top_row = new QWidget;
    auto* row = new QHBoxLayout(top_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(back_button);
    row->addWidget(forward_button);
    row->addSpacing(Scaled(8));
    row->addWidget(path_bar, 1);
    row->addSpacing(Scaled(8));
    row->addWidget(filter_bar);
    row->addSpacing(Scaled(8));
    row->addWidget(Line(QFrame::VLine, "#c8d2dc"));
    row->addSpacing(Scaled(8));
    row->addWidget(task_button);
}

void Explorer::initMiddleRow() {
    versions_button = OperationButton(kTextBrowseVersions);
    download_button = OperationButton(kTextDownload);
    restore_button = OperationButton(kTextRestore);
    removed_button = IconOnlyButton(kImageHideRemoved);
    // Checkable, so that toggled carries the new state to slotHandleRemovedBtnClicked. Unchecked
    // is the starting state, and the icon and tooltip set here match what that slot sets for
    // false.
    removed_button->setCheckable(true);
    removed_button->setToolTip(StrTable::LoadStr(kTextShowRemoved));

    middle_row = new QWidget;
    auto* row = new QHBoxLayout(middle_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(versions_button, 1);
    row->addWidget(download_button, 1);
    row->addWidget(restore_button, 1);
    row->addWidget(removed_button, 1);
    row->addStretch();
}

void Explorer::initBottomRow() {
    tree = new TreeWidget(nullptr);
    // The two sheets are joined before scaling, because a second setStyleSheet call would replace
    // the first sheet instead of adding to it.
    tree->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(
        DPIinfo::getInstance()->getOrigStyleSheet(kSheetFolderTree, 0) +
        DPIinfo::getInstance()->getOrigStyleSheet(kSheetScrollBar, 0)));
    // A view does not take ownership of its delegate, so the tree is passed as the delegate's
    // parent to have it deleted along with the tree.
    tree->setItemDelegate(new ItemDelegate(tree));
    QSizePolicy tree_policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Stretch 1 here against 3 for the panel: the layout adds both without a stretch of its own,
    // so these policies share out the width, about a quarter to the tree as far as the minimum
    // sizes allow.
    tree_policy.setHorizontalStretch(1);
    tree->setSizePolicy(tree_policy);

    table = new TableWidget(nullptr);
    // The name takes what the window leaves: in a window narrower than the
    // design size the date column stays whole. At the design size the
    // columns are 340, 150, 150 and 215 wide.
    const int sizes[] = {340, 150, 150, 215};
    QHeaderView* own = table->horizontalHeader();
    // Starts at 1 because column 0 stretches. The other three take 150 + 150 + 215 = 515 design
    // units, so a table 855 wide leaves the name 340, and one 700 wide leaves it 185.
    for (int column = 1; column < 4; ++column) own->resizeSection(column, Scaled(sizes[column]));
    own->setStretchLastSection(false);
    own->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 0; column < 4; ++column) {
        // horizontalHeaderItem returns null for a column that was given no header item.
        if (QTableWidgetItem* item = table->horizontalHeaderItem(column)) {
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // A second header over the table's own model, placed above the table in the layout. It shows
    // the same titles, but its section sizes are its own, so widths and resize modes must be kept
    // equal to those set on the table's header or the titles drift off their columns.
    column_header = new QHeaderView(Qt::Horizontal, this);
    // Must come before the section calls below: a header has no sections until it has a model, and
    // sizes set earlier would be lost.
    column_header->setModel(table->model());
    column_header->setSectionsClickable(true);
    // Applies to all sections, so it has to precede the call that makes column 0 stretch; the
    // other way round it would fix the name column too.
    column_header->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 1; column < 4; ++column) column_header->resizeSection(column, Scaled(sizes[column]));
    column_header->setSectionResizeMode(0, QHeaderView::Stretch);
    column_header->setStyleSheet(ScaledSheet(kSheetColumnHeader));
    column_header->setFixedHeight(Scaled(30));

    // Parented to the explorer because a model is not a widget and no layout would adopt it.
    paging_model = new VantPagingModel(kRowsPerPage, this);
    paging_bar = new VantPagingBar(paging_model, nullptr);
    // Runs before initConnections, so whatever the bar emits here cannot become a paging request.
    paging_bar->reset();

    auto* panel = new QWidget;
    QSizePolicy panel_policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    panel_policy.setHorizontalStretch(3);
    panel->setSizePolicy(panel_policy);
    auto* right = new QVBoxLayout(panel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(column_header);
    right->addWidget(table);
    right->addStretch();
    right->addWidget(Line(QFrame::HLine, "#E9E9E9"));
    right->addWidget(paging_bar);
    right->addWidget(Line(QFrame::HLine, "#E9E9E9"));

    bottom_row = new QWidget;
    auto* row = new QHBoxLayout(bottom_row);
    row->setContentsMargins(0, 0, 0, Scaled(3));
    row->addWidget(tree);
    row->addWidget(Line(QFrame::VLine, "#E9E9E9"));
    row->addWidget(panel);
}

void Explorer::initLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(top_row);
    layout->addWidget(middle_row);
    // Only the bottom row has a stretch factor, so extra height goes to the tree and the table.
    layout->addWidget(bottom_row, 1);
}

void Explorer::initConnections() {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &Explorer::sigRequestShowRemoved, bus, &GlobalConnecter::sigRequestShowRemovedNode);
    connect(this, &Explorer::sigRequestRestore, bus,
            qOverload<std::vector<Loftra::Node>>(&GlobalConnecter::sigRequestRestore));
    // A second link from the same signal. Direct connections run in the order they were made, so
    // the restore request goes out before the task list is asked to show; the download pair below
    // works the same way.
    connect(this, &Explorer::sigRequestRestore, bus, &GlobalConnecter::sigShowTaskQueue);
    connect(this, &Explorer::sigRequestDownload, bus, &GlobalConnecter::sigRequestDownload);
    connect(this, &Explorer::sigRequestDownload, bus, &GlobalConnecter::sigShowTaskQueue);
    connect(this, &Explorer::sigRequestBrowseVersion, bus, &GlobalConnecter::sigRequestBrowseVersion);
    connect(this, &Explorer::sigRequestPathChange, bus, &GlobalConnecter::sigRequestPathChange);
    connect(this, &Explorer::sigRequestPagingChange, bus, &GlobalConnecter::sigRequestPagingChange);
    connect(this, &Explorer::sigRequestSortTable, bus, &GlobalConnecter::sigRequestSortTable);
    connect(task_button, &QPushButton::clicked, bus, &GlobalConnecter::sigShowTaskQueue);

    connect(back_button, &QToolButton::clicked, this, &Explorer::slotPrevBtnClicked);
    connect(forward_button, &QToolButton::clicked, this, &Explorer::slotNextBtnClicked);
    connect(versions_button, &QPushButton::clicked, this, &Explorer::slotBrowseVersionBtnClicked);
    connect(download_button, &QPushButton::clicked, this, &Explorer::slotDownloadBtnClicked);
    connect(restore_button, &QPushButton::clicked, this, &Explorer::slotRestoreBtnClicked);
    // Uses toggled, not clicked, so a change of the checked state made from code also updates the
    // icon and sends the request.
    connect(removed_button, &QPushButton::toggled, this, &Explorer::slotHandleRemovedBtnClicked);
    connect(paging_bar, &VantPagingBar::sigPageChanged, this, &Explorer::slotPagingChanged);
    connect(table, &TableWidget::sigRequestBrowseVersion, this, &Explorer::slotBrowseVersionBtnClicked);
    connect(table, &TableWidget::sigRequestDownload, this, &Explorer::slotDownloadBtnClicked);
    connect(table, &TableWidget::sigRequestRestore, this, &Explorer::slotRestoreBtnClicked);
    connect(table, &TableWidget::sigEnableOperationBtn, this, &Explorer::slotEnableOperationBtn);
    connect(column_header, &QHeaderView::sortIndicatorChanged, this, &Explorer::slotTableSectionClicked);

    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &Explorer::slotHistoryChanged);
    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &Explorer::slotHandlePathChangeResponse);
    // Handled like a path change: the listing at another moment can have a different length, so
    // the count is replaced and the bar returns to the first page.
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this,
            &Explorer::slotHandlePathChangeResponse);
    connect(bus, &GlobalConnecter::sigResponseFilterChange, this, &Explorer::slotHandleFilterChangeResponse);
    connect(bus, &GlobalConnecter::sigResponseResetTableSortIndicator, this, &Explorer::slotResetTableSortIndicator);
    connect(bus, &GlobalConnecter::sigRequestNoSuchDirectoryMask, this, &Explorer::slotHandleMaskNoSuchDirectory);
    connect(bus, &GlobalConnecter::sigRequestUnmaskNoSuchDirectory, this,
            &Explorer::slotHandleUnmaskNoSuchDirectory);
    // A change of time keeps the folder history: Back and Forward go to the
    // same folders (their node ids do not change with time), as they are
    // at the chosen moment. The folder a reply shows joins the history as
    // a path change does; the history ends with the window.
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this, &Explorer::slotHistoryChanged);
    connect(bus, &GlobalConnecter::sigLaunchControlCenterDialog, this, &Explorer::slotClearHistory);

    // The controller answers these four with the same filter reply; which
    // of them a reply answers decides whether the page stays.
    connect(bus, &GlobalConnecter::sigRequestFilterChange, this, [this] { filter_replies_reset.push_back(true); });
    connect(bus, &GlobalConnecter::sigRequestShowRemovedNode, this, [this] { filter_replies_reset.push_back(true); });
    connect(bus, &GlobalConnecter::sigRequestPagingChange, this, [this] { filter_replies_reset.push_back(false); });
    connect(bus, &GlobalConnecter::sigRequestSortTable, this, [this] { filter_replies_reset.push_back(false); });
    // A failed request is never answered: the replies still due are unknown.
    connect(bus, &GlobalConnecter::sigRaiseError, this, [this] { filter_replies_reset.clear(); });
}

void Explorer::showHeader() {
    column_header->hide();
    column_header->show();
}

void Explorer::getSelectedNodes(std::vector<Loftra::Node>& nodes) const { table->getSelectedNodes(nodes); }

QStringList Explorer::historyPaths() const {
    QStringList paths;
    for (const HistoryEntry& entry : history) paths << entry.path;
    return paths;
}

// Counts steps from the oldest entry, so the third of five folders gives 2. The cast to
// const_iterator gives std::distance two arguments of one type, as begin() is const in this
// method.
int Explorer::historyIndex() const {
    if (current == history.end()) return -1;
    return static_cast<int>(std::distance(history.begin(), History::const_iterator(current)));
}

// Clearing invalidates current, so it must be set to end() at once. The next reply with a path
// then becomes the first entry of a new history.
void Explorer::slotClearHistory() {
    history.clear();
    current = history.end();
    back_button->setEnabled(false);
    forward_button->setEnabled(false);
}

// The tooltip names what the next click does, while the icon shows the present state, which is why
// the two ids chosen for one state look opposite.
void Explorer::slotHandleRemovedBtnClicked(bool clicked) {
    removed_button->setToolTip(StrTable::LoadStr(clicked ? kTextHideRemoved : kTextShowRemoved));
    removed_button->setScaledIcon(clicked ? kImageShowRemoved : kImageHideRemoved);
    emit sigRequestShowRemoved(clicked);
}

void Explorer::slotHandleMaskNoSuchDirectory(QString text) {
    missing_sheet->setText(text);
    missing_sheet->show();
    missing_sheet->raise();
}

void Explorer::slotHandleUnmaskNoSuchDirectory() { missing_sheet->hide(); }

// Hides the arrow only: the header keeps its section and order, and no sort request is sent.
void Explorer::slotResetTableSortIndicator() { column_header->setSortIndicatorShown(false); }

// Records the folder a reply shows. With /a, /b and /c visited and Back pressed twice, current is
// /a; opening /d then drops /b and /c and leaves /a, /d with /d current.
void Explorer::slotHistoryChanged(ServerResponse resp) {
    // Back and Forward move current before they send their request, so their reply matches here
    // and adds nothing. A change of time in the same folder also ends here. Only the path is
    // compared, not the node id.
    if (current != history.end() && current->path == resp.path) return;
    HistoryEntry entry{resp.path, resp.node_id};
    // True only for an empty history, at the start or after slotClearHistory. Both buttons are
    // disabled by then and stay so, since a single entry leads nowhere.
    if (current == history.end()) {
        history.clear();
        history.push_back(entry);
        current = std::prev(history.end());
        return;
    }
    // A new folder drops every entry the user could have gone forward to.
    history.erase(std::next(current), history.end());
    history.push_back(entry);
    current = std::prev(history.end());
    back_button->setEnabled(true);
    forward_button->setEnabled(false);
}

void Explorer::slotPrevBtnClicked() {
    if (current == history.end() || current == history.begin()) return;
    // Moved before the request is emitted, so that slotHistoryChanged finds the reply's path
    // already current; otherwise the reply would count as a new folder and erase the forward
    // entries.
    --current;
    back_button->setEnabled(current != history.begin());
    forward_button->setEnabled(true);
    emit sigRequestPathChange(current->path, current->node_id);
}

void Explorer::slotNextBtnClicked() {
    // The end() test must come first, because std::next on the end iterator is undefined.
    if (current == history.end() || std::next(current) == history.end()) return;
    ++current;
    forward_button->setEnabled(std::next(current) != history.end());
    back_button->setEnabled(true);
    emit sigRequestPathChange(current->path, current->node_id);
}

void Explorer::slotPagingChanged() { emit sigRequestPagingChange(paging_model->startItem(), paging_model->rowLimit()); }

void Explorer::slotBrowseVersionBtnClicked() {
    std::vector<Loftra::Node> nodes;
    getSelectedNodes(nodes);
    emit sigRequestBrowseVersion(nodes);
}

void Explorer::slotRestoreBtnClicked() {
    std::vector<Loftra::Node> nodes;
    getSelectedNodes(nodes);
    emit sigRequestRestore(nodes);
}

void Explorer::slotDownloadBtnClicked() {
    // The selection is copied before the dialog opens. exec() runs its own event loop, so replies
    // may change the table meanwhile, but the request still carries the nodes chosen at the click.
    std::vector<Loftra::Node> nodes;
    getSelectedNodes(nodes);
    if (nodes.empty()) return;
    // Beside the item on this disk: the path bar's levels are this
    // computer's folders below "/" (as the version dialog's location). The
    // server's name, a name only: joined to the folder as it came, one
    // holding "../" proposed a file elsewhere; and a folder this disk no
    // longer has left the dialog in the working folder: the last folder
    // saved into, or home, instead.
    const QString name = SaveProposedName(QString::fromUtf8(nodes.front().name.c_str()));
    const QString ext = getFileExtension(name);

    QFileDialog dialog(nullptr, StrTable::LoadStr(kTextAppName));
    dialog.setNameFilter(ext.isEmpty() ? QStringLiteral("All Files (*)") : QStringLiteral("*.") + ext);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog appends this suffix when the user types a name without one; an empty suffix
    // appends nothing.
    dialog.setDefaultSuffix(ext);
    dialog.setDirectory(SaveStartFolder(QLatin1Char('/') + path_bar->getFullPath(), true));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return;
    RememberSaveFolder(files.front());
    emit sigRequestDownload(files.front(), nodes);
}

// The table decides which operations its selection allows, and each button follows its own flag:
// enable governs restore only.
void Explorer::slotEnableOperationBtn(bool enable, bool browse_version, bool download) {
    restore_button->setEnabled(enable);
    versions_button->setEnabled(browse_version);
    download_button->setEnabled(download);
}

// Runs on each change of the sort indicator and shows the arrow again if
// slotResetTableSortIndicator had hidden it. Column 1 in descending order sends "v_file_size" and
// "desc".
void Explorer::slotTableSectionClicked(int index, Qt::SortOrder sort_order) {
    column_header->setSortIndicatorShown(true);
    emit sigRequestSortTable(SortKey(index),
                             sort_order == Qt::AscendingOrder ? QStringLiteral("asc") : QStringLiteral("desc"));
}

void Explorer::resetPageQuietly() {
    // Without the blocker a page change emitted by reset() would reach slotPagingChanged, which
    // would request the listing again and queue one more expected reply. It silences the bar
    // alone, not the model, and ends with this scope.
    const QSignalBlocker blocker(paging_bar);
    paging_bar->reset();
}

void Explorer::slotHandlePathChangeResponse(ServerResponse resp) {
    paging_bar->setItemCount(resp.total_count);
    resetPageQuietly();
}

void Explorer::slotHandleFilterChangeResponse(ServerResponse resp) {
    paging_bar->setItemCount(resp.total_count);
    // With no queued entry, as after an error has cleared the queue, the page stays where it is.
    bool reset = false;
    if (!filter_replies_reset.empty()) {
        // Replies are matched to requests by order alone. If a filter change is followed by a
        // sort, the queue holds true, false: the first reply returns to page 1 and the second
        // keeps the page. A new request answered by this reply must push its entry too, or later
        // replies take the wrong one.
        reset = filter_replies_reset.front();
        filter_replies_reset.pop_front();
    }
    // The controller listed these from the first match: the bar says so.
    if (reset) resetPageQuietly();
}
