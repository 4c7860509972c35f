/*
 * Shows the restore explorer's folder tree and keeps it in step with the controller over the
 * signal bus. Clicks and expansions send requests with an item's path and node id, and replies are
 * matched back to items by path alone. A date-time reply discards the tree and builds it again
 * level by level, while path and sub-folder replies only add children to a folder that has none.
 * What is known about a folder sits in its item as a JSON object under Qt::UserRole. Folders
 * awaiting a sub-folder reply are held in pending, whose pointers must not outlive the items.
 */
#include "tree-widget.h"

#include <QHeaderView>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "hb-manager.h"
#include "str-table.h"

namespace {

const char* const kLog = "default_component";
// Texts: 199 "This folder does not exist.", 42 "No data ",
// 155 "Failed to load information. Please try again."
const int kTextNoFolder = 199;
const int kTextNoData = 42;
const int kTextLoadFailed = 155;

// Keys of the object each item carries. Ids are stored as decimal strings because they are 64-bit,
// and a double is exact only up to 2^53.
const QString kExist = QStringLiteral("exist");
const QString kNodeId = QStringLiteral("node_id");
const QString kSyncId = QStringLiteral("sync_id");

double Dpi() { return DPIinfo::getInstance()->getDPI(); }

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// An item without this data yields an empty object, so it reads as not existing and with ids of 0.
QJsonObject Data(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toJsonObject(); }

bool Exists(const QTreeWidgetItem* item) { return Data(item).value(kExist).toBool(); }

uint64_t NodeId(const QTreeWidgetItem* item) { return Data(item).value(kNodeId).toString().toULongLong(); }

// The new item has no parent and no tree: the caller owns it until it adds it to one.
QTreeWidgetItem* NewItem(const QString& text, const QJsonObject& data) {
    auto* item = new QTreeWidgetItem(QTreeWidgetItem::Type);
    item->setText(0, text);
    item->setData(0, Qt::UserRole, data);
    // Every folder offers its arrow until it is known to have no sub-folders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// This computer's name on the server; empty when no server is linked, which
// leaves a root without a name rather than no tree.
QString ComputerName() {
    QVector<ConnectionEntry> entries;
    HBManager::getInstance()->getConnectionEntryList(entries);
    return entries.isEmpty() ? QString() : QString::fromUtf8(entries.first().conn_info.computer_name.c_str());
}

}  // namespace

TreeWidget::TreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setFocusPolicy(Qt::NoFocus);
    // Names are not shortened; the column is resized to its contents instead and the view scrolls
    // sideways.
    setTextElideMode(Qt::ElideNone);
    header()->hide();

    connect(this, &QTreeWidget::itemClicked, this, &TreeWidget::slotItemClicked);
    connect(this, &QTreeWidget::itemExpanded, this, &TreeWidget::slotItemExpanded);
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    // Signal-to-signal connections: an emit here is passed on by the bus, so the tree needs no
    // pointer to the controller.
    connect(this, &TreeWidget::sigRequestPathChange, bus, &GlobalConnecter::sigRequestPathChange);
    connect(this, &TreeWidget::sigRequestSubfolderList, bus, &GlobalConnecter::sigRequestSubfolderList);
    connect(this, &TreeWidget::sigRequestNoSuchDirectoryMask, bus, &GlobalConnecter::sigRequestNoSuchDirectoryMask);
    connect(this, &TreeWidget::sigRequestUnmaskNoSuchDirectory, bus,
            &GlobalConnecter::sigRequestUnmaskNoSuchDirectory);
    connect(this, &TreeWidget::sigUpdateNodeList, bus, &GlobalConnecter::sigUpdateNodeList);
    connect(this, &TreeWidget::sigRaiseError, bus, &GlobalConnecter::sigRaiseError);
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForExplorer, this,
            &TreeWidget::slotHandleDateTimeChangeResponse);
    connect(bus, &GlobalConnecter::sigResponsePathChange, this, &TreeWidget::slotHandlePathChangeResponse);
    connect(bus, &GlobalConnecter::sigResponseSubfolderRequest, this, &TreeWidget::slotHandleSubfolderListResponse);
}

