/*
 * Fills a dialog's tree with a server's shares and folders, lists a folder when it is expanded,
 * and creates new folders on the server. Rows carry their own state (path, view id, conflict
 * result), while the edit in progress lives in the dialog's context as editingItem, expandingItem
 * and isNewItem. initTreeItem builds the top rows, expandItem takes out a folder's placeholder,
 * and insertSubItem replaces it with the real listing. A new folder goes from createItem, which
 * opens a name editor, to createDir, which asks the server, with endEditItem discarding the row on
 * failure. The connection, server info and folder lister must be set before these steps, since
 * they read them for server calls and conflict checks.
 */
#include "treedialog/remote-tree-helper.h"

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVector>
#include <QtConcurrentRun>
#include <openssl/crypto.h>
#include <vector>

#include "BlackList2.h"
#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"
#include "Places.h"
#include "hb-manager.h"
#include "protocol-ui.h"
#include "str-table.h"
#include "vant-folder-chooser.h"
#include "vant-mask.h"
#include "vant-message-sheet.h"
#include "vant-tree-widget.h"
#include "wizard-manager.h"

namespace {

const char* const kLogComponent = "set_sync_folder";
// Servers before this build neither list sub-folders nor take new folders.
constexpr int kFirstFolderBuild = 4007;
// From this build on the server's names follow the second global filter.
constexpr int kFirstFilterV4150Build = 4150;
// The colour doubles as a state mark: IsGreyed compares against it to tell whether a row is
// already taken. Painting a row with this exact colour for another reason would also stop it from
// getting new folders.
const QColor kGreyed(200, 200, 200, 255);

QString Utf8(const ustring& text) { return QString::fromUtf8(text.c_str()); }
ustring FromQ(const QString& text) { return ustring(text.toUtf8().constData()); }

void Grey(QTreeWidgetItem* item) {
    item->setData(0, Qt::ToolTipRole, StrTable::LoadStr(163));
    item->setData(0, Qt::ForegroundRole, kGreyed);
}

// A row that was never greyed has no foreground value, so the validity test comes before the
// comparison.
bool IsGreyed(const QTreeWidgetItem* item) {
    const QVariant fg = item->data(0, Qt::ForegroundRole);
    return fg.isValid() && fg.value<QColor>() == kGreyed;
}

void Warn(const QString& text, QWidget* dialog) { showWarningMsg(StrTable::LoadStr(182), text, dialog); }

// Runs `call` on the global thread pool while a busy sheet over a mask on
// `maskTarget` keeps the dialog modal; the GUI thread keeps painting in the
// sheet's loop and reads the call's output only after the call has ended.
template <typename Call>
int RunServerCall(VantTreeDialog* dialog, QWidget* maskTarget, Call call) {
    QFuture<int> future;
    QFutureWatcher<int> watcher;
    auto* sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(127) + QStringLiteral("....."),
                                       dialog);
    VantMask::createMask(sheet, maskTarget, QColor(0, 0, 0, 20));
    // Connected before setFuture, so the end of even a very short call is not missed. The signal
    // is delivered through the event loop, and the hide therefore takes effect once sheet->exec()
    // is running.
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, sheet, &QWidget::hide);
    future = QtConcurrent::run([call = std::move(call)]() mutable {
        const int result = call();
        // The call spoke TLS, so this pool thread holds OpenSSL's per-thread
        // state. Released here, while the process is surely up: a pool thread
        // ended later has its thread-local data torn down only after
        // QThread::wait() returns, and at exit that can come after OpenSSL's
        // own clean-up, which frees the same state (a double free).
        OPENSSL_thread_stop();
        return result;
    });
    watcher.setFuture(future);
    sheet->exec();
    // The sheet may close for another reason than the end of the call. Waiting here keeps the
    // caller's stack variables alive for as long as the call may write to them through pointers,
    // as createDir's nodeId needs.
    future.waitForFinished();
    const int result = future.result();
    delete sheet;
    return result;
}

// The server-tree path of a share item plus its path inside the share.
QString Joined(const QString& parentPath, const QString& name) { return parentPath + QLatin1Char('/') + name; }

}  // namespace

