// The kit's small controls in process: the button looks against the
// catalogue's style sheets and on screen, the icon button's four images
// through pointer, mouse, focus and enabled changes, the combo box's popup,
// the foot bar's row, and the icon menu driven through its real popup.
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTest>

#include "DPIinfo.h"
#include "desk_test.h"
#include "str-table.h"
#include "vant-button.h"
#include "vant-calendar.h"
#include "vant-combo-box.h"
#include "vant-folder-chooser.h"
#include "vant-footbar.h"
#include "vant-icon-button.h"
#include "vant-icon-menu.h"
#include "vant-scrolling-text.h"
#include "vant-tree-widget.h"

namespace {

DPIinfo* Info() { return DPIinfo::getInstance(); }

// Expected sheets are built in two steps, the raw sheet from the table and then its scaling. A
// comparison with the result therefore shows which style number a widget took; what the sheet
// looks like on screen is left to the tests that read pixels.
QString Scaled(int style) { return Info()->getScaledStyleSheet(Info()->getOrigStyleSheet(style, 0)); }

// Turns design pixels into logical ones with the font DPI factor and cuts off the fraction. With a
// factor of 4/3, which is 96 over 72, Design(10) is 13 and Design(28) is 37. The device pixel
// ratio plays no part here, so code that reads a grab has to apply it separately.
int Design(double size) { return static_cast<int>(size * Info()->getDPI()); }

// The colour at the middle of logical pixel (x, y) of a grab.
QColor At(const QPixmap& grab, int x, int y) {
    // Adding half a pixel before scaling lands inside the block of device pixels that covers the
    // logical one. At ratio 2, x = 3 becomes 3.5 * 2 = 7, one of the two columns 6 and 7; at ratio
    // 1, 3.5 is cut back to 3.
    const double dpr = grab.devicePixelRatio();
    return grab.toImage().pixelColor(static_cast<int>((x + 0.5) * dpr), static_cast<int>((y + 0.5) * dpr));
}

// Each channel has to be within the tolerance by itself, so a large error in one is not hidden by
// two exact ones. Alpha is not compared.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The images the icon-button walk uses: normal, hover, pressed, disabled, a
// later hover of another size.
enum Image { kNormal = 13, kHover = 14, kPressed = 15, kDisabled = 27, kLaterHover = 9 };

// Which of the walk's images the button's icon is, or -1.
int Shown(const QToolButton& button) {
    const QIcon icon = button.icon();
    if (icon.isNull() || icon.availableSizes().isEmpty()) return -1;
    // The pixmap is asked for in the icon's normal mode. A disabled button thus yields the picture
    // it was given, not a greyed version that the style would derive when painting.
    const QImage shown = icon.pixmap(icon.availableSizes().first()).toImage();
    for (int id : {kNormal, kHover, kPressed, kDisabled, kLaterHover}) {
        // The match is by image content, pixel for pixel, and the first equal picture wins. The
        // walk therefore needs five pictures that differ from each other.
        if (shown == Info()->getScaledPixmap(id).toImage()) return id;
    }
    return -1;
}

}  // namespace

