// The folder-tree widgets in process: the home-first sort order, the
// selection rectangle, greyed rows and the check-box overlay read back from
// grab(), each tree's own overlay place, horizontal scrolling, the focus
// rule, the folder-name editor and the chooser's frame, title and button.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "DPIinfo.h"
#include "desk_test.h"
#include "vant-folder-chooser.h"
#include "str-table.h"
#include "vant-tree-widget.h"

namespace {

DPIinfo* Info() { return DPIinfo::getInstance(); }

int Design(double size) { return static_cast<int>(size * Info()->getDPI()); }

const QColor kAccent(0, 134, 229);

// A grab in device pixels, read at logical pixels.
struct Picture {
    explicit Picture(const QPixmap& grab) : image(grab.toImage()), dpr(grab.devicePixelRatio()) {}
    QColor at(int x, int y) const {
        return image.pixelColor(static_cast<int>((x + 0.5) * dpr), static_cast<int>((y + 0.5) * dpr));
    }
    // The part under a logical rectangle, untagged.
    QImage part(const QRect& r) const {
        QImage copy = image.copy(QRect((QPointF(r.topLeft()) * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize()));
        copy.setDevicePixelRatio(1);
        return copy;
    }
    QImage image;
    double dpr;
};

// How far apart two pictures of one size are: the mean channel difference.
double Distance(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// The resource picture, over the tree's white.
QImage Resource(const QString& name) {
    const QImage image(":/images/" + name + ".png");
    QImage flat(image.size(), QImage::Format_ARGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

// Which of the named resource pictures the part is closest to.
QString Closest(const QImage& part, const QStringList& names) {
    QString best;
    double bestDistance = 1e9;
    for (const QString& name : names) {
        const double d = Distance(part, Resource(name));
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

FileSystemTreeWidgetItem* Folder(const QString& path, const QString& text) {
    auto* item = new FileSystemTreeWidgetItem;
    item->path = path;
    item->setText(0, text);
    return item;
}

// A chooser around a tree, shown in a window of its own.
struct ChooserWindow {
    ChooserWindow() : tree(new VantTreeWidget), chooser(new VantFolderChooser(tree)) {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chooser);
        chooser->setTitleText("Storage");
        // Fixed, as the dialogs that show a chooser are.
        window.setFixedSize(Design(300), Design(200));
    }
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    VantTreeWidget* tree;
    VantFolderChooser* chooser;
};

}  // namespace

class FolderTreeTest : public QObject {
    Q_OBJECT

private slots:
    // The screen the run was asked for (the suites run at two).
    void initTestCase() {
        QCOMPARE(qRound(Info()->getDPI() * 72), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        QCOMPARE(Info()->getDPR(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        qRegisterMetaType<QKeyEvent*>();
        StrTable::InitStrTable();
    }
    void init() {
        desktest::FailOnAnyWarning();
        // The pointer over no window.
        QCursor::setPos(-100, -100);
    }

    void homeSortsFirst_data();
    void homeSortsFirst();
    void sortIsAStrictWeakOrder();
    void selectionRectangle();
    void greyedRows();
    void plainTreeWithTheTreeStyle();
    void plainTreeSelectedRow();
    void expandArrows_data();
    void expandArrows();
    void overlay_data();
    void overlay();
    void eachTreeItsOwnOverlay();
    void rowHeight();
    void updateScrollArea_data();
    void updateScrollArea();
    void focusAnnouncesTheCurrentItem();
    void keyPressesReported();
    void folderNameEditor();
    void chooserFrameAndTitle();
    void chooserWithoutTree();
};

void FolderTreeTest::homeSortsFirst_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("home in the middle") << QStringList{"Documents", "home", "Music"} << QStringList{"Documents", "home", "Music"}
                                        << QStringList{"home", "Documents", "Music"};
    QTest::newRow("home last") << QStringList{"zeta", "alpha", "home"} << QStringList{"zeta", "alpha", "Home"}
                               << QStringList{"Home", "alpha", "zeta"};
    QTest::newRow("home's text sorts first anyway") << QStringList{"b", "home", "c"} << QStringList{"b", "A", "c"}
                                                    << QStringList{"A", "b", "c"};
    QTest::newRow("no home") << QStringList{"Photos", "Music", "Archive"} << QStringList{"Photos", "Music", "Archive"}
                             << QStringList{"Archive", "Music", "Photos"};
    // Only the exact path is the home share.
    QTest::newRow("Home is not home") << QStringList{"a", "Home", "z"} << QStringList{"a", "Home", "z"}
                                      << QStringList{"Home", "a", "z"};
    QTest::newRow("many") << QStringList{"v", "e", "home", "t", "x", "b", "q", "m", "c"}
                          << QStringList{"v", "e", "home", "t", "x", "b", "q", "m", "c"}
                          << QStringList{"home", "b", "c", "e", "m", "q", "t", "v", "x"};
}

void FolderTreeTest::homeSortsFirst() {
    QFETCH(QStringList, paths);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, sorted);
    VantTreeWidget tree;
    for (int i = 0; i < paths.size(); ++i) tree.addTopLevelItem(Folder(paths[i], texts[i]));
    tree.sortItems(0, Qt::AscendingOrder);
    QStringList order;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) order << tree.topLevelItem(i)->text(0);
    QCOMPARE(order, sorted);
}

// Every pair and triple of a small set: irreflexive, asymmetric, and
// "neither before the other" transitive, which std::sort relies on.
void FolderTreeTest::sortIsAStrictWeakOrder() {
    VantTreeWidget tree;
    const std::pair<const char*, const char*> items[] = {
        {"home", "home"}, {"home2", "alpha"}, {"z", "zeta"}, {"d", "Documents"}, {"m", "Music"}, {"m2", "Music"}, {"h", "Home"}};
    QList<FileSystemTreeWidgetItem*> all;
    for (const auto& [path, text] : items) {
        all << Folder(path, text);
        tree.addTopLevelItem(all.last());
    }
    const auto equivalent = [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return !(*a < *b) && !(*b < *a); };
    for (auto* a : all) {
        QVERIFY(!(*a < *a));
        QVERIFY2(all.first() == a || *all.first() < *a, qPrintable(a->text(0)));
        for (auto* b : all) {
            QVERIFY(!(*a < *b && *b < *a));
            for (auto* c : all) {
                if (*a < *b && *b < *c) QVERIFY(*a < *c);
                if (equivalent(a, b) && equivalent(b, c)) QVERIFY(equivalent(a, c));
            }
        }
    }
    // A plain item among them is compared by its text and is never home.
    auto* plain = new QTreeWidgetItem(QStringList{"home"});
    tree.addTopLevelItem(plain);
    QVERIFY(*all.first() < *plain);
    QVERIFY(!(*plain < *all.first()));
}

// Three rows, the middle one selected: a rectangle in the accent colour with
// a white outline, inset by 3 design pixels at both sides, the full row high.
void FolderTreeTest::selectionRectangle() {
    ChooserWindow w;
    for (const char* name : {"Documents", "Music", "Photos"}) w.tree->addTopLevelItem(Folder(name, name));
    w.tree->topLevelItem(1)->setSelected(true);
    QVERIFY(w.show());
    const Picture picture(w.tree->viewport()->grab());
    const QRect row = w.tree->visualItemRect(w.tree->topLevelItem(1));
    const int left = Design(3);
    const int right = left + static_cast<int>((w.tree->viewport()->width() - left) - 3 * Info()->getDPI());
    // The accent's span across and down the row, in device pixels: it
    // begins within the logical pixel after the white outline at the inset
    // and ends within the one before the outline on the right.
    const double dpr = picture.dpr;
    const QImage& image = picture.image;
    const auto span = [&](bool across, int at) {
        std::pair<int, int> found{-1, -1};
        const int length = across ? image.width() : image.height();
        for (int i = 0; i < length; ++i) {
            if (image.pixelColor(across ? i : at, across ? at : i) != kAccent) continue;
            if (found.first < 0) found.first = i;
            found.second = i;
        }
        return found;
    };
    const auto [first, last] = span(true, static_cast<int>((row.top() + 2.5) * dpr));
    QVERIFY2(first > left * dpr - 1 && first <= (left + 1) * dpr, qPrintable(QString::number(first)));
    QVERIFY2(last + 1 >= (right - 1) * dpr && last + 1 <= right * dpr, qPrintable(QString::number(last)));
    QCOMPARE(picture.at(left - 1, row.top() + 2), QColor(Qt::white));
    QCOMPARE(picture.at(right + 1, row.top() + 2), QColor(Qt::white));
    const auto [top, bottom] = span(false, static_cast<int>((left + 10.5) * dpr));
    QVERIFY2(top > row.top() * dpr - 1 && top <= (row.top() + 1) * dpr, qPrintable(QString::number(top)));
    QVERIFY2(bottom + 1 > row.bottom() * dpr && bottom + 1 <= (row.bottom() + 1) * dpr, qPrintable(QString::number(bottom)));
    for (int r : {0, 2}) {
        const QRect other = w.tree->visualItemRect(w.tree->topLevelItem(r));
        for (int x = 0; x < other.width(); x += 4) QVERIFY(picture.at(x, other.top() + 2) != kAccent);
    }
}

// A row that cannot be checked is painted disabled: its check box is the
// disabled picture, the checkable row's the normal one.
void FolderTreeTest::greyedRows() {
    ChooserWindow w;
    for (const char* name : {"Music", "System"}) {
        auto* item = Folder(name, name);
        item->setCheckState(0, Qt::Checked);
        w.tree->addTopLevelItem(item);
    }
    QTreeWidgetItem* locked = w.tree->topLevelItem(1);
    locked->setFlags(locked->flags() & ~Qt::ItemIsUserCheckable);
    QVERIFY(locked->flags() & Qt::ItemIsSelectable);
    QVERIFY(w.show());
    const Picture picture(w.tree->viewport()->grab());
    // The last row painted is the locked one.
    const QRect box = w.tree->lastCheckRect();
    QVERIFY(!box.isNull());
    QVERIFY(w.tree->visualItemRect(locked).contains(box));
    const int step = w.tree->visualItemRect(locked).top() - w.tree->visualItemRect(w.tree->topLevelItem(0)).top();
    const QStringList names{"checkbox2_normal", "checkbox2_disable"};
    QCOMPARE(Closest(picture.part(box), names), QString("checkbox2_disable"));
    QCOMPARE(Closest(picture.part(box.translated(0, -step)), names), QString("checkbox2_normal"));
}

// A plain tree (the stock delegate) with the tree style: the whole name
// shows right of its check box, and the boxes of neighbouring rows stand
// apart.
void FolderTreeTest::plainTreeWithTheTreeStyle() {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setStyleSheet(Info()->getScaledStyleSheet(Info()->getOrigStyleSheet(16, 0) + Info()->getOrigStyleSheet(21, 0)));
    const QStringList names{"Documents", "Letters", "Drafts", "Photos"};
    // Filled boxes, told from the text by their blue.
    const Qt::CheckState states[] = {Qt::PartiallyChecked, Qt::Checked, Qt::Checked, Qt::PartiallyChecked};
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QTreeWidgetItem(&tree, {names[i]});
        item->setCheckState(0, states[i]);
    }
    tree.resize(Design(300), Design(200));
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const Picture picture(tree.viewport()->grab());
    const QFontMetrics metrics(tree.font());
    const auto isBox = [](const QColor& c) { return c.blue() - c.red() > 60; };
    const auto isInk = [](const QColor& c) { return c.lightness() < 170 && c.blue() - c.red() <= 60; };
    QList<std::pair<int, int>> boxRows;  // the box's top and bottom in each row, device pixels
    for (int i = 0; i < names.size(); ++i) {
        const QRect row = tree.visualItemRect(tree.topLevelItem(i));
        const QImage part = picture.part(row);
        int boxRight = -1, inkLeft = -1, inkRight = -1, boxTop = -1, boxBottom = -1;
        for (int x = 0; x < part.width(); ++x) {
            for (int y = 0; y < part.height(); ++y) {
                const QColor c = part.pixelColor(x, y);
                if (isBox(c) && inkLeft < 0) {
                    boxRight = x;
                    if (boxTop < 0 || y < boxTop) boxTop = y;
                    boxBottom = std::max(boxBottom, y);
                } else if (isInk(c) && boxRight >= 0) {
                    if (inkLeft < 0) inkLeft = x;
                    inkRight = x;
                }
            }
        }
        QVERIFY2(boxRight >= 0 && inkLeft > boxRight, qPrintable(names[i]));
        const double shown = (inkRight - inkLeft + 1) / picture.dpr;
        const int whole = metrics.tightBoundingRect(names[i]).width();
        // Anti-aliased edges aside; a letter under the box is far more.
        QVERIFY2(shown >= whole - metrics.averageCharWidth() / 2, qPrintable(QStringLiteral("%1: %2 of %3 px shown").arg(names[i]).arg(shown).arg(whole)));
        const int top = static_cast<int>(row.top() * picture.dpr);
        boxRows << std::make_pair(top + boxTop, top + boxBottom);
    }
    for (int i = 0; i + 1 < boxRows.size(); ++i) {
        const double gap = (boxRows[i + 1].first - boxRows[i].second - 1) / picture.dpr;
        QVERIFY2(gap >= 2 * Info()->getDPI(), qPrintable(QStringLiteral("%1 px between boxes %2 and %3").arg(gap).arg(i).arg(i + 1)));
    }
}

// A plain tree with the tree style marks its selected row as the kit's
// trees do: white text on the accent, not white on the page's white.
void FolderTreeTest::plainTreeSelectedRow() {
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setStyleSheet(Info()->getScaledStyleSheet(Info()->getOrigStyleSheet(16, 0) + Info()->getOrigStyleSheet(21, 0)));
    for (const char* name : {"Documents", "Letters", "Photos"}) new QTreeWidgetItem(&tree, {name});
    tree.topLevelItem(1)->setSelected(true);
    tree.resize(Design(300), Design(200));
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const Picture picture(tree.viewport()->grab());
    const QRect row = tree.visualItemRect(tree.topLevelItem(1));
    const QColor background = picture.at(row.left() + 1, row.top() + 1);
    QCOMPARE(background, kAccent);
    // The name's ink: what differs most from the row behind it.
    const QImage part = picture.part(row);
    QColor ink = background;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (desktest::Contrast(part.pixelColor(x, y), background) > desktest::Contrast(ink, background)) ink = part.pixelColor(x, y);
        }
    }
    QVERIFY2(desktest::Contrast(ink, background) >= 3.0, qPrintable(QStringLiteral("%1 on %2").arg(ink.name(), background.name())));
    // The rows around it stay white.
    for (int r : {0, 2}) QCOMPARE(picture.at(row.left() + 1, tree.visualItemRect(tree.topLevelItem(r)).top() + 1), QColor(Qt::white));
}

void FolderTreeTest::expandArrows_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("open");
    QTest::newRow("closed") << false << false;
    QTest::newRow("open") << false << true;
    QTest::newRow("closed, selected") << true << false;
    QTest::newRow("open, selected") << true << true;
}

// A folder's expand arrow stands out from its row, plain or on the blue of
// the selection, at the kit's size, and is drawn at the screen's device
// pixels rather than blown up from a smaller picture.
void FolderTreeTest::expandArrows() {
    QFETCH(bool, selected);
    QFETCH(bool, open);
    ChooserWindow w;
    auto* music = Folder("Music", "Music");
    music->addChild(Folder("Music/Live", "Live"));
    w.tree->addTopLevelItem(Folder("Documents", "Documents"));
    w.tree->addTopLevelItem(music);
    music->setExpanded(open);
    music->setSelected(selected);
    QVERIFY(w.show());
    const Picture picture(w.tree->viewport()->grab());
    const double dpr = picture.dpr;
    const QColor background = selected ? kAccent : QColor(Qt::white);
    // The branch column left of the item, inside the selection's outline.
    const QRect row = w.tree->visualItemRect(music);
    QVERIFY(row.left() > Design(12));
    const QRect branch = QRect(QPoint(Design(3) + 1, row.top() + 1), QPoint(row.left() - 1, row.bottom() - 1));
    const QImage part = picture.part(branch);
    // The arrow's ink: what differs most from the row.
    const auto distance = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    QColor ink = background;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (distance(part.pixelColor(x, y), background) > distance(ink, background)) ink = part.pixelColor(x, y);
        }
    }
    QVERIFY2(desktest::Contrast(ink, background) >= 3.0,
             qPrintable(QStringLiteral("arrow %1 on %2").arg(ink.name(), background.name())));
    // Solid and edge pixels, and the solid part's extent.
    int solid = 0, edge = 0;
    QRect extent;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const double t = double(distance(part.pixelColor(x, y), background)) / distance(ink, background);
            if (t >= 0.8) {
                ++solid;
                extent |= QRect(x, y, 1, 1);
            } else if (t > 0.15) {
                ++edge;
            }
        }
    }
    const double length = std::max(extent.width(), extent.height()) / dpr;
    QVERIFY2(length >= 8 * Info()->getDPI(), qPrintable(QStringLiteral("arrow %1 px long").arg(length)));
    if (dpr == 1) return;
    // A smaller picture blown up to the device pixels shows either a soft
    // edge twice as wide (smooth scaling) or rows in identical pairs (none);
    // one drawn at the device's size has neither.
    QVERIFY2(edge <= solid * 0.6, qPrintable(QStringLiteral("%1 edge pixels to %2 solid").arg(edge).arg(solid)));
    int pairs = 0, twins = 0;
    for (int y = extent.top(); y < extent.bottom(); ++y, ++pairs) {
        if (part.copy(0, y, part.width(), 1) == part.copy(0, y + 1, part.width(), 1)) ++twins;
    }
    QVERIFY2(twins <= pairs * 0.3, qPrintable(QStringLiteral("%1 of %2 rows as the next").arg(twins).arg(pairs)));
}