RemoteTreeHelper::RemoteTreeHelper() = default;
RemoteTreeHelper::~RemoteTreeHelper() = default;

void RemoteTreeHelper::setConnectionEntry(const ConnectionEntry& entry) { connectionEntry = entry; }

void RemoteTreeHelper::setServerInfo(const ServerInfo& info) { serverInfo = info; }

// The lister is borrowed, not owned. It may be null, in which case listSubFolders fails at once
// instead of waiting.
void RemoteTreeHelper::setFolderLister(WizardManager* lister) { folderLister = lister; }

// Turns the lister's asynchronous answer into a blocking call that still lets the windows paint.
// The return value is the lister's code, or ERR_SYSTEM without a lister; an empty list means an
// empty folder only when the code is 0.
int RemoteTreeHelper::listSubFolders(VantTreeDialog* dialog, unsigned long long viewId, const ustring& path,
                                     std::list<ustring>& names) {
    names.clear();
    if (folderLister == nullptr) {
        LF_ERROR(kLogComponent, "No folder lister: the folders of '%s' cannot be listed", path.c_str());
        return ERR_SYSTEM;
    }
    // The wizard lists for no session yet: the session field carries the
    // listing's number instead.
    const quint64 asked = ++listingsAsked;
    bool answered = false;
    int code = ERR_SYSTEM;
    QEventLoop afterSheet;
    auto* sheet = new VantMessageSheet(VantMessageSheet::Notice, StrTable::LoadStr(127) + QStringLiteral("....."),
                                       dialog);
    VantMask::createMask(sheet, dialog, QColor(0, 0, 0, 20));
    // Queued to this thread: the worker emits on its own.
    QObject receiver;
    // The lambda writes to this method's locals by reference. Using the local receiver as context
    // ties the connection to the same scope: it is declared after those locals, so it is
    // destroyed, and the connection cut, before they go.
    QObject::connect(folderLister, &WizardManager::sigReturnSvrFolderList, &receiver,
                     [&](quint64 number, ustring, int rc, std::list<ustring> got) {
                         if (number != asked || answered) return;
                         answered = true;
                         code = rc;
                         names = std::move(got);
                         // Either of two loops may be waiting. Hiding the sheet ends its exec(),
                         // and quit() ends afterSheet if the sheet was already gone; quitting a
                         // loop that is not running has no effect, so both are called without
                         // asking which one applies.
                         sheet->hide();
                         afterSheet.quit();
                     });
    // The slot is found by name at run time, so its name and argument types must match this text
    // exactly. Queued arguments are copied, which needs their types registered with Qt's
    // meta-object system.
    QMetaObject::invokeMethod(folderLister, "getServerFolderList", Qt::QueuedConnection,
                              Q_ARG(ConnectionEntry, connectionEntry), Q_ARG(quint64, asked),
                              Q_ARG(quint64, static_cast<quint64>(viewId)), Q_ARG(ustring, path));
    sheet->exec();
    // Whatever ended the sheet (its window hidden, say), the answer is still
    // waited for, with the windows painting: a listing not had must never
    // pass for an empty folder.
    if (!answered) afterSheet.exec();
    delete sheet;
    return code;
}

int RemoteTreeHelper::serverBuild() const { return connectionEntry.conn_info.version_info.build_number; }

// The limit is inclusive: build 4007 can list and create folders, build 4006 cannot.
bool RemoteTreeHelper::isServerSupport() const { return serverBuild() >= kFirstFolderBuild; }

