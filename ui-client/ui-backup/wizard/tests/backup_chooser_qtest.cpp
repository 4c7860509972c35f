// The backup chooser in process, on a home folder fixture: which folders
// may be checked, the lazy reading with its hidden placeholder, a folder
// that appears between two expansions, and the checked-folder list as the
// user's clicks change it.
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include "backup-chooser.h"
#include "desk_test.h"
#include "str-table.h"
#include "vant-tree-widget.h"

namespace {

FileSystemTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name) return static_cast<FileSystemTreeWidgetItem*>(parent->child(i));
    }
    return nullptr;
}

// What the tree shows below `item`: names in tree order.
QStringList Shown(QTreeWidgetItem* item) {
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i) {
        if (!static_cast<FileSystemTreeWidgetItem*>(item->child(i))->isFake) names << item->child(i)->text(0);
    }
    return names;
}

// A click on the item's box, as the view passes it to the model.
void Click(QTreeWidget* tree, QTreeWidgetItem* item) {
    const Qt::CheckState next = item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    const QModelIndex index = tree->indexFromItem(item);
    QVERIFY(tree->model()->setData(index, next, Qt::CheckStateRole));
}

}  // namespace

class BackupChooserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkDir_data();
    void checkDir();
    void lazyReading();
    void clicks();
    void namesSharingAPrefix();
    void folderReplacedByALink();

private:
    FileSystemTreeWidgetItem* homeItem(BackupChooser& chooser);

    QTemporaryDir fixture{QDir::currentPath() + "/chooser-home-XXXXXX"};
    QString home;
};

void BackupChooserTest::initTestCase() {
    StrTable::InitStrTable();
    QVERIFY(fixture.isValid());
    home = fixture.path();
    SHAPIGetRealPath(home);
    for (const QString& dir : {"Documents/Old", "Music", "Pictures", ".hidden"}) QVERIFY(QDir().mkpath(home + "/" + dir));
    qputenv("HOME", home.toUtf8());
}

void BackupChooserTest::init() {
    desktest::FailOnAnyWarning();
    QDir(home).rmdir("New");
}

FileSystemTreeWidgetItem* BackupChooserTest::homeItem(BackupChooser& chooser) {
    return static_cast<FileSystemTreeWidgetItem*>(chooser.localTree()->currentItem());
}

void BackupChooserTest::checkDir_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    const struct passwd* pw = getpwuid(getuid());
    QVERIFY(pw != nullptr);
    const QString user = QString::fromUtf8(pw->pw_name);
    // The volumes folders are shown, the volumes below them checkable.
    QTest::newRow("/media") << "/media" << 4;
    QTest::newRow("/mnt") << "/mnt" << 4;
    QTest::newRow("/run/media/USER") << "/run/media/" + user << 4;
    QTest::newRow("/run/media") << "/run/media" << 0;
    QTest::newRow("/media/usb") << "/media/usb" << 0;
    QTest::newRow("/run/media/USER/usb") << "/run/media/" + user + "/usb" << 0;
    QTest::newRow("/media/ trailing") << "/media/" << 0;
    QTest::newRow("/MEDIA") << "/MEDIA" << 0;
    // The product's folder on a volume, while it is not there.
    QTest::newRow("/mnt/Loftra missing") << "/mnt/Loftra" << (QFileInfo("/mnt/Loftra").isDir() ? 0 : 4);
    QTest::newRow("C:\\") << "C:\\" << 4;
    QTest::newRow("C:") << "C:" << 0;
    // The kernel's file systems, and devices.
    QTest::newRow("/proc") << "/proc" << 4;
    QTest::newRow("/proc/self") << "/proc/self" << 4;
    QTest::newRow("/sys") << "/sys" << 4;
    QTest::newRow("/sys/kernel") << "/sys/kernel" << 4;
    QTest::newRow("/dev") << "/dev" << 4;
    QTest::newRow("/dev/shm") << "/dev/shm" << 4;
    QTest::newRow("/devices") << "/devices" << 0;
    QTest::newRow("/") << "/" << 0;
    QTest::newRow("home") << QDir::homePath() << 0;
    QTest::newRow("/Volumes") << "/Volumes" << 0;
}