void FolderTreeTest::overlay_data() {
    QTest::addColumn<bool>("fakeChild");
    QTest::addColumn<int>("childState");
    QTest::addColumn<bool>("pointerOver");
    QTest::addColumn<QString>("box");
    QTest::newRow("marked") << true << int(Qt::Checked) << false << "checkbox4_normal";
    QTest::newRow("marked, pointer over") << true << int(Qt::Checked) << true << "checkbox4_hover";
    QTest::newRow("no placeholder") << false << int(Qt::Checked) << false << "checkbox3";
    QTest::newRow("placeholder unchecked") << true << int(Qt::Unchecked) << false << "checkbox3";
}

// A partly checked folder whose placeholder child is checked carries the
// checkbox4 picture over its check box.
void FolderTreeTest::overlay() {
    QFETCH(bool, fakeChild);
    QFETCH(int, childState);
    QFETCH(bool, pointerOver);
    QFETCH(QString, box);
    ChooserWindow w;
    auto* folder = Folder("/Users/ann/Music", "Music");
    folder->setCheckState(0, Qt::PartiallyChecked);
    folder->hasFakeChild = fakeChild;
    auto* placeholder = Folder("", "");
    placeholder->isFake = true;
    placeholder->setCheckState(0, Qt::CheckState(childState));
    folder->addChild(placeholder);
    w.tree->addTopLevelItem(folder);
    QVERIFY(w.show());
    const QRect row = w.tree->visualItemRect(folder);
    QCursor::setPos(w.tree->mapToGlobal(pointerOver ? row.center() : QPoint(-50, -50)));
    const Picture picture(w.tree->viewport()->grab());
    const QRect check = w.tree->lastCheckRect();
    QVERIFY(row.contains(check));
    // The box under the mark is Qt's to draw, hovered or not.
    QString seen = Closest(picture.part(check), {"checkbox4_normal", "checkbox4_hover", "checkbox3_normal", "checkbox3_hover"});
    if (seen.startsWith("checkbox3")) seen = "checkbox3";
    QCOMPARE(seen, box);
}