// QtTest runs the private slots in order, feeding each test the rows of the slot with the same
// name plus _data. The tests mostly build a window on the stack and hand widgets made with new to
// its layout, so the window deletes them when the test returns, even after a failed check.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // The screen the run was asked for (the suites run at two).
    void initTestCase() {
        // getDPI() is a factor over 72, so 96 in the environment means about 1.333, and rounding
        // absorbs the fraction lost in the product. An unset variable reads as 0 and does not
        // match a real screen. A failure here makes QtTest skip the tests, which is wanted because
        // their pixel sums depend on both values.
        QCOMPARE(qRound(Info()->getDPI() * 72), qEnvironmentVariableIntValue("QT_FONT_DPI"));
        QCOMPARE(Info()->getDPR(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        StrTable::InitStrTable();  // the date selector's calendar names its months
    }
    // QtTest calls this before each test function and again before each data row, so the rows are
    // covered one by one.
    void init() { desktest::FailOnAnyWarning(); }

    void buttonLooks_data();
    void buttonLooks();
    void buttonIcon();
    void iconButtonWalk_data();
    void iconButtonWalk();
    void iconButtonPaintsItsImage();
    void iconButtonSetUp();
    void comboBoxPopupFollowsTheSheet();
    void footbarRow_data();
    void footbarRow();
    void iconMenuChoosesByKey_data();
    void iconMenuChoosesByKey();
    void iconMenuLook();
    void toolButtonLook();
    void kitTextSizes_data();
    void kitTextSizes();
};

// The type is what the constructor gets, the style is the number of the sheet expected for it, and
// the two do not run in step: type 0 takes sheet 7 and type 3 takes sheet 11. A style of -1 stands
// for an empty sheet, and an invalid colour makes the test skip the pixel check.
void ControlsTest::buttonLooks_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("style");
    // A point of the button's face, left of the text, and its colour.
    QTest::addColumn<QColor>("face");
    QTest::newRow("0 blue") << 0 << 7 << QColor(37, 159, 245);
    QTest::newRow("1 grey") << 1 << 8 << QColor(240, 245, 250);
    QTest::newRow("2 blue text") << 2 << 5 << QColor();
    QTest::newRow("3 transparent") << 3 << 11 << QColor();
    QTest::newRow("4 white on blue") << 4 << 12 << QColor(19, 151, 245);
    QTest::newRow("5 blue on white") << 5 << 13 << QColor(255, 255, 255);
    QTest::newRow("6 grey framed") << 6 << 10 << QColor(245, 248, 255);
    // The last two rows lie just outside the range 0 to 6 on either side, and both must give a
    // button without a sheet.
    QTest::newRow("-1 plain") << -1 << -1 << QColor();
    QTest::newRow("7 plain") << 7 << -1 << QColor();
}

