// The folder-tree dialog: a small modal window in which the user picks one
// folder of a tree, may create folders in it, and confirms with OK. What the
// tree shows is delegated to a tree helper (a VantTreeHelper subclass); the
// dialog and its helper share one VantTreeDialogContext with the widgets and
// the edit state. Also the free functions that split and display server
// folder paths. GUI thread only.
#ifndef LOFTRA_COMPONENT_TREEDIALOG_SET_SYNC_FOLDER_H
#define LOFTRA_COMPONENT_TREEDIALOG_SET_SYNC_FOLDER_H

#include <QDialog>
#include <QObject>
#include <QString>

class FileSystemTreeWidgetItem;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPixmap;
class QTimer;
class QTreeWidgetItem;
class VantButton;
class VantFolderChooser;
class VantTreeDialog;
class VantTreeWidget;

enum TreeDialogType {
    // A check box under the tree; a click on it enables OK.
    TreeDialogWithCheckBox = 0,
    // Tree, add-folder action and buttons only.
    TreeDialogPlain = 1,
    // A computer-name row and a description above the tree.
    TreeDialogWithComputerName = 2,
};

// The widgets and edit state that the dialog and its tree helper share.
// Widgets the dialog's type lacks stay null. The context owns nothing.
class VantTreeDialogContext : public QObject {
public:
    explicit VantTreeDialogContext(QObject* parent) : QObject(parent) {}

    QLabel* pcLabel = nullptr;
    QLineEdit* pcNameEdit = nullptr;
    QLabel* remoteDescriptionLabel = nullptr;
    VantFolderChooser* folderChooser = nullptr;
    VantTreeWidget* treeWidget = nullptr;
    QCheckBox* createFolderCheckBox = nullptr;
    // The item whose name editor is open; set and cleared by the helper.
    FileSystemTreeWidgetItem* editingItem = nullptr;
    // The item being expanded, written by the dialog before it asks the
    // helper to fill it.
    FileSystemTreeWidgetItem* expandingItem = nullptr;
    VantButton* applyButton = nullptr;
    VantButton* cancelButton = nullptr;
    TreeDialogType dialogType = TreeDialogWithCheckBox;
    // editingItem is a folder being created, not one being renamed.
    bool isNewItem = false;
};

// What fills the dialog's tree and judges its choice. Every edit a helper
// opens must end in createDir, modifyDir or endEditItem clearing
// editingItem: the dialog's OK waits for that.
class VantTreeHelper : public QObject {
    Q_OBJECT

public:
    explicit VantTreeHelper(QObject* parent = nullptr);
    ~VantTreeHelper() override;

    // Fills the top level once all widgets exist and all signals are wired.
    virtual void initTreeItem(VantTreeDialog* dialog) = 0;
    // Prepares expandingItem for listing (drops its placeholder child).
    virtual void expandItem(VantTreeDialog* dialog) = 0;
    // Inserts the children of expandingItem when they are not there yet.
    virtual void insertSubItem(VantTreeDialog* dialog) = 0;
    // Whether a child with the full item path `path` may be shown or made
    // under `item`.
    virtual bool needDrawItem(FileSystemTreeWidgetItem* item, const QString& path) = 0;
    // F2: starts renaming the current item; may do nothing.
    virtual void startEditItem(VantTreeDialog* dialog) = 0;
    // Cancels the open edit; a new item leaves the tree again.
    virtual void endEditItem(VantTreeDialog* dialog) = 0;
    // Adds an editable child under the current item and opens its editor.
    virtual void createItem(VantTreeDialog* dialog) = 0;
    // The new item's editor closed: creates the folder, or tells the user
    // why not and takes the item out. Ends the edit either way.
    virtual void createDir(VantTreeDialog* dialog) = 0;
    // A rename's editor closed: applies it and ends the edit.
    virtual void modifyDir(VantTreeDialog* dialog) = 0;
    // OK with `item` current: true lets the dialog close.
    virtual bool applyNewItem(VantTreeDialog* dialog, FileSystemTreeWidgetItem* item) = 0;
    // Whether a folder may be made under `item`; false for null.
    virtual bool canAddNewFolder(QTreeWidgetItem* item);

    // An empty child that only makes the tree draw an expand indicator.
    static void insertFakeSubItem(FileSystemTreeWidgetItem* item);
    // The user-facing text of an error code (a folder check's result or one
    // of the shared negative codes).
    static QString errorCode2String(int code);
    // "Loftra", "Loftra1", ...: the first name no child of `parent` has,
    // case ignored.
    static QString getNextNewLoftraFolderName(FileSystemTreeWidgetItem* parent);
};

class VantTreeDialog : public QDialog {
    Q_OBJECT

public:
    VantTreeDialog(TreeDialogType type, QWidget* parent);
    ~VantTreeDialog() override;

    // Not owned; must outlive the dialog's use. Set before initialize().
    void setHelper(VantTreeHelper* helper);
    // Builds the widgets, lets the helper fill the tree, disables OK. Once.
    void initialize();

    // Type 2 only, after initialize(); others ignore them.
    void setPCLabelText(const QString& text);
    void setPCName(const QString& name);
    void setRemoteDescriptionText(const QString& text);
    void setFolderChooserTitle(const QString& text);
    void setFolderChooserTitlePixmap(const QPixmap& pixmap);
    // Type 0 only, after initialize(); others ignore them. Checking the box
    // this way does not enable OK.
    void setCreateFolderText(const QString& text);
    void setCreateFolderChecked(bool checked);

    // `name` without its trailing spaces and full stops.
    static QString trimTailingChars(const QString& name);
    VantTreeDialogContext* getContext() const { return context; }
    // Enables the add-folder action exactly when `allowed` and the helper's
    // canAddNewFolder(item) both hold; the helper is asked either way.
    void createFolderSupport(QTreeWidgetItem* item, bool allowed);

    // While OK waits for an open edit to end, it looks again this often.
    static constexpr int kApplyRetryMs = 50;

private slots:
    void slotItemExpanded(QTreeWidgetItem* tree_item);
    void slotSelectionChanged();
    void slotItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void slotKeyPressed(QKeyEvent* event);
    void slotEditingItemClosed();
    void slotAddNewFolder();
    void slotApplyBtnClicked();
    void slotEnableSaveButton();

private:
    void initUI();

    VantTreeHelper* helper = nullptr;
    VantTreeDialogContext* context = nullptr;
    // One pending retry of OK at most, however often OK is pressed while
    // an edit is still open.
    QTimer* applyRetry = nullptr;
};

// "photo/2014/trip" -> "photo" and "/2014/trip"; both outputs always set.
void splitShareNameAndRemotePath(const QString& path, QString& shareName, QString& remotePath);
// A server folder as the user sees it: the home share as "/home/Loftra".
QString modifyHomeToHomeLoftra(const QString& shareName, const QString& remotePath);

#endif
