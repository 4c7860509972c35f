// Explorer: the restore explorer's browse view. Back and forward over the
// folders visited, the path bar, the keyword box with its filter menu, the
// task-list button, the operation buttons (versions, download, restore, show
// deleted files), the folder tree, the column header, the file table and the
// paging bar. Every user action becomes a request on the signal bus; the
// controller's replies come back on it. GUI thread only.
#ifndef LOFTRA_EXPLORER_EXPLORER_H
#define LOFTRA_EXPLORER_EXPLORER_H

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "explorer-records.h"
#include "proto-ui.h"

class FileFilterBar;
class FileFilterMenu;
class PathBar;
class QHeaderView;
class TableWidget;
class TreeWidget;
class VantButton;
class VantIconButton;
class VantMessageSheet;
class VantPagingBar;
class VantPagingModel;

class Explorer : public QWidget {
    Q_OBJECT

public:
    explicit Explorer(QWidget* parent);
    ~Explorer() override;
    Explorer(const Explorer&) = delete;
    Explorer& operator=(const Explorer&) = delete;

    // Hides and shows the column header, so that it repaints after a fade.
    void showHeader();
    // Appends the file table's selected nodes.
    void getSelectedNodes(std::vector<Loftra::Node>& nodes) const;

    // The children by role, for the window, the tests and the probe.
    VantIconButton* backButton() const { return back_button; }
    VantIconButton* forwardButton() const { return forward_button; }
    VantButton* versionsButton() const { return versions_button; }
    VantButton* downloadButton() const { return download_button; }
    VantButton* restoreButton() const { return restore_button; }
    VantButton* showRemovedButton() const { return removed_button; }
    VantButton* taskQueueButton() const { return task_button; }
    PathBar* pathBar() const { return path_bar; }
    FileFilterBar* filterBar() const { return filter_bar; }
    FileFilterMenu* filterMenu() const { return filter_menu.get(); }
    TreeWidget* treeWidget() const { return tree; }
    TableWidget* tableWidget() const { return table; }
    QHeaderView* columnHeader() const { return column_header; }
    VantPagingBar* pagingBar() const { return paging_bar; }
    VantPagingModel* pagingModel() const { return paging_model; }
    VantMessageSheet* missingFolderSheet() const { return missing_sheet; }
    // The folders of the history, oldest first, and the current one's place
    // (-1 when the history is empty).
    QStringList historyPaths() const;
    int historyIndex() const;

signals:
    void sigRequestShowRemoved(bool show);
    void sigRequestRestore(std::vector<Loftra::Node> node_list);
    void sigRequestDownload(QString location, std::vector<Loftra::Node> node_list);
    void sigRequestBrowseVersion(std::vector<Loftra::Node> node_list);
    void sigRequestPathChange(QString path, uint64_t node_id);
    void sigRequestPagingChange(int from, int range);
    void sigRequestSortTable(QString sort_by, QString sort_direction);

public slots:
    void slotClearHistory();
    void slotHandleRemovedBtnClicked(bool clicked);
    void slotHandleMaskNoSuchDirectory(QString text);
    void slotHandleUnmaskNoSuchDirectory();
    void slotResetTableSortIndicator();
    void slotHistoryChanged(ServerResponse resp);
    void slotPrevBtnClicked();
    void slotNextBtnClicked();
    void slotPagingChanged();
    void slotBrowseVersionBtnClicked();
    void slotDownloadBtnClicked();
    void slotRestoreBtnClicked();
    void slotEnableOperationBtn(bool enable, bool browse_version, bool download);
    void slotTableSectionClicked(int index, Qt::SortOrder sort_order);
    void slotHandlePathChangeResponse(ServerResponse resp);
    void slotHandleFilterChangeResponse(ServerResponse resp);

private:
    struct HistoryEntry {
        QString path;
        uint64_t node_id = 0;
    };
    using History = std::list<HistoryEntry>;

    void initTopRow();
    void initMiddleRow();
    void initBottomRow();
    void initLayout();
    void initConnections();
    // The current page back to 1 without a paging request.
    void resetPageQuietly();

    VantMessageSheet* missing_sheet = nullptr;
    History history;
    // history.end() when there is no current entry.
    History::iterator current;
    VantButton* versions_button = nullptr;
    VantButton* download_button = nullptr;
    VantButton* restore_button = nullptr;
    VantButton* removed_button = nullptr;
    VantButton* task_button = nullptr;
    VantIconButton* back_button = nullptr;
    VantIconButton* forward_button = nullptr;
    PathBar* path_bar = nullptr;
    FileFilterBar* filter_bar = nullptr;
    std::unique_ptr<FileFilterMenu> filter_menu;
    TreeWidget* tree = nullptr;
    TableWidget* table = nullptr;
    QHeaderView* column_header = nullptr;
    VantPagingBar* paging_bar = nullptr;
    VantPagingModel* paging_model = nullptr;
    QWidget* top_row = nullptr;
    QWidget* middle_row = nullptr;
    QWidget* bottom_row = nullptr;
    // One entry per request that the controller answers with a filter reply,
    // in the order sent (the controller takes them in turn): true where the
    // controller lists from the first page again (a filter, show deleted),
    // false where it keeps the page (paging, sorting).
    std::deque<bool> filter_replies_reset;
};

#endif