void ControlsTest::buttonLooks() {
    QFETCH(int, type);
    QFETCH(int, style);
    QFETCH(QColor, face);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new VantButton("Apply", type);
    // The button starts without a parent. Adding it to a layout that is already installed on the
    // window makes the window its parent and owner, which the check after addWidget confirms.
    QVERIFY(button->parent() == nullptr);
    QCOMPARE(button->styleSheet(), style < 0 ? QString() : Scaled(style));
    QVERIFY(button->isFlat());
    QCOMPARE(button->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout->addWidget(button);
    QCOMPARE(button->parentWidget(), &window);
    // The focus elsewhere: the button at rest.
    auto* other = new QLineEdit;
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // It keeps its size hint.
    QCOMPARE(button->size(), button->sizeHint());
    if (face.isValid()) {
        const QPixmap grab = button->grab();
        // Half the height stays away from the top and bottom edges, and four design pixels in is
        // still left of the text. The tolerance of 12 accepts, for the first row's red of 37,
        // values from 25 to 49.
        const QColor seen = At(grab, Design(4), button->height() / 2);
        QVERIFY2(Near(seen, face, 12), qPrintable(seen.name()));
    }
}

void ControlsTest::buttonIcon() {
    VantButton button("Create", 0);
    button.setScaledIcon(12);  // 41 x 28 design pixels
    // The device pixels back in logical ones, to the nearest.
    const QPixmap pixmap = Info()->getScaledPixmap(12);
    const double dpr = Info()->getDPR();
    // The expected size is rounded rather than cut: a picture 109 device pixels wide at ratio 2 is
    // 54.5 logical pixels and counts as 55.
    QCOMPARE(button.iconSize(), QSize(qRound(pixmap.width() / dpr), qRound(pixmap.height() / dpr)));
    // The line above takes both sides from the same catalogue picture, so it would miss a picture
    // scaled by the wrong factor. This one measures against the design width instead, with one
    // pixel allowed for rounding.
    QVERIFY(qAbs(button.iconSize().width() - 41 * Info()->getDPI()) <= 1);
    QVERIFY(!button.icon().isNull());
    // A number that yields no picture must clear the earlier one. Both the icon and its size are
    // checked, since a size left over from picture 12 would keep an empty gap beside the text.
    button.setScaledIcon(73);
    QVERIFY(button.icon().isNull());
    QCOMPARE(button.iconSize(), QSize(0, 0));
}

// The two lists run side by side: entry i of the second is the image expected after step i of the
// first. They must be equally long, because the walk counts by the steps and indexes the other
// list without a check.
void ControlsTest::iconButtonWalk_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("hover and back") << QStringList{"enter", "leave"} << QList<int>{kHover, kNormal};
    // A release goes back to the normal image although the pointer is still over the button. The
    // hover image returns with the next enter event.
    QTest::newRow("release shows normal, not hover")
        << QStringList{"enter", "press", "release", "leave", "enter"} << QList<int>{kHover, kPressed, kNormal, kNormal, kHover};
    // Focus counts as hover. The button shows the hover image as soon as it is focused, and a
    // leave event does not take it away while the focus stays.
    QTest::newRow("focused keeps hover on leave")
        << QStringList{"focus", "enter", "leave", "blur"} << QList<int>{kHover, kHover, kHover, kNormal};
    QTest::newRow("focus lost under the pointer") << QStringList{"enter", "focus", "blur"} << QList<int>{kHover, kHover, kNormal};
    // While the button is disabled its image wins over pointer and mouse events, and the second
    // enter is not remembered: enabling gives the normal image, not the hover one.
    QTest::newRow("disabled under the pointer")
        << QStringList{"enter", "disable", "leave", "enter", "press", "release", "enable"}
        << QList<int>{kHover, kDisabled, kDisabled, kDisabled, kDisabled, kDisabled, kNormal};
    // Qt takes the focus away from a widget that is disabled, so nothing is left to bring the
    // hover image back when it is enabled again.
    QTest::newRow("focused, then disabled") << QStringList{"focus", "disable", "enable"} << QList<int>{kHover, kDisabled, kNormal};
    // Replacing the hover image does not touch what is on show at that moment. The new picture is
    // taken up by the next event that calls for hover.
    QTest::newRow("a later hover waits for the next enter")
        << QStringList{"laterHover", "enter", "leave"} << QList<int>{kNormal, kLaterHover, kNormal};
    QTest::newRow("a later hover waits for the focus")
        << QStringList{"laterHover", "focus"} << QList<int>{kNormal, kLaterHover};
}

// The images are set before the window shows; each step is a real event (or
// a real focus change) and is followed by the image the button shows.
void ControlsTest::iconButtonWalk() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, shown);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* button = new VantIconButton(kNormal);
    button->setHoverIcon(kHover);
    button->setPressIcon(kPressed);
    button->setDisableIcon(kDisabled);
    auto* other = new QLineEdit;
    layout->addWidget(button);
    layout->addWidget(other);
    window.show();
    // Waiting for exposure would not be enough: keyboard focus takes effect in the active window,
    // and the focus and blur steps check hasFocus() straight after asking for it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The button could otherwise receive the focus when the window becomes active, and would then
    // start the walk with its hover image.
    other->setFocus();
    QCOMPARE(Shown(*button), int(kNormal));
    const QSize size(Design(40), Design(28));
    QCOMPARE(button->iconSize(), size);
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        const QPoint middle = button->rect().center();
        if (step == "enter") {
            // The event is made by hand with the same point in button, window and screen
            // coordinates, so the real pointer need not move. sendEvent returns after delivery,
            // which lets the image be read at once.
            QEnterEvent enter(middle, button->mapTo(&window, middle), button->mapToGlobal(middle));
            QApplication::sendEvent(button, &enter);
        } else if (step == "leave") {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        } else if (step == "press") {
            QTest::mousePress(button, Qt::LeftButton, {}, middle);
        } else if (step == "release") {
            QTest::mouseRelease(button, Qt::LeftButton, {}, middle);
        } else if (step == "focus") {
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
        } else if (step == "blur") {
            other->setFocus(Qt::TabFocusReason);
            QVERIFY(!button->hasFocus());
        } else if (step == "disable" || step == "enable") {
            button->setEnabled(step == "enable");
        } else if (step == "laterHover") {
            button->setHoverIcon(kLaterHover);
        } else {
            // A misspelt step in the table ends the row with a failure instead of passing as a
            // step that did nothing.
            QFAIL(qPrintable("unknown step " + step));
        }
        QVERIFY2(Shown(*button) == shown[i],
                 qPrintable(QStringLiteral("after %1 (step %2): image %3").arg(step).arg(i).arg(Shown(*button))));
        // Every image, whatever its own size, is shown at the first one's.
        QCOMPARE(button->iconSize(), size);
    }
}

