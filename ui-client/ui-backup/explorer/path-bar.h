// PathBar: the explorer's breadcrumb, one flat button per folder level from
// the root (this computer's name on the server) to the shown folder, with
// arrows between them. A click lists that level; levels that did not exist
// at the shown point in time are disabled. When the levels do not fit, the
// bar shows its right end and a folder button at its left edge opens a menu
// of the levels scrolled out of sight. A one-row QTableWidget: each button
// sits in a column of its own (folder k in column 2k, its arrow in 2k - 1).
// GUI thread only.
#ifndef LOFTRA_EXPLORER_PATH_BAR_H
#define LOFTRA_EXPLORER_PATH_BAR_H

#include <QList>
#include <QString>
#include <QTableWidget>

#include <cstdint>
#include <vector>

#include "explorer-records.h"
#include "proto-ui.h"

class QPushButton;
class QSignalMapper;
class QToolButton;

class PathBar : public QTableWidget {
    Q_OBJECT

public:
    explicit PathBar(QWidget* parent);
    ~PathBar() override;

    // Rebuilds the buttons for `path`: the root's name (kept even when
    // empty), then the folders below it, "/" between; each level enabled by
    // the reply's tree.
    void refresh(QString path, const ServerResponse& resp);
    // The path below the root of the folder button at `btnID`; "" for the root.
    QString getPath(int btnID) const;
    // The path of the last folder button.
    QString getFullPath() const;

    // For the tests and the probe.
    const QList<QPushButton*>& buttonList() const { return buttons; }
    QToolButton* folderButton() const { return folder_button; }
    const std::vector<Loftra::Node>& levelNodes() const { return level_nodes; }

signals:
    void sigRequestPathChange(QString path, uint64_t node_id);
    void sigRequestUnmaskNoSuchDirectory();

public slots:
    void slotUpdateNodeList(std::vector<Loftra::Node> node_list, bool from_table);
    void slotHandlePathChangeResponse(ServerResponse resp);
    void slotPathBarClicked(int btnID);

private:
    void updateColumnSize();
    void setChangeFolderBtn(int total_width);
    void updateScrollArea();

    QList<QPushButton*> buttons;
    QToolButton* folder_button = nullptr;
    int visible_width = 0;
    QSignalMapper* button_mapper = nullptr;
    QSignalMapper* menu_mapper = nullptr;
    std::vector<Loftra::Node> level_nodes;
};

#endif