// Rebuilds the top level from serverInfo.views, one row for each view. Sub-folders are not fetched
// here; a placeholder child only makes the row expandable, and the listing waits until the user
// opens it.
void RemoteTreeHelper::initTreeItem(VantTreeDialog* dialog) {
    VantTreeWidget* tree = dialog->getContext()->treeWidget;
    tree->clear();
    tree->setTextElideMode(Qt::ElideNone);

    QVector<SessionInfo> registered;
    HBManager::getInstance()->getSessionListByConnId(serverInfo.conn_id, registered);

    int row = 0;
    for (const View& view : serverInfo.views) {
        auto* item = new FileSystemTreeWidgetItem();
        QString text;
        if (view.name == ustring("home")) {
            text = QStringLiteral("Loftra (home)");
            item->path = FileSystemTreeWidgetItem::kHomePath;
        } else {
            const QString name = Utf8(view.name);
            text = name;
            item->path = name;
            if (view.is_read_only) {
                QString tip = StrTable::LoadStr(92);
                // Wraps a long tip by adding a newline after a whitespace character that has 50
                // characters before it, so no word is cut. If the first such space is at index 53,
                // the match starts at index 3 and the break comes after 54 characters: 50 is the
                // least length of a line, not the greatest.
                tip.replace(QRegularExpression(QStringLiteral("(.{50}\\s)"),
                                               QRegularExpression::DotMatchesEverythingOption),
                            QStringLiteral("\\1\n"));
                item->setData(0, Qt::ToolTipRole, tip);
                text = name + QStringLiteral(" (") + StrTable::LoadStr(190) + QLatin1Char(')');
            }
        }
        item->setData(0, Qt::DisplayRole, text);
        item->nodeId = view.node_id;
        item->viewId = view.view_id;
        item->setData(0, Qt::AccessibleDescriptionRole, text);
        item->readOnly = view.is_read_only;
        item->checkResult = checkDir(view.view_id, ustring("/"));
        // Only a session on the share's root greys the whole share. A session on a sub-folder
        // leaves this row usable and shows up in checkResult or on the sub-folder's own row.
        for (const SessionInfo& session : registered) {
            if (session.view_id == view.view_id && session.remote_path == ustring("/")) {
                Grey(item);
                break;
            }
        }
        // Without a placeholder the row has no expand indicator, so a greyed share, or a server
        // too old to list folders, cannot be opened.
        if (isServerSupport() && !IsGreyed(item)) insertFakeSubItem(item);
        tree->insertTopLevelItem(row++, item);
    }
    tree->setFocus(Qt::OtherFocusReason);
    tree->sortItems(0, Qt::AscendingOrder);
    tree->resizeColumnToContents(0);
}

// Clears the way for insertSubItem, whose childCount() tests would otherwise count the placeholder
// as a folder. A row without a placeholder has been opened before and is left as it is.
void RemoteTreeHelper::expandItem(VantTreeDialog* dialog) {
    VantTreeDialogContext* context = dialog->getContext();
    FileSystemTreeWidgetItem* item = context->expandingItem;
    if (item == nullptr || !item->hasFakeChild) return;
    QTreeWidgetItem* placeholder = item->child(0);
    // removeChild only detaches the row and hands ownership back, so it has to be deleted
    // separately.
    item->removeChild(placeholder);
    delete placeholder;
    item->hasFakeChild = false;
    // Stays collapsed while the server is asked; insertSubItem expands it again once there are
    // rows to show.
    item->setExpanded(false);
}