// What the screen shows follows the icon: the hover picture under the
// pointer, drawn in the button's middle.
void ControlsTest::iconButtonPaintsItsImage() {
    QWidget window;
    // The button is transparent, so its surroundings show in the grab. White matches the colour
    // that the catalogue picture is laid on below.
    window.setStyleSheet("QWidget { background: white; }");
    auto* layout = new QHBoxLayout(&window);
    auto* button = new VantIconButton(kNormal);
    button->setHoverIcon(kHover);
    layout->addWidget(button);
    // The focus elsewhere, or the button would show its hover image.
    auto* other = new QLineEdit;
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // Whether the button shows picture `id` at its icon size, centred
    // within a pixel or two.
    const auto shows = [&](int id) {
        // Both in device pixels, the button's transparent background white.
        const auto onWhite = [](QImage image) {
            // With its ratio left at 2, the image would be drawn at half its size. Setting 1 on
            // this copy makes one image pixel one drawn pixel.
            image.setDevicePixelRatio(1);
            QImage flat(image.size(), QImage::Format_ARGB32_Premultiplied);
            flat.fill(Qt::white);
            // The painter is a temporary and ends with this statement, so painting has finished
            // before the image is returned.
            QPainter(&flat).drawImage(0, 0, image);
            return flat;
        };
        const QImage flat = onWhite(Info()->getScaledPixmap(id).toImage());
        const QImage grab = onWhite(button->grab().toImage());
        // Integer division drops half a pixel when the difference is odd: 60 less 53 gives 3, not
        // 3.5. The loops below try 25 offsets around this point so that such rounding does not
        // count as a fault.
        const QPoint centre((grab.width() - flat.width()) / 2, (grab.height() - flat.height()) / 2);
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                if (desktest::SamePicture(grab.copy(QRect(centre + QPoint(dx, dy), flat.size())), flat, 8)) return true;
            }
        }
        return false;
    };
    QVERIFY(shows(kNormal));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(button, &enter);
    QVERIFY(shows(kHover));
    // This negative check shows that the comparison can tell the two pictures apart. Without it, a
    // match that was too lenient would pass the two checks above.
    QVERIFY(!shows(kNormal));
}

void ControlsTest::iconButtonSetUp() {
    VantIconButton button(kNormal);
    QVERIFY(button.parent() == nullptr);
    // This is the same sheet that buttonLooks expects for text buttons of type 3.
    QCOMPARE(button.styleSheet(), Scaled(11));
    QCOMPARE(button.popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button.sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    // An image the catalogue does not know: no icon, shown at size 0.
    VantIconButton unknown(99);
    // The button is shown, not just built, so that polishing and painting also run with an empty
    // icon.
    unknown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&unknown));
    QVERIFY(unknown.icon().isNull());
    QCOMPARE(unknown.iconSize(), QSize(0, 0));
}

