// The wizard's first and last pages as the probe drives them: the finish
// page's summary of a destination and its sources, the welcome page's keys
// and help overlay, the language choice read back with the sqlite3 shell,
// and the overlay's pixels.
#include <QImage>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "desk_link_checks.h"
#include "desk_probe.h"
#include "desk_test.h"

namespace {

const desktest::Screen kDesign{72, 1};

// The probe's lines of a run, without the empty last one.
QStringList Lines(const desktest::Run& run) { return run.out.split('\n', Qt::SkipEmptyParts); }

}  // namespace

class WizardEndsProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void summary_data();
    void summary();
    void keys_data();
    void keys();
    void language();
    void overlayPixels_data();
    void overlayPixels();
    void backgroundAtPixelRatio2();
    void destinationRowAboveTheFooterLine_data();
    void destinationRowAboveTheFooterLine();

private:
    desktest::Batched batched_;
};

// What the finish page shows of a destination and its sources, shown twice.
void WizardEndsProbeTest::summary_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines");
    const QString heading = "Contents in following subfolders will not be backed up:";
    const auto row = [this](const char* name, const QStringList& args, const QStringList& lines,
                            const desktest::Screen& screen = kDesign) {
        const QStringList full = QStringList{"finish", "--server", "10.0.0.5", "--user", "ann"} + args + QStringList{"--dump"};
        batched_.add(name, screen, full);
        QTest::newRow(name) << full << lines;
    };
    row("home share, two sources", {"--share", "home", "--path", "/Backup/MyMac", "--src", "/a:/x,/b/c", "--src", "/y"},
        {"Server|10.0.0.5", "Account|ann", "Path|/home/Loftra/Backup/MyMac",
         "source /a tooltip=" + heading + "<br>/a/x<br>/a/b/c", "source /y tooltip=", "heights 86 58"});
    row("another share", {"--share", "photo", "--path", "/Backup/MyMac", "--src", "/y"},
        {"Server|10.0.0.5", "Account|ann", "Path|/photo/Backup/MyMac", "source /y tooltip=", "heights 86 30"});
    // Markup in a folder's name is escaped: it shows as written.
    row("markup in sub-folders", {"--share", "home", "--path", "/B", "--src", "/m:/<b>x,/<!--,/a&b"},
        {"Server|10.0.0.5", "Account|ann", "Path|/home/Loftra/B",
         "source /m tooltip=" + heading + "<br>/m/&lt;b&gt;x<br>/m/&lt;!--<br>/m/a&amp;b", "heights 86 30"});
    // At 4/3 a table is (rows x 28 + 2) x 4/3, truncated once: 114 and 77.
    row("4/3", {"--share", "home", "--path", "/B", "--src", "/a", "--src", "/b"},
        {"Server|10.0.0.5", "Account|ann", "Path|/home/Loftra/B", "source /a tooltip=", "source /b tooltip=",
         "heights 114 77"},
        desktest::Screen{96, 1});
}

void WizardEndsProbeTest::summary()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    const desktest::Run run = batched_.result(QTest::currentDataTag());
    RUN_OK(run);
    QCOMPARE(Lines(run), lines);
    for (const QString& line : lines) {
        if (!line.contains("<br>")) continue;
        // What a reader of the tooltip sees: the heading, then the paths.
        QTextDocument shown;
        shown.setHtml(line.mid(line.indexOf("tooltip=") + 8));
        const QStringList paths = shown.toPlainText().split(QRegularExpression("[\n\u2028]")).mid(1);
        QString sources = args.filter(QRegularExpression("^/.*:")).join(',');
        const QString path = sources.section(':', 0, 0);
        QStringList expected;
        for (const QString& sub : sources.section(':', 1).split(',')) expected << path + sub;
        QCOMPARE(paths, expected);
    }
}