TreeWidget::~TreeWidget() = default;

// Null stands for the current item. "2020" inside "Photos" gives "Photos/2020"; the root gives an
// empty path, as does having no current item.
QString TreeWidget::getTreePath(QTreeWidgetItem* item) const {
    if (item == nullptr) item = currentItem();
    QStringList parts;
    // The root (the only item without a parent) is not part of a path.
    for (; item != nullptr && item->parent() != nullptr; item = item->parent()) {
        if (!item->text(0).isEmpty()) parts.prepend(item->text(0));
    }
    return parts.join(QLatin1Char('/'));
}

// Walks down from the root by exact, case-sensitive name, taking the first child that matches. The
// walk stops at the deepest match, and the comparison at the end turns a partial match into null:
// with only "a/b" in the tree, "a/b/c" stops at b, whose path differs from the one asked for.
QTreeWidgetItem* TreeWidget::getTreeWidgetItem(QString path) const {
    QTreeWidgetItem* item = topLevelItem(0);
    if (item == nullptr) return nullptr;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
            if (item->child(i)->text(0) == part) next = item->child(i);
        }
        if (next == nullptr) break;
        item = next;
    }
    // An empty path, or one of slashes only, means the root.
    if (parts.isEmpty()) return item;
    // Doubled, leading or trailing slashes are not a path the tree holds.
    return getTreePath(item) == path ? item : nullptr;
}

// Each ancestor is put in front, so the list runs from the root down to the item. It is not
// cleared first. An item stored without a sync id contributes 0.
void TreeWidget::getPathNodeList(std::vector<Loftra::Node>& list, QTreeWidgetItem* item) const {
    for (; item != nullptr; item = item->parent()) {
        const QJsonObject data = Data(item);
        Loftra::Node node;
        node.node_id = data.value(kNodeId).toString().toULongLong();
        node.sync_id = data.value(kSyncId).toString().toULongLong();
        list.insert(list.begin(), node);
    }
}

// Grey placeholders do not count, so a root that holds only those is treated as having no data.
bool TreeWidget::isRootChildAvailable() const {
    const QTreeWidgetItem* root = topLevelItem(0);
    if (root == nullptr) return false;
    for (int i = 0; i < root->childCount(); ++i) {
        if (Exists(root->child(i))) return true;
    }
    return false;
}