// The popup's rows are drawn by the styled delegate, so the sheet's
// selected-row rule paints the chosen row in the accent colour.
void ControlsTest::comboBoxPopupFollowsTheSheet() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* combo = new VantComboBox(&window);
    QCOMPARE(combo->parentWidget(), &window);
    // The two raw sheets are joined first and scaled together. The comparison is of whole strings,
    // so their order matters too.
    QCOMPARE(combo->styleSheet(), Info()->getScaledStyleSheet(Info()->getOrigStyleSheet(3, 0) + Info()->getOrigStyleSheet(21, 0)));
    // The cast gives null for delegates outside this family, such as those based on QItemDelegate,
    // which do not follow the sheet's item rules.
    QVERIFY(qobject_cast<QStyledItemDelegate*>(combo->view()->itemDelegate()) != nullptr);
    combo->addItems({"Every hour", "Every day", "Every week"});
    layout->addWidget(combo);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The popup is a window of its own, so it has to be waited for separately from the one that
    // holds the combo box.
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    // The combo box starts on row 0. Moving to row 1 shows that the colour follows the selection,
    // and row 2 serves as the unselected row to compare with.
    view->setCurrentIndex(view->model()->index(1, 0));
    const QRect chosen = view->visualRect(view->model()->index(1, 0));
    const QRect other = view->visualRect(view->model()->index(2, 0));
    // visualRect() answers in viewport coordinates, so the viewport is grabbed rather than the
    // view, whose frame could shift the points.
    const QPixmap grab = view->viewport()->grab();
    QVERIFY2(Near(At(grab, chosen.left() + 3, chosen.center().y()), QColor("#0086E5"), 2),
             qPrintable(At(grab, chosen.left() + 3, chosen.center().y()).name()));
    QVERIFY(Near(At(grab, other.left() + 3, other.center().y()), QColor("#FFFFFF"), 2));
    combo->hidePopup();
}

void ControlsTest::footbarRow_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("right only") << 0 << 2;
    QTest::newRow("left only") << 1 << 0;
    QTest::newRow("both") << 2 << 3;
}

// 10, the left buttons, free space, the right buttons, 10; 10 between
// neighbours; pushed buttons stay hidden and unowned until initButtons.
void ControlsTest::footbarRow() {
    QFETCH(int, left);
    QFETCH(int, right);
    const int gap = Design(10);
    VantFootbar bar;
    QCOMPARE(bar.contentsMargins(), QMargins());
    QList<QPointer<VantButton>> lefts, rights;
    for (int i = 0; i < left; ++i) {
        lefts << new VantButton(QStringLiteral("Left %1").arg(i), 1);
        bar.pushLeftButton(lefts.last());
    }
    for (int i = 0; i < right; ++i) {
        rights << new VantButton(QStringLiteral("Right button %1").arg(i), 0);
        bar.pushRightButton(rights.last());
    }
    // Until initButtons runs, the bar has neither a layout nor any claim on the buttons. From then
    // on they are its children and go when it does.
    for (const auto& b : lefts + rights) QVERIFY(b->parent() == nullptr);
    QVERIFY(bar.layout() == nullptr);
    bar.initButtons();
    QLayout* layout = bar.layout();
    QVERIFY(layout != nullptr);
    // The three extra items are the two end spacers and the stretch. With 2 left and 3 right
    // buttons there are 8: spacer, two buttons, the stretch at index 3, three buttons, and the
    // spacer at index 7. The gaps between neighbours come from the layout's spacing and are not
    // items.
    QCOMPARE(layout->count(), left + right + 3);
    QCOMPARE(layout->itemAt(0)->spacerItem()->sizeHint().width(), gap);
    QCOMPARE(layout->itemAt(left + 1)->spacerItem()->expandingDirections(), Qt::Horizontal);
    QCOMPARE(layout->itemAt(layout->count() - 1)->spacerItem()->sizeHint().width(), gap);
    bar.resize(Design(700), Design(40));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    int x = gap;
    for (const auto& b : lefts) {
        QCOMPARE(b->parentWidget(), &bar);
        QCOMPARE(b->x(), x);
        x += b->width() + gap;
    }
    int end = bar.width() - gap;
    // The right group is anchored at the far edge, so it is measured backwards from the button
    // pushed last, which stands rightmost.
    for (auto it = rights.crbegin(); it != rights.crend(); ++it) {
        QCOMPARE((*it)->parentWidget(), &bar);
        // QRect::right() is the last column inside the rectangle, hence the 1. With a factor of
        // 4/3 the bar is 933 wide and the gap 13, so the last button must end at 919 + 1 = 920.
        QCOMPARE((*it)->geometry().right() + 1, end);
        end -= (*it)->width() + gap;
    }
}