// The overlay goes where this tree's own delegate drew the row's box: a
// tree whose delegate draws boxes elsewhere paints no overlay, however
// recently another tree drew one.
void FolderTreeTest::eachTreeItsOwnOverlay() {
    ChooserWindow a;
    auto* shown = Folder("/a", "Music");
    shown->setCheckState(0, Qt::Checked);
    a.tree->addTopLevelItem(shown);
    QVERIFY(a.show());

    VantTreeWidget plain;  // Qt's own delegate
    plain.setHeaderHidden(true);
    auto* folder = Folder("/b", "Photos");
    folder->setCheckState(0, Qt::PartiallyChecked);
    auto* placeholder = Folder("", "");
    placeholder->setCheckState(0, Qt::Checked);
    folder->addChild(placeholder);
    plain.addTopLevelItem(folder);
    plain.resize(Design(300), Design(120));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    const QImage without = plain.viewport()->grab().toImage();

    folder->hasFakeChild = true;
    a.tree->viewport()->grab();
    QVERIFY(!a.tree->lastCheckRect().isNull());
    const QImage after = plain.viewport()->grab().toImage();
    QVERIFY(after == without);
    QVERIFY(plain.lastCheckRect().isNull());
}

void FolderTreeTest::rowHeight() {
    ChooserWindow w;
    w.tree->addTopLevelItem(Folder("/a", "Documents"));
    QVERIFY(w.show());
    QCOMPARE(w.tree->visualItemRect(w.tree->topLevelItem(0)).height(), Design(28));
    ItemDelegate delegate;
    QStyleOptionViewItem option;
    const QModelIndex index = w.tree->model()->index(0, 0);
    QCOMPARE(delegate.sizeHint(option, index), QSize(QItemDelegate().sizeHint(option, index).width(), Design(28)));
}

