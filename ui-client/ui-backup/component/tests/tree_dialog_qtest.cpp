// The folder-tree dialog against a scripted tree helper: OK and the
// add-folder action after initialize and after the first current item, the
// widgets of each dialog type, the computer-name validator, expansion and
// new folders through the helper, Escape and OK while a new name is edited,
// the OK retry's wake-ups while createDir waits, and the free functions.
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QValidator>
#include <QTest>

#include <functional>

#include "DPIinfo.h"
#include "Logger.h"
#include "desk_test.h"
#include "str-table.h"
#include "treedialog/set-sync-folder.h"
#include "vant-button.h"
#include "vant-folder-chooser.h"
#include "vant-tree-widget.h"

namespace {

int Design(double size) { return static_cast<int>(size * DPIinfo::getInstance()->getDPI()); }

FileSystemTreeWidgetItem* Folder(const QString& path, const QString& name) {
    auto* item = new FileSystemTreeWidgetItem;
    item->path = path;
    item->setText(0, name);
    return item;
}

// Counts every event the GUI thread delivers while installed: each pass of
// a retry loop costs at least one.
class EventCounter : public QObject {
public:
    EventCounter() { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// A tree of two shares, each with one folder "2014" listed on expansion.
// Every call is logged; createDir can hold in a local event loop, as the
// server helper does behind its sheet, and run `whileHeld` in there.
class ScriptedHelper : public VantTreeHelper {
public:
    QStringList calls;
    bool accept = true;
    int holdMs = 0;
    std::function<void()> whileHeld;
    int wakeUpsWhileHeld = -1;

    void initTreeItem(VantTreeDialog* dialog) override {
        calls << "initTreeItem";
        for (const QString& share : {QStringLiteral("photo"), QStringLiteral("docs")}) {
            FileSystemTreeWidgetItem* item = Folder(share, share);
            dialog->getContext()->treeWidget->addTopLevelItem(item);
            insertFakeSubItem(item);
        }
    }
    void expandItem(VantTreeDialog* dialog) override {
        FileSystemTreeWidgetItem* item = dialog->getContext()->expandingItem;
        calls << "expandItem " + (item ? item->path : QString("null"));
        if (item != nullptr && item->hasFakeChild) {
            delete item->takeChild(0);
            item->hasFakeChild = false;
        }
    }
    void insertSubItem(VantTreeDialog* dialog) override {
        FileSystemTreeWidgetItem* item = dialog->getContext()->expandingItem;
        calls << "insertSubItem " + (item ? item->path : QString("null"));
        if (item != nullptr && item->childCount() == 0) item->addChild(Folder(item->path + "/2014", "2014"));
    }
    bool needDrawItem(FileSystemTreeWidgetItem*, const QString&) override { return true; }
    void startEditItem(VantTreeDialog*) override { calls << "startEditItem"; }
    void endEditItem(VantTreeDialog* dialog) override {
        calls << "endEditItem";
        VantTreeDialogContext* c = dialog->getContext();
        if (c->editingItem != nullptr && c->isNewItem) {
            // Out of the tree once its editor has closed: the delegate
            // still ends the edit of the key that brought us here.
            QPointer<QTreeWidget> tree = c->treeWidget;
            QTreeWidgetItem* item = c->editingItem;
            QTimer::singleShot(0, [tree, item] {
                if (tree) delete item;
            });
        }
        c->editingItem = nullptr;
        c->isNewItem = false;
    }
    void createItem(VantTreeDialog* dialog) override {
        VantTreeDialogContext* c = dialog->getContext();
        auto* parent = static_cast<FileSystemTreeWidgetItem*>(c->treeWidget->currentItem());
        const QString name = getNextNewLoftraFolderName(parent);
        calls << "createItem " + name;
        FileSystemTreeWidgetItem* item = Folder(parent->path + "/" + name, name);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        parent->addChild(item);
        c->treeWidget->setCurrentItem(item);
        c->treeWidget->editItem(item, 0);
        c->editingItem = item;
        c->isNewItem = true;
    }
    void createDir(VantTreeDialog* dialog) override {
        VantTreeDialogContext* c = dialog->getContext();
        const QString name = VantTreeDialog::trimTailingChars(c->editingItem->text(0));
        calls << "createDir " + name;
        if (holdMs > 0) {
            EventCounter counter;
            QEventLoop loop;
            QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
            if (whileHeld) QTimer::singleShot(0, whileHeld);
            loop.exec();
            wakeUpsWhileHeld = counter.count;
        }
        c->editingItem->setText(0, name);
        c->editingItem->path = static_cast<FileSystemTreeWidgetItem*>(c->editingItem->parent())->path + "/" + name;
        c->editingItem = nullptr;
        c->isNewItem = false;
    }
    void modifyDir(VantTreeDialog* dialog) override {
        calls << "modifyDir";
        dialog->getContext()->editingItem = nullptr;
    }
    bool applyNewItem(VantTreeDialog*, FileSystemTreeWidgetItem* item) override {
        calls << "applyNewItem " + item->path;
        return accept;
    }
};

// A dialog of `type` on its helper, built as its one user builds it.
struct Fixture {
    explicit Fixture(TreeDialogType type = TreeDialogWithComputerName) : dialog(type, nullptr) {
        dialog.setHelper(&helper);
        dialog.initialize();
        c = dialog.getContext();
        action = c->folderChooser->findChild<QPushButton*>();
    }
    bool show() {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
    FileSystemTreeWidgetItem* top(int i) const {
        return static_cast<FileSystemTreeWidgetItem*>(c->treeWidget->topLevelItem(i));
    }
    // The add-folder action on share `i`: its name editor opens.
    QLineEdit* startNewFolder(int i) {
        c->treeWidget->setCurrentItem(top(i));
        QTest::mouseClick(action, Qt::LeftButton);
        if (c->editingItem == nullptr) return nullptr;
        return qobject_cast<QLineEdit*>(c->treeWidget->itemWidget(c->editingItem, 0));
    }

    ScriptedHelper helper;
    VantTreeDialog dialog;
    VantTreeDialogContext* c = nullptr;
    QPushButton* action = nullptr;
};

}  // namespace

Q_DECLARE_METATYPE(TreeDialogType)

class TreeDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The screen the run was asked for (the suite runs at two).
        QCOMPARE(qRound(DPIinfo::getInstance()->getDPI() * 72), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        StrTable::InitStrTable();
    }
    void init() { desktest::FailOnAnyWarning(); }

    void initialStateByType_data();
    void initialStateByType();
    void computerNameValidator_data();
    void computerNameValidator();
    void expansionGoesThroughTheHelper();
    void escapeInNewNameLeadsToModifyDir();
    void emptyNameEndsEditOnMove();
    void okDuringEditCreatesFirst();
    void okRetryDoesNotSpinWhileCreateDirWaits();
    void cancelBeforeTheRetryChoosesNothing();
    void deletedWhileEditing();
    void okWithoutAcceptableItemKeepsOpen();
    void f2ByType_data();
    void f2ByType();
    void splitShareNameAndRemotePath_data();
    void splitShareNameAndRemotePath();
    void homeDisplay_data();
    void homeDisplay();
    void trimTailingChars_data();
    void trimTailingChars();
    void nextNewFolderName_data();
    void nextNewFolderName();
    void errorCodeText_data();
    void errorCodeText();
    void errorCodeSystemErrorCarriesCode();
};

void TreeDialogTest::initialStateByType_data() {
    QTest::addColumn<TreeDialogType>("type");
    QTest::addRow("check box") << TreeDialogWithCheckBox;
    QTest::addRow("plain") << TreeDialogPlain;
    QTest::addRow("computer name") << TreeDialogWithComputerName;
}

void TreeDialogTest::initialStateByType() {
    QFETCH(TreeDialogType, type);
    Fixture f(type);
    QCOMPARE(f.dialog.size(), QSize(Design(450), Design(395)));
    if (f.c->pcNameEdit != nullptr) QCOMPARE(f.c->pcNameEdit->size(), QSize(Design(164), Design(28)));
    QCOMPARE(f.dialog.windowTitle(), StrTable::LoadStr(182));
    QCOMPARE(f.c->dialogType, type);
    QCOMPARE(f.c->pcNameEdit != nullptr, type == TreeDialogWithComputerName);
    QCOMPARE(f.c->pcLabel != nullptr, type == TreeDialogWithComputerName);
    QCOMPARE(f.c->remoteDescriptionLabel != nullptr, type == TreeDialogWithComputerName);
    QCOMPARE(f.c->createFolderCheckBox != nullptr, type == TreeDialogWithCheckBox);
    QCOMPARE(f.c->applyButton->text(), StrTable::LoadStr(146));
    QCOMPARE(f.c->cancelButton->text(), StrTable::LoadStr(150));
    QCOMPARE(f.helper.calls, QStringList{"initTreeItem"});
    QCOMPARE(f.c->treeWidget->topLevelItemCount(), 2);
    QVERIFY(!f.c->applyButton->isEnabled());
    QVERIFY(f.action != nullptr);
    QVERIFY(!f.action->isEnabled());
    // Checking the box from the program does not enable OK; a click does.
    if (f.c->createFolderCheckBox != nullptr) {
        QVERIFY(f.show());
        f.dialog.setCreateFolderChecked(true);
        QVERIFY(!f.c->applyButton->isEnabled());
    }
    // The first current item enables both.
    f.c->treeWidget->setCurrentItem(f.top(0));
    QVERIFY(f.c->applyButton->isEnabled());
    QVERIFY(f.action->isEnabled());
    // A change to no item enables OK too, and disables the action.
    f.c->applyButton->setEnabled(false);
    f.c->treeWidget->setCurrentItem(nullptr);
    QVERIFY(f.c->applyButton->isEnabled());
    QVERIFY(!f.action->isEnabled());
    // With a folder current, a click on the check box enables OK.
    if (f.c->createFolderCheckBox != nullptr) {
        f.c->treeWidget->setCurrentItem(f.top(1));
        f.c->applyButton->setEnabled(false);
        f.dialog.setCreateFolderText("Make a folder of this name");
        QCheckBox* box = f.c->createFolderCheckBox;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(Design(6), box->height() / 2));
        QVERIFY(!box->isChecked());
        QVERIFY(f.c->applyButton->isEnabled());
    }
}

void TreeDialogTest::computerNameValidator_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("plain") << "office-mac" << true;
    QTest::addRow("dots and spaces inside") << "a. b .c." << true;
    QTest::addRow("leading space") << " mac" << true;
    QTest::addRow("leading full stop") << ".mac" << false;
    for (const char* bad : {"/", "\\", ":", "*", "?", "\"", "<", ">", "|"}) {
        QTest::addRow("holds %s", bad) << QString("ma") + bad + "c" << false;
        QTest::addRow("begins with %s", bad) << QString(bad) + "mac" << false;
    }
}

