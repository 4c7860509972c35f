/*
 * Builds the folder-picking dialog and turns its widgets' signals into calls on the helper, which
 * fills the tree and judges the choice. setHelper must come before initialize, because initUI
 * already asks the helper a question. Slots write the item concerned into the shared context, then
 * call the helper, which reads it there. A closing name editor leads to createDir or modifyDir,
 * and OK polls on a timer until the helper has cleared editingItem before it applies the current
 * item. Two free functions at the end split and display server paths.
 */
#include "treedialog/set-sync-folder.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "Logger.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-folder-chooser.h"
#include "vant-line-edit-style.h"
#include "vant-tree-widget.h"

namespace {

const char* const kLogComponent = "set_sync_folder";
const char* const kLabelStyle = "QLabel { color: #505A64; font-size: 12px }";

// The cast drops the fraction: at a factor of 1.25 a design size of 395 becomes 493, not 494.
int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

}  // namespace

VantTreeHelper::VantTreeHelper(QObject* parent) : QObject(parent) {}

VantTreeHelper::~VantTreeHelper() = default;

bool VantTreeHelper::canAddNewFolder(QTreeWidgetItem* item) { return item != nullptr; }

void VantTreeHelper::insertFakeSubItem(FileSystemTreeWidgetItem* item) {
    // The placeholder is a plain QTreeWidgetItem, so a dynamic_cast to FileSystemTreeWidgetItem
    // yields null for it and it can't be taken for a folder. Nothing here checks for an earlier
    // placeholder; a second call adds a second one.
    item->insertChild(0, new QTreeWidgetItem(QTreeWidgetItem::Type));
    item->hasFakeChild = true;
}

// Codes 1 and 5 are the folder check's conflicts, as numbered in RemoteTreeHelper::CheckResult. A
// code without a case, 0 included, gets the default text, so call this for failures only.
QString VantTreeHelper::errorCode2String(int code) {
    switch (code) {
    case 1: return StrTable::LoadStr(154);
    case 2:
    case -26:
    case -27:
    case -32: return StrTable::LoadStr(83);
    case 5: return StrTable::LoadStr(50);
    case -2: return StrTable::LoadStr(7);
    case -3: return StrTable::LoadStr(0).arg(code);
    case -6: return StrTable::LoadStr(17);
    case -12:
    case -14: return StrTable::LoadStr(164);
    case -15: return StrTable::LoadStr(191);
    case -16: return StrTable::LoadStr(132);
    case -18: return StrTable::LoadStr(226);
    case -19: return StrTable::LoadStr(239);
    case -24: return StrTable::LoadStr(2);
    case -25: return StrTable::LoadStr(141);
    case -41: return StrTable::LoadStr(232);
    default: return StrTable::LoadStr(37);
    }
}

// With children "loftra" and "Loftra1" the result is "Loftra2": n = 0 and n = 1 are taken, n = 2
// is free. Only children already in the tree count, so the parent has to be listed first. A
// placeholder child has no text and blocks no name.
QString VantTreeHelper::getNextNewLoftraFolderName(FileSystemTreeWidgetItem* parent) {
    // n + 1 children rule out at most n + 1 candidates: the loop ends.
    for (int n = 0;; ++n) {
        const QString candidate = n == 0 ? QStringLiteral("Loftra") : QStringLiteral("Loftra%1").arg(n);
        bool taken = false;
        for (int i = 0; i < parent->childCount() && !taken; ++i) {
            taken = parent->child(i)->text(0).compare(candidate, Qt::CaseInsensitive) == 0;
        }
        if (!taken) return candidate;
    }
}