// The wizard's keys with the welcome page's overlay: while it shows, keys
// go to it alone; before and after it, to the window and its pages.
void WizardEndsProbeTest::keys_data()
{
    QTest::addColumn<QStringList>("lines");
    const auto row = [this](const char* name, const QStringList& args, const QStringList& lines) {
        batched_.add(name, kDesign, args);
        QTest::newRow(name) << lines;
    };
    row("Return starts", {"welcome", "--key", "Return"}, {"page 1"});
    row("Enter starts", {"welcome", "--key", "Enter"}, {"page 1"});
    row("overlay: Space ignored, Escape closes it", {"welcome", "--overlay", "--key", "Space", "--key", "Escape"},
        {"overlay shown", "page 0", "overlay hidden", "page 0"});
    row("overlay: Return closes it, then starts", {"welcome", "--overlay", "--key", "Return", "--key", "Return"},
        {"overlay shown", "overlay hidden", "page 0", "page 1"});
    row("overlay closed, Escape closes the wizard", {"welcome", "--overlay", "--key", "Enter", "--key", "Escape"},
        {"overlay shown", "overlay hidden", "page 0", "closed"});
    row("Escape on the welcome page", {"welcome", "--key", "Escape"}, {"closed"});
    row("Escape on the connection page", {"wizard", "--page", "1", "--key", "Escape"}, {"page 1", "closed"});
    row("Escape on the finish page", {"wizard", "--page", "3", "--key", "Escape"}, {"page 3", "closed"});
}

void WizardEndsProbeTest::keys()
{
    QFETCH(QStringList, lines);
    const desktest::Run run = batched_.result(QTest::currentDataTag());
    RUN_OK(run);
    QCOMPARE(Lines(run), lines);
}

// The language menu stores another code before the restart signal, and a
// choice of the current one (or "def" while nothing or "def" is stored)
// neither stores nor restarts: a trigger logs every write to the row.
void WizardEndsProbeTest::language()
{
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const QString db = bundle.root() + "/data/db/sys.sqlite";
    // A first start makes the database; nothing chosen, nothing stored.
    const desktest::Run first = bundle.run(kDesign, {"welcome"});
    RUN_OK(first);
    QCOMPARE(first.out, QString());
    QCOMPARE(desktest::Sql(db, "create table writes(value text);"
                               "create trigger w_insert after insert on system_table when new.key = 'language' "
                               "begin insert into writes values(new.value); end;"
                               "create trigger w_update after update on system_table when new.key = 'language' "
                               "begin insert into writes values(new.value); end;"),
             QString());
    const QList<desktest::Run> runs = bundle.runBatch(
        kDesign, {{"welcome", "--choose", "def"}, {"welcome", "--choose", "deu"}, {"welcome", "--choose", "deu"},
                  {"welcome", "--choose", "def"}, {"welcome", "--choose", "def"}});
    QCOMPARE(runs.size(), 5);
    const QStringList out{"", "bus sigRestartApp()\n", "", "bus sigRestartApp()\n", ""};
    for (int i = 0; i < runs.size(); ++i) {
        RUN_OK(runs[i]);
        QCOMPARE(runs[i].out, out[i]);
    }
    QCOMPARE(desktest::Sql(db, "select group_concat(value, ',') from writes"), QString("deu,def"));
    QCOMPARE(desktest::Sql(db, "select value from system_table where key='language'"), QString("def"));
}

// The overlay darkens the window by black at alpha 20, and its card is
// white from (22, 42) to (598, 378) at the design size. At 4/3 each edge
// is the scaled 22 or 44 taken from the scaled size and truncated once:
// the card spans (29, 55) to (795, 501) of an 826 x 560 window.
void WizardEndsProbeTest::overlayPixels_data()
{
    QTest::addColumn<desktest::Screen>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("card");
    QTest::newRow("design size") << kDesign << QSize(620, 420) << QRect(QPoint(22, 42), QPoint(597, 377));
    QTest::newRow("4/3") << desktest::Screen{96, 1} << QSize(826, 560) << QRect(QPoint(29, 55), QPoint(795, 501));
}

