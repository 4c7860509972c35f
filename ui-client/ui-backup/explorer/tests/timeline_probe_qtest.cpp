// The explorer's time line as the probe runs it ("timeline STEP..."), on a
// clock stopped at a chosen moment (the probe's --now: libfaketime deadlocks
// in a sanitized build) in a chosen zone: the requests it prints on the bus
// and its buckets, and, under Xvfb, its colours on the real screen read back
// with ImageMagick.
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTest>

#include <memory>

#include "desk_probe.h"
#include "desk_test.h"
#include "test_paths.h"

namespace {

// Sets environment variables for the probe runs of one scope, then puts
// the old values back.
class Env {
public:
    void set(const char* name, const QByteArray& value) {
        saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~Env() {
        for (auto it = saved.crbegin(); it != saved.crend(); ++it) {
            if (it->was_set) {
                qputenv(it->name, it->value);
            } else {
                qunsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool was_set;
    };
    QList<Saved> saved;
};

QStringList Lines(const QString& out, const QString& prefix) {
    QStringList found;
    for (const QString& line : out.split('\n')) {
        if (line.startsWith(prefix)) found << line;
    }
    return found;
}

// The last state line's field `name`.
QString State(const QString& out, const QString& name) {
    const QStringList states = Lines(out, "state ");
    if (states.isEmpty()) return QStringLiteral("(no state)");
    const QRegularExpression field(" " + name + "=(\\S+)");
    const auto m = field.match(states.last());
    return m.hasMatch() ? m.captured(1) : QStringLiteral("(no field)");
}

// A record's timestamp: the server keys a bucket by its local wall-clock
// digits read as UTC.
QString Seconds(const QString& digits) {
    const QDateTime utc(QDate::fromString(digits.left(10), "yyyy-MM-dd"), QTime::fromString(digits.mid(11), "hh:mm:ss"),
                        QTimeZone::utc());
    return QString::number(utc.toSecsSinceEpoch());
}

}  // namespace

class TimelineProbeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        bundle = std::make_unique<desktest::Bundle>();
        QVERIFY(bundle->ok);
    }
    void init() { desktest::FailOnAnyWarning(); }

