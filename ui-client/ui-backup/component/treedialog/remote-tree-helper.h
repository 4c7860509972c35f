// RemoteTreeHelper: the tree helper that shows the storage server's shares
// and folders in a VantTreeDialog. It lists a folder's sub-folders when the
// user expands it, creates new server folders, greys the shares and folders
// that registered backup tasks already use, checks the chosen folder
// against the stored tasks, and hands the choice (with the computer name
// typed in the dialog) to its owner through two signals.
//
// A folder's listing goes to the set-up wizard's worker (WizardManager),
// the new folder's creation to Qt's global thread pool; a busy sheet over a
// mask keeps the dialog modal meanwhile, and its event loop keeps every
// window painting. Everything else runs on the GUI thread. The owner keeps
// the helper alive until the dialog is deleted.
#ifndef LOFTRA_COMPONENT_TREEDIALOG_REMOTE_TREE_HELPER_H
#define LOFTRA_COMPONENT_TREEDIALOG_REMOTE_TREE_HELPER_H

#include <QAbstractItemView>
#include <QSet>
#include <QString>
#include <cstdint>
#include <list>

#include "ServerInfo.h"
#include "SystemDB.h"
#include "treedialog/set-sync-folder.h"
#include "ustring.h"

class QTreeWidgetItem;
class WizardManager;

class RemoteTreeHelper : public VantTreeHelper {
    Q_OBJECT

public:
    // Folder-check results beside the shared negative error codes.
    enum CheckResult {
        CheckOk = 0,
        // A task of the same share lies above, at or below the folder.
        CheckSubfolderInUse = 1,
        // A task of a share of the same name (any view) lies above, at or
        // below the folder.
        CheckShareRecreated = 5,
    };

    RemoteTreeHelper();
    ~RemoteTreeHelper() override;

    void setConnectionEntry(const ConnectionEntry& entry);
    void setServerInfo(const ServerInfo& info);
    // The worker that lists folders, its thread started; not owned. Without
    // one a folder's listing fails (logged and told).
    void setFolderLister(WizardManager* lister);
    // true: every folder may be chosen (checkDir answers 0 at once).
    bool skipConflictCheck = false;

    // Whether the server lists sub-folders and takes new folders.
    bool isServerSupport() const;

    void initTreeItem(VantTreeDialog* dialog) override;
    void expandItem(VantTreeDialog* dialog) override;
    void insertSubItem(VantTreeDialog* dialog) override;
    bool needDrawItem(FileSystemTreeWidgetItem* item, const QString& path) override;
    void startEditItem(VantTreeDialog* dialog) override;
    void endEditItem(VantTreeDialog* dialog) override;
    void createItem(VantTreeDialog* dialog) override;
    void createDir(VantTreeDialog* dialog) override;
    void modifyDir(VantTreeDialog* dialog) override;
    bool applyNewItem(VantTreeDialog* dialog, FileSystemTreeWidgetItem* item) override;
    bool canAddNewFolder(QTreeWidgetItem* item) override;

    // The folder check of `path` (inside the share, "/" for its root).
    int checkDir(unsigned long long viewId, ustring path);
    // The view id of the share the item lies in; 0 when no share has its name.
    unsigned long long getViewID(FileSystemTreeWidgetItem* item);
    // Whether the global filter of the server's build refuses `name` as a
    // folder name. A filter file that cannot be read refuses nothing.
    bool filteredBySystem(const char* name);
    void focusTreeItem(VantTreeWidget* tree, FileSystemTreeWidgetItem* parent, const QString& path,
                       QAbstractItemView::ScrollHint hint);

signals:
    void sigUpdatePCName(QString name);
    void sigUpdateServerSyncInfo(QString server_sync_path, QString remote_path, uint64_t node_id);

private:
    int serverBuild() const;
    // The sub-folder names of `path` in view `viewId`, listed by the folder
    // lister behind a busy sheet over `dialog`: 0, or the negative code.
    int listSubFolders(VantTreeDialog* dialog, unsigned long long viewId, const ustring& path,
                       std::list<ustring>& names);
    // checkDir with the connection's stored tasks read once by the caller.
    int checkDirAgainst(unsigned long long viewId, const ustring& path, const std::list<SessionInfo>& stored);
    // A stored task of this connection and view overlaps the folder (also
    // when the database cannot say).
    bool sameShareConflict(unsigned long long viewId, const ustring& path);
    // A stored task of a share of the same name overlaps the folder.
    bool sameNameConflict(unsigned long long viewId, const ustring& path,
                          const std::list<SessionInfo>& stored) const;

    ConnectionEntry connectionEntry;
    ServerInfo serverInfo;
    WizardManager* folderLister = nullptr;
    // Numbers the listings, so that a late answer to an earlier one is
    // never taken for the one waited for.
    quint64 listingsAsked = 0;
};

#endif
