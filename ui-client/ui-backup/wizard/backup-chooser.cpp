// BackupChooser: the local folder tree, its lazy reading, which folders it
// shows, and the bookkeeping of the checked folders.
#include "backup-chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>

#include <linux/magic.h>
#include <pwd.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <set>
#include <vector>

#include "ClientUtil.h"
#include "DPIinfo.h"
#include "Logger.h"
#include "Places.h"
#include "sh-api.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-folder-chooser.h"
#include "vant-tree-widget.h"

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextSelectSource = 10;
constexpr int kTextDestination = 29;
constexpr int kTextSelect = 142;

// Selectable, user-checkable, enabled, tristate from the children.
constexpr Qt::ItemFlags kFolderFlags =
    Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsAutoTristate;

const char kLineDiv[] = "<div style='line-height: 16px;'>%1</div>";
const char kLabelStyle[] = "QLabel { color: #505A64; font-size: 12px }";

// The fraction is cut off, not rounded: a design size of 18 at a factor of 1.25 gives 22.
int Scaled(int design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

ustring Utf8(const QString& text) { return ustring(text.toUtf8().constData()); }

// An absent or empty prefix matches nothing here, although QString would let an empty one match
// every text. needDrawLocalItem() relies on this: an environment variable that is not set arrives
// as an empty value and would otherwise hide every folder.
bool StartsWith(const QString& text, const char* prefix) {
    if (prefix == nullptr || *prefix == '\0') return false;
    return text.startsWith(QString::fromLatin1(prefix), Qt::CaseSensitive);
}

// The root is nothing but a separator and comes out empty. RecordedPath() turns that back into
// "/", while focusLocalPath() works with the empty text.
QString WithoutTrailingSeparators(QString path) {
    while (path.endsWith(QDir::separator())) path.chop(1);
    return path;
}

// The path as the checked-folder list records it: trailing separators
// removed, except that the root stays "/" instead of becoming empty.
QString RecordedPath(const QString& path) {
    const QString trimmed = WithoutTrailingSeparators(path);
    return trimmed.isEmpty() && !path.isEmpty() ? QString(QDir::separator()) : trimmed;
}

// Whether `path` lies below `folder`; a path is not below itself.
bool isParentFolder(const QString& folder, const QString& path) {
    if (folder.isEmpty()) return false;
    // The closing separator makes the comparison end at a folder boundary: "/home/an" is not above
    // "/home/anna". The root already ends in one, and a second would give "//".
    const QString f = folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
    return path.length() > f.length() && path.startsWith(f, Qt::CaseSensitive);
}

// Where removable volumes are mounted for this user.
const std::array<QString, 3>& VolumeFolders() {
    static const std::array<QString, 3> folders = [] {
        QString user;
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf() answers -1 when it has no limit to give, hence the fallback size. The strings
        // of pw lie in buf, so the name is copied into a QString before buf goes away.
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd pw, *found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
            user = QString::fromUtf8(found->pw_name);
        // With no user name the third entry is "/run/media/", which no
        // listed folder equals.
        return std::array<QString, 3>{QStringLiteral("/media"), QStringLiteral("/mnt"),
                                      QStringLiteral("/run/media/") + user};
    }();
    return folders;
}

// The kernel's own file systems (processes, devices, control groups, ...):
// nothing there is user data. /dev is a devtmpfs, which reports itself as
// tmpfs, so it is known by its place.
bool OnKernelFileSystem(const QString& path) {
    if (path == QLatin1String("/dev") || path.startsWith(QLatin1String("/dev/"))) return true;
    struct statfs fs;
    // A folder that statfs() cannot answer for counts as an ordinary one.
    if (statfs(path.toUtf8().constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case SELINUX_MAGIC:
        case PSTOREFS_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
        case BINFMTFS_MAGIC:
        case NSFS_MAGIC:
        case HUGETLBFS_MAGIC:
        case 0x19800202:  // mqueue
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
            return true;
        default:
            return false;
    }
}

// Gives null for a null item as well as for an item of another class, so callers need one test for
// both.
FileSystemTreeWidgetItem* Folder(QTreeWidgetItem* item) { return dynamic_cast<FileSystemTreeWidgetItem*>(item); }

}  // namespace

void SHAPIGetRealPath(QString& path) {
    ustring text = Utf8(path);
    SHAPIGetRealPath(text);
    path = QString::fromUtf8(text.c_str());
}

// The order is widgets, connections, then content. expandItem() reads a folder only through the
// itemExpanded connection, so renewLocalTree() could not walk down to the home folder if the slots
// were connected after it. Widgets made without a parent get theirs when the layouts take them in.
BackupChooser::BackupChooser(QWidget* parent) : QWidget(parent) {
    const QString lineDiv = QString::fromLatin1(kLineDiv);
    m_sourceLabel = new QLabel(ScaledSheet(lineDiv.arg(StrTable::LoadStr(kTextSelectSource))));
    m_sourceLabel->setFocusPolicy(Qt::StrongFocus);
    m_sourceLabel->setFixedHeight(Scaled(18));
    m_sourceLabel->setStyleSheet(ScaledSheet(QString::fromLatin1(kLabelStyle)));

    m_localTree = new VantTreeWidget();
    m_folderChooser = new VantFolderChooser(m_localTree);
    m_folderChooser->setShowTitle(false);
    m_folderChooser->setFixedWidth(Scaled(580));

    m_destinationLabel = new QLabel(ScaledSheet(lineDiv.arg(StrTable::LoadStr(kTextDestination) + ":")));
    m_destinationLabel->setFocusPolicy(Qt::StrongFocus);
    m_destinationLabel->setFixedHeight(Scaled(36));
    m_destinationLabel->setStyleSheet(ScaledSheet(QString::fromLatin1(kLabelStyle)));

    m_pathLabel = new QLabel();
    m_pathLabel->setFocusPolicy(Qt::StrongFocus);
    m_pathLabel->setFixedHeight(Scaled(36));

    m_selectButton = new VantButton(StrTable::LoadStr(kTextSelect), 1);

    m_destinationRow = new QHBoxLayout();
    m_destinationRow->setAlignment(Qt::AlignLeft);
    m_destinationRow->setContentsMargins(0, 0, 0, 0);
    m_destinationRow->setSpacing(Scaled(8));
    m_destinationRow->addWidget(m_destinationLabel, 0);
    m_destinationRow->addWidget(m_pathLabel, 0);
    m_destinationRow->addWidget(m_selectButton, 0);

    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(Scaled(20), 0, Scaled(20), 0);
    m_layout->setSpacing(Scaled(4));
    m_layout->addWidget(m_sourceLabel);
    // The tree takes the height the chooser is given; the destination row
    // keeps its own below it.
    m_layout->addWidget(m_folderChooser, 1);
    m_layout->addLayout(m_destinationRow);

    connect(m_localTree, &QTreeWidget::itemExpanded, this, &BackupChooser::slotLocalItemExpanded);
    connect(m_localTree, &QTreeWidget::itemSelectionChanged, this, &BackupChooser::slotSelectionChange);
    connect(m_localTree, &QTreeWidget::itemChanged, this, &BackupChooser::slotUpdateFakeNode);
    connect(m_selectButton, &QAbstractButton::clicked, this, &BackupChooser::slotServerPathClicked);

    checkedPaths.clear();
    m_checkedIndex.clear();
    initializeLocalDrives();
    renewLocalTree();
}

BackupChooser::~BackupChooser() = default;

// Each drive becomes a top-level row whose text is its whole path; on Linux QDir::drives() gives
// the root alone, so the row reads "/". focusLocalPath() matches the first part of a path against
// this text.
void BackupChooser::initializeLocalDrives() {
    const QFileInfoList drives = QDir::drives();
    for (int i = 0; i < drives.size(); ++i) {
        auto* item = new FileSystemTreeWidgetItem();
        QString path = drives.at(i).filePath();
        SHAPIGetRealPath(path);
        item->setText(0, path);
        item->path = path;
        item->setFlags(kFolderFlags);
        // The arrow is shown without knowing whether there are sub-folders, since finding out
        // would mean listing the folder. Opening an empty one reveals no rows.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        item->setCheckState(0, Qt::Unchecked);
        item->checkResult = checkDir(path);
        // Taking the flag away stops the user's click but not setCheckState(), so a tick handed
        // down from a parent or set by checkPath() still gets in.
        if (item->checkResult != kFolderCheckable || !IsValidSyncFolder(Utf8(path)))
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        m_localTree->insertTopLevelItem(i, item);
        item->setData(0, Qt::AccessibleDescriptionRole, item->text(0));
    }
}

// The volumes folders are compared as whole paths: "/media" is refused, while "/media/disk" passes
// this test. The text comparisons come before the file system is asked.
int BackupChooser::checkDir(const QString& path) {
    for (const QString& volumes : VolumeFolders()) {
        if (path == volumes) return kFolderNotCheckable;
        if (path == volumes + "/Loftra" && !QFileInfo(path).isDir()) return kFolderNotCheckable;
    }
    if (path.toUtf8() == QByteArrayLiteral("C:\\")) return kFolderNotCheckable;
    if (OnKernelFileSystem(path)) return kFolderNotCheckable;
    return kFolderCheckable;
}

// Runs at each expansion, including those focusLocalPath() causes, and lists the folder again.
// Rows that exist are kept and folders that have appeared since are added.
void BackupChooser::slotLocalItemExpanded(QTreeWidgetItem* tree_item) {
    FileSystemTreeWidgetItem* item = Folder(tree_item);
    if (item == nullptr || item->isFake) return;
    // insertSubItemToLocalTree() switches the tree off and on again, which takes the keyboard
    // focus away, and new rows can move the view. Both states are noted here and restored once the
    // rows are in.
    const bool focused = m_localTree->hasFocus();
    const int scrolled = m_localTree->verticalScrollBar()->value();
    insertFakeSubItem(item);
    insertSubItemToLocalTree(item);
    m_localTree->resizeColumnToContents(0);
    if (focused) m_localTree->setFocus(Qt::OtherFocusReason);
    m_localTree->verticalScrollBar()->setValue(scrolled);
}

// Qt works out a tristate folder's box from its children, hidden ones included, so the placeholder
// has a say. When "/a" is ticked and its sub-folders are then unticked one by one, the placeholder
// stays checked and "/a" ends partly checked, not unchecked, and remains in checkedPaths. In the
// same way, ticking each sub-folder of an unchecked folder does not check the folder itself.
void BackupChooser::insertFakeSubItem(FileSystemTreeWidgetItem* item) {
    if (item->hasFakeChild) return;
    auto* fake = new FileSystemTreeWidgetItem();
    fake->isFake = true;
    fake->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked);
    item->addChild(fake);
    fake->setHidden(true);
    item->hasFakeChild = true;
}

