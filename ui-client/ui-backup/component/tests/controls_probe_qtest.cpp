// The kit's controls as a process sees them: the probe, run from a bundle of
// its own at several screen densities. Each button type carries its
// catalogue style; an icon menu emits the key of the entry chosen through
// its real popup; the selected row's rectangle is read back from the saved
// grab with ImageMagick; the foot bar's spacings follow the factor.
#include <QProcess>
#include <QTest>

#include "desk_probe.h"
#include "desk_test.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

namespace {

// One row of device pixels of a picture, as ImageMagick reads it: the
// colour of each column, "#RRGGBB".
QStringList PixelRow(const QString& file, int y) {
    QProcess convert;
    convert.start("convert", {file, "-crop", QStringLiteral("100000x1+0+%1").arg(y), "+repage", "-depth", "8", "txt:-"});
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0) return {};
    QStringList colours;
    static const QRegularExpression line(QStringLiteral("^(\\d+),\\d+: \\([^)]*\\)\\s+(#[0-9A-F]{6})"));
    for (const QString& text : QString::fromUtf8(convert.readAllStandardOutput()).split('\n')) {
        const auto match = line.match(text);
        if (match.hasMatch()) colours << match.captured(2);
    }
    return colours;
}

}  // namespace

class ControlsProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void buttonStyleIsTheCatalogues_data();
    void buttonStyleIsTheCatalogues();
    void iconMenuChoosesByKey_data();
    void iconMenuChoosesByKey();
    void selectedRowInTheAccentColour_data();
    void selectedRowInTheAccentColour();
    void footbarSpacings_data();
    void footbarSpacings();
    void badCommandLines();
};

void ControlsProbeTest::buttonStyleIsTheCatalogues_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("style");
    const int styles[] = {7, 8, 5, 11, 12, 13, 10};
    for (const Screen& screen : {Screen{72, 1}, Screen{96, 1}}) {
        for (int type = 0; type < 7; ++type) {
            QTest::addRow("type %d at %d", type, screen.fontDpi) << screen << type << styles[type];
        }
        QTest::addRow("type 7 at %d", screen.fontDpi) << screen << 7 << -1;
    }
}

void ControlsProbeTest::buttonStyleIsTheCatalogues() {
    QFETCH(Screen, screen);
    QFETCH(int, type);
    QFETCH(int, style);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run button = bundle.run(screen, {"button", QString::number(type)});
    RUN_OK(button);
    if (style < 0) {
        QCOMPARE(button.out, QString());
        return;
    }
    const Run catalogue = bundle.run(screen, {"style", QString::number(style)});
    RUN_OK(catalogue);
    QVERIFY(!catalogue.out.isEmpty());
    QCOMPARE(button.out, catalogue.out);
}

void ControlsProbeTest::iconMenuChoosesByKey_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::newRow("second of two") << QStringList{"2", "en", "de"} << "triggered de\n";
    QTest::newRow("first of two") << QStringList{"1", "en", "de"} << "triggered en\n";
    QTest::newRow("same keys") << QStringList{"2", "x", "x"} << "triggered x\n";
    QTest::newRow("third of three") << QStringList{"3", "en", "de", "fr"} << "triggered fr\n";
}

void ControlsProbeTest::iconMenuChoosesByKey() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run r = bundle.run({72, 1}, QStringList{"iconmenu"} + args);
    RUN_OK(r);
    QCOMPARE(r.out, out);
}

void ControlsProbeTest::selectedRowInTheAccentColour_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("inset");
    QTest::newRow("1") << Screen{72, 1} << 3;
    QTest::newRow("1.25") << Screen{90, 1} << 3;
    QTest::newRow("4/3") << Screen{96, 1} << 4;
    QTest::newRow("4/3, ratio 2") << Screen{96, 2} << 4;
}

