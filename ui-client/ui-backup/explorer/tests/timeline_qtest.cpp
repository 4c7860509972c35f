// The explorer's time line in process: its bucket starts and labels, the
// bars' heights, the scale selector and calendar button, and the time line
// on a fixed clock in a chosen zone (UTC or Berlin, with its change to summer
// time on 2024-03-31): the axis it builds, how it grows, what it asks the
// bus and how it applies activity replies.
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <ctime>
#include <cstdlib>

#include "DPIinfo.h"
#include "Logger.h"
#include "desk_test.h"
#include "global-connecter.h"
#include "graphics-event-item.h"
#include "str-table.h"
#include "timeline-controls.h"
#include "timeline.h"
#include "vant-icon-button.h"

namespace {

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Reads the digits in the zone in force at the time of the call, so a test has to call SetZone()
// before it builds any moment with this.
QDateTime Local(const QString& text) { return QDateTime::fromString(text, kTime); }

// Changing the variable alone is not enough: tzset() makes the C library read it again. The zone
// stays in force until the next call, which init() makes with UTC before each test.
void SetZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

// A record of `count` changes in the bucket that starts at the local
// wall-clock time `text` (the server keys records by the local digits).
Loftra::NodeActivity Record(const QString& text, int count) {
    Loftra::NodeActivity a;
    // The text is split into date and time and read as UTC whatever the zone: "2024-03-30
    // 00:00:00" gives 1711756800, while midnight in Berlin that day is really 1711753200. The time
    // line has to turn the digits back into a local bucket.
    const QDateTime digits(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")),
                           QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss")), QTimeZone::utc());
    // The field has 32 bits, so records made here must lie before 2038-01-19.
    a.timestamp = static_cast<int32_t>(digits.toSecsSinceEpoch());
    a.activity_count = count;
    return a;
}

// A time line shown 1160 (or `width`) design pixels wide on a clock stopped
// at `now`.
struct Shown {
    // The member tl is constructed before this body runs, so the stopped clock holds from here on,
    // for initialize() and all later calls, but not for the TimeLine constructor.
    explicit Shown(const QDateTime& now, int width = 1160) {
        SetTimeLineClock([now] { return now; });
        // The width is in design pixels and scaled like the widget's own sizes; the height stays
        // what the time line chose.
        tl.resize(static_cast<int>(width * DPIinfo::getInstance()->getDPI()), tl.height());
        tl.show();
        // The view's viewport gets its real width only with the window up, and the centre line is
        // computed from that width.
        QVERIFY(QTest::qWaitForWindowExposed(&tl));
    }
    // The clock is global, so it is released here; otherwise the next test would inherit this
    // test's moment.
    ~Shown() { SetTimeLineClock(nullptr); }
    TimeLine tl{nullptr};
};

}  // namespace

// The tests share the bus, the process's zone, the global clock and one log file. The log only
// grows, so each test that reads it looks for a date no other test logs.
class TimelineTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once. The log goes to a file in a temporary directory so that the tests can read back
    // what the time line reports.
    void initTestCase() {
        StrTable::InitStrTable();
        RegisterBusMetaTypes();
        QVERIFY(log_dir.isValid());
        log_path = log_dir.filePath("timeline.log");
        QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(log_path.toStdString()), ustring(), 0), 0);
        // The message about a record off the axis is logged at INFO, so a stricter threshold would
        // drop it and the log checks would fail.
        Logger::SetThreshold(ustring("default_component"), Logger::LV_INFO);
    }
    // Closes the log before the test object, and with it the temporary directory, goes away.
    void cleanupTestCase() { Logger::Destroy(); }
    // Runs before each test and each data row, so a zone chosen by the previous one does not leak
    // into the next.
    void init() {
        desktest::FailOnAnyWarning();
        SetZone("UTC");
    }

    void bucketStarts_data();
    void bucketStarts();
    void labels_data();
    void labels();
    void barHeights();
    void scaleSelector();
    void calendarRefusesTheFuture();

    void initializeBuildsTheAxisOnNow();
    void dayBucketsStayAtLocalMidnight();
    void dayWithoutMidnight();
    void leftEndGrowsTheAxis();
    void rightEndGrowsOnlyInThePast();
    void refreshAppliesRecordsByBucket();
    void monthRecordsAddUp();
    void rebuildMatchesRecordsByKey();
    void zeroCountBucketTakesClicks();
    void neverAMomentAfterNow();
    void scaleChangeKeepsTheMoment();
    void missingBucketRaisesTheError();
    void inputBeforeTheFirstBuildIsIgnored();
    void readsAtEveryWidth_data();
    void readsAtEveryWidth();