void TreeDialogTest::computerNameValidator() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    Fixture f;
    int pos = 0;
    QString text = name;
    const QValidator::State state = f.c->pcNameEdit->validator()->validate(text, pos);
    QCOMPARE(state == QValidator::Acceptable, accepted);
    if (!accepted) QCOMPARE(state, QValidator::Invalid);
    // Typing a valid name enables OK once a folder is current.
    if (accepted) {
        QVERIFY(f.show());
        f.c->pcNameEdit->setFocus();
        QTest::keyClicks(f.c->pcNameEdit, "x");
        QVERIFY(!f.c->applyButton->isEnabled());
        f.c->treeWidget->setCurrentItem(f.top(1));
        f.c->applyButton->setEnabled(false);
        QTest::keyClicks(f.c->pcNameEdit, "y");
        QVERIFY(f.c->applyButton->isEnabled());
    }
}

void TreeDialogTest::expansionGoesThroughTheHelper() {
    Fixture f;
    QVERIFY(f.show());
    // Expanding in the tree: expandingItem set, placeholder gone, filled.
    f.c->treeWidget->expandItem(f.top(1));
    QCOMPARE(f.helper.calls.mid(1), (QStringList{"expandItem docs", "insertSubItem docs"}));
    QCOMPARE(f.c->expandingItem, f.top(1));
    QCOMPARE(f.top(1)->childCount(), 1);
    QCOMPARE(f.top(1)->child(0)->text(0), QString("2014"));
    // The add-folder action on a collapsed share expands and fills it once,
    // with the tree's own signals blocked, then creates the item.
    f.helper.calls.clear();
    QSignalSpy expanded(f.c->treeWidget, &QTreeWidget::itemExpanded);
    QVERIFY(f.startNewFolder(0) != nullptr);
    QCOMPARE(f.helper.calls, (QStringList{"expandItem photo", "insertSubItem photo", "createItem Loftra"}));
    QCOMPARE(expanded.count(), 0);
    QVERIFY(f.top(0)->isExpanded());
    QVERIFY(f.c->isNewItem);
    // The action stays off until its next refresh.
    QVERIFY(!f.action->isEnabled());
}