// The choice counts from 1, because it is also the number of Down presses. The expected key is
// therefore keys[choice - 1].
void ControlsTest::iconMenuChoosesByKey_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("choice");
    QTest::newRow("second of two") << QStringList{"en", "de"} << 2;
    QTest::newRow("first of two") << QStringList{"en", "de"} << 1;
    // With equal keys the reported value cannot tell which entry was chosen. The row shows that a
    // repeated key is accepted and still gives exactly one signal.
    QTest::newRow("same keys") << QStringList{"x", "x"} << 2;
    QTest::newRow("empty key") << QStringList{"", "fr"} << 1;
}

// A click opens the menu under the button; the arrow keys and Return choose
// the entry, as a user does.
void ControlsTest::iconMenuChoosesByKey() {
    QFETCH(QStringList, keys);
    QFETCH(int, choice);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* menu = new VantIconMenu(kNormal, &window);
    for (const QString& key : keys) menu->addAction(key, "Language " + key);
    layout->addWidget(menu);
    QSignalSpy spy(menu, &VantIconMenu::sigActionTriggered);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bool opened = false;
    // The timer has to be set before the click. The open menu runs its own event loop inside the
    // click, which returns after the menu has closed, so the keys must come from a callback that
    // fires within that loop.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened = popup != nullptr && popup == menu->getButton()->menu();
        // With no popup there is nothing to send keys to. The test then fails at the checks after
        // the click instead of crashing here.
        if (popup == nullptr) return;
        // No entry is highlighted in a menu just opened by mouse, so the first Down goes to the
        // first entry and two presses reach the second.
        for (int i = 0; i < choice; ++i) QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QTest::mouseClick(menu->getButton(), Qt::LeftButton);
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(opened);
    QCOMPARE(spy.first().first().toString(), keys[choice - 1]);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

void ControlsTest::iconMenuLook() {
    // Declared outside the block so that it outlives the icon menu. A QPointer turns null when its
    // object is deleted, which the last check reads.
    QPointer<QMenu> popup;
    {
        VantIconMenu menu(kNormal);
        QVERIFY(menu.getButton()->parentWidget() == &menu);
        QCOMPARE(menu.getButton()->styleSheet(),
                 Info()->getScaledStyleSheet(Scaled(11) + "QToolButton::menu-indicator { image: url(\"none.png\"); }"));
        popup = menu.getButton()->menu();
        QVERIFY(popup != nullptr);
        // Having no parent, the menu is not deleted by Qt's parent and child rule. The icon menu
        // has to delete it itself, and the check after the block makes sure that it does.
        QVERIFY(popup->parent() == nullptr);
        QCOMPARE(popup->styleSheet(), Scaled(15));
        QCOMPARE(menu.layout()->contentsMargins(), QMargins());
        QCOMPARE(menu.layout()->spacing(), 0);
    }
    // The menu goes with its icon menu.
    QVERIFY(popup.isNull());
}

// The bare text button: no frame or face of its own, its text in the kit's
// grey rather than the platform's black.
void ControlsTest::toolButtonLook() {
    QWidget window;
    window.setObjectName("page");
    window.setAttribute(Qt::WA_StyledBackground);
    // The rule names the window alone. A plain QWidget rule would also reach the button and give
    // it the very face that this test says it lacks.
    window.setStyleSheet("QWidget#page { background: white; }");
    auto* layout = new QHBoxLayout(&window);
    auto* button = new VantButton("Tool", 3);
    layout->addWidget(button);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    // The whole window is grabbed so that whatever lies behind the transparent button is in the
    // picture. The button's area is then found by scaling its geometry to device pixels.
    const QImage shot = window.grab().toImage();
    const double dpr = shot.devicePixelRatio();
    const QRect area(button->geometry().topLeft() * dpr, button->size() * dpr);
    QColor darkest(Qt::white);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Smoothed letter edges blend towards the white page, so the darkest pixel comes
            // closest to the real text colour.
            if (c.lightness() < darkest.lightness()) darkest = c;
        }
    }
    // The red channel of the expected grey is 80, so 56 to 104 passes, and black text at 0 fails.
    QVERIFY2(Near(darkest, QColor("#505A64"), 24), qPrintable(darkest.name()));
    // The corners are compared exactly, without a tolerance, so even a faint frame or tint would
    // show.
    for (const QPoint& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
        QCOMPARE(shot.pixelColor(corner), QColor(Qt::white));
    }
}