private:
    // Reads the file anew on each call. If it cannot be opened the result is empty, which makes a
    // check for a message fail rather than pass.
    QString readLog() {
        QFile f(log_path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir log_dir;
    QString log_path;
};

void TimelineTest::bucketStarts_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("input");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("expected");
    // A local time made before bucketStarts() sets the row's zone: the rows count on its digits,
    // 12:34:56, not on the instant it names.
    const QDateTime sunday(QDate(2024, 3, 31), QTime(12, 34, 56));
    QTest::newRow("minute") << QByteArray("Europe/Berlin") << sunday << 0 << "2024-03-31 12:34:00";
    QTest::newRow("hour") << QByteArray("Europe/Berlin") << sunday << 1 << "2024-03-31 12:00:00";
    QTest::newRow("day") << QByteArray("Europe/Berlin") << sunday << 2 << "2024-03-31 00:00:00";
    // Weeks start on Monday, so a Sunday belongs to the week that began six days earlier, on 25
    // March.
    QTest::newRow("week from a Sunday") << QByteArray("Europe/Berlin") << sunday << 3 << "2024-03-25 00:00:00";
    QTest::newRow("month") << QByteArray("Europe/Berlin") << sunday << 4 << "2024-03-01 00:00:00";
    // A number that is no scale falls back to day buckets. The same fallback holds for interval(),
    // checked in barHeights().
    QTest::newRow("another scale is day") << QByteArray("Europe/Berlin") << sunday << 9 << "2024-03-31 00:00:00";
    // A Monday at midnight is already the start of its week and must not slip back by seven days.
    QTest::newRow("week from a Monday") << QByteArray("UTC") << QDateTime(QDate(2025, 2, 3), QTime(0, 0)) << 3
                                        << "2025-02-03 00:00:00";
    // A UTC time keeps its digits: 23:30 UTC is 00:30 in Berlin, but its
    // bucket is the local 23:00.
    // Where summer time starts at midnight, the day starts at 01:00.
    QTest::newRow("no midnight") << QByteArray("America/Sao_Paulo") << QDateTime(QDate(2018, 11, 4), QTime(12, 0))
                                 << 2 << "2018-11-04 01:00:00";
    QTest::newRow("utc digits") << QByteArray("Europe/Berlin")
                                << QDateTime(QDate(2024, 1, 10), QTime(23, 30), QTimeZone::utc()) << 1
                                << "2024-01-10 23:00:00";
}

void TimelineTest::bucketStarts() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, input);
    QFETCH(int, scale);
    QFETCH(QString, expected);
    // The zone must be set before the bucket is computed, since the start is built as a local
    // time.
    SetZone(zone.constData());
    const QDateTime start = getScaledDateTime(input, static_cast<GraphicsEventItem::TimeScale>(scale));
    // Also when the input is in UTC: the axis is keyed by local times, and the tests look buckets
    // up by such keys.
    QCOMPARE(start.timeSpec(), Qt::LocalTime);
    QCOMPARE(start.toString(kTime), expected);
}

void TimelineTest::labels_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("labelled");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QString>("date");
    const auto at = [](int y, int m, int d, int h = 0, int min = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min));
    };
    QTest::newRow("minute 12:35") << at(2025, 2, 3, 12, 35) << 0 << true << "12:35" << false << "2025-02-03";
    QTest::newRow("minute 12:36") << at(2025, 2, 3, 12, 36) << 0 << false << "12:36" << false << "2025-02-03";
    // At midnight a minute bucket carries the date besides the time, as the day changes there.
    QTest::newRow("minute midnight") << at(2025, 2, 3) << 0 << true << "00:00" << true << "2025-02-03";
    QTest::newRow("hour 15") << at(2025, 2, 3, 15) << 1 << true << "15:00" << false << "2025-02-03";
    QTest::newRow("hour 16") << at(2025, 2, 3, 16) << 1 << false << "16:00" << false << "2025-02-03";
    QTest::newRow("day 26th") << at(2025, 1, 26) << 2 << true << "01/26" << false << "2025";
    // Five days after the labelled 26th, yet without a label: the next one is on the 1st, only a
    // day away, and the two would run into each other.
    QTest::newRow("day 31st") << at(2025, 1, 31) << 2 << false << "01/31" << false << "2025";
    QTest::newRow("day 1 January") << at(2025, 1, 1) << 2 << true << "01/01" << true << "2025";
    // 3 February is the first Monday of its month, so this week carries the month's name; the week
    // from the 10th does not repeat it.
    QTest::newRow("week from Mon 3 Feb") << at(2025, 2, 3) << 3 << true << "Feb" << false << "2025";
    QTest::newRow("week from Mon 10 Feb") << at(2025, 2, 10) << 3 << false << "Feb" << false << "2025";
    // The first week that starts in the new year also carries the year. The week that holds 1
    // January 2025 began on 30 December 2024.
    QTest::newRow("week from Mon 6 Jan") << at(2025, 1, 6) << 3 << true << "Jan" << true << "2025";
    QTest::newRow("month April") << at(2025, 4, 1) << 4 << true << "Apr" << false << "2025";
    QTest::newRow("month May") << at(2025, 5, 1) << 4 << false << "May" << false << "2025";
    QTest::newRow("month January") << at(2025, 1, 1) << 4 << true << "Jan" << true << "2025";
    // Unlike the bucket start, which falls back to day, an unknown scale gives neither a label nor
    // any text.
    QTest::newRow("another scale") << at(2025, 1, 1) << 7 << false << "" << false << "";
}