// Lists the expanding folder on the server and adds the sub-folders not yet in the tree. Rows
// already there are kept, so their own children and state survive a second listing.
void RemoteTreeHelper::insertSubItem(VantTreeDialog* dialog) {
    VantTreeDialogContext* context = dialog->getContext();
    VantTreeWidget* tree = context->treeWidget;
    FileSystemTreeWidgetItem* item = context->expandingItem;
    if (item == nullptr) return;

    const int scrollValue = tree->verticalScrollBar()->value();
    // The listing runs an event loop, so the chooser is disabled to keep the user from acting on
    // the tree meanwhile. Both the success and the failure branch reach the line that enables it
    // again.
    context->folderChooser->setEnabled(false);

    QString shareName;
    QString insidePath;
    splitShareNameAndRemotePath(item->path, shareName, insidePath);
    const unsigned long long viewId = getViewID(item);

    std::list<ustring> nodes;
    const int result = listSubFolders(dialog, viewId, FromQ(insidePath), nodes);

    if (result != 0) {
        LF_ERROR(kLogComponent, "Error occured when query serevr node list [%d]", result);
        Warn(errorCode2String(result), dialog);
        // A failed listing must not pass for an empty folder: the folder
        // keeps its expand indicator, and expanding it again asks again.
        if (item->childCount() == 0) insertFakeSubItem(item);
    } else {
        // One pass over what is there and one copy of each session list per
        // listing: a folder of n sub-folders costs O(n), not O(n^2).
        QSet<QString> present;
        present.reserve(item->childCount() + static_cast<int>(nodes.size()));
        for (int i = 0; i < item->childCount(); ++i) {
            if (auto* child = dynamic_cast<FileSystemTreeWidgetItem*>(item->child(i))) present.insert(child->path);
        }
        // Two session sources serve two purposes: the sessions from HBManager decide which rows
        // are greyed, while those from SystemDB feed the conflict result that applyNewItem reports
        // later.
        QVector<SessionInfo> registered;
        HBManager::getInstance()->getSessionListByConnId(serverInfo.conn_id, registered);
        QSet<QString> taken;
        for (const SessionInfo& session : registered) {
            if (session.view_id == item->viewId) taken.insert(Utf8(session.remote_path));
        }
        std::list<SessionInfo> stored;
        // With the conflict check off the list stays empty, and checkDirAgainst returns before it
        // looks at it.
        if (!skipConflictCheck) SystemDB::getSessionListByConnectionID(stored, connectionEntry.conn_info.conn_id);

        QList<QTreeWidgetItem*> added;
        for (const ustring& node : nodes) {
            const QString name = QString::fromUtf8(node.c_str());
            const QString childPath = Joined(item->path, name);
            if (present.contains(childPath)) continue;
            // Recording the path at once also drops a name the server sends twice. Under a parent
            // with path "photos", the node "2024" gives "photos/2024", and a second "2024" is
            // skipped by the test above.
            present.insert(childPath);
            auto* child = new FileSystemTreeWidgetItem();
            child->path = childPath;
            // An invalid check state makes Qt draw no check box on the row.
            child->setData(0, Qt::CheckStateRole, QVariant());
            child->setData(0, Qt::DisplayRole, name);
            child->viewId = item->viewId;
            child->readOnly = item->readOnly;
            QString childShare;
            QString childInside;
            splitShareNameAndRemotePath(childPath, childShare, childInside);
            child->checkResult = checkDirAgainst(child->viewId, FromQ(childInside), stored);
            if (taken.contains(childInside))
                Grey(child);
            else
                insertFakeSubItem(child);
            added.append(child);
        }
        // The rows go in together and are sorted once, which avoids a tree update for each folder.
        item->addChildren(added);
        item->sortChildren(0, Qt::AscendingOrder);
    }

    context->folderChooser->setEnabled(true);
    tree->setFocus(Qt::OtherFocusReason);
    tree->verticalScrollBar()->setValue(scrollValue);
    if (result == 0 && item->childCount() > 0) {
        // Expanding by code would emit itemExpanded just as a click does. Blocking the signals
        // keeps handlers of that signal from running for a folder that has just been listed.
        tree->blockSignals(true);
        item->setExpanded(true);
        tree->blockSignals(false);
    }
    tree->resizeColumnToContents(0);
}

// Returns false when a child already has this path. A row still being named has not been given a
// path by createItem, so it does not match itself when createDir asks.
bool RemoteTreeHelper::needDrawItem(FileSystemTreeWidgetItem* item, const QString& path) {
    for (int i = 0; i < item->childCount(); ++i) {
        auto* child = dynamic_cast<FileSystemTreeWidgetItem*>(item->child(i));
        if (child != nullptr && child->path == path) return false;
    }
    return true;
}

void RemoteTreeHelper::startEditItem(VantTreeDialog*) {}

void RemoteTreeHelper::modifyDir(VantTreeDialog*) {}