void WizardEndsProbeTest::overlayPixels()
{
    QFETCH(desktest::Screen, screen);
    QFETCH(QSize, window);
    QFETCH(QRect, card);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath("plain.png"), over = dir.filePath("overlay.png");
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const QList<desktest::Run> runs =
        bundle.runBatch(screen, {{"welcome", "--grab", plain}, {"welcome", "--overlay", "--grab", over}});
    for (const desktest::Run& run : runs) RUN_OK(run);
    const QImage a(plain), b(over);
    QCOMPARE(a.size(), window);
    QCOMPARE(b.size(), a.size());
    const auto darkened = [](int channel) { return channel * 235 / 255; };
    // Above and below the card's panel: the page under the layer alone.
    for (const QPoint p : {QPoint(300, 5), QPoint(5, window.height() - 10), QPoint(window.width() - 10, window.height() - 5)}) {
        const QColor before = a.pixelColor(p), after = b.pixelColor(p);
        QVERIFY2(qAbs(after.red() - darkened(before.red())) <= 2 && qAbs(after.green() - darkened(before.green())) <= 2 &&
                     qAbs(after.blue() - darkened(before.blue())) <= 2,
                 qPrintable(before.name() + " became " + after.name()));
    }
    int white = 0;
    for (int y = card.top(); y <= card.bottom(); ++y) {
        for (int x = card.left(); x <= card.right(); ++x) white += b.pixelColor(x, y) == Qt::white ? 1 : 0;
    }
    QVERIFY2(white * 2 > card.width() * card.height(), qPrintable(QString::number(white)));
    // The card's corners are white, the shadow just outside each edge is not.
    for (const QPoint p : {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()})
        QCOMPARE(b.pixelColor(p), QColor(Qt::white));
    const QPoint middle = card.center();
    for (const QPoint p : {QPoint(card.left() - 1, middle.y()), QPoint(card.right() + 1, middle.y()),
                           QPoint(middle.x(), card.top() - 1), QPoint(middle.x(), card.bottom() + 1)})
        QVERIFY2(b.pixelColor(p) != QColor(Qt::white), qPrintable(QString("(%1, %2)").arg(p.x()).arg(p.y())));
}

// On a screen of pixel ratio 2 the page's picture covers the page once: its
// blue title band (the top 112 of 420 design rows) is at the top only, the
// page below it pale down the left edge, where no child draws.
void WizardEndsProbeTest::backgroundAtPixelRatio2()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString grab = dir.filePath("welcome.png");
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    RUN_OK(bundle.runBatch(desktest::Screen{72, 2}, {{"welcome", "--grab", grab}}).value(0));
    const QImage page(grab);
    QCOMPARE(page.size(), QSize(1240, 840));
    const auto band = [](const QColor& c) { return c.blue() > 150 && c.red() < 60; };
    QVERIFY2(band(page.pixelColor(10, 20)), qPrintable(page.pixelColor(10, 20).name()));
    for (int y = 2 * 112 + 4; y < 2 * 380; ++y)
        QVERIFY2(!band(page.pixelColor(10, y)), qPrintable(QString("(10, %1) %2").arg(y).arg(page.pixelColor(10, y).name())));
}

// The backup folder page's destination row (label, path and Select button)
// lies above the footer's separator line that the page's picture draws, at
// every scale of fonts and pixels: the line is found in the page's picture,
// as the rows where the page's left margin is not white below the title.
void WizardEndsProbeTest::destinationRowAboveTheFooterLine_data()
{
    QTest::addColumn<desktest::Screen>("screen");
    QTest::newRow("design size") << kDesign;
    QTest::newRow("96 dpi") << desktest::Screen{96, 1};
    QTest::newRow("144 dpi") << desktest::Screen{144, 1};
    QTest::newRow("96 dpi at 2x") << desktest::Screen{96, 2};
    QTest::newRow("72 dpi at 2x") << desktest::Screen{72, 2};
}

void WizardEndsProbeTest::destinationRowAboveTheFooterLine()
{
    QFETCH(desktest::Screen, screen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString grab = dir.filePath("page.png");
    desktest::Bundle bundle;
    QVERIFY(bundle.ok);
    const desktest::Run run = bundle.run(screen, {"wizard", "--page", "2", "--grab", grab});
    RUN_OK(run);
    const QStringList row = Lines(run).filter(QRegularExpression("^destination row ")).value(0).split(' ');
    QVERIFY2(row.size() == 6, qPrintable(run.out));
    const QRect shown(row[2].toInt(), row[3].toInt(), row[4].toInt(), row[5].toInt());
    const QImage page(grab);
    QVERIFY(!page.isNull());
    int line = -1;
    for (int y = page.height() / 2; y < page.height() && line < 0; ++y) {
        if (page.pixelColor(2, y) != QColor(Qt::white)) line = y;
    }
    QVERIFY2(line > 0, "no separator line in the page's left margin");
    QVERIFY2(shown.height() > 0 && shown.bottom() < line,
             qPrintable(QString("the row spans rows %1 to %2, the line begins at %3")
                            .arg(shown.top())
                            .arg(shown.bottom())
                            .arg(line)));
}

QTEST_MAIN(WizardEndsProbeTest)
#include "wizard_ends_probe_qtest.moc"