VantTreeDialog::VantTreeDialog(TreeDialogType type, QWidget* parent) : QDialog(parent) {
    setWindowTitle(StrTable::LoadStr(182));
    // CustomizeWindowHint switches off the platform's default title bar buttons, so the window
    // shows just the hints named here.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    context = new VantTreeDialogContext(this);
    context->dialogType = type;
    setFixedSize(Scaled(450), Scaled(395));

    applyRetry = new QTimer(this);
    // Single-shot, so a tick that still finds an open edit must arm the timer again, which
    // slotApplyBtnClicked does.
    applyRetry->setSingleShot(true);
    applyRetry->setInterval(kApplyRetryMs);
    connect(applyRetry, &QTimer::timeout, this, &VantTreeDialog::slotApplyBtnClicked);
    // A closed dialog judges nothing more.
    connect(this, &QDialog::finished, applyRetry, &QTimer::stop);
}

VantTreeDialog::~VantTreeDialog() {
    // QDialog's destructor still hides the window, which closes an open name
    // editor: by then this dialog and its context are gone, so the tree and
    // its delegate must not reach these slots any more.
    if (VantTreeWidget* tree = context->treeWidget) {
        // Null when initialize never ran, hence the check around these calls.
        tree->disconnect(this);
        // The delegate is a sender of its own; disconnecting the tree leaves its connections in
        // place.
        tree->itemDelegate()->disconnect(this);
    }
    // The context is also a child of this dialog. Deleting it here takes it off the child list, so
    // QObject's destructor doesn't delete it again.
    delete context;
}

void VantTreeDialog::setHelper(VantTreeHelper* treeHelper) { helper = treeHelper; }

void VantTreeDialog::initialize() {
    initUI();
    helper->initTreeItem(this);
    // Must come last: if filling the tree makes an item current, slotItemChanged enables OK, and
    // this takes that back until the user acts.
    context->applyButton->setEnabled(false);
}