// Ends an edit without creating anything. An existing row is only forgotten as the edited one,
// while a new row is also removed from the tree and deleted.
void RemoteTreeHelper::endEditItem(VantTreeDialog* dialog) {
    VantTreeDialogContext* context = dialog->getContext();
    FileSystemTreeWidgetItem* editing = context->editingItem;
    if (editing == nullptr) return;
    if (!context->isNewItem) {
        context->editingItem = nullptr;
        return;
    }
    auto* parent = dynamic_cast<FileSystemTreeWidgetItem*>(editing->parent());
    if (parent == nullptr) return;
    VantTreeWidget* tree = context->treeWidget;
    // Nothing refers to the row once it is out: it goes with it.
    auto drop = [tree, editing, parent] {
        parent->removeChild(editing);
        delete editing;
        if (parent->childCount() == 0) parent->setExpanded(false);
        tree->setFocus(Qt::OtherFocusReason);
    };
    // Cleared before the row goes, because the removal may be deferred. Another call in between
    // then finds no edited item and returns, so the row is not deleted twice.
    context->editingItem = nullptr;
    context->isNewItem = false;
    if (tree->itemWidget(editing, 0) != nullptr) {
        // Escape in the name editor: the editor still ends its own edit
        // after this call; taking its row or its focus now would end it
        // twice. The row leaves once the edit has ended.
        QTimer::singleShot(0, tree, drop);
    } else {
        drop();
    }
}

// Adds an unsaved row under the first selected folder and opens its name editor. Nothing reaches
// the server until createDir runs, and the row has neither path nor node id until that succeeds.
void RemoteTreeHelper::createItem(VantTreeDialog* dialog) {
    VantTreeDialogContext* context = dialog->getContext();
    VantTreeWidget* tree = context->treeWidget;
    const int hScroll = tree->horizontalScrollBar()->value();
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty()) return;
    auto* parent = dynamic_cast<FileSystemTreeWidgetItem*>(selected.first());
    if (parent == nullptr) return;
    // Only one edit is open at a time, since the context holds a single editingItem. A second
    // request returns to the open editor instead of adding another row.
    if (context->editingItem != nullptr) {
        tree->editItem(context->editingItem, 0);
        return;
    }
    // An empty path marks a folder that does not exist on the server yet, so nothing can be
    // created inside it.
    if (parent->path.isEmpty()) return;

    tree->scrollToItem(parent, QAbstractItemView::PositionAtTop);
    auto* item = new FileSystemTreeWidgetItem();
    context->editingItem = item;
    item->setData(0, Qt::DisplayRole, getNextNewLoftraFolderName(parent));
    item->setData(0, Qt::CheckStateRole, QVariant());
    insertFakeSubItem(item);
    // Placed first so it appears right below its parent, which was just scrolled to the top.
    // createDir sorts it into place once the folder exists.
    parent->insertChild(0, item);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    tree->resizeColumnToContents(0);
    tree->editItem(item, 0);
    tree->horizontalScrollBar()->setValue(hScroll);
    tree->updateScrollArea(item);
    context->isNewItem = true;
}