void TimelineTest::labels() {
    QFETCH(QDateTime, start);
    QFETCH(int, scale);
    QFETCH(bool, labelled);
    QFETCH(QString, time);
    QFETCH(bool, dated);
    QFETCH(QString, date);
    const auto s = static_cast<GraphicsEventItem::TimeScale>(scale);
    QCOMPARE(isShowDateInfo(start, s), labelled);
    // The item does not decide by itself whether it is labelled; it is told through the last
    // argument, which on this row is what isShowDateInfo() returned.
    GraphicsEventItem item(QRectF(0, -1, 13, 50), start, s, 0, labelled);
    QCOMPARE(item.getTimeString(), time);
    QCOMPARE(item.isShowDate(), dated);
    // The date text is there even where isShowDate() is false: the row for 12:35 gives
    // "2025-02-03" but does not show it. The flag and the text are separate.
    QCOMPARE(item.getAdditionalTimeString(), date);
}

// A bar is as high as its count, from 5 (one change still shows) up to 51;
// an empty bucket keeps the empty height, so that the centre line and
// clicks still find it.
void TimelineTest::barHeights() {
    GraphicsEventItem item(QRectF(0, -1, 13, 50), QDateTime(QDate(2025, 1, 1), QTime(0, 0)), GraphicsEventItem::Day,
                           0, false);
    // Pairs of count and height: 60 is capped at 51, 7 stays 7, 1 is raised to 5, and 0 or a
    // negative count gives the empty height 50.
    const QList<QPair<int, qreal>> cases = {{60, 51}, {51, 51}, {7, 7}, {1, 5}, {0, 50}, {-3, 50}};
    for (const auto& [count, height] : cases) {
        item.setActivityCount(count);
        QCOMPARE(item.barHeight(), height);
        // The bar stands on y 0 and grows upwards, so its top is at minus its height: a count of 7
        // spans y -7 to 0. Code that aims at a bar needs negative offsets.
        QCOMPARE(item.boundingRect(), QRectF(0, -height, 13, height));
    }
    item.setActivityCount(12);
    // Resetting clears the count together with the height, so an old number cannot show up in the
    // tool tip.
    item.resetHeight();
    QCOMPARE(item.activityCount(), 0);
    QCOMPARE(item.barHeight(), qreal(50));
    // A month counts as 30 days here, 30 * 86400 seconds, although month buckets on the axis
    // follow the calendar.
    QCOMPARE(GraphicsEventItem::interval(GraphicsEventItem::Month), uint32_t{2592000});
    QCOMPARE(GraphicsEventItem::interval(5), uint32_t{86400});
    QCOMPARE(GraphicsEventItem::interval(-1), uint32_t{86400});
}

void TimelineTest::scaleSelector() {
    TimeLineScale bar(5, nullptr);
    // Walks the buttons until button() returns null and collects each one that is on, so two
    // selected at once would show up as a list of two.
    const auto selected = [&bar] {
        QList<int> on;
        for (int i = 0; bar.button(i); ++i) {
            if (bar.button(i)->isClicked()) on << i;
        }
        return on;
    };
    QCOMPARE(selected(), QList<int>{2});
    QCOMPARE(bar.labelText(), QStringLiteral("Day"));
    QSignalSpy changed(&bar, &TimeLineScale::sigChangeScale);
    // A click always tells its index, also on the selected button.
    for (int i : {4, 4, 0}) {
        // The list presses 4 twice, so the second round clicks a button that is already on.
        // takeFirst() empties the spy each time, which keeps index 0 the newest signal.
        QTest::mouseClick(bar.button(i), Qt::LeftButton);
        QCOMPARE(changed.takeFirst().at(0).toInt(), i);
        QCOMPARE(selected(), QList<int>{i});
    }
    QCOMPARE(bar.labelText(), QStringLiteral("Minute"));
    bar.resetScale(3);
    QCOMPARE(selected(), QList<int>{3});
    QCOMPARE(bar.labelText(), QStringLiteral("Week"));
    // An index past the last button selects the first one.
    bar.resetScale(7);
    QCOMPARE(selected(), QList<int>{0});
    QCOMPARE(bar.labelText(), QStringLiteral("Minute"));
    // Month is set first so that the label kept by the next call can be told apart from the
    // "Minute" an index out of range gave above.
    bar.resetScale(4);
    // -1 turns all the buttons off but leaves the label as it was.
    bar.resetScale(-1);
    QCOMPARE(selected(), QList<int>{});
    QCOMPARE(bar.labelText(), QStringLiteral("Month"));
    // The loop above took its signals out, so 0 here means that none of the resetScale() calls
    // emitted one. Only a user's click does, which keeps a reset from causing a request.
    QCOMPARE(changed.count(), 0);
}

void TimelineTest::calendarRefusesTheFuture() {
    const QDateTime now = Local("2024-05-15 12:00:00");
    SetTimeLineClock([now] { return now; });
    CalendarBtn button(32, nullptr);
    QSignalSpy picked(GlobalConnecter::getInstance(), &GlobalConnecter::sigDateSelect);
    button.calendarMenu()->popup(QPoint(0, 0));
    QVERIFY(button.calendarMenu()->isVisible());
    // The day after the stopped clock's: nothing is sent, and the menu stays open so that another
    // date can be picked.
    button.slotDateSelect(QDate(2024, 5, 16));
    QCOMPARE(picked.count(), 0);
    QVERIFY(button.calendarMenu()->isVisible());
    // Today is allowed, because its midnight lies before noon. The accepted date is sent as that
    // midnight and closes the menu.
    button.slotDateSelect(QDate(2024, 5, 15));
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).toDateTime(), Local("2024-05-15 00:00:00"));
    QVERIFY(!button.calendarMenu()->isVisible());
    // There is no Shown in this test whose destructor would release the clock.
    SetTimeLineClock(nullptr);
}