void FolderTreeTest::updateScrollArea_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<bool>("moves");
    QTest::newRow("in view with room") << 2 << 0 << false;
    QTest::newRow("too near the right edge") << 12 << 0 << true;
    QTest::newRow("off to the left") << 8 << 400 << true;
    QTest::newRow("just inside after scrolling") << 12 << 150 << false;
}

// An item that shows with 100 design pixels to spare stays put; any other
// is brought to the middle of the viewport.
void FolderTreeTest::updateScrollArea() {
    QFETCH(int, depth);
    QFETCH(int, scrolled);
    QFETCH(bool, moves);
    ChooserWindow w;
    w.tree->setIndentation(Design(20));
    w.tree->header()->setStretchLastSection(false);
    w.tree->header()->resizeSection(0, Design(900));
    w.tree->setFixedWidth(Design(300));
    QTreeWidgetItem* item = Folder("/0", "level 0");
    w.tree->addTopLevelItem(item);
    for (int level = 1; level <= 14; ++level) {
        auto* child = Folder(QStringLiteral("/%1").arg(level), QStringLiteral("level %1").arg(level));
        item->addChild(child);
        item = child;
    }
    w.tree->expandAll();
    QVERIFY(w.show());
    QTreeWidgetItem* target = w.tree->topLevelItem(0);
    for (int i = 0; i < depth; ++i) target = target->child(0);
    QScrollBar* bar = w.tree->horizontalScrollBar();
    bar->setValue(Design(scrolled));
    const int before = bar->value();
    const int width = w.tree->viewport()->width();
    const int x = w.tree->visualItemRect(target).left();
    QCOMPARE(x >= 0 && x + Design(100) <= width, !moves);
    w.tree->updateScrollArea(target);
    if (!moves) {
        QCOMPARE(bar->value(), before);
    } else {
        QCOMPARE(w.tree->visualItemRect(target).left(), width / 2);
    }
}

