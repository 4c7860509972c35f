// The restore explorer's time line from the command line:
//   timeline [--log FILE] [--now TIME] STEP...
// shows a time line 1160 design pixels wide on its own (no controller: the
// replies are the steps') and runs the STEPs in order. Every request the
// time line sends reaches the bus and is printed as one line, then a state
// line follows each step. With --log the log lines (info and above) go to
// FILE. With --now the time line's clock stands still at TIME (local,
// "yyyy-MM-dd hh:mm:ss"): libfaketime cannot be preloaded into a sanitized
// build (its start deadlocks in the sanitizer's allocator).
//
// Steps (times local "yyyy-MM-ddThh:mm:ss", records TS:COUNT,... with TS
// seconds since the epoch, "-" for none):
//   init | now                  initialize() | the Now button
//   left | right                scroll to the start | end of the range
//   drag DX                     drag the axis DX pixels (negative: later)
//   click X                     press and release at view x X
//   wheel DY | key left|right   a wheel turn | an arrow key
//   back | forward              the scroll buttons
//   scale N                     a click on scale button N
//   resetscale N                resetScale(N); prints the selection
//   calendar DATE               a day picked on the calendar (yyyy-MM-dd)
//   refresh RECORDS             an activity reply
//   rebuild TIME|- RECORDS      a calendar reply that rebuilds the axis
//   keys                        every bucket start
//   bar TIME                    a bucket's count and height
//   screenshot FILE             the whole screen through ImageMagick's
//                               import (under Xvfb), once the window shows
// Lines:
//   sigInit FROM TO INTERVAL true|false
//   sigRequestDateTimeChange TIME [FROM TO INTERVAL]
//   sigRequestTimeScaleChange TIME FROM TO INTERVAL
//   sigDateSelect TIME
//   sigRaiseError CODE TEXT
//   state buckets=N first=TIME last=TIME current=TIME bubble=TEXT moment=TIME|- scale=N
#include "timeline_steps.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "str-table.h"
#include "timeline-controls.h"
#include "timeline.h"
#include "vant-icon-button.h"

namespace {

const QString kTime = QStringLiteral("yyyy-MM-ddThh:mm:ss");

void Line(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString Show(const QDateTime& t) { return t.isValid() ? t.toString(kTime) : QStringLiteral("-"); }

void ListenToRequests(QObject* context) {
    GlobalConnecter* bus = GlobalConnecter::getInstance();
    QObject::connect(bus, &GlobalConnecter::sigInit, context,
                     [](uint64_t from, uint64_t to, uint32_t interval, bool reset) {
                         Line(QStringLiteral("sigInit %1 %2 %3 %4")
                                  .arg(from).arg(to).arg(interval).arg(reset ? "true" : "false"));
                     });
    QObject::connect(bus, qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange), context,
                     [](QDateTime t) { Line("sigRequestDateTimeChange " + Show(t)); });
    QObject::connect(bus,
                     qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&GlobalConnecter::sigRequestDateTimeChange),
                     context, [](QDateTime t, uint64_t from, uint64_t to, uint32_t interval) {
                         Line(QStringLiteral("sigRequestDateTimeChange %1 %2 %3 %4")
                                  .arg(Show(t)).arg(from).arg(to).arg(interval));
                     });
    QObject::connect(bus, &GlobalConnecter::sigRequestTimeScaleChange, context,
                     [](QDateTime t, uint64_t from, uint64_t to, uint32_t interval) {
                         Line(QStringLiteral("sigRequestTimeScaleChange %1 %2 %3 %4")
                                  .arg(Show(t)).arg(from).arg(to).arg(interval));
                     });
    QObject::connect(bus, &GlobalConnecter::sigDateSelect, context,
                     [](QDateTime t) { Line("sigDateSelect " + Show(t)); });
    QObject::connect(bus, &GlobalConnecter::sigRaiseError, context,
                     [](int code, QString text) { Line(QStringLiteral("sigRaiseError %1 %2").arg(code).arg(text)); });
}