void TimelineTest::initializeBuildsTheAxisOnNow() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    QSignalSpy init(GlobalConnecter::getInstance(), &GlobalConnecter::sigInit);
    tl.initialize();
    QCOMPARE(init.count(), 1);
    // 2024-03-06 00:00 UTC, 70 days before today's bucket.
    QCOMPARE(init.at(0).at(0).value<uint64_t>(), uint64_t{1709683200});
    // 2024-07-24, 70 days after today's bucket and so two days past the last bucket drawn: the
    // axis runs from 70 before to 68 after, which makes the 139 below.
    QCOMPARE(init.at(0).at(1).value<uint64_t>(), uint64_t{1721779200});
    QCOMPARE(init.at(0).at(2).value<uint32_t>(), uint32_t{86400});
    QCOMPARE(init.at(0).at(3).toBool(), true);
    QCOMPARE(tl.items().size(), 139);
    QCOMPARE(tl.items().firstKey(), Local("2024-03-06 00:00:00"));
    QCOMPARE(tl.items().lastKey(), Local("2024-07-22 00:00:00"));
    // The centre line stands half way into today's bucket.
    const GraphicsEventItem* today = tl.items().value(Local("2024-05-15 00:00:00"));
    QVERIFY(today);
    // A bucket is 13 pixels wide and noon is half of the day: 13 / 2 cut to whole pixels is 6.
    QCOMPARE(tl.centreLineX() - static_cast<int>(today->x()), 6);
    QCOMPARE(tl.centreLineX(), tl.view()->horizontalScrollBar()->value() + tl.view()->viewport()->width() / 2);
    QCOMPARE(tl.messageText(), QStringLiteral("2024.05.15 12:00"));
    // Read back from pixels, the moment is coarser than the chosen one: 6/13 of a day is 39876
    // seconds, or 11:04:36, while the bubble shows the exact 12:00.
    QCOMPARE(tl.momentUnderCentre(), Local("2024-05-15 11:04:36"));
}

void TimelineTest::dayBucketsStayAtLocalMidnight() {
    SetZone("Europe/Berlin");
    Shown shown(Local("2024-04-02 09:00:00"));
    shown.tl.initialize();
    QCOMPARE(shown.tl.items().size(), 139);
    // 31 March has only 23 hours in Berlin. Stepping back from 2 April by 86400 seconds at a time
    // would land on 23:00 for the days before the change, so buckets have to step by calendar
    // days.
    for (const QDateTime& key : shown.tl.items().keys()) QCOMPARE(key.time(), QTime(0, 0));
    // Records on both sides of the change find their buckets.
    ServerResponse resp;
    resp.activity_list = {Record("2024-03-30 00:00:00", 3), Record("2024-04-01 00:00:00", 4)};
    // The time line handles the reply inside the emit, so the counts can be read on the next line
    // without running the event loop.
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    QCOMPARE(shown.tl.items().value(Local("2024-03-30 00:00:00"))->activityCount(), 3);
    QCOMPARE(shown.tl.items().value(Local("2024-04-01 00:00:00"))->activityCount(), 4);
    // Weeks too.
    QTest::mouseClick(shown.tl.scaleBar()->button(GraphicsEventItem::Week), Qt::LeftButton);
    for (const QDateTime& key : shown.tl.items().keys()) {
        QCOMPARE(key.time(), QTime(0, 0));
        // Each week bucket has to start on a Monday (1), on both sides of the change.
        QCOMPARE(key.date().dayOfWeek(), 1);
    }
}