void FolderTreeTest::focusAnnouncesTheCurrentItem() {
    ChooserWindow w;
    auto* edit = new QLineEdit;
    w.window.layout()->addWidget(edit);
    for (const char* name : {"Documents", "Music"}) w.tree->addTopLevelItem(Folder(name, name));
    QVERIFY(w.show());
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    edit->setFocus();
    QSignalSpy spy(w.tree, &QTreeWidget::currentItemChanged);

    // No current item: the topmost row becomes current.
    w.tree->setFocus();
    QCOMPARE(w.tree->currentItem(), w.tree->topLevelItem(0));
    QCOMPARE(spy.count(), 1);

    // A current item: announced afresh, through none.
    edit->setFocus();
    w.tree->setCurrentItem(w.tree->topLevelItem(1));
    spy.clear();
    w.tree->setFocus();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy[0][0].value<QTreeWidgetItem*>(), nullptr);
    QCOMPARE(spy[1][0].value<QTreeWidgetItem*>(), w.tree->topLevelItem(1));
    QCOMPARE(w.tree->currentItem(), w.tree->topLevelItem(1));

    // An empty tree stays without one.
    edit->setFocus();
    w.tree->clear();
    spy.clear();
    w.tree->setFocus();
    QVERIFY(w.tree->currentItem() == nullptr);
    QCOMPARE(spy.count(), 0);
}