bool ReadRecords(const QString& spec, ServerResponse* resp) {
    if (spec == "-") return true;
    for (const QString& record : spec.split(',')) {
        const QStringList parts = record.split(':');
        bool ok1 = false, ok2 = false;
        Loftra::NodeActivity a;
        if (parts.size() == 2) {
            a.timestamp = parts[0].toInt(&ok1);
            a.activity_count = parts[1].toInt(&ok2);
        }
        if (!ok1 || !ok2) return false;
        resp->activity_list.push_back(a);
    }
    return true;
}

void PrintState(const TimeLine& tl) {
    const auto& items = tl.items();
    Line(QStringLiteral("state buckets=%1 first=%2 last=%3 current=%4 bubble=%5 moment=%6 scale=%7")
             .arg(items.size())
             .arg(items.isEmpty() ? "-" : Show(items.firstKey()))
             .arg(items.isEmpty() ? "-" : Show(items.lastKey()))
             .arg(Show(tl.currentDateTime()))
             .arg(QString(tl.messageText()).replace(' ', 'T'))
             .arg(Show(tl.momentUnderCentre()))
             .arg(tl.scale()));
}

// A drag of the axis by `dx` pixels from the view's middle, in small moves.
void Drag(TimeLine& tl, int dx) {
    QWidget* port = tl.view()->viewport();
    const QPoint start(port->width() / 2, port->height() / 2);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, start);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at(start.x() + dx * i / steps, start.y());
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(start.x() + dx, start.y()));
}

// Runs one step; false when it cannot be read.
bool RunStep(TimeLine& tl, const QStringList& steps, int& i) {
    const QString step = steps.at(i);
    const auto arg = [&](QString* out) {
        if (i + 1 >= steps.size()) return false;
        *out = steps.at(++i);
        return true;
    };
    QString a, b;
    bool ok = false;
    QScrollBar* bar = tl.view()->horizontalScrollBar();
    if (step == "init") {
        tl.initialize();
    } else if (step == "now") {
        tl.nowButton()->click();
    } else if (step == "left" || step == "right") {
        bar->setValue(step == "left" ? bar->minimum() : bar->maximum());
    } else if (step == "drag" && arg(&a)) {
        const int dx = a.toInt(&ok);
        if (!ok) return false;
        Drag(tl, dx);
    } else if (step == "click" && arg(&a)) {
        const int x = a.toInt(&ok);
        if (!ok) return false;
        QTest::mouseClick(tl.view()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, tl.view()->height() / 2));
    } else if (step == "wheel" && arg(&a)) {
        const int dy = a.toInt(&ok);
        if (!ok) return false;
        QWidget* port = tl.view()->viewport();
        const QPointF at(port->width() / 2, port->height() / 2);
        QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &wheel);
    } else if (step == "key" && arg(&a) && (a == "left" || a == "right")) {
        QTest::keyClick(tl.view(), a == "left" ? Qt::Key_Left : Qt::Key_Right);
    } else if (step == "back" || step == "forward") {
        (step == "back" ? tl.findChildren<VantIconButton*>().at(1) : tl.findChildren<VantIconButton*>().at(2))->click();
    } else if (step == "scale" && arg(&a)) {
        const int n = a.toInt(&ok);
        if (!ok || !tl.scaleBar()->button(n)) return false;
        QTest::mouseClick(tl.scaleBar()->button(n), Qt::LeftButton);
    } else if (step == "resetscale" && arg(&a)) {
        const int n = a.toInt(&ok);
        if (!ok) return false;
        tl.scaleBar()->resetScale(n);
        QString selected = QStringLiteral("none");
        for (int k = 0; tl.scaleBar()->button(k); ++k) {
            if (tl.scaleBar()->button(k)->isClicked()) selected = QString::number(k);
        }
        Line(QStringLiteral("selected %1 label %2").arg(selected, tl.scaleBar()->labelText()));
    } else if (step == "calendar" && arg(&a)) {
        const QDate date = QDate::fromString(a, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) return false;
        tl.calendarButton()->calendarMenu()->popup(tl.mapToGlobal(QPoint(0, 0)));
        tl.calendarButton()->slotDateSelect(date);
        Line(QStringLiteral("menu %1").arg(tl.calendarButton()->calendarMenu()->isVisible() ? "open" : "closed"));
        tl.calendarButton()->calendarMenu()->close();
    } else if (step == "refresh" && arg(&a)) {
        ServerResponse resp;
        if (!ReadRecords(a, &resp)) return false;
        emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    } else if (step == "rebuild" && arg(&a) && arg(&b)) {
        ServerResponse resp;
        resp.rebuild_timeline = true;
        if (a != "-") {
            resp.datetime = QDateTime::fromString(a, kTime);
            if (!resp.datetime.isValid()) return false;
        }
        if (!ReadRecords(b, &resp)) return false;
        emit GlobalConnecter::getInstance()->sigResponseDateTimeChangeForTimeLine(resp);
    } else if (step == "keys") {
        for (auto it = tl.items().cbegin(); it != tl.items().cend(); ++it) Line("key " + Show(it.key()));
    } else if (step == "bar" && arg(&a)) {
        const GraphicsEventItem* item = tl.items().value(QDateTime::fromString(a, kTime));
        if (!item) {
            Line("bar none");
        } else {
            Line(QStringLiteral("bar count=%1 height=%2").arg(item->activityCount()).arg(item->barHeight()));
        }
    } else if (step == "screenshot" && arg(&a)) {
        if (!QTest::qWaitForWindowExposed(&tl)) return false;
        QTest::qWait(300);
        QProcess import;
        import.start(QStringLiteral("import"), {"-window", "root", a});
        if (!import.waitForFinished(30000) || import.exitCode() != 0) {
            std::fprintf(stderr, "import failed: %s\n", import.readAllStandardError().constData());
            return false;
        }
        Line("screenshot " + a);
    } else {
        return false;
    }
    QCoreApplication::processEvents();
    PrintState(tl);
    return true;
}

}  // namespace

