// TabWidget at factor 1: its sizes, its two looks read back from grab(), and
// the left border kept or removed.
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "DPIinfo.h"
#include "desk_test.h"
#include "tab-widget.h"

namespace {

// Builds a TabWidget for each data row, puts it in the selected or normal look, and checks its
// sizes, font and painted pixels. TextLabel finds the child label that carries the text, and the
// checks read that label's geometry or its grab(). ReadInk reduces such an image to counts of blue
// and grey text pixels plus the darkest red value, so colours are judged by thresholds and not by
// exact antialiased pixels. Each test builds its own tab, so no widget state passes from row to
// row.
QLabel* TextLabel(TabWidget& tab) {
    for (QLabel* label : tab.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) return label;
    }
    return nullptr;
}

// Pixels of the text: those clearly darker than the white-ish background and
// not the border colour.
struct Ink {
    // A pixel counts here when its blue exceeds its red by more than 60, otherwise it counts as
    // greyish.
    int bluish = 0;  // blue well above red: the selected colour
    int greyish = 0;
    // Lowest red channel among the text pixels; stays 255 when the image has none.
    int darkest = 255;
};

Ink ReadInk(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        // The first and last columns are left out because the side borders are drawn there.
        for (int x = 1; x + 1 < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Lightness is the mean of the largest and smallest channel: the border colour D7 E1
            // EB gives (235 + 215) / 2 = 225 and is skipped like the background.
            if (c.lightness() > 200) continue;
            if (c.blue() - c.red() > 60) ++ink.bluish;
            else ++ink.greyish;
            ink.darkest = qMin(ink.darkest, c.red());
        }
    }
    return ink;
}

}  // namespace

class TabWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every data row, not once per test function.
    void init() { desktest::FailOnAnyWarning(); }
    void sizes_data();
    void sizes();
    void textFits_data();
    void textFits();
    void looks_data();
    void looks();
    void leftBorder_data();
    void leftBorder();
    void hoverColour_data();
    void hoverColour();
};

void TabWidgetTest::sizes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("natural");  // wider than the 76-pixel minimum
    QTest::newRow("short") << "Log" << false;
    // With no text TextLabel returns null, so this row checks only the tab's own height.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("long") << "Connection and proxy settings" << true;
}

void TabWidgetTest::sizes() {
    QFETCH(QString, text);
    QFETCH(bool, natural);
    TabWidget tab(text, nullptr, false);
    QLabel* label = TextLabel(tab);
    if (!text.isEmpty()) {
        QVERIFY(label);
        // A short text keeps the minimum; a long one is as wide as it needs
        // (textFits), with the 24 pixels of room.
        if (natural) QVERIFY(label->width() > 76 + 24);
        else QCOMPARE(label->width(), 76 + 24);
        QCOMPARE(label->height(), 28);
    }
    // Width before any look is chosen; selecting turns the font bold, and the label must not grow
    // or shrink with it.
    const int built = label ? label->width() : 0;
    QCOMPARE(tab.height(), 40);
    tab.handleSelected();
    tab.show();
    QCOMPARE(tab.height(), 40);
    if (label) QCOMPARE(label->width(), built);
}

void TabWidgetTest::textFits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selected");
    // Four texts in two looks give eight rows; the bold look is the tighter fit, as its glyphs
    // usually run wider.
    const QString texts[] = {"Connection and proxy settings", "Verbindungs- und Proxy-Einstellungen", "WMWMWMWMWM",
                             "Log"};
    for (const QString& text : texts) {
        QTest::addRow("%s, selected", qPrintable(text)) << text << true;
        QTest::addRow("%s, normal", qPrintable(text)) << text << false;
    }
}

void TabWidgetTest::textFits() {
    QFETCH(QString, text);
    QFETCH(bool, selected);
    TabWidget tab(text, nullptr, false);
    selected ? tab.handleSelected() : tab.handleUnSelected();
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QLabel* label = TextLabel(tab);
    QVERIFY(label);
    // The font the text is drawn in: bold or regular at the sheet's 12 px.
    QCOMPARE(QFontInfo(label->font()).pixelSize(), 12);
    QCOMPARE(label->font().bold(), selected);
    // Measured in the label's current font, so it follows the look set above; contentsRect leaves
    // out the frame and margins.
    const int needs = QFontMetrics(label->font()).horizontalAdvance(text);
    QVERIFY2(needs <= label->contentsRect().width(),
             qPrintable(QStringLiteral("text %1 wide, room %2").arg(needs).arg(label->contentsRect().width())));
}

