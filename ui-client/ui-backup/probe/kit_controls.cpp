// The probe's subcommands for the kit's controls and folder trees:
//   button TYPE           the style sheet a VantButton of TYPE carries
//   iconmenu N KEY...     an icon menu with one entry per KEY, opened by a
//                         click, entry N (from 1) chosen with the arrow keys
//                         and Return; prints "triggered KEY" for each key
//                         the menu emitted
//   tree FILE             a folder chooser of three rows with row 1
//                         selected, grabbed into the PNG FILE; prints the
//                         row's rectangle in the picture's logical pixels,
//                         "row X Y W H", and "dpr D"
//   footbar L R           a foot bar 400 design pixels wide with L left and
//                         R right buttons; prints "left X W" and "right X W"
//                         a button, then "width W"
//   controls [--quit-after MS]
//                         a window of the kit's controls, shown until the
//                         probe is ended (or for MS ms); prints "shown <id>"
#include "kit_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "DPIinfo.h"
#include "shown_window.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-folder-chooser.h"
#include "vant-footbar.h"
#include "vant-icon-button.h"
#include "vant-icon-menu.h"
#include "vant-tree-widget.h"

namespace {

void Print(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

int Design(double size) { return static_cast<int>(size * DPIinfo::getInstance()->getDPI()); }

FileSystemTreeWidgetItem* Folder(const QString& path, const QString& text, Qt::CheckState state) {
    auto* item = new FileSystemTreeWidgetItem;
    item->path = path;
    item->setText(0, text);
    item->setCheckState(0, state);
    return item;
}

int Button(const QStringList& args) {
    bool ok = false;
    const int type = args.value(1).toInt(&ok);
    if (args.size() != 2 || !ok) return 2;
    VantButton button("OK", type);
    Print(button.styleSheet());
    return 0;
}

int IconMenu(const QStringList& args) {
    bool ok = false;
    const int choice = args.value(1).toInt(&ok);
    const QStringList keys = args.mid(2);
    if (!ok || choice < 1 || choice > keys.size()) return 2;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* menu = new VantIconMenu(13, &window);
    for (const QString& key : keys) menu->addAction(key, "Language " + key);
    layout->addWidget(menu);
    QObject::connect(menu, &VantIconMenu::sigActionTriggered, [](const QString& key) { Print("triggered " + key + "\n"); });
    window.show();
    // Exposed is enough for the click and the keys, which go to the widgets
    // themselves; a session without a window manager never activates it.
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    // The click below opens the menu and waits in it until an entry is chosen.
    QTimer::singleShot(0, [choice] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr) return;
        for (int i = 0; i < choice; ++i) QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QTest::mouseClick(menu->getButton(), Qt::LeftButton);
    return 0;
}

QWidget* Chooser(VantTreeWidget** treeOut) {
    auto* tree = new VantTreeWidget;
    auto* chooser = new VantFolderChooser(tree);
    chooser->setTitleText("Choose the backup destination");
    chooser->setTitleIcon(DPIinfo::getInstance()->getScaledPixmap(11));
    chooser->setActionBtnIcon(DPIinfo::getInstance()->getScaledPixmap(12));
    tree->addTopLevelItem(Folder("home", "home", Qt::Unchecked));
    tree->addTopLevelItem(Folder("Documents", "Documents", Qt::Checked));
    auto* music = Folder("Music", "Music", Qt::PartiallyChecked);
    music->hasFakeChild = true;
    auto* placeholder = Folder("", "", Qt::Checked);
    placeholder->isFake = true;
    music->addChild(placeholder);
    tree->addTopLevelItem(music);
    tree->topLevelItem(1)->setSelected(true);
    if (treeOut != nullptr) *treeOut = tree;
    return chooser;
}

int Tree(const QStringList& args) {
    if (args.size() != 2) return 2;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    VantTreeWidget* tree = nullptr;
    layout->addWidget(Chooser(&tree));
    window.setFixedSize(Design(320), Design(200));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    const QPixmap grab = window.grab();
    if (!grab.save(args[1], "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    // The row as drawRow is given it: the viewport's full width.
    const QRect item = tree->visualItemRect(tree->topLevelItem(1));
    const QRect row(tree->viewport()->mapTo(&window, QPoint(0, item.top())), QSize(tree->viewport()->width(), item.height()));
    Print(QStringLiteral("row %1 %2 %3 %4\ndpr %5\n")
              .arg(row.x())
              .arg(row.y())
              .arg(row.width())
              .arg(row.height())
              .arg(grab.devicePixelRatio()));
    return 0;
}

int Footbar(const QStringList& args) {
    bool okLeft = false, okRight = false;
    const int left = args.value(1).toInt(&okLeft);
    const int right = args.value(2).toInt(&okRight);
    if (args.size() != 3 || !okLeft || !okRight || left < 0 || right < 0) return 2;
    VantFootbar bar;
    QList<VantButton*> lefts, rights;
    for (int i = 0; i < left; ++i) bar.pushLeftButton(lefts.emplace_back(new VantButton("Back", 1)));
    for (int i = 0; i < right; ++i) bar.pushRightButton(rights.emplace_back(new VantButton("Next", 0)));
    bar.initButtons();
    bar.setFixedWidth(Design(400));
    bar.show();
    if (!QTest::qWaitForWindowExposed(&bar)) return 1;
    for (VantButton* b : lefts) Print(QStringLiteral("left %1 %2\n").arg(b->x()).arg(b->width()));
    for (VantButton* b : rights) Print(QStringLiteral("right %1 %2\n").arg(b->x()).arg(b->width()));
    Print(QStringLiteral("width %1\n").arg(bar.width()));
    return 0;
}

// The kit on a white page: the seven button looks, icon buttons, the icon
// menu, a combo box, a foot bar and a folder chooser.
QWidget* Kit() {
    auto* window = new QWidget;
    window->setWindowTitle("Loftra widget kit");
    window->setObjectName("kit");
    window->setStyleSheet("QWidget#kit { background: white; }");
    auto* page = new QVBoxLayout(window);
    auto* looks = new QHBoxLayout;
    const char* texts[] = {"Apply", "Cancel", "Restore", "Tool", "Download", "Versions", "Browse"};
    for (int type = 0; type <= 6; ++type) looks->addWidget(new VantButton(texts[type], type));
    looks->addStretch();
    page->addLayout(looks);
    auto* icons = new QHBoxLayout;
    auto* del = new VantIconButton(26);
    del->setDisableIcon(27);
    auto* disabled = new VantIconButton(26);
    disabled->setDisableIcon(27);
    disabled->setEnabled(false);
    auto* next = new VantIconButton(35);
    next->setHoverIcon(37);
    next->setPressIcon(38);
    icons->addWidget(del);
    icons->addWidget(disabled);
    icons->addWidget(next);
    auto* language = new VantIconMenu(13);
    language->getButton()->setHoverIcon(14);
    language->getButton()->setPressIcon(15);
    language->addAction("en", "English");
    language->addAction("de", "Deutsch");
    icons->addWidget(language);
    auto* combo = new VantComboBox;
    combo->addItems({"Every hour", "Every day", "Every week"});
    combo->setFixedSize(Design(160), Design(28));
    icons->addWidget(combo);
    icons->addStretch();
    page->addLayout(icons);
    VantTreeWidget* tree = nullptr;
    auto* chooser = Chooser(&tree);
    // A folder with children selected too: its arrow on the selection.
    tree->topLevelItem(2)->setSelected(true);
    chooser->setFixedHeight(Design(150));
    page->addWidget(chooser);
    auto* bar = new VantFootbar;
    bar->pushLeftButton(new VantButton("Back", 1));
    bar->pushRightButton(new VantButton("Cancel", 1));
    bar->pushRightButton(new VantButton("Next", 0));
    bar->initButtons();
    page->addWidget(bar);
    window->resize(Design(620), Design(330));
    return window;
}

int KitWindow(QStringList args) {
    int quitAfter = -1;
    if (!TakeQuitAfter(&args, &quitAfter) || args.size() != 1) return 2;
    QWidget* window = Kit();
    const int status = RunShown(window, quitAfter);
    delete window;
    return status;
}

}  // namespace

bool IsKitCommand(const QString& command) {
    return command == "button" || command == "iconmenu" || command == "tree" || command == "footbar" || command == "controls";
}

int RunKitCommand(const QStringList& args) {
    const QString& command = args.first();
    if (command == "button") return Button(args);
    if (command == "iconmenu") return IconMenu(args);
    if (command == "tree") return Tree(args);
    if (command == "footbar") return Footbar(args);
    return KitWindow(args);
}