// A day without a midnight is a bucket like any other: the time line
// starts on it without an error.
void TimelineTest::dayWithoutMidnight() {
    SetZone("America/Sao_Paulo");
    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    Shown shown(QDateTime(QDate(2018, 11, 4), QTime(12, 0)));
    shown.tl.initialize();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(shown.tl.items().size(), 139);
    // Summer time begins at midnight in this zone, so 00:00 does not exist that day and the
    // bucket's key is 01:00.
    QVERIFY(shown.tl.items().contains(QDateTime(QDate(2018, 11, 4), QTime(1, 0))));
    QCOMPARE(shown.tl.momentUnderCentre().date(), QDate(2018, 11, 4));
    ServerResponse resp;
    // The record still says 00:00, digits that name no local time on this day. It has to end up in
    // the bucket keyed 01:00 all the same.
    resp.activity_list = {Record("2018-11-04 00:00:00", 6)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    QCOMPARE(shown.tl.items().value(QDateTime(QDate(2018, 11, 4), QTime(1, 0)))->activityCount(), 6);
}

// At the left end 30 buckets come in front; the request covers the new
// axis but its first bucket, and the moment under the centre line stays.
void TimelineTest::leftEndGrowsTheAxis() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    const QDateTime before = tl.momentUnderCentre();
    // The bus has two signals of this name. The one with four arguments asks for a range of
    // activity; the one with a single moment is sent when the user moves.
    QSignalSpy grown(GlobalConnecter::getInstance(),
                     qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&GlobalConnecter::sigRequestDateTimeChange));
    QScrollBar* bar = tl.view()->horizontalScrollBar();
    // Reaching the end of the scroll bar is what makes the axis grow, and it happens inside
    // setValue().
    bar->setValue(bar->minimum());
    QCOMPARE(tl.items().size(), 169);
    QCOMPARE(tl.items().firstKey(), Local("2024-02-05 00:00:00"));
    QCOMPARE(grown.count(), 1);
    // The start is the second bucket, 6 February, while the axis itself now begins on the 5th.
    QCOMPARE(grown.at(0).at(1).value<uint64_t>(),
             static_cast<uint64_t>(Local("2024-02-06 00:00:00").toSecsSinceEpoch()));
    QCOMPARE(grown.at(0).at(2).value<uint64_t>(),
             static_cast<uint64_t>(Local("2024-07-22 00:00:00").toSecsSinceEpoch()));
    QCOMPARE(grown.at(0).at(3).value<uint32_t>(), uint32_t{86400});
    // The view did not jump: it still shows scene x 0 onwards, the moment
    // under the centre line is the one of the old axis's left end.
    QCOMPARE(bar->value(), 0);
    // The new buckets get negative positions, 30 * 13 = 390 pixels to the left of 0. The old ones
    // keep theirs, which is why the view does not jump.
    QCOMPARE(static_cast<int>(tl.items().first()->x()), -390);
    QVERIFY(bar->minimum() <= -390);
    const int cx = tl.view()->viewport()->width() / 2;
    // Whole buckets from the old left end plus the rest as a part of a day. With cx at 590, for
    // example, that is 45 days and 5 pixels, and 5/13 of a day is 09:13:50.
    QCOMPARE(tl.momentUnderCentre(),
             Local("2024-03-06 00:00:00").addDays(cx / 13).addSecs(static_cast<qint64>((cx % 13) * 86400 / 13)));
    QVERIFY(tl.momentUnderCentre() < before);
    // Once more at the new end.
    bar->setValue(bar->minimum());
    // The minimum has moved with the first growth, so scrolling there again adds another 30
    // buckets and sends one more request.
    QCOMPARE(tl.items().size(), 199);
    QCOMPARE(grown.count(), 2);
}

void TimelineTest::rightEndGrowsOnlyInThePast() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    QScrollBar* bar = tl.view()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    QCOMPARE(tl.items().size(), 169);
    // 30 buckets are added after 22 July, which takes the axis to 21 August.
    QCOMPARE(tl.items().lastKey(), Local("2024-08-21 00:00:00"));
}