void BackupChooser::insertSubItemToLocalTree(FileSystemTreeWidgetItem* item) {
    const QFileInfoList entries = QDir(item->path).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::NoSort);
    // Only a fully checked folder hands its tick to the new rows; below a partly checked one they
    // start unchecked.
    const Qt::CheckState state = item->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    // This reference stays valid because the loop adds nothing to m_childPaths;
    // needDrawLocalItem() just looks things up there. Inserting another folder's entry during the
    // loop could rehash the table and leave the reference dangling.
    QSet<QString>& known = m_childPaths[item];
    QList<QTreeWidgetItem*> added;
    // The listing holds no links, so below a folder whose path is its real
    // path an entry's real path is that path and the entry's stored name:
    // one resolution per listing instead of one per entry.
    QString real = item->path;
    SHAPIGetRealPath(real);
    const bool resolved = real == item->path;
    // The root already ends in a separator, so "home" becomes "/home" there and not "//home".
    const QString prefix = item->path.endsWith(QDir::separator()) ? item->path : item->path + QDir::separator();
    for (const QFileInfo& entry : entries) {
        QString p;
        if (resolved) {
            p = prefix + entry.fileName();
        } else {
            p = entry.filePath();
            SHAPIGetRealPath(p);
        }
        QString name = p.mid(p.lastIndexOf(QDir::separator()) + 1);
        if (!needDrawLocalItem(item, p)) continue;
        // A name stored with a colon shows a slash; the path keeps the colon.
        name.replace(':', '/');
        auto* child = new FileSystemTreeWidgetItem();
        child->setText(0, name);
        child->setFlags(kFolderFlags);
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // The child is not in the tree yet, so no itemChanged is sent and slotUpdateFakeNode()
        // does not hear of the tick. It need not: a checked parent is in checkedPaths itself or
        // lies below an entry of it.
        child->setCheckState(0, state);
        child->path = p;
        child->checkResult = checkDir(p);
        // Unlike for the drives, IsValidSyncFolder() is not asked here: needDrawLocalItem() has
        // asked it already, and a refusal there leaves the row out altogether.
        if (child->checkResult != kFolderCheckable) child->setFlags(child->flags() & ~Qt::ItemIsUserCheckable);
        known.insert(p);
        added << child;
    }
    // One insertion for the whole listing: the view hears of it once.
    if (!added.isEmpty()) item->addChildren(added);
    m_localTree->expandItem(item);
    if (item->childCount() > 0) item->child(0)->setHidden(true);
    m_localTree->setEnabled(false);
    m_localTree->setEnabled(true);
    item->sortChildren(0, Qt::AscendingOrder);
}