void TreeDialogTest::escapeInNewNameLeadsToModifyDir() {
    Fixture f;
    QVERIFY(f.show());
    QLineEdit* editor = f.startNewFolder(0);
    QVERIFY(editor != nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    const QStringList tail = f.helper.calls.mid(f.helper.calls.indexOf("createItem Loftra") + 1);
    QCOMPARE(tail, (QStringList{"endEditItem", "modifyDir"}));
    QCOMPARE(f.top(0)->childCount(), 1);
    QVERIFY(f.c->editingItem == nullptr);
    QVERIFY(!f.c->isNewItem);
    // The action follows the current item again.
    QVERIFY(f.action->isEnabled());
}

void TreeDialogTest::emptyNameEndsEditOnMove() {
    Fixture f;
    QVERIFY(f.show());
    QLineEdit* editor = f.startNewFolder(0);
    QVERIFY(editor != nullptr);
    f.c->editingItem->setText(0, QString());
    f.c->treeWidget->setCurrentItem(f.top(1));
    QVERIFY(f.helper.calls.contains("endEditItem"));
    QCoreApplication::processEvents();
    QVERIFY(f.c->editingItem == nullptr);
    QCOMPARE(f.top(0)->childCount(), 1);
}

void TreeDialogTest::okDuringEditCreatesFirst() {
    Fixture f;
    QVERIFY(f.show());
    QSignalSpy finished(&f.dialog, &QDialog::finished);
    QLineEdit* editor = f.startNewFolder(0);
    QVERIFY(editor != nullptr);
    QTest::keyClicks(editor, "Trip. .");
    // Pressed without taking the editor's focus (Return on the default
    // button, or assistive technology): OK ends the edit itself.
    f.c->applyButton->click();
    QCOMPARE(f.helper.calls.last(), QString("createDir Trip"));
    QVERIFY(f.dialog.isVisible());
    // Judged on a later pass of the event loop, once.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(f.helper.calls.last(), QString("applyNewItem photo/Trip"));
    QCOMPARE(f.helper.calls.filter("applyNewItem").size(), 1);
    QVERIFY(!f.dialog.isVisible());
}

void TreeDialogTest::okRetryDoesNotSpinWhileCreateDirWaits() {
    Fixture f;
    QVERIFY(f.show());
    QSignalSpy finished(&f.dialog, &QDialog::finished);
    QLineEdit* editor = f.startNewFolder(1);
    QVERIFY(editor != nullptr);
    QTest::keyClicks(editor, "Scans");
    // createDir waits 3 s for its server; meanwhile OK is pressed again
    // (a click's release arriving in that wait) and its retry runs there.
    const int holdMs = 3000;
    f.helper.holdMs = holdMs;
    f.helper.whileHeld = [&f] { f.c->applyButton->click(); };
    f.c->applyButton->click();
    QVERIFY(f.helper.wakeUpsWhileHeld >= 0);
    // One look per retry period, and a few events besides; re-posting a
    // zero-time retry on every pass delivers hundreds of thousands.
    const int expected = holdMs / VantTreeDialog::kApplyRetryMs;
    QVERIFY2(f.helper.wakeUpsWhileHeld <= 2 * expected + 40, qPrintable(QString::number(f.helper.wakeUpsWhileHeld)));
    // Same outcome: the folder made, then judged once, the dialog closed.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(f.helper.calls.filter("createDir").size(), 1);
    QCOMPARE(f.helper.calls.filter("applyNewItem"), QStringList{"applyNewItem docs/Scans"});
    QVERIFY(f.helper.calls.indexOf("createDir Scans") < f.helper.calls.indexOf("applyNewItem docs/Scans"));
}

void TreeDialogTest::cancelBeforeTheRetryChoosesNothing() {
    Fixture f;
    QVERIFY(f.show());
    QLineEdit* editor = f.startNewFolder(0);
    QVERIFY(editor != nullptr);
    f.c->applyButton->click();
    QVERIFY(f.helper.calls.contains("createDir Loftra"));
    // Cancel while OK's second look is still pending.
    f.c->cancelButton->click();
    QVERIFY(!f.dialog.isVisible());
    QTest::qWait(4 * VantTreeDialog::kApplyRetryMs);
    QVERIFY(f.helper.calls.filter("applyNewItem").isEmpty());
}

void TreeDialogTest::deletedWhileEditing() {
    // The caller deletes a shown dialog whose name editor is open: hiding
    // the window closes the editor after the dialog's own part is gone, and
    // the helper must not hear of it.
    ScriptedHelper helper;
    auto* dialog = new VantTreeDialog(TreeDialogWithComputerName, nullptr);
    dialog->setHelper(&helper);
    dialog->initialize();
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    VantTreeDialogContext* c = dialog->getContext();
    c->treeWidget->setCurrentItem(c->treeWidget->topLevelItem(0));
    QTest::mouseClick(c->folderChooser->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(c->editingItem != nullptr);
    QVERIFY(c->treeWidget->itemWidget(c->editingItem, 0)->hasFocus());
    const QStringList before = helper.calls;
    delete dialog;
    QCOMPARE(helper.calls, before);
}

void TreeDialogTest::okWithoutAcceptableItemKeepsOpen() {
    // Both refusals are written at info level under the dialog's component.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile levels(dir.filePath("levels"));
    QVERIFY(levels.open(QIODevice::WriteOnly) && levels.write("set_sync_folder=6\n") > 0);
    levels.close();
    const QString log = dir.filePath("desk.log");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log.toStdString()), ustring(levels.fileName().toStdString()), 0),
             0);
    Fixture f;
    QVERIFY(f.show());
    QSignalSpy finished(&f.dialog, &QDialog::finished);
    // No current item: the helper is not asked.
    f.c->applyButton->setEnabled(true);
    f.c->applyButton->click();
    QVERIFY(f.helper.calls.filter("applyNewItem").isEmpty());
    // Refused by the helper: stays open.
    f.helper.accept = false;
    f.c->treeWidget->setCurrentItem(f.top(1));
    QTest::mouseClick(f.c->applyButton, Qt::LeftButton);
    QCOMPARE(f.helper.calls.last(), QString("applyNewItem docs"));
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(finished.count(), 0);
    // Cancel closes without a choice.
    QTest::mouseClick(f.c->cancelButton, Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(f.helper.calls.filter("applyNewItem").size(), 1);
    Logger::Destroy();
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(written.readAll());
    QVERIFY2(lines.contains(QRegularExpression("\\[INFO\\] set-sync-folder.cpp\\(\\d+\\): No current item is chosen in VantTreeDialog\n")),
             qPrintable(lines));
    QVERIFY2(lines.contains(QRegularExpression("\\[INFO\\] set-sync-folder.cpp\\(\\d+\\): Chosen item is invalid\n")),
             qPrintable(lines));
}

