// The folder trees of the desktop application: the item of one folder with
// its own sort order (the home share first), the tree that paints its own
// selection rectangle, greys out rows that cannot be checked and marks a
// partly checked folder whose placeholder child is checked, and the delegate
// that fixes the row height, prepares the editor that names a new folder and
// tells the tree where it drew each check box. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_TREE_WIDGET_H
#define LOFTRA_COMPONENT_VANT_TREE_WIDGET_H

#include <QItemDelegate>
#include <QRect>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdint>

class QKeyEvent;

class FileSystemTreeWidgetItem : public QTreeWidgetItem {
public:
    FileSystemTreeWidgetItem();
    ~FileSystemTreeWidgetItem() override;

    // The path of the home share's item in server trees.
    static const QString kHomePath;

    // The home share's item sorts before every other item and nothing sorts
    // before it; the others follow the text of the tree's sort column.
    bool operator<(const QTreeWidgetItem& other) const override;

    // Local trees: the absolute folder path. Server trees: the share name
    // followed by the path inside the share; kHomePath for the home share.
    QString path;
    // Server trees: the view (shared folder) and the folder's node id; the
    // owners set them before reading them.
    uint64_t viewId = 0;
    uint64_t nodeId = 0;
    // The hidden placeholder child under a folder whose children are not
    // loaded yet.
    bool isFake = false;
    // Server trees: the user may only read the shared folder.
    bool readOnly = false;
    // A placeholder child has been inserted under this item.
    bool hasFakeChild = false;
    // The owner's check of the folder: 0 when it may be chosen, otherwise the
    // owner's reason.
    int32_t checkResult = 0;
};

class VantTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit VantTreeWidget(QWidget* parent = nullptr);
    ~VantTreeWidget() override;

    // Scrolls horizontally so that `item`'s left edge sits in the middle of
    // the viewport, unless it already shows with 100 design pixels to spare.
    void updateScrollArea(QTreeWidgetItem* item);

    // Where the delegate drew the check box of the row painted last; null
    // when that row drew none.
    QRect lastCheckRect() const { return checkRect; }

signals:
    // Every key press that reaches the tree, before the tree handles it.
    void sigKeyPressEvent(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Announces the current item afresh, or makes the topmost row current.
    void focusInEvent(QFocusEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    friend class ItemDelegate;

    // Kept per tree, so that two trees never place a box by each other's
    // rows.
    mutable QRect checkRect;
};

class ItemDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit ItemDelegate(QObject* parent = nullptr);
    ~ItemDelegate() override;

    // Rows are 28 design pixels high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A folder name: no slash or backslash, no frame, the text selected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

signals:
    // Escape pressed in an editor, before the editor closes.
    void sigKeyPressed(QKeyEvent* event);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    // Tells a VantTreeWidget where its row's check box goes.
    void drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   Qt::CheckState state) const override;
};

#endif