void BackupChooserTest::checkDir() {
    QFETCH(QString, path);
    QFETCH(int, code);
    QCOMPARE(BackupChooser::checkDir(path), code);
}

// The tree opens at home with one level read; the hidden placeholder is
// the first child; a folder made between two expansions shows after the
// second, once; a link to a folder never shows.
void BackupChooserTest::lazyReading() {
    QVERIFY(QFile::link(home + "/Music", home + "/MusicLink") || QFileInfo(home + "/MusicLink").isSymLink());
    BackupChooser chooser(nullptr);
    QTreeWidget* tree = chooser.localTree();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("/"));
    FileSystemTreeWidgetItem* h = homeItem(chooser);
    QVERIFY(h != nullptr);
    QCOMPARE(h->path, home);
    QVERIFY(h->isExpanded());
    QCOMPARE(Shown(h), QStringList({".hidden", "Documents", "Music", "Pictures"}));
    auto* fake = static_cast<FileSystemTreeWidgetItem*>(h->child(0));
    QVERIFY(fake->isFake && fake->isHidden() && fake->text(0).isEmpty() && fake->path.isEmpty());
    QVERIFY(h->hasFakeChild);
    FileSystemTreeWidgetItem* documents = Child(h, "Documents");
    QVERIFY(documents != nullptr);
    QCOMPARE(documents->childCount(), 0);
    QCOMPARE(documents->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    QCOMPARE(documents->flags(), Qt::ItemFlags(0x71));

    QVERIFY(QDir(home).mkdir("New"));
    QCOMPARE(Shown(h).count("New"), 0);
    tree->collapseItem(h);
    tree->expandItem(h);
    QCOMPARE(Shown(h), QStringList({".hidden", "Documents", "Music", "New", "Pictures"}));
    tree->collapseItem(h);
    tree->expandItem(h);
    QCOMPARE(Shown(h), QStringList({".hidden", "Documents", "Music", "New", "Pictures"}));
    QVERIFY(static_cast<FileSystemTreeWidgetItem*>(h->child(0))->isFake);

    // A folder gone from the disk stays with its state.
    QVERIFY(QDir(home).rmdir("New"));
    tree->collapseItem(h);
    tree->expandItem(h);
    QCOMPARE(Shown(h).count("New"), 1);
}