// The selected row is #0086E5 from just inside its white outline, which
// stands `inset` logical pixels in from either side of the row.
void ControlsProbeTest::selectedRowInTheAccentColour() {
    QFETCH(Screen, screen);
    QFETCH(int, inset);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QString file = bundle.root() + "/tree.png";
    const Run r = bundle.run(screen, {"tree", file});
    RUN_OK(r);
    static const QRegularExpression format(QStringLiteral("^row (\\d+) (\\d+) (\\d+) (\\d+)\ndpr ([0-9.]+)\n$"));
    const auto match = format.match(r.out);
    QVERIFY2(match.hasMatch(), qPrintable(r.out));
    const QRect row(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    const double dpr = match.captured(5).toDouble();
    QCOMPARE(dpr, screen.scale);

    const QStringList pixels = PixelRow(file, static_cast<int>((row.top() + 2.5) * dpr));
    QVERIFY(pixels.size() > (row.right() + 1) * dpr - 1);
    const int first = static_cast<int>(pixels.indexOf("#0086E5"));
    const int last = static_cast<int>(pixels.lastIndexOf("#0086E5"));
    const int left = row.left() + inset;
    const int right = left + static_cast<int>(row.width() - inset - 3 * screen.fontDpi / 72.0);
    QVERIFY2(first > left * dpr - 1 && first <= (left + 1) * dpr, qPrintable(QString::number(first)));
    QVERIFY2(last + 1 >= (right - 1) * dpr && last + 1 <= right * dpr, qPrintable(QString::number(last)));
    // White outside the rectangle, accent all along inside it.
    QCOMPARE(pixels[static_cast<int>((left - 0.5) * dpr)], QString("#FFFFFF"));
    QCOMPARE(pixels[static_cast<int>((right + 0.5) * dpr)], QString("#FFFFFF"));
    for (int x = first; x <= last; ++x) QCOMPARE(pixels[x], QString("#0086E5"));
    // The rows above and below are not selected: the accent there is at most
    // a check box's.
    for (int y : {row.top() - 14, row.bottom() + 14}) {
        QVERIFY(PixelRow(file, static_cast<int>(y * dpr)).count("#0086E5") < row.width() * dpr / 4);
    }
}

void ControlsProbeTest::footbarSpacings_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("gap");
    QTest::newRow("1") << Screen{72, 1} << 10;
    QTest::newRow("1.25: 12.5 truncated") << Screen{90, 1} << 12;
    QTest::newRow("4/3") << Screen{96, 1} << 13;
}

// 10 design pixels, the left buttons, free space, the right buttons, 10,
// with 10 between neighbours.
void ControlsProbeTest::footbarSpacings() {
    QFETCH(Screen, screen);
    QFETCH(int, gap);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run r = bundle.run(screen, {"footbar", "2", "2"});
    RUN_OK(r);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QList<QPair<int, int>> left, right;
    for (const QString& line : lines.mid(0, 4)) {
        const QStringList f = line.split(' ');
        (f[0] == "left" ? left : right) << qMakePair(f[1].toInt(), f[2].toInt());
    }
    const int width = lines[4].split(' ')[1].toInt();
    QCOMPARE(width, static_cast<int>(400 * screen.fontDpi / 72.0));
    QCOMPARE(left.size(), 2);
    QCOMPARE(right.size(), 2);
    QCOMPARE(left[0].first, gap);
    QCOMPARE(left[1].first, left[0].first + left[0].second + gap);
    QCOMPARE(right[1].first + right[1].second, width - gap);
    QCOMPARE(right[0].first + right[0].second + gap, right[1].first);
    QVERIFY(right[0].first > left[1].first + left[1].second + gap);
}

void ControlsProbeTest::badCommandLines() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QStringList bad[] = {{"button"}, {"button", "x"}, {"iconmenu", "3", "a", "b"}, {"iconmenu", "0", "a"},
                               {"tree"}, {"footbar", "1"}, {"footbar", "-1", "0"}, {"controls", "extra"},
                               {"controls", "--quit-after"}, {"controls", "--quit-after", "-1"},
                               {"controls", "--quit-after", "soon"}, {"kit", "--open", "yearmenu"},
                               {"kit", "--open"}, {"window", "--open", "monthmenu"}, {"window", "--quit-after", "1x"}};
    for (const QStringList& args : bad) {
        const Run r = bundle.run({72, 1}, args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.startsWith("usage: "));
    }
}

QTEST_GUILESS_MAIN(ControlsProbeTest)
#include "controls_probe_qtest.moc"