void TreeDialogTest::f2ByType_data() {
    QTest::addColumn<TreeDialogType>("type");
    QTest::addColumn<bool>("actionEnabled");
    QTest::addRow("check box") << TreeDialogWithCheckBox << false;
    QTest::addRow("plain") << TreeDialogPlain << true;
    QTest::addRow("computer name") << TreeDialogWithComputerName << true;
}

void TreeDialogTest::f2ByType() {
    QFETCH(TreeDialogType, type);
    QFETCH(bool, actionEnabled);
    Fixture f(type);
    QVERIFY(f.show());
    f.c->treeWidget->setCurrentItem(f.top(0));
    f.c->treeWidget->setFocus();
    QVERIFY(f.action->isEnabled());
    QTest::keyClick(f.c->treeWidget, Qt::Key_F2);
    QCOMPARE(f.action->isEnabled(), actionEnabled);
    QCOMPARE(f.helper.calls.last(), QString("startEditItem"));
}

void TreeDialogTest::splitShareNameAndRemotePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("remote");
    QTest::addRow("share and path") << "photo/2014/trip" << "photo" << "/2014/trip";
    QTest::addRow("share only") << "photo" << "photo" << "/";
    QTest::addRow("trailing slash") << "photo/" << "photo" << "/";
    QTest::addRow("leading slash") << "/photo/a" << "" << "/photo/a";
    QTest::addRow("empty") << "" << "" << "";
}

