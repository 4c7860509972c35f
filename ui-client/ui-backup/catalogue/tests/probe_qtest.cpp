// The catalogue as the desktop programs meet it: the probe, run from a
// bundle of its own at several screen densities, against real peers
// (ImageMagick's identify for the scaled copies, strace for the icon file a
// file type opens).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>

#include "desk_probe.h"
#include "desk_test.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

// Starts the probe in temporary bundles and holds its printed answers, the scaled copies it leaves
// on disk and the icon files it opens against expected values. Qt Test runs a function's _data
// partner first and then the function once for each row, which reads the row back with QFETCH. The
// pixmap rows also queue their requests in a shared member, and the test looks each answer up by
// the row's name. The other tests build a bundle of their own, so no files pass from one to the
// next.
class ProbeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before each data row, so a warning
    // counts against the row that caused it.
    void init() { desktest::FailOnAnyWarning(); }

    void factors_data();
    void factors();
    void pixmaps_data();
    void pixmaps();
    void scaledCopies_data();
    void scaledCopies();
    void scaledCopiesRewrittenAtEveryStart();
    void iconFileOpened_data();
    void iconFileOpened();
    void changedAndMissingFiles();
    void withoutDataFolder();
    void styleSheetsAtTheScreensFactor();
    void extensionMap();
    void badCommandLines();

private:
    // Filled by pixmaps_data and read by pixmaps. It is a member because the requests must outlive
    // the data function that queues them.
    desktest::Batched answers;
};

void ProbeTest::factors_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("out");
    QTest::newRow("72") << Screen{72, 1} << "dpi 1\ndpr 1\n";
    QTest::newRow("90") << Screen{90, 1} << "dpi 1.25\ndpr 1\n";
    QTest::newRow("96") << Screen{96, 1} << "dpi 1.333333333\ndpr 1\n";
    // 144 / 72 is 2, and the expected split still multiplies to that: 4/3 for the design factor
    // times 1.5 for the pixel ratio.
    QTest::newRow("144: a ratio") << Screen{144, 1} << "dpi 1.333333333\ndpr 1.5\n";
    QTest::newRow("72, scale 2") << Screen{72, 2} << "dpi 1\ndpr 2\n";
    // The screen's own scale shows up in dpr alone; dpi stays at what 72 gives.
    QTest::newRow("72, scale 1.5") << Screen{72, 1.5} << "dpi 1\ndpr 1.5\n";
}

void ProbeTest::factors() {
    QFETCH(Screen, screen);
    QFETCH(QString, out);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run r = bundle.run(screen, {"dpi"});
    RUN_OK(r);
    // The whole output is compared, so an extra or missing line fails as well as a wrong number.
    QCOMPARE(r.out, out);
}

