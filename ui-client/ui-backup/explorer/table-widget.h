// TableWidget: the restore explorer's file table, one page of the shown
// server folder at the shown point in time (Name, Size, Type, Modified
// Date). It fills itself from the controller's folder, date and filter
// replies on the bus, tells its owner which operations the selection allows,
// offers them in a context menu, and asks the controller to open a folder
// that is double-clicked. The column header, sorting and paging belong to
// its owner. GUI thread only.
#ifndef LOFTRA_EXPLORER_TABLE_WIDGET_H
#define LOFTRA_EXPLORER_TABLE_WIDGET_H

#include <QPoint>
#include <QString>
#include <QTableWidget>

#include <cstdint>
#include <vector>

#include "explorer-records.h"
#include "proto-ui.h"

class TableWidget : public QTableWidget {
    Q_OBJECT

public:
    explicit TableWidget(QWidget* parent);
    ~TableWidget() override;

    // Appends the node of every selected row, in the selection model's order.
    void getSelectedNodes(std::vector<Loftra::Node>& nodes) const;

    // "1536" bytes -> "1 KB": whole-number division by 1024 up to TB.
    static QString sizeText(uint64_t bytes);
    // What follows the last "." of a name; the whole name without one.
    static QString extensionOf(const QString& name);

signals:
    void sigEnableOperationBtn(bool restore, bool browse_version, bool download);
    void sigRequestRestore();
    void sigRequestBrowseVersion();
    void sigRequestDownload();
    void sigRequestPathChangeFromTable(QString folder, uint64_t node_id);
    void sigUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table);

public slots:
    void slotHandleResponse(ServerResponse resp);
    void slotCellDoubleClicked(int row, int column);
    void slotShowContextMenu(QPoint pos);
    void slotItemSelectionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fillRow(int row, const Loftra::Node& node);
    // The node of the only selected row, or null.
    const Loftra::Node* singleSelection() const;

    std::vector<Loftra::Node> m_node_list;
};

#endif
