// The backup source chooser of the wizard's folder page and of the
// preferences' backup folders page: a tree of the local folders, read one
// level at a time when a folder is expanded, with a tristate box in front of
// each; the list of the top-most selected folders; finding and (un)checking
// a folder by its path; and the unchecked sub-folders below a selected
// folder in the relative form the session filter files keep.
//
// GUI thread only: folders are listed and resolved on it when expanded.
// The chooser owns its widgets and tree items; items are never removed
// while it lives, so pointers to them stay valid.
#ifndef LOFTRA_WIZARD_BACKUP_CHOOSER_H
#define LOFTRA_WIZARD_BACKUP_CHOOSER_H

#include <QAbstractItemView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <list>
#include <set>

#include "ServerInfo.h"
#include "SystemDB.h"

class FileSystemTreeWidgetItem;
class QHBoxLayout;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class VantButton;
class VantFolderChooser;
class VantTreeWidget;

// Replaces `path` by its real path (links resolved, the letter case the
// file system stores); a path that cannot be resolved is left as it is.
void SHAPIGetRealPath(QString& path);

class BackupChooser : public QWidget {
    Q_OBJECT

public:
    // checkDir's results.
    enum FolderCheck {
        kFolderCheckable = 0,
        // Shown, but the user may not check it (a volumes folder, a kernel
        // pseudo file system); checkPath still may.
        kFolderNotCheckable = 4,
    };

    explicit BackupChooser(QWidget* parent);
    ~BackupChooser() override;
    BackupChooser(const BackupChooser&) = delete;
    BackupChooser& operator=(const BackupChooser&) = delete;

    // Unchecks everything (the list ends empty), collapses the tree and
    // opens the home folder at the top of the view.
    void renewLocalTree();
    // The first top-level item becomes current; the view scrolls to the top.
    void focusFirst();
    // Check or uncheck the folder at `path`, walking and reading the tree
    // down to it. A path that cannot be walked to its end is logged and
    // changes no check state. checkPath makes the folder checkable.
    void checkPath(const QString& path);
    void uncheckPath(const QString& path);
    // The top-most unchecked, loaded sub-folders below the folder at `path`,
    // each relative to it ("/Documents/Old"), in depth-first tree order;
    // empty when the path cannot be walked to its end.
    void getUncheckedItemUnderPath(const QString& path, QVector<QString>& unchecked);

    // 0 or kFolderNotCheckable for a folder's path (exact comparisons).
    static int checkDir(const QString& path);

    VantTreeWidget* localTree() const { return m_localTree; }

    // The checked folders, in the order they were checked, none below
    // another; "/" for the root. The folder pages read it directly; only
    // the chooser writes it.
    QStringList checkedPaths;

    // ---- the destination row (server folder, Select button).

    // The destination as the pages store it: share and folder joined
    // ("home/Backup/MyMac"); empty when none is chosen.
    QString getRemoteSyncPath() const { return shareName + remotePath; }
    // A server folder text ("photo/2020", "home", or "" for none) with the
    // computer name appended; the share home itself means home/Backup.
    // Emits sigUpdateServerSyncInfo() in every case.
    void setRemotePureSyncPath(const QString& path);
    // Shows a stored destination as it is; no signal.
    void setRemoteSyncPath(const QString& path);
    // Fits the display path into the room the row leaves it.
    void elidePath();
    // The record, computer name and shares the Select button works with.
    void setServerInfo(const ConnectionEntry& entry, std::list<View> views);
    void setSelectButtonHidden(bool hidden);
    // Chains first -> the chooser's widgets; `last` gets the Select button.
    void adjustTabOrder(QWidget* first, QWidget*& last);

    QLabel* destinationLabel() const { return m_destinationLabel; }
    QLabel* pathLabel() const { return m_pathLabel; }
    VantButton* selectButton() const { return m_selectButton; }

    ConnectionEntry connection;
    ServerInfo serverInfo;
    // The computer name, the last folder of every composed destination.
    QString pcName;
    QString shareName;
    // Empty or beginning with "/".
    QString remotePath;
    QString displayPath;

signals:
    void sigUpdateServerSyncInfo();

public slots:
    // Select: the writable shares from the server, then the server folder
    // dialog; a choice there composes the destination.
    void slotServerPathClicked();
    // An empty name keeps the one there is.
    void slotUpdatePCName(QString name);
    void slotUpdateServerSyncInfo(QString server_sync_path, QString, uint64_t node_id);


private slots:
    void slotLocalItemExpanded(QTreeWidgetItem* tree_item);
    void slotSelectionChange();
    void slotUpdateFakeNode(QTreeWidgetItem* tree_item, int column);

private:
    void initializeLocalDrives();
    void insertFakeSubItem(FileSystemTreeWidgetItem* item);
    void insertSubItemToLocalTree(FileSystemTreeWidgetItem* item);
    bool needDrawLocalItem(const FileSystemTreeWidgetItem* parent, const QString& path) const;
    // True when the walk reached the folder of `path` (it is then current).
    bool focusLocalPath(const QString& path, QAbstractItemView::ScrollHint hint);
    static void makeItemVisible(QTreeWidget* tree, QTreeWidgetItem* item);
    static void traverseUnckeckedPath(QVector<QString>& paths, FileSystemTreeWidgetItem* item);
    bool isBelowCheckedPath(const QString& t) const;

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_sourceLabel = nullptr;
    VantFolderChooser* m_folderChooser = nullptr;
    VantTreeWidget* m_localTree = nullptr;
    QHBoxLayout* m_destinationRow = nullptr;
    QLabel* m_destinationLabel = nullptr;
    QLabel* m_pathLabel = nullptr;
    VantButton* m_selectButton = nullptr;

    // The paths of each read folder's children, so that a listing adds only
    // what is missing without scanning the children once per entry.
    QHash<const QTreeWidgetItem*, QSet<QString>> m_childPaths;
    // checkedPaths sorted, so that a check finds the entries above and
    // below a folder without a pass over the list: checking a folder first
    // checks each of its loaded sub-folders, each of which the list takes
    // in until the folder's own turn comes.
    std::set<QString> m_checkedIndex;
};

#endif