void TreeWidget::appendSubfolder(QTreeWidgetItem* item, const ServerResponse& resp) {
    if (resp.node_list.empty()) {
        // With this policy the arrow comes back by itself if children are added later.
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    QList<QTreeWidgetItem*> children;
    for (const Loftra::Node& node : resp.node_list) {
        if (!node.is_dir) continue;
        // No sync id is stored here, so getPathNodeList reports 0 for these folders.
        children.append(NewItem(Utf8(node.name), {{kExist, true}, {kNodeId, QString::number(node.node_id)}}));
    }
    item->addChildren(children);
    resizeColumnToContents(0);
}

void TreeWidget::slotHandleDateTimeChangeResponse(ServerResponse resp) {
    // Must go along with clear(), which deletes the items: a new item at a reused address would
    // otherwise pass for one already requested.
    pending.clear();
    clear();
    auto* root =
        NewItem(ComputerName(), {{kExist, true}, {kNodeId, QStringLiteral("0")}, {kSyncId, QStringLiteral("0")}});
    // The root has to be in the tree before the loop, because getTreeWidgetItem starts from the
    // first top-level item.
    addTopLevelItem(root);
    QTreeWidgetItem* target = root;

    for (size_t k = 0; k < resp.tree.size(); ++k) {
        const NodeList& entry = resp.tree[k];
        QTreeWidgetItem* item = getTreeWidgetItem(entry.path);
        if (item == nullptr) {
            // Each level's folder is made by the level above; a reply that
            // breaks this has nowhere to put its folders.
            LF_WARNING(kLog, "Failed to Find TreeWidgetItem for %s", entry.path.toUtf8().constData());
            continue;
        }
        QList<QTreeWidgetItem*> children;
        for (const Loftra::Node& node : entry.nodes) {
            if (!node.is_dir) continue;
            children.append(NewItem(Utf8(node.name), {{kExist, true},
                                                      {kNodeId, QString::number(node.node_id)},
                                                      {kSyncId, QString::number(node.sync_id)}}));
        }
        item->addChildren(children);
        // Makes sure the next level has an item to attach to. For entries with paths "", "a" and
        // "a/b", the root's step must leave a child "a" behind, or the second entry would not be
        // found and its folders would be skipped.
        if (k + 1 < resp.tree.size()) {
            const NodeList& next = resp.tree[k + 1];
            const std::string wanted = next.name.toStdString();
            bool there = false;
            for (const Loftra::Node& node : entry.nodes) there = there || node.name == wanted;
            if (!there) {
                // The component did not exist then: shown grey, not chosen.
                QTreeWidgetItem* placeholder =
                    NewItem(next.name, {{kExist, false}, {kNodeId, QString::number(next.node_id)}});
                placeholder->setForeground(0, QBrush(Qt::gray, Qt::SolidPattern));
                item->addChild(placeholder);
            }
        }
        // Ends as the deepest level that was found; a skipped entry leaves it unchanged, and an
        // empty reply leaves the root.
        target = item;
    }

    if (Exists(target)) {
        emit sigRequestUnmaskNoSuchDirectory();
    } else {
        emit sigRequestNoSuchDirectoryMask(StrTable::LoadStr(kTextNoFolder));
    }
    // Has to follow the test above: the root counts as existing, so the mask has just been lifted
    // and is put back here.
    if (target == root && !isRootChildAvailable()) emit sigRequestNoSuchDirectoryMask(StrTable::LoadStr(kTextNoData));
    std::vector<Loftra::Node> nodes;
    getPathNodeList(nodes, target);
    emit sigUpdateNodeList(nodes, false);
    // Current first, then expanded: slotItemExpanded sends no request for the current item,
    // whereas expanding a childless item that is not current would ask for its sub-folders.
    setCurrentItem(target);
    target->setExpanded(true);
}

// Unlike a late sub-folder reply, a path that is not in the tree is raised as an error here, as
// the shown folder itself depends on it.
void TreeWidget::slotHandlePathChangeResponse(ServerResponse resp) {
    QTreeWidgetItem* item = getTreeWidgetItem(resp.path);
    if (item == nullptr) {
        raiseNotFound(resp.path);
        return;
    }
    setCurrentItem(item);
    updateScrollArea(item);
    if (item == topLevelItem(0) && !isRootChildAvailable()) {
        emit sigRequestNoSuchDirectoryMask(StrTable::LoadStr(kTextNoData));
    }
    if (item->childCount() == 0) {
        // Filled before it is expanded, so that slotItemExpanded finds the children and keeps the
        // arrow.
        appendSubfolder(item, resp);
        item->setExpanded(true);
    }
}

void TreeWidget::slotHandleSubfolderListResponse(ServerResponse resp) {
    QTreeWidgetItem* item = getTreeWidgetItem(resp.path);
    if (item == nullptr) {
        // The tree was rebuilt (a new point in time) after the folder was
        // expanded: a harmless race, not a reason to close the explorer.
        LF_WARNING(kLog, "Dropped the sub-folders of %s: the folder is no longer in the tree",
                   resp.path.toUtf8().constData());
        return;
    }
    // Comes before the check for children, so an answer ends the wait even when its folders are
    // not used.
    pending.remove(item);
    // Filled meanwhile (by the shown folder's page or an earlier answer):
    // adding again would list its folders twice.
    if (item->childCount() > 0) return;
    appendSubfolder(item, resp);
}

// The path goes to the log only; the user gets the general load failure text.
void TreeWidget::raiseNotFound(const QString& path) {
    LF_ERROR(kLog, "Failed to Find TreeWidgetItem for %s", path.toUtf8().constData());
    emit sigRaiseError(-1, StrTable::LoadStr(kTextLoadFailed));
}

// Settles the mask first, then publishes the chain of nodes, then asks for the folder's page. The
// answer arrives in slotHandlePathChangeResponse, which also fills in the sub-folders if there are
// none yet.
void TreeWidget::slotItemClicked(QTreeWidgetItem* current, int /*column*/) {
    if (current == nullptr) return;
    resizeColumnToContents(0);
    if (Exists(current)) {
        emit sigRequestUnmaskNoSuchDirectory();
    } else {
        emit sigRequestNoSuchDirectoryMask(StrTable::LoadStr(kTextNoFolder));
    }
    if (current == topLevelItem(0) && !isRootChildAvailable()) {
        emit sigRequestNoSuchDirectoryMask(StrTable::LoadStr(kTextNoData));
    }
    std::vector<Loftra::Node> nodes;
    getPathNodeList(nodes, current);
    emit sigUpdateNodeList(nodes, false);
    emit sigRequestPathChange(getTreePath(currentItem()), NodeId(current));
}

// Only a folder that is not current asks for its sub-folders here; the current one gets them with
// its path reply. Opening, closing and reopening a folder before the answer arrives sends one
// request, as pending remembers it.
void TreeWidget::slotItemExpanded(QTreeWidgetItem* item) {
    resizeColumnToContents(0);
    if (item != currentItem()) {
        if (item->childCount() > 0 || pending.contains(item)) return;
        // Inserted before the emit, so that a reply delivered during the emit can still remove it.
        pending.insert(item);
        emit sigRequestSubfolderList(getTreePath(item), NodeId(item));
        return;
    }
    if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TreeWidget::mousePressEvent(QMouseEvent* event) {
    // Dropped before the base class sees it, so a right click does not move the selection.
    if (event->button() == Qt::RightButton) return;
    if (event->button() == Qt::LeftButton) {
        const QTreeWidgetItem* item = itemAt(event->position().toPoint());
        // Empty space keeps the selection; a placeholder cannot be chosen.
        if (item == nullptr || !Exists(item)) return;
    }
    QTreeWidget::mousePressEvent(event);
}

// Swallowed so that dragging with the button held does not carry the selection to other rows.
void TreeWidget::mouseMoveEvent(QMouseEvent* /*event*/) {}

// The bar is painted before the base class draws the row, so the text and arrow land on top of it.
void TreeWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (selectionModel()->isRowSelected(index.row(), index.parent()) && itemFromIndex(index) != nullptr) {
        // The selection is this inset blue bar: the style sheet makes the
        // item's own selection background transparent.
        const QRect row = option.rect;
        const int inset = static_cast<int>(3 * Dpi());
        const int left = row.left() + inset;
        painter->save();
        painter->setBrush(QBrush(QColor(0, 134, 229)));
        painter->setPen(QPen(Qt::white));
        // QRect::right() is the last pixel inside, hence the + 1. At a factor of 1.5 the inset is
        // 4: a row covering x 0 to 199 gets a bar 192 wide, from 4 to 195, with 4 pixels free on
        // both sides.
        painter->drawRoundedRect(QRect(left, row.top(), (row.right() - left + 1) - inset, row.bottom() - row.top() + 1),
                                 0, 0);
        painter->restore();
    }
    QTreeWidget::drawRow(painter, option, index);
}

void TreeWidget::updateScrollArea(QTreeWidgetItem* item) {
    const int width = viewport()->width();
    // Relative to the viewport, so it is negative when the item starts left of the visible part.
    const int left = visualItemRect(item).left();
    const QFont font = item->font(0);
    const int text = static_cast<int>(QFontMetrics(font).horizontalAdvance(item->text(0)) * Dpi());
    QScrollBar* bar = horizontalScrollBar();
    if (left < 0 || left + text > width) {
        // Brings the item's left edge to the middle of the view, within the bar's range. With
        // width 200, value 50, left 180 and text 60, the text would end at 240; the value becomes
        // 130 and the item then starts at 100.
        bar->setValue(bar->value() + left - width / 2);
    } else {
        bar->setValue(bar->value() - 1);
        bar->setValue(bar->value() + 1);
    }
}