// A refresh resets every bar, then sets each record's bucket; a record off
// the axis is logged and skipped, and a zero count keeps the empty height.
void TimelineTest::refreshAppliesRecordsByBucket() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    ServerResponse first;
    // Gives 1 May a count that the second reply does not mention, to show below that a refresh
    // starts from zero.
    first.activity_list = {Record("2024-05-01 00:00:00", 9)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(first);
    QCOMPARE(tl.items().value(Local("2024-05-01 00:00:00"))->activityCount(), 9);

    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    ServerResponse resp;
    // The record off the axis comes first on purpose: the ones after it are applied only if it is
    // skipped rather than ending the loop.
    resp.activity_list = {Record("2023-01-01 00:00:00", 5), Record("2024-05-10 00:00:00", 60),
                          Record("2024-05-11 00:00:00", 0), Record("2024-05-12 00:00:00", 7)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    // value() gives null for a key that is not on the axis, so this may be asked only for days
    // between 6 March and 22 July.
    const auto bar = [&tl](const char* key) { return tl.items().value(Local(key)); };
    QCOMPARE(bar("2024-05-01 00:00:00")->activityCount(), 0);
    QCOMPARE(bar("2024-05-10 00:00:00")->barHeight(), qreal(51));
    QCOMPARE(bar("2024-05-11 00:00:00")->barHeight(), qreal(50));
    QCOMPARE(bar("2024-05-12 00:00:00")->activityCount(), 7);
    QCOMPARE(bar("2024-05-12 00:00:00")->barHeight(), qreal(7));
    QVERIFY(readLog().contains("Cannot find datetime 2023-01-01 00:00:00"));
    // A record without a bucket is only logged; it is no error for the user to see.
    QCOMPARE(errors.count(), 0);

    // The pointer over a bar: its count and bucket in the tool tip.
    GraphicsEventItem* counted = bar("2024-05-12 00:00:00");
    // 5 to the right and 3 up from the bucket's foot lies inside a bar 13 wide and 7 high. A
    // positive y would miss it.
    const QPoint over = tl.view()->mapFromScene(counted->pos() + QPointF(5, -3));
    QTest::mouseMove(tl.view()->viewport(), over);
    // A hovered bar sets its tool tip as it is painted.
    tl.view()->viewport()->grab();
    QCOMPARE(counted->toolTip(), QStringLiteral("<div style=\"line-height: 18px;\"><font color=\"#ffffff\">"
                                                "7 changes<br/>2024.05.12 00:00</font></div>"));
}

// Month buckets are calendar months, the server's are 30 days: records that
// start in one month add up.
void TimelineTest::monthRecordsAddUp() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    QSignalSpy scaled(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestTimeScaleChange);
    // Clicking the scale rebuilds the axis in month buckets, so the reply must be sent after this.
    QTest::mouseClick(tl.scaleBar()->button(GraphicsEventItem::Month), Qt::LeftButton);
    QCOMPARE(scaled.count(), 1);
    QCOMPARE(scaled.at(0).at(3).value<uint32_t>(), uint32_t{2592000});
    // May 2024 less 70 months, the same distance to the left as with days.
    QCOMPARE(tl.items().firstKey(), Local("2018-07-01 00:00:00"));
    ServerResponse resp;
    // 30 days after 1 January is 31 January, so two of the server's periods start in that month
    // and give 2 + 3 = 5. The next starts on 1 March, and none in February.
    resp.activity_list = {Record("2024-01-01 00:00:00", 2), Record("2024-01-31 00:00:00", 3),
                          Record("2024-03-01 00:00:00", 4)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    QCOMPARE(tl.items().value(Local("2024-01-01 00:00:00"))->activityCount(), 5);
    QCOMPARE(tl.items().value(Local("2024-03-01 00:00:00"))->activityCount(), 4);
}

// A calendar reply rebuilds the axis around its date; a record off the axis
// no longer blanks the records after it.
void TimelineTest::rebuildMatchesRecordsByKey() {
    SetZone("Europe/Berlin");
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    ServerResponse resp;
    // With this flag the reply moves the time line to its own date and builds a new axis, where a
    // plain reply only refreshes the bars.
    resp.rebuild_timeline = true;
    resp.datetime = Local("2024-03-31 00:00:00");
    resp.activity_list = {Record("2023-06-01 00:00:00", 8), Record("2024-03-20 00:00:00", 2),
                          Record("2024-04-02 00:00:00", 80)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    QCOMPARE(tl.currentDateTime(), Local("2024-03-31 00:00:00"));
    QCOMPARE(tl.items().size(), 139);
    // 70 days before the reply's date, not before the clock's 15 May.
    QCOMPARE(tl.items().firstKey(), Local("2024-01-21 00:00:00"));
    for (const QDateTime& key : tl.items().keys()) QCOMPARE(key.time(), QTime(0, 0));
    // Two changes: the shortest bar that still shows.
    QCOMPARE(tl.items().value(Local("2024-03-20 00:00:00"))->barHeight(), qreal(5));
    QCOMPARE(tl.items().value(Local("2024-04-02 00:00:00"))->barHeight(), qreal(51));
    QCOMPARE(tl.items().value(Local("2024-04-01 00:00:00"))->barHeight(), qreal(51));
    // Midnight is the left edge of its bucket, so no part of a day is lost to whole pixels and the
    // moment reads back exactly.
    QCOMPARE(tl.momentUnderCentre(), Local("2024-03-31 00:00:00"));
    QCOMPARE(tl.messageText(), QStringLiteral("2024.03.31 00:00"));
    QVERIFY(readLog().contains("Cannot find datetime 2023-06-01 00:00:00"));
}

void TimelineTest::zeroCountBucketTakesClicks() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    ServerResponse resp;
    resp.activity_list = {Record("2024-05-10 00:00:00", 0)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    QSignalSpy moved(GlobalConnecter::getInstance(), qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange));
    const GraphicsEventItem* bucket = tl.items().value(Local("2024-05-10 00:00:00"));
    // From scene to viewport coordinates: the bucket's left edge, plus 6 to hit the middle of its
    // 13 pixels, less what is scrolled away.
    const int x = static_cast<int>(bucket->x()) + 6 - tl.view()->horizontalScrollBar()->value();
    QTest::mouseClick(tl.view()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 150));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(moved.count(), 1);
    // Only the date is compared, since the time of day depends on which of the bucket's pixels was
    // hit.
    QCOMPARE(moved.at(0).at(0).toDateTime().date(), QDate(2024, 5, 10));
    QCOMPARE(tl.currentDateTime().date(), QDate(2024, 5, 10));
    QCOMPARE(tl.momentUnderCentre().date(), QDate(2024, 5, 10));
}