void TreeDialogTest::splitShareNameAndRemotePath() {
    QFETCH(QString, path);
    QFETCH(QString, share);
    QFETCH(QString, remote);
    // Both outputs are written, whatever they held.
    QString shareName = "stale", remotePath = "stale";
    ::splitShareNameAndRemotePath(path, shareName, remotePath);
    QCOMPARE(shareName, share);
    QCOMPARE(remotePath, remote);
}

void TreeDialogTest::homeDisplay_data() {
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::addRow("home") << "home" << "/docs" << "/home/Loftra/docs";
    QTest::addRow("Home is another share") << "Home" << "/docs" << "/Home/docs";
    QTest::addRow("empty path") << "photo" << "" << "/photo";
    QTest::addRow("home root") << "home" << "/" << "/home/Loftra/";
}

void TreeDialogTest::homeDisplay() {
    QFETCH(QString, share);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(modifyHomeToHomeLoftra(share, path), shown);
}

void TreeDialogTest::trimTailingChars_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("trimmed");
    QTest::addRow("mixed trailing run") << "Trip . .. " << "Trip";
    QTest::addRow("leading kept") << " .Trip" << " .Trip";
    QTest::addRow("inner kept") << "a. b" << "a. b";
    QTest::addRow("only dots and spaces") << ". . ." << "";
    QTest::addRow("tab is not trimmed") << "a\t" << "a\t";
    QTest::addRow("empty") << "" << "";
}