// Every text of the kit at the style tables' 12 px (16 px for the bold text
// button), whatever Qt's own default font is: one window, one size.
void ControlsTest::kitTextSizes_data() {
    // The first column selects a branch in kitTextSizes. A word that no branch knows leaves the
    // pointer null and fails the row, so a new row needs a branch as well.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("design");
    QTest::newRow("combo box") << "combo" << 12;
    QTest::newRow("icon menu's menu") << "menu" << 12;
    QTest::newRow("date selector's field") << "date" << 12;
    QTest::newRow("tool button") << "tool" << 12;
    QTest::newRow("text button") << "text" << 16;
    QTest::newRow("ticker") << "ticker" << 12;
    QTest::newRow("blue button") << "blue" << 12;
    QTest::newRow("folder chooser's title") << "chooser" << 12;
    QTest::newRow("calendar's day numbers") << "days" << 12;
    QTest::newRow("calendar's weekday header") << "weekdays" << 12;
    QTest::newRow("calendar's month button") << "monthbutton" << 12;
}

void ControlsTest::kitTextSizes() {
    QFETCH(QString, widget);
    QFETCH(int, design);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // It is built for every row, not inside its branch, because its menu is deleted along with it
    // and must still exist when the font is read.
    VantIconMenu iconMenu(kNormal);
    QWidget* text = nullptr;
    if (widget == "combo") {
        auto* combo = new VantComboBox(&window);
        combo->addItems({"Every hour", "Every day"});
        text = combo;
    } else if (widget == "menu") {
        iconMenu.addAction("en", "English");
        text = iconMenu.getButton()->menu();
    } else if (widget == "date") {
        text = new VantDateSelector("From", &window);
    } else if (widget == "tool") {
        text = new VantButton("Tool", 3);
    } else if (widget == "text") {
        text = new VantButton("Restore", 2);
    } else if (widget == "blue") {
        text = new VantButton("Apply", 0);
    } else if (widget == "chooser") {
        auto* chooser = new VantFolderChooser(new VantTreeWidget);
        chooser->setTitleText("Choose the backup destination");
        layout->addWidget(chooser);
        // The title label is picked by its text, since the chooser may hold other labels. If none
        // carries the title, the null check below fails the row.
        for (QLabel* label : chooser->findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("Choose the backup destination")) text = label;
        }
    } else if (widget == "days" || widget == "weekdays" || widget == "monthbutton") {
        auto* calendar = new VantCalanderView(&window);
        // These are the object names that Qt gives to the inner widgets of its own calendar. If
        // one were not found, the result would be null and the row would fail.
        text = calendar->findChild<QWidget*>(widget == "days"       ? "qt_calendar_calendarview"
                                             : widget == "weekdays" ? "qt_calendar_weekdayview"
                                                                    : "qt_calendar_monthbutton");
    } else if (widget == "ticker") {
        auto* ticker = new VantScrollingText("Backing up", &window);
        text = ticker->findChild<QLabel*>();
        layout->addWidget(ticker);
    }
    QVERIFY(text != nullptr);
    // A widget without a parent counts as a window, so the menu and the buttons made above come
    // through here. ensurePolished() applies the style sheet and its font without showing
    // anything.
    if (text->isWindow()) {
        text->ensurePolished();
    } else {
        if (text->parentWidget() == nullptr) layout->addWidget(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // QFontInfo tells the size of the font really in use, not the one asked for. With a factor of
    // 4/3, 12 design pixels give 16 and 16 give 21, as the fraction of 21.33 is cut.
    QCOMPARE(QFontInfo(text->font()).pixelSize(), Design(design));
}

// The macro supplies main() with an application object. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ControlsTest)
#include "controls_qtest.moc"
