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

private:
    desktest::Batched buttons;
    desktest::Batched menus;
};

void ControlsProbeTest::buttonStyleIsTheCatalogues_data() {
    QTest::addColumn<bool>("styled");
    const int styles[] = {7, 8, 5, 11, 12, 13, 10, -1};
    for (const Screen& screen : {Screen{72, 1}, Screen{96, 1}}) {
        for (int type = 0; type < 8; ++type) {
            const QString name = QStringLiteral("type %1 at %2").arg(type).arg(screen.fontDpi);
            buttons.add(name + " button", screen, {"button", QString::number(type)});
            if (styles[type] >= 0) buttons.add(name + " style", screen, {"style", QString::number(styles[type])});
            QTest::newRow(qPrintable(name)) << (styles[type] >= 0);
        }
    }
}

// The rows of a screen share one start of the probe.
void ControlsProbeTest::buttonStyleIsTheCatalogues() {
    QFETCH(bool, styled);
    const QString name = QTest::currentDataTag();
    const Run button = buttons.result(name + " button");
    RUN_OK(button);
    if (!styled) {
        QCOMPARE(button.out, QString());
        return;
    }
    const Run catalogue = buttons.result(name + " style");
    RUN_OK(catalogue);
    QVERIFY(!catalogue.out.isEmpty());
    QCOMPARE(button.out, catalogue.out);
}

void ControlsProbeTest::iconMenuChoosesByKey_data() {
    QTest::addColumn<QString>("out");
    const auto row = [this](const char* name, const QStringList& args) -> QTestData& {
        menus.add(name, {72, 1}, QStringList{"iconmenu"} + args);
        return QTest::newRow(name);
    };
    row("second of two", {"2", "en", "de"}) << "triggered de\n";
    row("first of two", {"1", "en", "de"}) << "triggered en\n";
    row("same keys", {"2", "x", "x"}) << "triggered x\n";
    row("third of three", {"3", "en", "de", "fr"}) << "triggered fr\n";
}

// Each menu is made, opened and chosen from anew; the rows share one start.
void ControlsProbeTest::iconMenuChoosesByKey() {
    QFETCH(QString, out);
    const Run r = menus.result(QTest::currentDataTag());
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
    const QList<Run> runs = bundle.runBatch({72, 1}, QList<QStringList>(std::begin(bad), std::end(bad)));
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QString args = "[" + bad[i].join(' ') + "] ";
        QVERIFY2(runs[i].status == 2, qPrintable(args + QString::number(runs[i].status)));
        QVERIFY2(runs[i].err.startsWith("usage: "), qPrintable(args + runs[i].err));
    }
}

QTEST_GUILESS_MAIN(ControlsProbeTest)
#include "controls_probe_qtest.moc"