// Widgets are created without a parent and pass to the dialog once their layouts join the main
// one. Signals are connected at the end, when all the widgets the slots touch exist, yet before
// the helper fills the tree, so the slots do hear of that filling.
void VantTreeDialog::initUI() {
    VantTreeDialogContext& c = *context;
    QHBoxLayout* pcRow = nullptr;
    if (c.dialogType == TreeDialogWithComputerName) {
        c.pcLabel = new QLabel;
        c.pcLabel->setStyleSheet(ScaledSheet(kLabelStyle));
        c.pcNameEdit = new QLineEdit;
        c.pcNameEdit->setContextMenuPolicy(Qt::NoContextMenu);
        c.pcNameEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
        c.pcLabel->setBuddy(c.pcNameEdit);
        // No leading full stop; none of \ / : * ? " < > | anywhere.
        static const QRegularExpression kComputerName(QStringLiteral("^[^\\.\\\\/:*?\"<>|][^\\\\/:*?\"<>|]*"));
        // The first character may not be a full stop, later ones may: "my.pc" can be typed, ".pc"
        // cannot.
        c.pcNameEdit->setValidator(new QRegularExpressionValidator(kComputerName, c.pcNameEdit));
        c.pcNameEdit->setStyleSheet(ScaledSheet(kVantLineEditStyle));
        c.pcNameEdit->setFixedSize(Scaled(164), Scaled(28));
        pcRow = new QHBoxLayout;
        pcRow->setContentsMargins(0, 0, 0, 0);
        pcRow->addWidget(c.pcLabel, 1);
        pcRow->addWidget(c.pcNameEdit, 0);
    }

    c.treeWidget = new VantTreeWidget;
    c.treeWidget->setFocusPolicy(Qt::StrongFocus);
    c.folderChooser = new VantFolderChooser(c.treeWidget);
    c.folderChooser->setActionBtnIcon(DPIinfo::getInstance()->getScaledPixmap(12));
    // The add-folder action starts disabled whatever the helper answers, as `allowed` is false.
    createFolderSupport(c.treeWidget->currentItem(), false);

    if (c.dialogType == TreeDialogWithCheckBox) {
        c.createFolderCheckBox = new QCheckBox;
        c.createFolderCheckBox->setStyleSheet(ScaledSheet(DPIinfo::getInstance()->getOrigStyleSheet(0, 0)));
        // clicked, unlike toggled, stays silent on setChecked, which is why presetting the box
        // leaves OK disabled.
        connect(c.createFolderCheckBox, &QCheckBox::clicked, this, &VantTreeDialog::slotEnableSaveButton);
    }

    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    body->setContentsMargins(Scaled(10), 0, Scaled(10), 0);
    if (pcRow != nullptr) {
        body->addLayout(pcRow, 0);
        body->addSpacing(Scaled(8));
        c.remoteDescriptionLabel = new QLabel;
        c.remoteDescriptionLabel->setWordWrap(true);
        c.remoteDescriptionLabel->setFocusPolicy(Qt::StrongFocus);
        c.remoteDescriptionLabel->setStyleSheet(ScaledSheet(kLabelStyle));
        body->addWidget(c.remoteDescriptionLabel, 0);
        body->addSpacing(Scaled(8));
    }
    body->addWidget(c.folderChooser, 1);
    if (c.createFolderCheckBox != nullptr) {
        body->addSpacing(Scaled(8));
        body->addWidget(c.createFolderCheckBox, 1);
    }

    c.applyButton = new VantButton(StrTable::LoadStr(146), 0);
    c.cancelButton = new VantButton(StrTable::LoadStr(150), 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Scaled(10));
    buttons->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the spare width to this cell, and the alignment pushes Cancel to its
    // right end, next to OK.
    buttons->addWidget(c.cancelButton, 1, Qt::AlignRight);
    buttons->addWidget(c.applyButton, 0, Qt::AlignRight);

    auto* main = new QVBoxLayout(this);
    main->setSpacing(0);
    main->setContentsMargins(Scaled(10), Scaled(10), Scaled(10), Scaled(10));
    main->setAlignment(Qt::AlignTop);
    main->addLayout(body, 0);
    main->addSpacing(Scaled(26));
    main->addLayout(buttons, 0);
    setStyleSheet(QStringLiteral("QDialog { background-color: white;}"));

    if (c.pcNameEdit != nullptr) {
        // textEdited reports typing but not setText, so setPCName does not enable OK.
        connect(c.pcNameEdit, &QLineEdit::textEdited, this, &VantTreeDialog::slotEnableSaveButton);
    }
    connect(c.treeWidget, &QTreeWidget::itemExpanded, this, &VantTreeDialog::slotItemExpanded);
    connect(c.treeWidget, &QTreeWidget::itemSelectionChanged, this, &VantTreeDialog::slotSelectionChanged);
    connect(c.treeWidget, &QTreeWidget::currentItemChanged, this, &VantTreeDialog::slotItemChanged);
    connect(c.treeWidget, &VantTreeWidget::sigKeyPressEvent, this, &VantTreeDialog::slotKeyPressed);
    // Editor closings reach the helper through this delegate alone. With a delegate of another
    // class neither connection is made, and createDir and modifyDir would not be called.
    if (auto* delegate = qobject_cast<ItemDelegate*>(c.treeWidget->itemDelegate())) {
        connect(delegate, &ItemDelegate::sigKeyPressed, this, &VantTreeDialog::slotKeyPressed);
        connect(delegate, &QAbstractItemDelegate::closeEditor, this, &VantTreeDialog::slotEditingItemClosed);
    }
    connect(c.folderChooser, &VantFolderChooser::sigActionBtnClicked, this, &VantTreeDialog::slotAddNewFolder);
    connect(c.applyButton, &QPushButton::clicked, this, &VantTreeDialog::slotApplyBtnClicked);
    connect(c.cancelButton, &QPushButton::clicked, this, &QWidget::close);
}

void VantTreeDialog::setPCLabelText(const QString& text) {
    if (context->pcLabel != nullptr) context->pcLabel->setText(text);
}

void VantTreeDialog::setPCName(const QString& name) {
    if (context->pcNameEdit != nullptr) context->pcNameEdit->setText(name);
}