void TreeDialogTest::trimTailingChars() {
    QFETCH(QString, name);
    QFETCH(QString, trimmed);
    QCOMPARE(VantTreeDialog::trimTailingChars(name), trimmed);
}

void TreeDialogTest::nextNewFolderName_data() {
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QString>("next");
    QTest::addRow("none") << QStringList{} << "Loftra";
    QTest::addRow("case ignored") << QStringList{"Loftra", "LOFTRA1"} << "Loftra2";
    QTest::addRow("first gap") << QStringList{"Loftra", "Loftra2"} << "Loftra1";
    QTest::addRow("only Loftra1") << QStringList{"Loftra1"} << "Loftra";
    QTest::addRow("no leading zeros") << QStringList{"Loftra", "Loftra01"} << "Loftra1";
    QTest::addRow("placeholder") << QStringList{"", "loftra"} << "Loftra1";
}

void TreeDialogTest::nextNewFolderName() {
    QFETCH(QStringList, children);
    QFETCH(QString, next);
    FileSystemTreeWidgetItem parent;
    for (const QString& name : children) parent.addChild(Folder("p/" + name, name));
    QCOMPARE(VantTreeHelper::getNextNewLoftraFolderName(&parent), next);
}

void TreeDialogTest::errorCodeText_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("row");
    const int rows[][2] = {{1, 154},   {2, 83},    {5, 50},    {-2, 7},    {-6, 17},   {-12, 164}, {-14, 164},
                           {-15, 191}, {-16, 132}, {-18, 226}, {-19, 239}, {-24, 2},   {-25, 141}, {-26, 83},
                           {-27, 83},  {-32, 83},  {-41, 232}, {0, 37},    {-1, 37},   {3, 37},    {4, 37},
                           {6, 37},    {-13, 37},  {-28, 37},  {-33, 37},  {-40, 37},  {-42, 37}};
    for (const auto& r : rows) QTest::addRow("%d", r[0]) << r[0] << r[1];
}

void TreeDialogTest::errorCodeText() {
    QFETCH(int, code);
    QFETCH(int, row);
    const QString text = VantTreeHelper::errorCode2String(code);
    QVERIFY(!text.isEmpty());
    QCOMPARE(text, StrTable::LoadStr(row));
}

void TreeDialogTest::errorCodeSystemErrorCarriesCode() {
    const QString text = VantTreeHelper::errorCode2String(-3);
    QCOMPARE(text, StrTable::LoadStr(0).arg(-3));
    QVERIFY(text.contains("(error code: -3)"));
}

QTEST_MAIN(TreeDialogTest)
#include "tree_dialog_qtest.moc"