bool BackupChooser::needDrawLocalItem(const FileSystemTreeWidgetItem* parent, const QString& path) const {
    const auto known = m_childPaths.constFind(parent);
    // When a folder is opened again, this turns away the rows it already has before the costlier
    // tests run.
    if (known != m_childPaths.cend() && known->contains(path)) return false;
    for (const char* variable : {"ALLUSERSPROFILE", "windir", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QByteArray value = qgetenv(variable);
        if (StartsWith(path, value.constData())) return false;
    }
    const QString name = path.mid(path.lastIndexOf(QDir::separator()) + 1);
    for (const char* hidden : {".VazuruzAzaraviVuvuradiz", "System Volume Information", "#recycle", "$Recycle.Bin"}) {
        // The whole name has to match, in any letter case: "#Recycle" is left out, "#recycle-old"
        // is shown.
        if (name.compare(QLatin1String(hidden), Qt::CaseInsensitive) == 0) return false;
    }
    const ustring utf8 = Utf8(path);
    if (!IsValidSyncFolder(utf8)) return false;
    if (IsPrivateDirectory(utf8)) return false;
    // The program's own folder (its data root, ~/.LoftraBackup for a user)
    // and what it holds, wherever it is: the filters keep it out of every
    // backup, so a tick on it would back up nothing. Never a folder above
    // it: that one (the home folder) holds the user's own files.
    static const QString own = QFileInfo(QString::fromStdString(DataRootPath())).canonicalFilePath();
    // If the own folder could not be resolved, the prefix would be a bare "/" and hide every
    // folder, hence the test for empty. The added separator keeps a neighbour visible whose name
    // merely starts the same.
    if (!own.isEmpty() && (path == own || path.startsWith(own + QDir::separator()))) return false;
    return true;
}

void BackupChooser::slotSelectionChange() {
    QTreeWidgetItem* current = m_localTree->currentItem();
    if (current == nullptr) return;
    m_localTree->scrollToItem(current, QAbstractItemView::EnsureVisible);
    m_localTree->updateScrollArea(current);
}

// Keeps checkedPaths and m_checkedIndex in step; both must hold the same paths. Qt hands a tick
// down first, so the sub-folders' signals arrive before the folder's own. With "/a/b" listed,
// ticking "/a" with "b" and "c" loaded first appends "/a/c" and then replaces both by "/a". A
// partly checked folder changes neither collection, so a listed folder stays listed while some of
// its sub-folders are unticked.
void BackupChooser::slotUpdateFakeNode(QTreeWidgetItem* tree_item, int) {
    FileSystemTreeWidgetItem* item = Folder(tree_item);
    if (item == nullptr) return;
    const QString t = RecordedPath(item->path);
    if (item->isFake) return;
    const Qt::CheckState s = item->checkState(0);
    if (s == Qt::Checked) {
        // A folder below a listed one is covered already, for instance a sub-folder that is
        // unticked and then ticked again under its checked parent.
        if (!isBelowCheckedPath(t)) {
            // The entries below t sit together in the sorted index.
            const QString below = t.endsWith(QDir::separator()) ? t : t + QDir::separator();
            std::set<QString> gone;
            // The search starts at "/a/" and not at "/a", because a name such as "/a-b" sorts
            // between the two and would end the loop too early. The iterator steps on before
            // extract() takes its node out.
            for (auto it = m_checkedIndex.lower_bound(below); it != m_checkedIndex.end() && isParentFolder(t, *it);)
                gone.insert(m_checkedIndex.extract(it++).value());
            // The folder itself may be listed already, since itemChanged also comes for changes
            // other than the tick. Taking it out before the append keeps it from being listed
            // twice.
            if (m_checkedIndex.erase(t) > 0) gone.insert(t);
            if (!gone.empty())
                checkedPaths.removeIf([&gone](const QString& r) { return gone.count(r) > 0; });
            checkedPaths.append(t);
            m_checkedIndex.insert(t);
        }
    } else if (s == Qt::Unchecked) {
        // Unticking a folder below a listed one finds nothing to erase, and the listed one stays;
        // getUncheckedItemUnderPath() is what reports such exceptions. One removal is enough
        // because the list holds no duplicates.
        if (m_checkedIndex.erase(t) > 0) checkedPaths.removeOne(t);
    }
    if (item->hasFakeChild && item->childCount() > 0 && s != Qt::PartiallyChecked) item->child(0)->setCheckState(0, s);
}

// Whether an entry of the list has t below it: t's ancestors looked up, one
// by one, instead of the whole list for every folder a check reaches.
bool BackupChooser::isBelowCheckedPath(const QString& t) const {
    const QChar separator = QDir::separator();
    // The root needs a lookup of its own: the loop below ends before k is 0, where left(0) would
    // give an empty text and not "/".
    if (t.length() > 1 && t.startsWith(separator) && m_checkedIndex.count(QString(separator)) > 0) return true;
    // For "/home/ann/docs" k is 9 and then 5, so "/home/ann" and "/home" are looked up, but not t
    // itself. Inside the loop k is at least 1, so k - 1 never becomes negative, which
    // lastIndexOf() would count from the end.
    for (qsizetype k = t.lastIndexOf(separator); k > 0; k = t.lastIndexOf(separator, k - 1)) {
        if (m_checkedIndex.count(t.left(k)) > 0) return true;
    }
    return false;
}

// Unchecking the top rows is enough: their tristate flag hands the change down to the loaded
// folders, and each one's itemChanged takes its entry out of checkedPaths.
void BackupChooser::renewLocalTree() {
    for (int i = 0; i < m_localTree->topLevelItemCount(); ++i)
        m_localTree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    m_localTree->collapseAll();
    focusLocalPath(QDir::homePath(), QAbstractItemView::PositionAtTop);
    QTreeWidgetItem* current = m_localTree->currentItem();
    // The walk opens the folders above its target but not the target, so the home folder itself is
    // opened here. After a miss this opens the deepest folder that was reached.
    if (current != nullptr && current->treeWidget() == m_localTree) m_localTree->expandItem(current);
}

// "/home/ann" splits into "", "home" and "ann". The empty first part is a prefix of "/" and picks
// the root row; the others are looked up one level at a time. The current item moves along even
// when the walk fails, so callers must test the result before they use it.
bool BackupChooser::focusLocalPath(const QString& path, QAbstractItemView::ScrollHint hint) {
    // No folder has an empty path; its one empty part would match the
    // first drive and make the root the folder meant.
    if (path.isEmpty()) {
        LF_ERROR(kComponent, "Cannot expand item to %s", "");
        return false;
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // For the root the trimmed text is empty, and splitting it still yields one empty part. So
    // parts.first() exists, and the loop over the remaining parts has no turn.
    const QStringList parts = WithoutTrailingSeparators(path).split(separators, Qt::KeepEmptyParts);
    QTreeWidgetItem* q = nullptr;
    for (int i = 0; i < m_localTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_localTree->topLevelItem(i);
        if (top->text(0).startsWith(parts.first(), Qt::CaseSensitive)) {
            q = top;
            break;
        }
    }
    if (q == nullptr) {
        LF_ERROR(kComponent, "Cannot expand item to %s", parts.first().toUtf8().constData());
        return false;
    }
    m_localTree->setCurrentItem(q);
    bool reached = true;
    for (int i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // itemExpanded is handled before this call returns, so the children are there to be
        // searched. A folder that is open already sends no signal and is searched as it was last
        // read.
        m_localTree->expandItem(q);
        if (q->childCount() == 0) {
            m_localTree->collapseItem(q);
            LF_ERROR(kComponent, "Cannot expand item to %s", part.toUtf8().constData());
            reached = false;
            break;
        }
        QTreeWidgetItem* next = nullptr;
        for (int c = 0; c < q->childCount(); ++c) {
            QTreeWidgetItem* child = q->child(c);
            // The placeholder has no name; an empty part ("a//b") is no
            // folder.
            const FileSystemTreeWidgetItem* folder = Folder(child);
            if (folder != nullptr && folder->isFake) continue;
            if (child->text(0) == part) {
                next = child;
                break;
            }
        }
        if (next == nullptr) {
            LF_ERROR(kComponent, "Cannot expand item to %s", part.toUtf8().constData());
            reached = false;
            break;
        }
        q = next;
        m_localTree->setCurrentItem(q);
    }
    // After a miss the view shows the deepest folder the walk reached.
    QScrollBar* horizontal = m_localTree->horizontalScrollBar();
    // scrollToItem() may also move the view sideways. The old position is put back, and
    // makeItemVisible() then moves it only if the row starts out of sight.
    const int left = horizontal->value();
    m_localTree->scrollToItem(q, hint);
    horizontal->setValue(left);
    makeItemVisible(m_localTree, q);
    return reached;
}

// x counts from the visible left edge, so x + h is the row's place in the full width, and
// subtracting w / 2 brings its start to the middle. With w 400, h 0 and x 350 at a factor of 1,
// 450 exceeds 400, the bar goes to 150 and the row starts at 200. The scroll bar itself limits
// values outside its range.
void BackupChooser::makeItemVisible(QTreeWidget* tree, QTreeWidgetItem* item) {
    const int w = tree->viewport()->width();
    QScrollBar* bar = tree->horizontalScrollBar();
    const int h = bar->value();
    const int x = tree->visualItemRect(item).left();
    if (x < 0 || x + Scaled(100) > w) bar->setValue(x + h - w / 2);
}

void BackupChooser::focusFirst() {
    if (m_localTree->topLevelItemCount() > 0) m_localTree->setCurrentItem(m_localTree->topLevelItem(0));
    m_localTree->scrollToTop();
}

void BackupChooser::checkPath(const QString& path) {
    if (!focusLocalPath(path, QAbstractItemView::PositionAtTop)) return;
    FileSystemTreeWidgetItem* item = Folder(m_localTree->currentItem());
    if (item == nullptr) return;
    // setCheckState() works without the user-checkable flag. The flag is added afterwards so that
    // the user can take the tick away again, even on a folder checkDir() refused.
    item->setCheckState(0, Qt::Checked);
    item->checkResult = kFolderCheckable;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
}

// The flags stay as they are, so a folder that checkPath() made checkable remains so.
void BackupChooser::uncheckPath(const QString& path) {
    if (!focusLocalPath(path, QAbstractItemView::PositionAtTop)) return;
    QTreeWidgetItem* item = m_localTree->currentItem();
    if (item != nullptr) item->setCheckState(0, Qt::Unchecked);
}

void BackupChooser::getUncheckedItemUnderPath(const QString& path, QVector<QString>& unchecked) {
    // Emptied before the walk, so that a path that is not found leaves no entries of an earlier
    // call.
    unchecked.clear();
    if (!focusLocalPath(path, QAbstractItemView::PositionAtTop)) return;
    FileSystemTreeWidgetItem* current = Folder(m_localTree->currentItem());
    if (current == nullptr) return;
    QVector<QString> collected;
    traverseUnckeckedPath(collected, current);
    // For "/home/ann" and "/home/ann/" alike the cut is 9, and "/home/ann/docs/old" becomes
    // "/docs/old". For "/" it is 0 and the whole path remains.
    const qsizetype cut = path.endsWith(QDir::separator()) ? path.length() - 1 : path.length();
    for (const QString& c : std::as_const(collected)) {
        QString r = c.mid(cut);
        r.replace('\\', '/');
        unchecked.append(r);
    }
}

// An unchecked folder is added and not entered, because nothing below it is checked; the others
// are searched further down. With "docs" partly checked and its "old" unticked, only "old" is
// added. The placeholder has no path and is passed over.
void BackupChooser::traverseUnckeckedPath(QVector<QString>& paths, FileSystemTreeWidgetItem* item) {
    if (item == nullptr) return;
    for (int i = 0; i < item->childCount(); ++i) {
        FileSystemTreeWidgetItem* child = Folder(item->child(i));
        if (child == nullptr || child->isFake) continue;
        if (child->checkState(0) != Qt::Unchecked) {
            traverseUnckeckedPath(paths, child);
        } else {
            paths.append(child->path);
        }
    }
}