// Wheel, keys, drags and clicks into the future all end on the present.
void TimelineTest::neverAMomentAfterNow() {
    const QDateTime now = Local("2024-05-15 12:00:00");
    Shown shown(now);
    TimeLine& tl = shown.tl;
    tl.initialize();
    QSignalSpy moved(GlobalConnecter::getInstance(), qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange));
    QWidget* port = tl.view()->viewport();
    const QPoint middle(port->width() / 2, 100);

    // A drag to the left shows later moments; released past now, it snaps back.
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, middle);
    // Five steps of 40 pixels reach 200 to the left, a good 15 day buckets past now. The events
    // are built by hand so that they carry the held left button, which makes the moves a drag.
    for (int i = 1; i <= 5; ++i) {
        const QPoint at(middle.x() - 40 * i, middle.y());
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    // The bubble's text puts the year first and pads with zeros, so comparing strings compares
    // moments. While dragging, a future moment may be shown.
    QVERIFY(tl.messageText() > QStringLiteral("2024.05.15 12:00"));
    // Nothing is asked for during the drag; the release sends a single request.
    QCOMPARE(moved.count(), 0);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(middle.x() - 200, middle.y()));
    QCOMPARE(moved.count(), 1);
    // Where the drag ended does not matter once it is past now: the request carries exactly the
    // clock's moment.
    QCOMPARE(moved.takeFirst().at(0).toDateTime(), now);
    QCOMPARE(tl.currentDateTime(), now);
    QCOMPARE(tl.messageText(), QStringLiteral("2024.05.15 12:00"));
    QCOMPARE(tl.momentUnderCentre(), Local("2024-05-15 11:04:36"));

    // Back one day with the arrow key, then two wheel turns forward: the
    // second would pass now.
    QTest::keyClick(tl.view(), Qt::Key_Left);
    // The key goes one bucket back from the moment under the centre line, 11:04:36, not from the
    // 12:00 that was chosen.
    QCOMPARE(moved.takeFirst().at(0).toDateTime(), Local("2024-05-14 11:04:36"));
    // An angle of 120 is one notch of a common wheel and moves one bucket forward.
    QWheelEvent wheel(QPointF(middle), port->mapToGlobal(QPointF(middle)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &wheel);
    QCOMPARE(moved.takeFirst().at(0).toDateTime(), Local("2024-05-15 11:04:36"));
    QApplication::sendEvent(port, &wheel);
    // One more bucket would be 16 May 11:04:36, so the result is cut back to now.
    QCOMPARE(moved.takeFirst().at(0).toDateTime(), now);

    // A click on a future bucket does nothing.
    const GraphicsEventItem* tomorrow = tl.items().value(Local("2024-05-16 00:00:00"));
    const int x = static_cast<int>(tomorrow->x()) + 6 - tl.view()->horizontalScrollBar()->value();
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(x, 150));
    // A click in the future is refused outright, where a drag or the wheel is cut back to now and
    // still sends a request.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(tl.currentDateTime(), now);
}

void TimelineTest::scaleChangeKeepsTheMoment() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    QSignalSpy scaled(GlobalConnecter::getInstance(), &GlobalConnecter::sigRequestTimeScaleChange);
    QTest::mouseClick(tl.scaleBar()->button(GraphicsEventItem::Hour), Qt::LeftButton);
    QCOMPARE(scaled.count(), 1);
    QCOMPARE(tl.items().size(), 139);
    // 70 hours before 15 May 12:00, that is two days and 22 hours.
    QCOMPARE(tl.items().firstKey(), Local("2024-05-12 14:00:00"));
    // The range here runs exactly from the first bucket to the last, while the end sent with
    // sigInit lies two buckets further on.
    QCOMPARE(scaled.at(0).at(1).value<uint64_t>(), static_cast<uint64_t>(tl.items().firstKey().toSecsSinceEpoch()));
    QCOMPARE(scaled.at(0).at(2).value<uint64_t>(), static_cast<uint64_t>(tl.items().lastKey().toSecsSinceEpoch()));
    QCOMPARE(scaled.at(0).at(3).value<uint32_t>(), uint32_t{3600});
    // 12:00 is the very start of an hour bucket, so the pixel position gives the moment back
    // without loss.
    QCOMPARE(tl.momentUnderCentre(), tl.currentDateTime());
    QCOMPARE(tl.scaleBar()->labelText(), QStringLiteral("Hour"));
    // The Now button keeps the scale.
    QSignalSpy init(GlobalConnecter::getInstance(), &GlobalConnecter::sigInit);
    tl.nowButton()->click();
    QCOMPARE(init.count(), 1);
    QCOMPARE(init.at(0).at(2).value<uint32_t>(), uint32_t{3600});
    // The last argument is true for the first initialize() and false when the Now button sends the
    // signal.
    QCOMPARE(init.at(0).at(3).toBool(), false);
    QCOMPARE(tl.scale(), int(GraphicsEventItem::Hour));
}

// When the chosen moment's bucket is not on the axis, the failure is logged
// and raised on the bus, for the window to show.
void TimelineTest::missingBucketRaisesTheError() {
    Shown shown(Local("2024-05-15 12:00:00"));
    TimeLine& tl = shown.tl;
    tl.initialize();
    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    // Empties the axis but leaves the chosen moment in place, so the search for its bucket has to
    // fail.
    tl.cleanTimeline();
    QCOMPARE(tl.updateCenterline(), -1);
    QCOMPARE(errors.count(), 1);
    // The text for the user is the signal's second argument.
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Failed to load information. Please try again."));
    // The log names the start of the bucket that was sought, 00:00, not the chosen moment 12:00.
    QVERIFY(readLog().contains("Failed to find 2024-05-15 00:00:00 in timeline"));
}

// The window may take keys and the wheel before its first initialize():
// with no axis there is nothing to choose, and nothing to fail on.
void TimelineTest::inputBeforeTheFirstBuildIsIgnored() {
    // initialize() is left out on purpose: the window is shown and takes input while the axis is
    // still empty.
    Shown shown(Local("2024-05-15 12:00:00"));
    QSignalSpy errors(GlobalConnecter::getInstance(), &GlobalConnecter::sigRaiseError);
    QSignalSpy moved(GlobalConnecter::getInstance(), qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange));
    QTest::keyClick(shown.tl.view(), Qt::Key_Left);
    QTest::mouseClick(shown.tl.view()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Picks the third icon button in the order the children were created, so adding or moving such
    // a button in the time line changes which one is clicked here.
    shown.tl.findChildren<VantIconButton*>().at(2)->click();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(moved.count(), 0);
    QVERIFY(shown.tl.items().isEmpty());
}