void VantTreeDialog::setRemoteDescriptionText(const QString& text) {
    if (context->remoteDescriptionLabel != nullptr) context->remoteDescriptionLabel->setText(text);
}

// Unlike the setters for optional widgets this has no null check, since each dialog type has a
// chooser; it needs initialize to have run.
void VantTreeDialog::setFolderChooserTitle(const QString& text) { context->folderChooser->setTitleText(text); }

void VantTreeDialog::setFolderChooserTitlePixmap(const QPixmap& pixmap) {
    context->folderChooser->setTitleIcon(pixmap);
}

void VantTreeDialog::setCreateFolderText(const QString& text) {
    if (context->createFolderCheckBox != nullptr) context->createFolderCheckBox->setText(text);
}

void VantTreeDialog::setCreateFolderChecked(bool checked) {
    if (context->createFolderCheckBox != nullptr) context->createFolderCheckBox->setChecked(checked);
}

// "Trip. ." becomes "Trip" and "..." becomes empty, so callers must expect an empty name. Leading
// full stops stay, as in ".config".
QString VantTreeDialog::trimTailingChars(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == QLatin1Char(' ') || name.at(end - 1) == QLatin1Char('.'))) --end;
    return name.left(end);
}

void VantTreeDialog::createFolderSupport(QTreeWidgetItem* item, bool allowed) {
    // Kept out of the && below, whose short-circuit would skip the helper when `allowed` is false.
    const bool helperAllows = helper->canAddNewFolder(item);
    context->folderChooser->setActionBtnEnabled(allowed && helperAllows);
}

// Runs on each expansion, not just the first, so the helper has to recognise children that are
// already there. expandItem goes first because it removes the placeholder that insertSubItem's
// real children replace.
void VantTreeDialog::slotItemExpanded(QTreeWidgetItem* tree_item) {
    context->expandingItem = dynamic_cast<FileSystemTreeWidgetItem*>(tree_item);
    helper->expandItem(this);
    helper->insertSubItem(this);
}

void VantTreeDialog::slotSelectionChanged() {
    QTreeWidgetItem* current = context->treeWidget->currentItem();
    if (current == nullptr) return;
    context->treeWidget->scrollToItem(current, QAbstractItemView::EnsureVisible);
    context->treeWidget->updateScrollArea(current);
}

void VantTreeDialog::slotItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/) {
    // `current` may be null here, for example when the tree is emptied; slotApplyBtnClicked checks
    // for that itself.
    context->applyButton->setEnabled(true);
    createFolderSupport(current, true);
    // Moving to another item abandons an edit whose item has no text yet; an item that already has
    // a name keeps its edit.
    if (context->editingItem != nullptr && context->editingItem->text(0).isEmpty()) helper->endEditItem(this);
}

// Keys arrive both from the tree and from the open name editor, through the delegate.
void VantTreeDialog::slotKeyPressed(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        helper->endEditItem(this);
        createFolderSupport(context->treeWidget->currentItem(), true);
        break;
    case Qt::Key_F2:
        // In the check box type F2 switches the add-folder action off. A closing editor, Escape or
        // a change of current item lets the helper decide again.
        createFolderSupport(context->treeWidget->currentItem(), context->dialogType != TreeDialogWithCheckBox);
        helper->startEditItem(this);
        break;
    default:
        break;
    }
}

// Reached however the editor closes, including the closeEditor that OK emits. createDir may wait
// in a local event loop, so the add-folder action is judged again only after the helper is done.
void VantTreeDialog::slotEditingItemClosed() {
    if (context->isNewItem) {
        helper->createDir(this);
    } else {
        helper->modifyDir(this);
    }
    createFolderSupport(context->treeWidget->currentItem(), true);
}