void FolderTreeTest::keyPressesReported() {
    ChooserWindow w;
    for (const char* name : {"Documents", "Music"}) w.tree->addTopLevelItem(Folder(name, name));
    w.tree->setCurrentItem(w.tree->topLevelItem(0));
    QVERIFY(w.show());
    QSignalSpy spy(w.tree, &VantTreeWidget::sigKeyPressEvent);
    // Reported before the tree moves on.
    QTreeWidgetItem* currentWhenReported = nullptr;
    connect(w.tree, &VantTreeWidget::sigKeyPressEvent, this, [&] { currentWhenReported = w.tree->currentItem(); });
    QTest::keyClick(w.tree, Qt::Key_Down);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(currentWhenReported, w.tree->topLevelItem(0));
    QCOMPARE(w.tree->currentItem(), w.tree->topLevelItem(1));
}

// Naming a new folder: no slash or backslash, the proposed name selected,
// Escape reported before the editor closes, other keys not.
void FolderTreeTest::folderNameEditor() {
    ChooserWindow w;
    auto* item = Folder("/new", "New folder");
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    w.tree->addTopLevelItem(item);
    QVERIFY(w.show());
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    auto* delegate = qobject_cast<ItemDelegate*>(w.tree->itemDelegate());
    QVERIFY(delegate != nullptr);
    w.tree->editItem(item);
    QPointer<QLineEdit> editor = w.tree->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), QString("New folder"));
    QCOMPARE(editor->selectedText(), QString("New folder"));
    QCOMPARE(editor->styleSheet(), Info()->getScaledStyleSheet("QLineEdit { border: none; }"));
    QVERIFY(!editor->testAttribute(Qt::WA_MacShowFocusRect));
    QTest::keyClicks(editor, "a/b\\c");
    QCOMPARE(editor->text(), QString("abc"));

    QSignalSpy spy(delegate, &ItemDelegate::sigKeyPressed);
    bool openWhenReported = false;
    connect(delegate, &ItemDelegate::sigKeyPressed, this, [&] { openWhenReported = editor != nullptr && editor->isVisible(); });
    QTest::keyClick(editor, Qt::Key_Left);
    QCOMPARE(spy.count(), 0);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(spy.count(), 1);
    QVERIFY(openWhenReported);
    QTRY_VERIFY(editor.isNull() || !editor->isVisible());
    QCOMPARE(item->text(0), QString("New folder"));
}