void ProbeTest::pixmaps_data() {
    QTest::addColumn<QString>("out");
    // Queues the request and opens the data row under one name, since pixmaps finds the answer by
    // that name. It returns the row so that the caller can stream the expected text into it; a
    // repeated name would make two requests share one key.
    const auto row = [this](const char* name, const Screen& screen, const QStringList& args) -> QTestData& {
        answers.add(name, screen, args);
        return QTest::newRow(name);
    };
    row("0 at 1", {72, 1}, {"pixmap", "0"}) << "48x48 ratio 1\n";
    row("9 at 1", {72, 1}, {"pixmap", "9"}) << "620x420 ratio 1\n";
    // 48 pixels times 2 gives 96, tagged with ratio 2, so the picture still covers 48 logical
    // pixels.
    row("0 at ratio 2", {72, 2}, {"pixmap", "0"}) << "96x96 ratio 2\n";
    row("9 at ratio 2", {72, 2}, {"pixmap", "9"}) << "1240x840 ratio 2\n";
    row("0 at ratio 1.5", {72, 1.5}, {"pixmap", "0"}) << "72x72 ratio 1.5\n";
    row("12 at ratio 1.5", {72, 1.5}, {"pixmap", "12"}) << "61x42 ratio 1.5\n";
    row("26 at 4/3", {96, 1}, {"pixmap", "26"}) << "27x27 ratio 1\n";
    row("12 at 4/3: fitted", {96, 1}, {"pixmap", "12"}) << "54x37 ratio 1\n";
    // The 27 pixels of the 4/3 row above are doubled to 54: the size is made whole before the
    // pixel ratio is applied, and the ratio then works on the rounded value.
    row("26 at 4/3, ratio 2: rounded twice", {96, 2}, {"pixmap", "26"}) << "54x54 ratio 2\n";
    // A number without a picture must be answered with a null picture and a normal exit, not with
    // an error; the next row asks the same of a negative number.
    row("73", {72, 1}, {"pixmap", "73"}) << "null\n";
    row("-1", {96, 2}, {"pixmap", "-1"}) << "null\n";
    // Icons start from 24 pixels, and 24 * 4/3 is 32. The upper-case extension checks that case
    // does not matter.
    row("icon at 4/3", {96, 1}, {"filetype", "PDF", "0"}) << "32x32 ratio 1\n";
    // Tagged like the numbered images, so a 2x screen shows 24 sharp
    // logical pixels, not 48 blurred ones.
    row("icon at ratio 2", {72, 2}, {"filetype", "pdf", "0"}) << "48x48 ratio 2\n";
    row("removed icon at ratio 2", {72, 2}, {"filetype", "pdf", "1"}) << "48x48 ratio 2\n";
    // Both factors apply: 24 * 4/3 is 32, and twice that is 64.
    row("icon at 4/3, ratio 2", {96, 2}, {"filetype", "mkv", "0"}) << "64x64 ratio 2\n";
    row("icon at ratio 1.5", {72, 1.5}, {"filetype", "x", "0"}) << "36x36 ratio 1.5\n";
}

// The rows of a screen share one start of the probe.
void ProbeTest::pixmaps() {
    QFETCH(QString, out);
    const Run r = answers.result(QTest::currentDataTag());
    RUN_OK(r);
    QCOMPARE(r.out, out);
}

namespace {

// identify's view of R/data/tmp_images: "file WxH" a line, by name.
QString Identify(const QString& folder) {
    // Sorted by name, because Sizes writes its lines in that order and the two texts are compared
    // whole.
    QStringList files = QDir(folder).entryList({"tmp_*.png"}, QDir::Files, QDir::Name);
    // identify needs at least one file, so an empty folder gets a text of its own, which no result
    // of Sizes can equal.
    if (files.isEmpty()) return "(none)";
    for (QString& f : files) f = folder + "/" + f;
    QProcess identify;
    identify.start("identify", QStringList{"-format", "%f %wx%h\n"} + files);
    // A tool that is missing, hangs for 30 seconds or fails gives a text instead of sizes, so the
    // caller's comparison fails and shows why.
    if (!identify.waitForFinished(30000) || identify.exitCode() != 0) return "identify failed";
    return QString::fromUtf8(identify.readAllStandardOutput());
}

// Builds the text Identify should return. One tab size serves two files and one arrow size four;
// an empty arrowAt2x means that no @2x files are expected at all.
QString Sizes(const QString& tab, const QString& arrow, const QString& title, const QString& shadow,
              const QString& arrowAt2x = QString()) {
    QString arrows;
    for (const char* name : {"tmp_tree_arrow1-1", "tmp_tree_arrow1-2", "tmp_tree_arrow2-1", "tmp_tree_arrow2-2"}) {
        arrows += QStringLiteral("%1.png %2\n").arg(QLatin1String(name), arrow);
        // The @2x line follows the plain one because '.' sorts before '@'.
        if (!arrowAt2x.isEmpty()) arrows += QStringLiteral("%1@2x.png %2\n").arg(QLatin1String(name), arrowAt2x);
    }
    // The numbered places let the files stand in name order while the arguments come in another:
    // tab is %1 but is written last.
    return QStringLiteral("tmp_bg_title.png %2\ntmp_shadow_category.png %3\ntmp_tab.png %1\ntmp_tab2.png %1\n")
               .arg(tab, title, shadow) +
           arrows;
}

}  // namespace