    void startsOnTodayInUtc();
    void leftEndSendsOneRequest();
    void dayKeysAtBerlinMidnight();
    void futureIsRefused();
    void scaleSelectorResets();
    void refreshSkipsARecordOffTheAxis();
    void zeroCountBucketTakesAClick();
    void coloursOnTheScreen();

private:
    // The probe in `zone` on a clock stopped at `now`.
    desktest::Run run(const char* zone, const QString& now, const QStringList& steps) {
        Env env;
        env.set("TZ", zone);
        return bundle->run(desktest::Screen{72, 1}, QStringList{"timeline", "--now", now} + steps);
    }
    std::unique_ptr<desktest::Bundle> bundle;
};

void TimelineProbeTest::startsOnTodayInUtc() {
    const desktest::Run r = run("UTC", "2024-05-15 12:00:00", {"init"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out, "sig"), QStringList{"sigInit 1709683200 1721779200 86400 true"});
    QCOMPARE(State(r.out, "buckets"), QStringLiteral("139"));
    QCOMPARE(State(r.out, "first"), QStringLiteral("2024-03-06T00:00:00"));
    QCOMPARE(State(r.out, "bubble"), QStringLiteral("2024.05.15T12:00"));
}

void TimelineProbeTest::leftEndSendsOneRequest() {
    const desktest::Run r = run("UTC", "2024-05-15 12:00:00", {"init", "left"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QStringList requests = Lines(r.out, "sigRequest");
    QCOMPARE(requests.size(), 1);
    // From the 29th new bucket (the 30th stays outside) to the last.
    QCOMPARE(requests.at(0), QStringLiteral("sigRequestDateTimeChange 2024-05-15T12:00:00 %1 %2 86400")
                                 .arg(Seconds("2024-02-06T00:00:00"), Seconds("2024-07-22T00:00:00")));
    QCOMPARE(State(r.out, "buckets"), QStringLiteral("169"));
    QCOMPARE(State(r.out, "first"), QStringLiteral("2024-02-05T00:00:00"));
    // The view still shows the old left end: 590 pixels in, 45 days and
    // 5/13 of a day after 2024-03-06.
    QCOMPARE(State(r.out, "moment"), QStringLiteral("2024-04-20T09:13:50"));
}

void TimelineProbeTest::dayKeysAtBerlinMidnight() {
    const QString records = QString("%1:3,%2:4").arg(Seconds("2024-03-30T00:00:00"), Seconds("2024-04-01T00:00:00"));
    const desktest::Run r = run("Europe/Berlin", "2024-04-02 09:00:00", {"init", "keys", "refresh", records,
                                 "bar", "2024-03-30T00:00:00", "bar", "2024-04-01T00:00:00"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QStringList keys = Lines(r.out, "key ");
    QCOMPARE(keys.size(), 139);
    for (const QString& key : keys) QVERIFY2(key.endsWith("T00:00:00"), qPrintable(key));
    QVERIFY(keys.contains("key 2024-03-31T00:00:00"));
    QVERIFY(keys.contains("key 2024-04-01T00:00:00"));
    // Records on both sides of the change find their buckets.
    QCOMPARE(Lines(r.out, "bar "), (QStringList{"bar count=3 height=5", "bar count=4 height=5"}));
}

void TimelineProbeTest::futureIsRefused() {
    const desktest::Run r = run("UTC", "2024-05-15 12:00:00",
                                {"init", "drag", "-200", "calendar", "2024-05-16", "calendar", "2024-05-15"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out, "sigRequest"), QStringList{"sigRequestDateTimeChange 2024-05-15T12:00:00"});
    QCOMPARE(Lines(r.out, "menu "), (QStringList{"menu open", "menu closed"}));
    QCOMPARE(Lines(r.out, "sigDateSelect"), QStringList{"sigDateSelect 2024-05-15T00:00:00"});
    QCOMPARE(State(r.out, "current"), QStringLiteral("2024-05-15T12:00:00"));
    QCOMPARE(Lines(r.out, "sigRaiseError"), QStringList());
}

void TimelineProbeTest::scaleSelectorResets() {
    const desktest::Run r = run("UTC", "2024-05-15 12:00:00", {"resetscale", "7", "resetscale", "-1"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out, "selected "), (QStringList{"selected 0 label Minute", "selected none label Minute"}));
    QCOMPARE(Lines(r.out, "sig"), QStringList());
}

void TimelineProbeTest::refreshSkipsARecordOffTheAxis() {
    QTemporaryDir dir;
    const QString log = dir.filePath("tl.log");
    const desktest::Run r =
        run("UTC", "2024-05-15 12:00:00", {"--log", log, "init", "refresh",
             QString("%1:5,%2:60,%3:7").arg(Seconds("2023-01-01T00:00:00"), Seconds("2024-05-10T00:00:00"),
                                            Seconds("2024-05-12T00:00:00")),
             "bar", "2024-05-10T00:00:00", "bar", "2024-05-12T00:00:00"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out, "bar "), (QStringList{"bar count=60 height=51", "bar count=7 height=7"}));
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains(QRegularExpression(
                 "\\[INFO\\] timeline\\.cpp\\(\\d+\\): Cannot find datetime 2023-01-01 00:00:00")),
             qPrintable(text));
    QCOMPARE(text.count("Cannot find datetime"), 1);
}

void TimelineProbeTest::zeroCountBucketTakesAClick() {
    // The view starts at scene x 320 + 6 (today's bucket at 910, the centre
    // at 590): 2024-05-10 lies at 845, view x 519..531.
    const desktest::Run r =
        run("UTC", "2024-05-15 12:00:00",
            {"init", "refresh", Seconds("2024-05-10T00:00:00") + ":0", "click", "525", "bar", "2024-05-10T00:00:00"});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(Lines(r.out, "sigRaiseError"), QStringList());
    QCOMPARE(Lines(r.out, "bar "), QStringList{"bar count=0 height=50"});
    const QStringList moved = Lines(r.out, "sigRequestDateTimeChange ");
    QCOMPARE(moved.size(), 1);
    QVERIFY2(moved.at(0).startsWith("sigRequestDateTimeChange 2024-05-10T"), qPrintable(moved.at(0)));
    QVERIFY2(State(r.out, "current").startsWith("2024-05-10T"), qPrintable(r.out));
}

// Under Xvfb at 72 dpi: the centre line at the view's middle, the panel, the
// bubble and a bar in their colours.
void TimelineProbeTest::coloursOnTheScreen() {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("import").isEmpty())
        QSKIP("xvfb-run and ImageMagick are needed");
    QTemporaryDir dir;
    const QString shot = dir.filePath("screen.png");
    // The probe under Xvfb, on the X platform.
    QProcess xvfb;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("QT_QPA_PLATFORM", "xcb");
    pe.insert("QT_FONT_DPI", "72");
    pe.insert("QT_SCALE_FACTOR", "1");
    pe.insert("TZ", "UTC");
    // The keyboard library under Qt's X11 platform strndup()s names that are
    // not NUL-terminated, which strndup allows and the strict string checks
    // do not; what the session bus library keeps until exit is not ours.
    pe.insert("ASAN_OPTIONS", pe.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    pe.insert("LSAN_OPTIONS", pe.value("LSAN_OPTIONS") + ":suppressions=" + loftra_test::SourceDir() +
                                  "/tests/support/qt.lsan.supp");
    xvfb.setProcessEnvironment(pe);
    const QString probe = bundle->root() + "/Loftra.app/Contents/MacOS/loftra-desk-probe";
    xvfb.start("xvfb-run", {"-a", "-s", "-screen 0 1280x800x24 -dpi 72 -noreset", probe, "timeline", "--now",
                            "2024-05-15 12:00:00", "init", "refresh", Seconds("2024-05-15T00:00:00") + ":40",
                            "screenshot", shot});
    QVERIFY(xvfb.waitForFinished(120000));
    const QString out = QString::fromUtf8(xvfb.readAllStandardOutput());
    QVERIFY2(xvfb.exitCode() == 0, qPrintable(out + QString::fromUtf8(xvfb.readAllStandardError())));

    // The window at the screen's top left (no window manager): the view's
    // middle is x 590; the panel spans y 0..140 of the view; the bubble's
    // box is x 520..660, y 0..28; today's bar stands at scene x 910, view
    // x 910 - 326 = 584..595, from y 140 - 40 up.
    const auto pixel = [&shot](int x, int y) {
        QProcess convert;
        convert.start("convert", {shot, "-crop", QString("1x1+%1+%2").arg(x).arg(y), "-format",
                                  "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"});
        convert.waitForFinished(30000);
        return QString::fromUtf8(convert.readAllStandardOutput()).trimmed();
    };
    QCOMPARE(pixel(590, 60), QStringLiteral("250,75,75"));
    QCOMPARE(pixel(300, 80), QStringLiteral("230,245,255"));
    QCOMPARE(pixel(540, 8), QStringLiteral("0,134,229"));
    QCOMPARE(pixel(586, 130), QStringLiteral("60,140,210"));
}

QTEST_MAIN(TimelineProbeTest)
#include "timeline_probe_qtest.moc"