bool IsTimelineCommand(const QString& command) { return command == "timeline"; }

int RunTimelineCommand(const QStringList& args) {
    QStringList rest = args.mid(1);
    QString log;
    QDateTime now;
    while (rest.size() >= 2 && (rest.at(0) == "--log" || rest.at(0) == "--now")) {
        if (rest.at(0) == "--log") {
            log = rest.at(1);
        } else {
            now = QDateTime::fromString(rest.at(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!now.isValid()) return 2;
        }
        rest.remove(0, 2);
    }
    if (rest.isEmpty()) return 2;
    if (now.isValid()) SetTimeLineClock([now] { return now; });
    if (!log.isEmpty()) {
        if (Logger::Initialize(Logger::TYPE_FILE, ustring(log.toStdString()), ustring(), 0) != 0) {
            std::fprintf(stderr, "cannot write the log \"%s\"\n", qPrintable(log));
            return 1;
        }
        Logger::SetThreshold(ustring("default_component"), Logger::LV_INFO);
    }
    StrTable::InitStrTable();
    RegisterBusMetaTypes();
    int status = 0;
    {
        QObject context;
        ListenToRequests(&context);
        TimeLine tl(nullptr);
        tl.resize(static_cast<int>(1160 * DPIinfo::getInstance()->getDPI()), tl.height());
        tl.show();
        if (!QTest::qWaitForWindowExposed(&tl)) {
            std::fprintf(stderr, "the time line did not show\n");
            status = 1;
        }
        for (int i = 0; status == 0 && i < rest.size(); ++i) {
            if (!RunStep(tl, rest, i)) {
                std::fprintf(stderr, "cannot read the step \"%s\"\n", qPrintable(rest.at(i)));
                status = 2;
            }
        }
    }
    if (!log.isEmpty()) Logger::Destroy();
    return status;
}