void VantTreeDialog::slotAddNewFolder() {
    VantTreeWidget* tree = context->treeWidget;
    // With the tree silent, expanding below doesn't run slotItemExpanded and list the folder
    // twice, and a change of current item in createItem doesn't make slotItemChanged cancel the
    // still nameless folder. The delegate is a separate object and keeps reporting.
    const bool wasBlocked = tree->blockSignals(true);
    // Stops a second folder from being started while the first is being named;
    // slotEditingItemClosed asks for the action again.
    createFolderSupport(tree->currentItem(), false);
    // The action is enabled only where the helper allows a folder, which
    // needs a current folder item; without one there is nothing to expand.
    if (auto* current = dynamic_cast<FileSystemTreeWidgetItem*>(tree->currentItem())) {
        if (!current->isExpanded()) {
            context->expandingItem = current;
            helper->expandItem(this);
            helper->insertSubItem(this);
            tree->expandItem(current);
        }
    }
    helper->createItem(this);
    // Restores the earlier state instead of plain false, so a block set by a caller stays in
    // force.
    tree->blockSignals(wasBlocked);
}

// Works in two passes. With an edit open it ends the edit, arms the timer and returns; a later
// pass that finds editingItem null applies the choice. Even an edit that ends at once is therefore
// applied one tick, 50 ms, later.
void VantTreeDialog::slotApplyBtnClicked() {
    VantTreeWidget* tree = context->treeWidget;
    if (context->editingItem != nullptr) {
        // No widget means the editor has closed but the helper hasn't finished; closing it again
        // would call createDir or modifyDir twice, so only the timer is armed.
        if (QWidget* editor = tree->itemWidget(context->editingItem, 0)) {
            // Ends the edit as the editor's own loss of focus would (the
            // name committed, closeEditor, then createDir or modifyDir),
            // whether or not the editor has the focus.
            QAbstractItemDelegate* delegate = tree->itemDelegate();
            // Commit before close: this writes the typed text into the item, and closing first
            // would lose it.
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        // The helper may still be waiting (createDir behind a sheet, this
        // very call turning in its local loop): look again a little later,
        // not on every pass of the event loop, which would keep a core busy
        // for as long as the server takes.
        applyRetry->start();
        return;
    }
    // A click can get here while a retry is pending; left running, it would apply the choice a
    // second time.
    applyRetry->stop();
    auto* current = dynamic_cast<FileSystemTreeWidgetItem*>(tree->currentItem());
    if (current == nullptr) {
        LF_INFO(kLogComponent, "No current item is chosen in VantTreeDialog");
        return;
    }
    if (helper->applyNewItem(this, current)) {
        // Closing a visible QDialog goes through reject, so exec() returns Rejected even after OK.
        // The owner learns of the choice from the helper, not from the dialog's result.
        close();
    } else {
        LF_INFO(kLogComponent, "Chosen item is invalid");
    }
}

void VantTreeDialog::slotEnableSaveButton() {
    if (context->treeWidget->currentItem() != nullptr) context->applyButton->setEnabled(true);
}

// "photo" gives "photo" and "/", while an empty path gives two empty strings, not "/". A leading
// slash leaves the share empty: "/photo" gives "" and "/photo".
void splitShareNameAndRemotePath(const QString& path, QString& shareName, QString& remotePath) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (path.isEmpty()) {
        shareName.clear();
        remotePath.clear();
    } else if (slash < 0) {
        shareName = path;
        remotePath = QStringLiteral("/");
    } else {
        // `path` is read again after this write, so it must not be the same string object as
        // shareName.
        shareName = path.left(slash);
        remotePath = path.mid(slash);
    }
}

// `remotePath` must bring its own leading slash: "home" and "/docs" give "/home/Loftra/docs",
// "photo" and "/2014" give "/photo/2014". The comparison is case-sensitive, and a root of "/"
// leaves a trailing slash, as in "/home/Loftra/".
QString modifyHomeToHomeLoftra(const QString& shareName, const QString& remotePath) {
    if (shareName == QLatin1String("home")) return QStringLiteral("/home/Loftra") + remotePath;
    return QStringLiteral("/") + shareName + remotePath;
}