void ProbeTest::scaledCopies_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("sizes");
    QTest::newRow("1") << Screen{72, 1} << Sizes("16x10", "16x16", "10x30", "10x20");
    // The pixel ratio is not applied to the copies; the tree's arrows get
    // one more each at the ratio rounded up, for the style sheets' image urls.
    QTest::newRow("1, ratio 1.5") << Screen{72, 1.5} << Sizes("16x10", "16x16", "10x30", "10x20", "32x32");
    QTest::newRow("1, ratio 2") << Screen{72, 2} << Sizes("16x10", "16x16", "10x30", "10x20", "32x32");
    // The arrows' 42 fits either way of counting: 16 * 8/3 is 42.67 with the fraction dropped, and
    // 21 * 2 is 42 too.
    QTest::newRow("4/3, ratio 2") << Screen{96, 2} << Sizes("20x13", "21x21", "13x40", "13x26", "42x42");
    // Boxes of whole pixels (fractions dropped), then fitted by proportion.
    QTest::newRow("1.25") << Screen{90, 1} << Sizes("19x12", "20x20", "12x37", "12x25");
    // The tab's 16x10 becomes a box of 21x13 once fractions are dropped. Fitting 16:10 to the
    // height of 13 gives a width of 20.8, cut to 20.
    QTest::newRow("4/3") << Screen{96, 1} << Sizes("20x13", "21x21", "13x40", "13x26");
}

void ProbeTest::scaledCopies() {
    QFETCH(Screen, screen);
    QFETCH(QString, sizes);
    Bundle bundle;
    QVERIFY(bundle.ok);
    // The request itself does not matter here: the copies are written when the probe starts, and
    // dpi is merely a cheap question to start it with.
    RUN_OK(bundle.run(screen, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), sizes);
}

// One bundle serves all the starts below, so each start meets the copies left by the one before
// it.
void ProbeTest::scaledCopiesRewrittenAtEveryStart() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    RUN_OK(bundle.run({96, 1}, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), Sizes("20x13", "21x21", "13x40", "13x26"));
    // A copy is replaced whole, never rewritten in place: a program that has
    // the old one open (here a second name of it) still reads all of it.
    const QString held = bundle.root() + "/held.png";
    // A hard link shares the file's content. Replacing the copy under its name leaves the link
    // with the old content, while writing into the file would change both.
    QVERIFY(::link(QFile::encodeName(bundle.scaled() + "/tmp_bg_title.png").constData(),
                   QFile::encodeName(held).constData()) == 0);
    RUN_OK(bundle.run({72, 1}, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), Sizes("16x10", "16x16", "10x30", "10x20"));
    // 13x40 is the title's size from the first start at 4/3, although the folder now holds the
    // 10x30 one.
    QCOMPARE(QImage(held).size(), QSize(13, 40));
    // A start on a screen of ratio 1 leaves no copy of an earlier ratio 2.
    RUN_OK(bundle.run({72, 2}, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), Sizes("16x10", "16x16", "10x30", "10x20", "32x32"));
    RUN_OK(bundle.run({72, 1}, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), Sizes("16x10", "16x16", "10x30", "10x20"));
    // With the folder gone, the next start has to make it again before it can write.
    QVERIFY(QDir(bundle.scaled()).removeRecursively());
    RUN_OK(bundle.run({90, 1}, {"dpi"}));
    QCOMPARE(Identify(bundle.scaled()), Sizes("19x12", "20x20", "12x37", "12x25"));
}