void TabWidgetTest::looks_data() {
    QTest::addColumn<bool>("selected");
    QTest::newRow("selected") << true;
    QTest::newRow("normal") << false;
}

void TabWidgetTest::looks() {
    QFETCH(bool, selected);
    TabWidget tab("Options", nullptr, false);
    // The opposite look first: the second call must replace it whole.
    if (selected) {
        tab.handleUnSelected();
        tab.handleSelected();
    } else {
        tab.handleSelected();
        tab.handleUnSelected();
    }
    tab.show();
    QLabel* label = TextLabel(tab);
    QCOMPARE(label->font().weight(), selected ? QFont::Bold : QFont::Normal);
    // The size comes from the style sheet: 12 pixels at factor 1.
    QCOMPARE(label->font().pixelSize(), 12);
    const Ink ink = ReadInk(label->grab().toImage());
    if (selected) {
        // Some grey from blended glyph edges is tolerated, but under a quarter of the blue: 40
        // bluish pixels allow at most 9 greyish.
        QVERIFY2(ink.bluish > 20 && ink.greyish < ink.bluish / 4,
                 qPrintable(QString("bluish %1 greyish %2").arg(ink.bluish).arg(ink.greyish)));
    } else {
        QVERIFY2(ink.greyish > 20 && ink.bluish == 0,
                 qPrintable(QString("bluish %1 greyish %2").arg(ink.bluish).arg(ink.greyish)));
        // The darkest pixel must come within 8 of red 0x50, so 88 or less; antialiasing can keep
        // thin strokes from reaching the full colour.
        QVERIFY(ink.darkest <= 0x50 + 8);
    }
}

void TabWidgetTest::leftBorder_data() {
    QTest::addColumn<bool>("hasLeftBorder");
    QTest::addColumn<bool>("selected");
    for (bool border : {true, false}) {
        for (bool selected : {true, false}) {
            QTest::addRow("%s border, %s", border ? "left" : "no left", selected ? "selected" : "normal")
                << border << selected;
        }
    }
}

void TabWidgetTest::leftBorder() {
    QFETCH(bool, hasLeftBorder);
    QFETCH(bool, selected);
    TabWidget tab("Filters", nullptr, hasLeftBorder);
    selected ? tab.handleSelected() : tab.handleUnSelected();
    tab.show();
    const QImage image = TextLabel(tab)->grab().toImage();
    const QColor border(0xD7, 0xE1, 0xEB);
    // Half the height keeps the samples on the side edges clear of the corners.
    const int mid = image.height() / 2;
    // The right border is expected in all four rows; only the left one follows the constructor
    // argument.
    QCOMPARE(image.pixelColor(image.width() - 1, mid), border);
    QCOMPARE(image.pixelColor(0, mid) == border, hasLeftBorder);
    // Never a top or bottom border.
    QVERIFY(image.pixelColor(image.width() / 2, 0) != border);
    QVERIFY(image.pixelColor(image.width() / 2, image.height() - 1) != border);
}

// Columns and rows go to the table of the test being prepared, so the two looks can be shared by a
// direct call.
void TabWidgetTest::hoverColour_data() { looks_data(); }

void TabWidgetTest::hoverColour() {
    QFETCH(bool, selected);
    TabWidget tab("General", nullptr, false);
    selected ? tab.handleSelected() : tab.handleUnSelected();
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QLabel* label = TextLabel(tab);
    // The offscreen screen's pointer may rest on the new window: leave first.
    const auto leave = [label] {
        // The style sheet's hover state is taken from this attribute, and an event sent by hand
        // does not change it, so both are needed.
        label->setAttribute(Qt::WA_UnderMouse, false);
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(label, &event);
    };
    leave();
    const Ink before = ReadInk(label->grab().toImage());
    QCOMPARE(before.bluish > 20, selected);

    label->setAttribute(Qt::WA_UnderMouse, true);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    const Ink hovered = ReadInk(label->grab().toImage());
    // Hovering replaces the selected blue too, so neither look may keep a bluish pixel.
    QCOMPARE(hovered.bluish, 0);
    // The hover grey is lighter than the normal text: red stays at 112 or more, where the normal
    // look reaches 88 or less.
    QVERIFY2(hovered.darkest >= 0x78 - 8, qPrintable(QString::number(hovered.darkest)));

    leave();
    const Ink after = ReadInk(label->grab().toImage());
    // Leaving must bring back the same picture, down to equal counts, so no trace of the hover
    // colour stays behind.
    QCOMPARE(after.bluish, before.bluish);
    QCOMPARE(after.darkest, before.darkest);
}

QTEST_MAIN(TabWidgetTest)
#include "tab_widget_qtest.moc"