void TimelineTest::readsAtEveryWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("design width") << 1160;
    QTest::newRow("narrow window") << 700;
}

// At the design width and in a narrower window: the scale's name whole at
// every scale, the controls inside the strip, no label cut at an edge, and
// a bar of one change that stands out from the panel.
void TimelineTest::readsAtEveryWidth() {
    QFETCH(int, width);
    Shown shown(Local("2024-05-15 12:00:00"), width);
    TimeLine& tl = shown.tl;
    tl.initialize();
    const QRect strip = tl.rect();
    TimeLineScale* scales = tl.scaleBar();
    QVERIFY2(scales->x() >= 0 && scales->geometry().right() <= strip.right(), "the scale selector leaves the strip");
    // Counts on the scales being numbered from Minute up to Month without a gap. The last round
    // leaves Minute selected, so Day is set again after the loop.
    for (int scale = GraphicsEventItem::Month; scale >= GraphicsEventItem::Minute; --scale) {
        QTest::mouseClick(scales->button(scale), Qt::LeftButton);
        const QLabel* label = scales->label();
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text() + " is cut"));
    }
    QTest::mouseClick(scales->button(GraphicsEventItem::Day), Qt::LeftButton);

    ServerResponse resp;
    resp.activity_list = {Record("2024-05-14 00:00:00", 1)};
    emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    // The axis moved so that a label starts just left of the shown part.
    QScrollBar* scroll = tl.view()->horizontalScrollBar();
    for (GraphicsEventItem* item : tl.items()) {
        if (item->showsInfo() && item->x() > scroll->value()) {
            // Two pixels past the start of the first labelled bucket in view, so at least this
            // label is cut by the left edge. The loop must stop here, as the position it compares
            // with has changed.
            scroll->setValue(static_cast<int>(item->x()) + 2);
            break;
        }
    }
    // Read back after the scrolling, because the scroll bar may not take the exact value it was
    // given.
    const int left = scroll->value();
    const int right = left + tl.view()->viewport()->width();
    int labelled = 0;
    int hidden = 0;
    // One picture for all the checks below. It has to be taken after the last scroll, or positions
    // and pixels would not match.
    const QImage shot = tl.view()->viewport()->grab().toImage();
    for (GraphicsEventItem* item : tl.items()) {
        if (!item->showsInfo()) continue;
        const QPoint at = tl.view()->mapFromScene(item->pos());
        // A label's first pixels are the view's where it starts inside.
        const bool inside = item->x() >= left && item->x() + item->labelWidth() <= right;
        // The label starts 10 design pixels below the bucket's foot. Only its left, right and top
        // are used; the height of 4 is not, as the scan below goes 12 design pixels down.
        const QRect text(at + QPoint(0, static_cast<int>(10 * DPIinfo::getInstance()->getDPI())),
                         QSize(static_cast<int>(item->labelWidth()), 4));
        bool ink = false;
        for (int x = text.left(); x <= text.right() && !ink; ++x) {
            for (int y = text.top(); y < text.top() + static_cast<int>(12 * DPIinfo::getInstance()->getDPI()); ++y) {
                // The picture is in device pixels and the positions are in logical ones: with a
                // ratio of 2, point (10, 5) is pixel (20, 10).
                const QPoint device = QPoint(x, y) * shot.devicePixelRatio();
                // Part of a cut label lies outside the picture, so the bounds are tested before
                // the pixel is read. A grey below 160 counts as text.
                if (shot.rect().contains(device) && qGray(shot.pixel(device)) < 160) {
                    ink = true;
                    break;
                }
            }
        }
        if (inside) {
            ++labelled;
        } else if (item->x() + item->labelWidth() > left && item->x() < right) {
            // A label that is partly in view must not be drawn at all. Labels wholly outside fall
            // into neither count.
            ++hidden;
            QVERIFY2(!ink, qPrintable("a label cut by an edge is drawn: " + item->getTimeString()));
        }
    }
    // Guards against a loop that found nothing to check: several whole labels and at least the one
    // cut on purpose must have been seen.
    QVERIFY(labelled > 3);
    QVERIFY(hidden >= 1);

    const GraphicsEventItem* one = tl.items().value(Local("2024-05-14 00:00:00"));
    QVERIFY(one->barHeight() >= 5 * DPIinfo::getInstance()->getDPI());
    // 4 pixels into the bucket and half way up the bar, well away from its edges. The point for
    // the panel's colour lies 30 above the bar's top.
    const QPoint middle = tl.view()->mapFromScene(one->pos() + QPointF(4, -one->barHeight() / 2));
    const QPoint panel = tl.view()->mapFromScene(one->pos() + QPointF(4, -one->barHeight() - 30));
    const QColor bar = shot.pixelColor(middle * shot.devicePixelRatio());
    const QColor ground = shot.pixelColor(panel * shot.devicePixelRatio());
    // A contrast ratio, so 1 would mean the same brightness. The message names both colours when
    // the bar is too faint.
    QVERIFY2(desktest::Contrast(bar, ground) >= 3.0,
             qPrintable(QStringLiteral("bar %1 on %2").arg(bar.name(), ground.name())));
}

QTEST_MAIN(TimelineTest)
#include "timeline_qtest.moc"