void ProbeTest::iconFileOpened_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("file");
    QTest::newRow("PDF") << "PDF" << "0" << "pdf.png";
    QTest::newRow("AC3 removed") << "AC3" << "1" << "mp3_removed.png";
    QTest::newRow("docm") << "docm" << "0" << "xxx.png";
    // An empty extension falls back to the same picture as an unknown one.
    QTest::newRow("empty") << "" << "0" << "xxx.png";
    QTest::newRow("DVR-MS removed") << "DVR-MS" << "1" << "avi_removed.png";
}

void ProbeTest::iconFileOpened() {
    QFETCH(QString, ext);
    QFETCH(QString, removed);
    QFETCH(QString, file);
    Bundle bundle;
    QVERIFY(bundle.ok);
    const QString log = bundle.root() + "/openat.log";
    // The extra argument names the log for the trace of the probe's file opens, which is read back
    // below.
    const Run r = bundle.run({72, 1}, {"filetype", ext, removed}, log);
    RUN_OK(r);
    QFile trace(log);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QStringList opened;
    for (const QByteArray& line : trace.readAll().split('\n')) {
        const qsizetype at = line.indexOf("/files_ext/");
        // "/files_ext/" is 11 characters long, so the name starts at + 11 and runs to the closing
        // quote: from /files_ext/pdf.png" it takes pdf.png.
        if (at >= 0) opened << QString::fromUtf8(line.mid(at + 11, line.indexOf('"', at) - at - 11));
    }
    // The list must hold exactly one name, so a try at another icon first, or a second open of the
    // same one, fails the row.
    QCOMPARE(opened, QStringList{file});
}

void ProbeTest::changedAndMissingFiles() {
    // This test deletes and replaces pictures, so it asks for a bundle with copies of them.
    Bundle bundle(Bundle::Copied);
    QVERIFY(bundle.ok);
    // A picture of other proportions keeps them: 100 x 50 under a 48 x 48 box.
    QVERIFY(QFile::remove(bundle.images() + "/512.png"));
    QCOMPARE(QProcess::execute("convert", {"-size", "100x50", "xc:#0086E5", bundle.images() + "/512.png"}), 0);
    // Missing files give null pictures; a missing icon has no second fallback.
    QVERIFY(QFile::remove(bundle.images() + "/wizard.png"));
    QVERIFY(QFile::remove(bundle.images() + "/files_ext/pdf.png"));
    // The cases tie picture 0 to 512.png and 16 to wizard.png. The last one shows that losing
    // pdf.png does not touch the icon for removed files.
    const std::pair<QStringList, QString> cases[] = {
        {{"pixmap", "0"}, "48x24 ratio 1\n"},
        {{"pixmap", "16"}, "null\n"},
        {{"filetype", "pdf", "0"}, "null\n"},
        {{"filetype", "pdf", "1"}, "24x24 ratio 1\n"},
    };
    QList<QStringList> requests;
    for (const auto& c : cases) requests << c.first;
    const QList<Run> runs = bundle.runBatch({72, 1}, requests);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // Answers come back in the order of the requests, so one index serves both lists.
        const QString args = cases[i].first.join(' ');
        QVERIFY2(runs[i].status == 0 && runs[i].err.isEmpty(),
                 qPrintable(QString("%1: status %2: %3").arg(args).arg(runs[i].status).arg(runs[i].err)));
        QVERIFY2(runs[i].out == cases[i].second, qPrintable(args + ": " + runs[i].out));
    }
    // A missing source leaves its copy empty; the rest are written.
    QVERIFY(QFile::remove(bundle.images() + "/tab.png"));
    // The copies were already made at the batch's start, before tab.png was removed, so another
    // start is needed to see the effect.
    RUN_OK(bundle.run({72, 1}, {"dpi"}));
    QCOMPARE(QFileInfo(bundle.scaled() + "/tmp_tab.png").size(), 0);
    QCOMPARE(QFileInfo(bundle.scaled() + "/tmp_tab2.png").size() > 0, true);
}

