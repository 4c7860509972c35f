// TreeWidget: the restore explorer's folder tree, the server's folders as
// they were at the shown point in time under one root named after this
// computer. A click makes a folder the shown one; expanding a folder loads
// its sub-folders on demand; a change of the point in time rebuilds the tree
// along the shown path, with a grey placeholder for each component that did
// not exist then. It talks only through the signal bus. GUI thread only.
//
// Each item's Qt::UserRole holds a QJsonObject: "exist" (bool, false for a
// placeholder), "node_id" (decimal text) and, on the root and on items of a
// rebuild, "sync_id" (decimal text).
#ifndef LOFTRA_EXPLORER_TREE_WIDGET_H
#define LOFTRA_EXPLORER_TREE_WIDGET_H

#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

#include "explorer-records.h"
#include "proto-ui.h"

class TreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit TreeWidget(QWidget* parent);
    ~TreeWidget() override;

    // The item at `path` ("" and "/" are the root), or null.
    QTreeWidgetItem* getTreeWidgetItem(QString path) const;
    // The item's path below the root ("" for the root); the current item's
    // when `item` is null, "" when there is none.
    QString getTreePath(QTreeWidgetItem* item) const;
    // Prepends a node (ids only) for the item and each ancestor up to the
    // root, so that `list` runs from the root down to the item.
    void getPathNodeList(std::vector<Loftra::Node>& list, QTreeWidgetItem* item) const;
    // Whether a child of the root exists at the shown time.
    bool isRootChildAvailable() const;

signals:
    void sigRequestPathChange(QString path, uint64_t node_id);
    void sigRequestSubfolderList(QString path, uint64_t node_id);
    void sigRequestNoSuchDirectoryMask(QString text);
    void sigRequestUnmaskNoSuchDirectory();
    void sigUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table);
    void sigRaiseError(int error_code, QString err_message);

public slots:
    void slotItemClicked(QTreeWidgetItem* current, int column);
    void slotItemExpanded(QTreeWidgetItem* item);
    void slotHandleDateTimeChangeResponse(ServerResponse resp);
    void slotHandlePathChangeResponse(ServerResponse resp);
    void slotHandleSubfolderListResponse(ServerResponse resp);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void appendSubfolder(QTreeWidgetItem* item, const ServerResponse& resp);
    void updateScrollArea(QTreeWidgetItem* item);
    void raiseNotFound(const QString& path);

    // Items whose sub-folders were asked for and have not arrived: a second
    // expand does not ask again.
    QSet<QTreeWidgetItem*> pending;
};

#endif