void FolderTreeTest::chooserFrameAndTitle() {
    ChooserWindow w;
    w.tree->addTopLevelItem(Folder("/a", "Documents"));
    QVERIFY(w.tree->parent() != nullptr);
    QPushButton* action = w.chooser->findChild<QPushButton*>();
    QVERIFY(action != nullptr);
    QCOMPARE(action->accessibleName(), QString("Add new folder"));
    QSignalSpy clicked(w.chooser, &VantFolderChooser::sigActionBtnClicked);

    // 48 x 48 device pixels: the button and icon take the logical size.
    QPixmap icon(48, 48);
    icon.fill(kAccent);
    w.chooser->setActionBtnIcon(icon);
    const QSize logical = QSize(48, 48) / Info()->getDPR();
    QCOMPARE(action->size(), logical);
    QCOMPARE(action->iconSize(), logical);

    const QString longTitle = "A very long name of a storage server in the second floor office, with its share";
    w.chooser->setTitleText(longTitle);
    QVERIFY(w.show());
    QLabel* title = nullptr;
    for (QLabel* label : w.chooser->findChildren<QLabel*>()) {
        if (label->focusPolicy() == Qt::StrongFocus) title = label;
    }
    QVERIFY(title != nullptr);
    // Shortened in the middle, and kept shortened.
    QVERIFY(title->text().contains(QChar(0x2026)));
    QVERIFY(title->text().startsWith("A very"));
    QVERIFY(title->text().endsWith("share"));
    const QString shortened = title->text();
    w.window.hide();
    w.window.setFixedSize(Design(700), Design(200));
    w.window.show();
    QCOMPARE(title->text().size() >= shortened.size(), true);
    QVERIFY(title->text().contains(QChar(0x2026)));

    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    w.chooser->setActionBtnEnabled(false);
    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    // The one-pixel frame of the block around title and tree.
    const Picture picture(w.chooser->grab());
    QCOMPARE(picture.at(0, w.chooser->height() / 2), QColor("#D7E1EB"));
    QCOMPARE(picture.at(w.chooser->width() - 1, w.chooser->height() / 2), QColor("#D7E1EB"));
    QWidget* titleBar = title->parentWidget();
    QCOMPARE(titleBar->height(), Design(30));
    w.chooser->setShowTitle(false);
    QVERIFY(!titleBar->isVisible());
    w.chooser->setShowTitle(true);
    QVERIFY(titleBar->isVisible());
}

void FolderTreeTest::chooserWithoutTree() {
    VantFolderChooser chooser(nullptr);
    chooser.setTitleText("Computer");
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    QVERIFY(chooser.findChild<QTreeWidget*>() == nullptr);
    QVERIFY(chooser.findChild<ItemDelegate*>() == nullptr);
}

QTEST_MAIN(FolderTreeTest)
#include "folder_tree_qtest.moc"
