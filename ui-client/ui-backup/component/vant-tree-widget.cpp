/*
 * Orders and paints a tree of folders and prepares the editor for a folder's name. For each row,
 * drawRow clears checkRect and calls the base class, whose delegate reaches drawCheck; that stores
 * the box's rectangle in the tree, and drawRow then reads it to place its own picture. The
 * hand-over needs an ItemDelegate on the tree: with another delegate the rectangle stays null and
 * no picture is drawn. Keys are announced by signal before the base classes act on them.
 */
#include "vant-tree-widget.h"

#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>

#include "DPIinfo.h"

namespace {

double Dpi() { return DPIinfo::getInstance()->getDPI(); }

bool IsHome(const QTreeWidgetItem& item) {
    // A plain QTreeWidgetItem fails the cast and so never counts as home.
    const auto* folder = dynamic_cast<const FileSystemTreeWidgetItem*>(&item);
    return folder != nullptr && folder->path == FileSystemTreeWidgetItem::kHomePath;
}

}  // namespace

const QString FileSystemTreeWidgetItem::kHomePath = QStringLiteral("home");

FileSystemTreeWidgetItem::FileSystemTreeWidgetItem() : QTreeWidgetItem(QTreeWidgetItem::Type) {}

FileSystemTreeWidgetItem::~FileSystemTreeWidgetItem() = default;

// A strict weak order: home before everything else, nothing before home, the
// rest by text.
bool FileSystemTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    // Testing the other item first makes two home items compare false both ways, hence equal. With
    // the two tests swapped, each would sort before the other.
    if (IsHome(other)) return false;
    if (IsHome(*this)) return true;
    return QTreeWidgetItem::operator<(other);
}

VantTreeWidget::VantTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

VantTreeWidget::~VantTreeWidget() = default;

void VantTreeWidget::updateScrollArea(QTreeWidgetItem* item) {
    const int width = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    const int scrolled = bar->value();
    const int x = visualItemRect(item).left();
    // The rectangle is relative to the viewport, so the current scroll value is added back below.
    // At scale 1 with a width of 300, an item at x 250 needs 350 and does not fit; the bar moves
    // on by 250 - 150 = 100, which leaves the item at 150.
    if (x >= 0 && x + static_cast<int>(100 * Dpi()) <= width) return;
    bar->setValue(x + scrolled - width / 2);
}

void VantTreeWidget::keyPressEvent(QKeyEvent* event) {
    // The base class gets the event whatever a listener did with it, so accepting it in a slot
    // does not keep the key from the tree.
    emit sigKeyPressEvent(event);
    QTreeWidget::keyPressEvent(event);
}

void VantTreeWidget::focusInEvent(QFocusEvent*) {
    if (QTreeWidgetItem* current = currentItem()) {
        // Through no item and back, so that listeners hear of it again.
        setCurrentItem(itemAt(-1, -1));
        setCurrentItem(current);
    } else {
        // In an empty tree itemAt finds nothing, and no item becomes current.
        setCurrentItem(itemAt(0, 0));
    }
}

void VantTreeWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const double dpi = Dpi();
    QTreeWidgetItem* item = itemFromIndex(index);
    // Painted before the base class draws the row, so that text and check box land on top of the
    // fill.
    if (item != nullptr && selectionModel()->isRowSelected(index.row(), index.parent())) {
        const QRect row = option.rect;
        const int x = static_cast<int>(row.left() + 3 * dpi);
        // QRect::right() is the last pixel inside, hence the + 1. A row from 0 to 99 at scale 1
        // gives x 3 and width 94, a gap of 3 on both sides.
        const int width = static_cast<int>((row.right() - x + 1) - 3 * dpi);
        const int radius = static_cast<int>(0 * dpi);
        painter->save();
        painter->setBrush(QColor(0, 134, 229, 255));
        painter->setPen(QPen(QColor(255, 255, 255), 1));
        painter->drawRoundedRect(QRect(x, row.top(), width, row.bottom() - row.top() + 1), radius, radius,
                                 Qt::AbsoluteSize);
        painter->restore();
    }

    QStyleOptionViewItem copy(option);
    // Rows that cannot be checked are painted as disabled.
    if (item != nullptr && !(item->flags() & Qt::ItemIsUserCheckable)) copy.state &= ~QStyle::State_Enabled;
    // Must precede the base call: a row without a check box would otherwise keep the rectangle of
    // the row painted before it.
    checkRect = QRect();
    QTreeWidget::drawRow(painter, copy, index);

    // A partly checked folder whose placeholder child is checked.
    const auto* folder = dynamic_cast<const FileSystemTreeWidgetItem*>(item);
    if (folder == nullptr || folder->checkState(0) != Qt::PartiallyChecked || !folder->hasFakeChild ||
        folder->childCount() == 0 || folder->child(0)->checkState(0) != Qt::Checked || checkRect.isNull()) {
        return;
    }
    const QRect area = visualRect(index).adjusted(0, 0, 0, 1);
    const QPoint cursor = folder->treeWidget()->mapFromGlobal(QCursor::pos());
    const QPixmap image(area.contains(cursor) ? QStringLiteral(":/images/checkbox4_hover.png")
                                              : QStringLiteral(":/images/checkbox4_normal.png"));
    painter->save();
    // Covers the box the delegate has just drawn, with the picture scaled to the same rectangle.
    painter->drawPixmap(checkRect, image);
    painter->restore();
}

ItemDelegate::ItemDelegate(QObject* parent) : QItemDelegate(parent) {}

ItemDelegate::~ItemDelegate() = default;

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(QItemDelegate::sizeHint(option, index).width(), static_cast<int>(28 * Dpi()));
}

void ItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit == nullptr) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    static const QRegularExpression kFolderName(QStringLiteral("^[^\\\\/][^\\\\/]*"));
    // One validator per edit, owned by the editor; a refill replaces it.
    const QValidator* old = edit->validator();
    edit->setValidator(new QRegularExpressionValidator(kFolderName, edit));
    // A validator with another parent belongs to someone else and is left alone.
    if (old != nullptr && old->parent() == edit) delete old;
    edit->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(QStringLiteral("QLineEdit { border: none; }")));
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The user types over the proposed name.
    edit->selectAll();
    QItemDelegate::setEditorData(editor, index);
}

bool ItemDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The signal carries Qt's own event, so a slot must use it during the call and not keep
        // the pointer.
        if (key->key() == Qt::Key_Escape) emit sigKeyPressed(key);
    }
    return QItemDelegate::eventFilter(object, event);
}

void ItemDelegate::drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                             Qt::CheckState state) const {
    // Views of other kinds, or an option without a widget, fail the cast and are drawn without
    // recording anything.
    if (const auto* tree = qobject_cast<const VantTreeWidget*>(option.widget)) tree->checkRect = rect;
    QItemDelegate::drawCheck(painter, option, rect, state);
}
