// The sheets as a process drives them: the probe, run from a bundle of its
// own, types keys into a message sheet and prints the run's result; widths
// at two screen densities; the pixels of a window under a busy notice read
// back with ImageMagick.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "desk_probe.h"
#include "desk_test.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

namespace {

const Screen kScreen{72, 1};

}  // namespace

class SheetProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(bundle.ok); }
    void init() { desktest::FailOnAnyWarning(); }

    void keysAndResults_data();
    void keysAndResults();
    void widths_data();
    void widths();
    void longTextOnTheCard_data();
    void longTextOnTheCard();
    void markupScaledNamesKept();
    void pixelsByImageMagick();

private:
    Bundle bundle;
    desktest::Batched keyRuns;
    desktest::Batched widthRuns;
    desktest::Batched fitRuns;
};

void SheetProbeTest::keysAndResults_data() {
    QTest::addColumn<QString>("out");
    const auto row = [this](const char* name, const QStringList& args) -> QTestData& {
        keyRuns.add(name, kScreen, args);
        return QTest::newRow(name);
    };
    row("question, Return", {"sheet", "3", "Return"}) << "result 1024\nwindow closes yes\n";
    row("question, Escape", {"sheet", "3", "Escape"}) << "result 8388608\nwindow closes yes\n";
    row("question, Space on Cancel", {"sheet", "3", "Backtab", "Space"}) << "result 8388608\nwindow closes yes\n";
    row("upgrade, Space on the text does nothing", {"sheet", "4", "Space"}) << "result 4242\nwindow closes yes\n";
    row("notice, keys do nothing", {"sheet", "0", "Return", "Escape", "Space"}) << "result 4242\nwindow closes yes\n";
    row("hidden by its watcher", {"sheet-hide"}) << "finished emitted 0\nresult 0\nwindow closes yes\n";
    row("second exec", {"sheet-twice"}) << "second -1\nresult 8388608\nwindow closes yes\n";
}

// Each sheet runs over a window of its own; the rows share one start.
void SheetProbeTest::keysAndResults() {
    QFETCH(QString, out);
    const Run r = keyRuns.result(QTest::currentDataTag());
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, out);
}

void SheetProbeTest::widths_data() {
    QTest::addColumn<QString>("out");
    const auto row = [this](const char* name, int fontDpi, int parent) -> QTestData& {
        widthRuns.add(name, Screen{fontDpi, 1}, {"width", QString::number(parent)});
        return QTest::newRow(name);
    };
    row("400 at factor 1", 72, 400) << "message 360 input 360 (design 360)\n";
    row("519 at factor 1", 72, 519) << "message 479 input 479 (design 479)\n";
    row("600 at factor 1", 72, 600) << "message 480 input 480 (design 480)\n";
    row("400 at factor 1.25", 90, 400) << "message 450 input 450 (design 360)\n";
    row("800 at factor 1.25", 90, 800) << "message 600 input 600 (design 480)\n";
}

// The rows of a screen share one start of the probe.
void SheetProbeTest::widths() {
    QFETCH(QString, out);
    const Run r = widthRuns.result(QTest::currentDataTag());
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, out);
}

void SheetProbeTest::longTextOnTheCard_data() {
    QTest::addColumn<int>("parent");
    const QString text = QStringLiteral(
        "The backup folder on storage.local cannot be reached because its share was renamed or removed while this "
        "computer was away. Choose the folder again in the preferences, or ask the person who runs the storage "
        "server to put the share back. If this message comes back, the settings may be damaged: this happens when "
        "you have reinstalled Loftra over an older copy, and the preferences then need to be set once more.");
    // Narrow windows wrap the text into more lines than the label's own
    // size hint allows for.
    for (const Screen screen : {Screen{72, 1}, Screen{96, 1}, Screen{72, 2}}) {
        for (int parent : {300, 400, 519, 700}) {
            const QString name = QString::asprintf("%d dpi x%g, window %d", screen.fontDpi, screen.scale, parent);
            fitRuns.add(name, screen, {"sheet-fit", QString::number(parent), text});
            QTest::newRow(qPrintable(name)) << parent;
        }
    }
}

// The rows of a screen share one start of the probe.
void SheetProbeTest::longTextOnTheCard() {
    const Run r = fitRuns.result(QTest::currentDataTag());
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("fits yes\n"));
}

void SheetProbeTest::markupScaledNamesKept() {
    const Run r = bundle.run(Screen{90, 1}, {"paragraph", "icon-10px.png<br><span style='margin: 4px'>x</span>"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("<p style='line-height: 25px;'>icon-10px.png<br><span style='margin: 5px'>x</span></p>\n"));
}

void SheetProbeTest::pixelsByImageMagick() {
    const QString convert = QStandardPaths::findExecutable("convert");
    QVERIFY2(!convert.isEmpty(), "ImageMagick's convert is needed");
    const QString file = bundle.root() + "/grab.png";
    const Run r = bundle.run(kScreen, {"sheet-grab", file});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // "mask X Y" and "card X Y": where to look.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const auto pixel = [&](const QString& line) {
        const QStringList xy = line.split(' ');
        QProcess p;
        p.start(convert, {file, "-format", QStringLiteral("%[pixel:p{%1,%2}]").arg(xy.value(1), xy.value(2)), "info:"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QVERIFY(lines.at(0).startsWith("mask "));
    QCOMPARE(pixel(lines.at(0)), QStringLiteral("srgb(235,235,235)"));
    QVERIFY(lines.at(1).startsWith("card "));
    QCOMPARE(pixel(lines.at(1)), QStringLiteral("srgb(255,255,255)"));
}

QTEST_MAIN(SheetProbeTest)
#include "sheet_probe_qtest.moc"