void ProbeTest::withoutDataFolder() {
    Bundle bundle(Bundle::Linked, false);
    QVERIFY(bundle.ok);
    const Run r = bundle.run({72, 1}, {"pixmap", "0"});
    RUN_OK(r);
    QCOMPARE(r.out, QString("48x48 ratio 1\n"));
    // Only the last folder level is made: without R/data nothing is written.
    QVERIFY(!QFileInfo::exists(bundle.root() + "/data"));
}

void ProbeTest::styleSheetsAtTheScreensFactor() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    // At 90 dpi the factor is 1.25 and fractions are dropped: 22px gives 27.5 and so 27px, 12px
    // gives 15px, 3px gives 3.75 and stays 3px. The upper-case PX is left alone.
    const std::pair<QStringList, QString> contains[] = {
        {{"style", "7", "4"}, "margin-right: 5px; \n"},
        {{"style", "7", "4"}, "min-width: 65px; \n"},
        {{"style", "17"}, bundle.root() + "/data/tmp_images/tmp_bg_title.png"},
        {{"scale", "a: 22px; b: 12px; c: 3px; d: 12PX"}, "a: 27px; b: 15px; c: 3px; d: 12PX"},
    };
    // One start answers them all; the last three are compared below.
    QList<QStringList> requests;
    for (const auto& c : contains) requests << c.first;
    // These land at indexes 4, 5 and 6, after the four requests of contains; a new entry there
    // shifts the indexes used at the end.
    requests << QStringList{"style", "32"} << QStringList{"style", "4"} << QStringList{"style", "24", "3"};
    const QList<Run> runs = bundle.runBatch({90, 1}, requests);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        QVERIFY2(runs[i].status == 0 && runs[i].err.isEmpty(),
                 qPrintable(QString("%1: status %2: %3").arg(requests[i].join(' ')).arg(runs[i].status).arg(runs[i].err)));
    }
    for (size_t i = 0; i < std::size(contains); ++i) {
        QVERIFY2(runs[static_cast<qsizetype>(i)].out.contains(contains[i].second),
                 qPrintable(contains[i].first.join(' ') + ": " + runs[static_cast<qsizetype>(i)].out));
    }
    // Style 32 has no text, which is an empty answer and not an error.
    QCOMPARE(runs[4].out, QString());
    QCOMPARE(runs[5].out, runs[6].out);
}

void ProbeTest::extensionMap() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run r = bundle.run({72, 1}, {"extmap"});
    RUN_OK(r);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // An exact count, so adding or dropping an extension in the map means changing this number
    // too.
    QCOMPARE(lines.size(), 184);
    QVERIFY(lines.contains("ac3 mp3"));
    QVERIFY(lines.contains("dvr-ms avi"));
    QVERIFY(!lines.contains("ac3 avi"));
}

void ProbeTest::badCommandLines() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    // Each entry breaks a different rule: no request, a missing number, a word for a number, a
    // removed flag other than 0 or 1, a bad second number, an unknown request.
    const QStringList bad[] = {{}, {"pixmap"}, {"pixmap", "x"}, {"filetype", "pdf", "2"}, {"style", "1", "wide"}, {"nothing"}};
    const QList<Run> runs = bundle.runBatch({72, 1}, QList<QStringList>(std::begin(bad), std::end(bad)));
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QString args = "[" + bad[i].join(' ') + "] ";
        QVERIFY2(runs[i].status == 2, qPrintable(args + QString::number(runs[i].status)));
        QVERIFY2(runs[i].err.startsWith("usage: "), qPrintable(args + runs[i].err));
    }
}

// No GUI application is created, so the test process needs no display of its own; QImage works
// without one.
QTEST_GUILESS_MAIN(ProbeTest)
#include "probe_qtest.moc"