// Takes the typed name through its checks in order: empty, forbidden, already present, then
// creation on the server. The first three end without a server call. Each branch comes back to the
// end of the method, where signals are unblocked; the early returns happen before they are
// blocked.
void RemoteTreeHelper::createDir(VantTreeDialog* dialog) {
    VantTreeDialogContext* context = dialog->getContext();
    VantTreeWidget* tree = context->treeWidget;
    FileSystemTreeWidgetItem* item = context->editingItem;
    if (item == nullptr) return;
    auto* parent = dynamic_cast<FileSystemTreeWidgetItem*>(item->parent());
    if (parent == nullptr) return;

    // Writing the cleaned name back into the row, and later its flags, would otherwise emit
    // itemChanged in the middle of this work.
    tree->blockSignals(true);
    // Composes the name so that equal-looking names compare equal. An "e" followed by the
    // combining accent U+0301 becomes the single character U+00E9, and a folder listed in that
    // form is then found by needDrawItem.
    const QString name =
        VantTreeDialog::trimTailingChars(item->data(0, Qt::DisplayRole).toString()).normalized(QString::NormalizationForm_C);
    item->setData(0, Qt::DisplayRole, name);
    const QString newPath = Joined(parent->path, name);

    bool focusNew = false;
    if (name.isEmpty()) {
        endEditItem(dialog);
    } else if (name.contains(QLatin1Char('/')) || filteredBySystem(name.toUtf8().constData())) {
        // The name editor takes no slash; a name that has one anyway would
        // make the server path reach into another folder.
        Warn(StrTable::LoadStr(37), dialog);
        endEditItem(dialog);
    } else if (!needDrawItem(parent, newPath)) {
        endEditItem(dialog);
        // The folder is already in the tree, so the new row is dropped and the existing one with
        // the same path gets the selection instead.
        focusNew = true;
    } else {
        QString shareName;
        QString insidePath;
        splitShareNameAndRemotePath(newPath, shareName, insidePath);
        const unsigned long long viewId = getViewID(parent);
        uint64_t nodeId = 0;
        uint64_t* out = &nodeId;
        // The pool thread works on copies of the entry and the path, and only nodeId is shared,
        // through a pointer. RunServerCall returns after the call has ended, so nodeId outlives
        // the write and can be read without a lock.
        const ConnectionEntry entry = connectionEntry;
        const ustring path = FromQ(insidePath);
        const int result = RunServerCall(dialog, dialog->window(), [out, entry, viewId, path]() {
            return ProHBUploadEmptyFolder(out, entry, viewId, path);
        });
        // Success needs both a zero result and a node id. Only then does the row receive its path
        // and ids, which turns it into a normal folder that can be selected, expanded and given
        // children.
        if (result == 0 && nodeId != 0) {
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->path = newPath;
            item->viewId = viewId;
            item->nodeId = nodeId;
            item->checkResult = checkDir(viewId, path);
            parent->sortChildren(0, Qt::AscendingOrder);
            focusNew = true;
        } else {
            Warn(errorCode2String(result), dialog);
            endEditItem(dialog);
        }
    }
    if (focusNew) {
        // Finds the row by path rather than by pointer, which serves both the created folder and
        // the one that was already there.
        focusTreeItem(tree, parent, newPath, QAbstractItemView::EnsureVisible);
        context->editingItem = nullptr;
        context->isNewItem = false;
    }
    tree->blockSignals(false);
}

// Publishes the chosen folder through signals. A conflict found when the row was built stops it
// before anything is emitted, so receivers never get the computer name without the folder that
// belongs to it.
bool RemoteTreeHelper::applyNewItem(VantTreeDialog* dialog, FileSystemTreeWidgetItem* item) {
    if (item->checkResult != 0) {
        Warn(errorCode2String(item->checkResult), dialog);
        return false;
    }
    VantTreeDialogContext* context = dialog->getContext();
    // The name field is optional; without it only the folder is announced.
    if (context->pcNameEdit != nullptr) {
        emit sigUpdatePCName(
            VantTreeDialog::trimTailingChars(context->pcNameEdit->text()).normalized(QString::NormalizationForm_C));
    }
    QString shareName;
    QString insidePath;
    splitShareNameAndRemotePath(item->path, shareName, insidePath);
    emit sigUpdateServerSyncInfo(item->path, insidePath, item->nodeId);
    return true;
}

bool RemoteTreeHelper::canAddNewFolder(QTreeWidgetItem* item) {
    return item != nullptr && isServerSupport() && !IsGreyed(item);
}

// Checks one folder and reads the stored sessions itself. The check by view id runs first, so a
// folder that fails both checks is reported as CheckSubfolderInUse.
int RemoteTreeHelper::checkDir(unsigned long long viewId, ustring path) {
    if (skipConflictCheck) return CheckOk;
    if (sameShareConflict(viewId, path)) return CheckSubfolderInUse;
    std::list<SessionInfo> stored;
    // A failed read leaves the rows read before it to compare.
    SystemDB::getSessionListByConnectionID(stored, connectionEntry.conn_info.conn_id);
    return sameNameConflict(viewId, path, stored) ? CheckShareRecreated : CheckOk;
}

// Same checks in the same order as checkDir, but with the stored sessions read by the caller, so a
// large listing does not reload them for each row. Changes to one of the two belong in the other
// as well.
int RemoteTreeHelper::checkDirAgainst(unsigned long long viewId, const ustring& path,
                                      const std::list<SessionInfo>& stored) {
    if (skipConflictCheck) return CheckOk;
    if (sameShareConflict(viewId, path)) return CheckSubfolderInUse;
    return sameNameConflict(viewId, path, stored) ? CheckShareRecreated : CheckOk;
}