// The list as clicks change it: sub-folders in order, then the parent in
// their place; the placeholder follows its folder, so a folder whose shown
// sub-folders are all unchecked stays selected; renew empties everything.
void BackupChooserTest::clicks() {
    BackupChooser chooser(nullptr);
    QTreeWidget* tree = chooser.localTree();
    FileSystemTreeWidgetItem* h = homeItem(chooser);
    QVERIFY(h != nullptr);
    auto* fake = static_cast<FileSystemTreeWidgetItem*>(h->child(0));

    Click(tree, Child(h, "Music"));
    Click(tree, Child(h, "Pictures"));
    QCOMPARE(chooser.checkedPaths, QStringList({home + "/Music", home + "/Pictures"}));
    QCOMPARE(h->checkState(0), Qt::PartiallyChecked);
    Click(tree, h);
    QCOMPARE(chooser.checkedPaths, QStringList({home}));
    QCOMPARE(fake->checkState(0), Qt::Checked);
    QCOMPARE(Child(h, "Documents")->checkState(0), Qt::Checked);

    // Read later, under a checked folder: checked, placeholder too.
    tree->expandItem(Child(h, "Documents"));
    FileSystemTreeWidgetItem* old = Child(Child(h, "Documents"), "Old");
    QVERIFY(old != nullptr);
    QCOMPARE(old->checkState(0), Qt::Checked);
    QCOMPARE(Child(h, "Documents")->child(0)->checkState(0), Qt::Checked);

    for (const QString& name : Shown(h)) Click(tree, Child(h, name));
    QCOMPARE(h->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(chooser.checkedPaths, QStringList({home}));
    QVector<QString> unchecked;
    chooser.getUncheckedItemUnderPath(home, unchecked);
    QCOMPARE(unchecked, QVector<QString>({"/.hidden", "/Documents", "/Music", "/Pictures"}));

    // A click on a partly checked folder checks it whole.
    Click(tree, h);
    QCOMPARE(h->checkState(0), Qt::Checked);
    QCOMPARE(chooser.checkedPaths, QStringList({home}));
    chooser.getUncheckedItemUnderPath(home, unchecked);
    QVERIFY(unchecked.isEmpty());

    Click(tree, h);
    QCOMPARE(h->checkState(0), Qt::Unchecked);
    QCOMPARE(fake->checkState(0), Qt::Unchecked);
    QVERIFY(chooser.checkedPaths.isEmpty());

    // Inside a checked folder a sub-folder has no entry of its own; renew
    // clears the tree whatever was checked.
    chooser.checkPath(home + "/Documents");
    chooser.checkPath(home + "/Documents/Old");
    chooser.checkPath(home + "/Music");
    QCOMPARE(chooser.checkedPaths, QStringList({home + "/Documents", home + "/Music"}));
    chooser.renewLocalTree();
    QVERIFY(chooser.checkedPaths.isEmpty());
    QCOMPARE(tree->currentItem(), h);
    QVERIFY(h->isExpanded() && !Child(h, "Documents")->isExpanded());
    for (QTreeWidgetItemIterator it(tree); *it; ++it) QCOMPARE((*it)->checkState(0), Qt::Unchecked);

    // An empty path is no folder, not the root; a relative one is none
    // either.
    chooser.checkPath(home);
    for (const QString& nowhere : {QString(), QStringLiteral("Music"), QStringLiteral("root")}) {
        chooser.checkPath(nowhere);
        chooser.uncheckPath(nowhere);
        chooser.getUncheckedItemUnderPath(nowhere, unchecked);
        QVERIFY(unchecked.isEmpty());
        QCOMPARE(chooser.checkedPaths, QStringList({home}));
        QCOMPARE(Child(h, "Music")->checkState(0), Qt::Checked);
    }

    chooser.focusFirst();
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
}

// Folders whose names share a beginning are not below each other: "A0" and
// "AB" sort right after "A/x" and must survive a check of "A".
void BackupChooserTest::namesSharingAPrefix() {
    const QString d = home + "/Documents";
    for (const QString& dir : {"A/x", "A0", "AB"}) QVERIFY(QDir().mkpath(d + "/" + dir));
    BackupChooser chooser(nullptr);
    const struct {
        bool check;
        QString path;
        QStringList expected;
    } steps[] = {
        {true, d + "/A/x", {d + "/A/x"}},
        {true, d + "/AB", {d + "/A/x", d + "/AB"}},
        {true, d + "/A0", {d + "/A/x", d + "/AB", d + "/A0"}},
        {true, d + "/A", {d + "/AB", d + "/A0", d + "/A"}},
        {false, d + "/A0", {d + "/AB", d + "/A"}},
        {true, d + "/A/x", {d + "/AB", d + "/A"}},
        {true, d, {d}},
        {false, d + "/A", {d}},
        {false, d, {}},
        {true, d + "/A0", {d + "/A0"}},
    };
    for (const auto& step : steps) {
        if (step.check) {
            chooser.checkPath(step.path);
        } else {
            chooser.uncheckPath(step.path);
        }
        QVERIFY2(chooser.checkedPaths == step.expected,
                 qPrintable((step.check ? "check " : "uncheck ") + step.path + ": " + chooser.checkedPaths.join(',')));
    }
}

// A folder shown in the tree and replaced by a link to another before it is
// read: its sub-folders carry their real paths, below the link's target.
void BackupChooserTest::folderReplacedByALink() {
    QVERIFY(QDir().mkpath(home + "/Moved/Inner"));
    QVERIFY(QDir().mkpath(home + "/Soon"));
    BackupChooser chooser(nullptr);
    FileSystemTreeWidgetItem* soon = Child(homeItem(chooser), "Soon");
    QVERIFY(soon != nullptr);
    QVERIFY(QDir(home).rmdir("Soon") && QFile::link(home + "/Moved", home + "/Soon"));
    chooser.localTree()->expandItem(soon);
    QCOMPARE(Shown(soon), QStringList({"Inner"}));
    QCOMPARE(Child(soon, "Inner")->path, home + "/Moved/Inner");
    QVERIFY(QFile::remove(home + "/Soon") && QDir(home).rmpath("Moved/Inner"));
}

QTEST_MAIN(BackupChooserTest)
#include "backup_chooser_qtest.moc"
