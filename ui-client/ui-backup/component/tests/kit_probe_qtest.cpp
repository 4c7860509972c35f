// The calendar, date selector and ticker as a process meets them: the probe,
// run from a bundle of its own, against the system's `date`.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "desk_probe.h"
#include "desk_test.h"

using desktest::Bundle;
using desktest::Run;
using desktest::Screen;

namespace {

// A font dpi of 72 is factor 1 (the size rows below use 90 for 1.25 and 96 for 4/3), so lengths
// here are unscaled.
const Screen kScreen{72, 1};

// Gives today as yyyy-mm-dd, the form the probe prints, or an empty string if `date` does not
// finish within ten seconds.
QString SystemDate() {
    QProcess date;
    date.start("date", {"+%F"});
    if (!date.waitForFinished(10000)) return QString();
    return QString::fromUtf8(date.readAllStandardOutput()).trimmed();
}

}  // namespace

class KitProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void calendarDump();
    void dateSelector();
    void ticker_data();
    void ticker();
    void sizesAtEachFactor_data();
    void sizesAtEachFactor();

private:
    // Filled by ticker_data() and read by ticker(). It is a member because it has to outlive the
    // data function.
    desktest::Batched tickers;
};

void KitProbeTest::calendarDump() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    const Run run = bundle.run(kScreen, {"calendar", "2014", "9"});
    QVERIFY2(run.status == 0 && run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(run.out, QString("month September\n"
                              "menu 1 Jan\nmenu 2 Feb\nmenu 3 Mar\nmenu 4 Apr\nmenu 5 May\nmenu 6 Jun\n"
                              "menu 7 Jul\nmenu 8 Aug\nmenu 9 Sep\nmenu 10 Oct\nmenu 11 Nov\nmenu 12 Dec\n"
                              "weekdays S M T W T F S\n"
                              "today Today\n"));
}

void KitProbeTest::dateSelector() {
    Bundle bundle;
    QVERIFY(bundle.ok);
    // Read once on each side of the run, so that a run that crosses midnight still matches one of
    // the two.
    const QString before = SystemDate();
    const Run run = bundle.run(kScreen, {"dateselect", "2014-03-07", "none", "2019-11-30", "clear", "today"});
    const QString after = SystemDate();
    QVERIFY2(run.status == 0 && run.err.isEmpty(), qPrintable(run.err));
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // One line comes back for each of the five steps passed in, in the same order.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QString("2014-03-07 page 2014-03"));
    QCOMPARE(lines.at(1), QString("Date page 2014-03"));  // none keeps the page
    QCOMPARE(lines.at(2), QString("2019-11-30 page 2019-11"));
    // Around midnight the two readings of `date` differ; either is right.
    const QString today = lines.at(4).section(' ', 0, 0);
    QVERIFY2(today == before || today == after, qPrintable(lines.at(4) + " / " + before));
    // Unlike "none", "clear" leaves the page of the date before it, 2019-11, for the current
    // month.
    QCOMPARE(lines.at(3), "Date page " + today.left(7));
    QCOMPARE(lines.at(4), today + " page " + today.left(7));
}

void KitProbeTest::ticker_data() {
    QTest::addColumn<QString>("speed");
    const QString text = "Backing up /home/ann/Documents/Letters to storage.local, 1 204 files left";
    for (const char* speed : {"15", "0", "-3"}) {
        // Queued under the speed text, which is also the row's name below: ticker() finds its
        // result by that tag, so the two must stay equal.
        tickers.add(speed, kScreen, {"ticker", "200", speed, text});
        QTest::newRow(speed) << speed;
    }
}

// The rows share one start of the probe.
void KitProbeTest::ticker() {
    QFETCH(QString, speed);
    const Run run = tickers.result(QTest::currentDataTag());
    QCOMPARE(run.status, 0);
    if (speed.toInt() > 0) {
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        static const QRegularExpression line("^scrolling width (\\d+) duration (\\d+) loops -1 copies 11\n$");
        const QRegularExpressionMatch m = line.match(run.out);
        QVERIFY2(m.hasMatch(), qPrintable(run.out));
        const int wide = m.captured(1).toInt();
        QVERIFY(wide > 2000);
        // The way to scroll is the text's width less the 200 passed in. A width of 2300 at speed
        // 15 gives 2100 * 1000 / 15 = 140000.
        QCOMPARE(m.captured(2).toInt(), (wide - 200) * 1000 / speed.toInt());
    } else {
        // A speed of zero or below is no failure: the status stays 0, the text stands still and
        // the warning goes to the probe's error output.
        QCOMPARE(run.out, QString("still copies 11\n"));
        QVERIFY2(run.err.contains("[WARNING]") && run.err.contains("speed " + speed + " is not above zero"),
                 qPrintable(run.err));
    }
}

// Design sizes times the screen's factor, truncated: at 1, 1.25 and 4/3.
void KitProbeTest::sizesAtEachFactor_data() {
    QTest::addColumn<int>("fontDpi");
    QTest::addColumn<QString>("out");
    QTest::newRow("72") << 72 << "tab label 100x28 height 40\nselector height 32 popup 240x260\n";
    // The minimum label width is 76, so 76 * 1.25 + 24 = 119, not 125; the height has no fixed
    // part: 28 * 1.25 = 35.
    QTest::newRow("90") << 90 << "tab label 119x35 height 50\nselector height 40 popup 300x325\n";
    // Here truncation shows: 32 * 4/3 = 42.67 becomes 42, 260 * 4/3 = 346.67 becomes 346, and the
    // label is 101 + 24 = 125.
    QTest::newRow("96") << 96 << "tab label 125x37 height 53\nselector height 42 popup 320x346\n";
}

void KitProbeTest::sizesAtEachFactor() {
    QFETCH(int, fontDpi);
    QFETCH(QString, out);
    Bundle bundle;
    QVERIFY(bundle.ok);
    // A short text: the label keeps its minimum width plus 24 unscaled pixels.
    const Run run = bundle.run(Screen{fontDpi, 1}, {"sizes", "Log"});
    QVERIFY2(run.status == 0 && run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(run.out, out);
}

QTEST_MAIN(KitProbeTest)
#include "kit_probe_qtest.moc"