bool RemoteTreeHelper::sameShareConflict(unsigned long long viewId, const ustring& path) {
    // A database that cannot answer blocks the folder rather than let two
    // tasks overlap.
    bool conflict = true;
    SystemDB::isRemotePathConflict(connectionEntry.conn_info.conn_id, viewId, path, conflict);
    if (conflict)
        LF_DEBUG(kLogComponent, "view_id %llu, remote_path '%s' is a conflict sync folder", viewId, path.c_str());
    return conflict;
}

// Compares by share name and ignores the stored view id, which catches a share that was deleted
// and made again under the same name with a new id.
bool RemoteTreeHelper::sameNameConflict(unsigned long long viewId, const ustring& path,
                                        const std::list<SessionInfo>& stored) const {
    ustring shareName;
    for (const View& view : serverInfo.views) {
        if (view.view_id == viewId) {
            shareName = view.name;
            break;
        }
    }
    // The root is written without its slash so that both sides have one form. Path "/2024" in
    // share "photos" gives "photos/2024", and a session on the root of "photos" gives "photos",
    // not "photos/".
    const ustring a = path == ustring("/") ? shareName : shareName + path;
    for (const SessionInfo& session : stored) {
        const ustring b =
            session.remote_path == ustring("/") ? session.share_name : session.share_name + session.remote_path;
        // Tested both ways, because a stored session may lie above the chosen folder or below it.
        if (FSIsParentFolder(a, b) || FSIsParentFolder(b, a)) return true;
    }
    return false;
}

// Looks the view up by the share name in the item's path, so it works from the path alone. Returns
// 0 when no view has that name.
unsigned long long RemoteTreeHelper::getViewID(FileSystemTreeWidgetItem* item) {
    QString shareName;
    QString insidePath;
    splitShareNameAndRemotePath(item->path, shareName, insidePath);
    for (const View& view : serverInfo.views) {
        if (Utf8(view.name) == shareName) return view.view_id;
    }
    return 0;
}

// Tells whether the global filter for this server's build rejects a folder name. Build 4149 uses
// "/conf/filter" and build 4150 the other file. A filter that cannot be loaded rejects no name,
// and the failure is logged.
bool RemoteTreeHelper::filteredBySystem(const char* name) {
    QString path = QString::fromStdString(BundleResourcesPath());
    path += serverBuild() < kFirstFilterV4150Build ? QStringLiteral("/conf/filter") : QStringLiteral("/conf/filter-v4150");
    BlackList2 filter;
    if (filter.Load(FromQ(path)) < 0) {
        LF_ERROR(kLogComponent, "Failed to Load Global Filter.");
        return false;
    }
    const int rule = filter_test_path(filter.GetFilter(), 1, name);
    // Gives back what GetFilter lent, so it has to come after the last use of the filter.
    filter.ReturnFilter();
    return rule != 0;
}

// Selects the first selectable child with this path and scrolls to it. The tree takes the keyboard
// focus even when no child matches.
void RemoteTreeHelper::focusTreeItem(VantTreeWidget* tree, FileSystemTreeWidgetItem* parent, const QString& path,
                                     QAbstractItemView::ScrollHint hint) {
    for (int i = 0; i < parent->childCount(); ++i) {
        auto* child = dynamic_cast<FileSystemTreeWidgetItem*>(parent->child(i));
        if (child == nullptr || child->path != path || !(child->flags() & Qt::ItemIsSelectable)) continue;
        tree->setCurrentItem(child);
        // scrollToItem may also move the view sideways, so the horizontal position is saved and
        // put back, leaving only the vertical move.
        const int hScroll = tree->horizontalScrollBar()->value();
        tree->scrollToItem(child, hint);
        tree->horizontalScrollBar()->setValue(hScroll);
        tree->updateScrollArea(child);
        break;
    }
    tree->setFocus(Qt::OtherFocusReason);
}
