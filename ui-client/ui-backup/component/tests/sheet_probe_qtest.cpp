// The sheets as a process drives them: the probe, run from a bundle of its
// own, types keys into a message sheet and prints the run's result; widths
// at two screen densities; the pixels of a window under a busy notice read
// back with ImageMagick.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "desk_test.h"

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The probe hard-linked (or copied) into Loftra.app/Contents/MacOS of a
// private data root, with the staged resources linked in: its scaled copies
// never meet another test's.
class Bundle {
public:
    Bundle() : dir(QDir::currentPath() + "/probe-bundle-XXXXXX") {
        const QString contents = dir.path() + "/Loftra.app/Contents";
        probe = contents + "/MacOS/loftra-desk-probe";
        ok = dir.isValid() && QDir().mkpath(contents + "/MacOS") && QDir().mkpath(dir.path() + "/data") &&
             QFile::link(desktest::BundleContents() + "/Resources", contents + "/Resources") &&
             (::link(LOFTRA_DESK_PROBE, probe.toLocal8Bit().constData()) == 0 ||
              QFile::copy(LOFTRA_DESK_PROBE, probe));
    }

    Run run(const QStringList& args, int fontDpi = 72) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_FONT_DPI", QString::number(fontDpi));
        env.insert("QT_SCALE_FACTOR", "1");
        p.setProcessEnvironment(env);
        p.start(probe, args);
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            r.err = "the probe did not end";
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString root() const { return dir.path(); }
    bool ok = false;

private:
    QTemporaryDir dir;
    QString probe;
};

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
    void markupScaledNamesKept();
    void pixelsByImageMagick();

private:
    Bundle bundle;
};

void SheetProbeTest::keysAndResults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::newRow("question, Return") << QStringList{"sheet", "3", "Return"} << "result 1024\nwindow closes yes\n";
    QTest::newRow("question, Escape") << QStringList{"sheet", "3", "Escape"} << "result 8388608\nwindow closes yes\n";
    QTest::newRow("question, Space on Cancel")
        << QStringList{"sheet", "3", "Backtab", "Space"} << "result 8388608\nwindow closes yes\n";
    QTest::newRow("upgrade, Space on the text does nothing")
        << QStringList{"sheet", "4", "Space"} << "result 4242\nwindow closes yes\n";
    QTest::newRow("notice, keys do nothing")
        << QStringList{"sheet", "0", "Return", "Escape", "Space"} << "result 4242\nwindow closes yes\n";
    QTest::newRow("hidden by its watcher")
        << QStringList{"sheet-hide"} << "finished emitted 0\nresult 0\nwindow closes yes\n";
    QTest::newRow("second exec") << QStringList{"sheet-twice"} << "second -1\nresult 8388608\nwindow closes yes\n";
}

void SheetProbeTest::keysAndResults() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const Run r = bundle.run(args);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, out);
}

void SheetProbeTest::widths_data() {
    QTest::addColumn<int>("fontDpi");
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("out");
    QTest::newRow("400 at factor 1") << 72 << 400 << "message 360 input 360 (design 360)\n";
    QTest::newRow("519 at factor 1") << 72 << 519 << "message 479 input 479 (design 479)\n";
    QTest::newRow("600 at factor 1") << 72 << 600 << "message 480 input 480 (design 480)\n";
    QTest::newRow("400 at factor 1.25") << 90 << 400 << "message 450 input 450 (design 360)\n";
    QTest::newRow("800 at factor 1.25") << 90 << 800 << "message 600 input 600 (design 480)\n";
}

void SheetProbeTest::widths() {
    QFETCH(int, fontDpi);
    QFETCH(int, parent);
    QFETCH(QString, out);
    const Run r = bundle.run({"width", QString::number(parent)}, fontDpi);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, out);
}

void SheetProbeTest::markupScaledNamesKept() {
    const Run r = bundle.run({"paragraph", "icon-10px.png<br><span style='margin: 4px'>x</span>"}, 90);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("<p style='line-height: 25px;'>icon-10px.png<br><span style='margin: 5px'>x</span></p>\n"));
}

void SheetProbeTest::pixelsByImageMagick() {
    const QString convert = QStandardPaths::findExecutable("convert");
    QVERIFY2(!convert.isEmpty(), "ImageMagick's convert is needed");
    const QString file = bundle.root() + "/grab.png";
    const Run r = bundle.run({"sheet-grab", file});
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
