// The wizard's server operations keep the GUI thread free: with the test
// storage server delaying every reply by 2 s, a 10 ms timer on the GUI
// thread runs while the log-in (over TLS), the share list and the
// registration (its read-only question answered at once) wait behind their
// sheets. Measured: how late the timer fires, at worst, during each
// operation. Goal: never later than 50 ms. Against it, the same request made
// directly on the GUI thread, which holds the timer for the whole wait, and
// the timer in an idle event loop for as long, which shows what the
// machine's load alone costs it.
// Runs from a bundle of its own, against the test storage server.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "bench_qt.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "server_peers.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

constexpr int kTickMs = 10;
constexpr double kGoalMs = 50;

class NoHost : public WizardHost {
public:
    void setWizardDone(bool) override {}
    bool wizardDone() const override { return false; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}
};

struct Figure {
    double worstLateMs = 0;
    double worstAtMs = 0;  // when, from the operation's start
    int ticks = 0;
    double wallMs = 0;
    int result = 0;
};

// Runs `operation` on the GUI thread with a 10 ms timer going; the timer's
// worst lateness (the gap between two firings beyond 10 ms).
Figure Measure(const std::function<int()>& operation)
{
    Figure f;
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = (now - last) / 1e6 - kTickMs;
        if (last >= 0 && late > f.worstLateMs) {
            f.worstLateMs = late;
            f.worstAtMs = now / 1e6;
        }
        last = now;
        ++f.ticks;
    });
    clock.start();
    timer.start();
    f.result = operation();
    // The gap up to the operation's end counts as well.
    f.worstLateMs = qMax(f.worstLateMs, (clock.nsecsElapsed() - last) / 1e6 - kTickMs);
    f.wallMs = clock.nsecsElapsed() / 1e6;
    timer.stop();
    return f;
}

void Report(const char* name, const Figure& f)
{
    std::printf("%-34s result %3d  wall %7.1f ms  ticks %4d  worst lateness %7.1f ms at %6.1f ms  %s\n", name,
                f.result, f.wallMs, f.ticks, f.worstLateMs, f.worstAtMs,
                f.worstLateMs <= kGoalMs ? "(goal met)" : "(over the goal)");
}

}  // namespace

int main(int argc, char** argv)
{
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    const iotest::Certs* certs = iotest::TestCerts();
    if (certs == nullptr) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    prototest::StorageServer server(R"({"sessions": ["bench"], "accounts": {"bob": {"password": "pw"}},
                                        "actions": {"*": {"delay": 2}}})",
                                    certs->self_cert, certs->self_key);
    if (server.port() == 0) {
        std::fprintf(stderr, "the test storage server did not start\n");
        return 1;
    }
    ConnectionEntry entry = desktest::PinnedEntry(server.port(), "bench", certs->self_cert, 4350, 1);
    entry.conn_info.username = "bob";
    entry.conn_info.password = "pw";
    entry.conn_info.computer_name = "bench-pc";
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.show();
    // The read-only question is answered as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (VantMessageSheet* sheet : wizard.findChildren<VantMessageSheet*>()) {
            if (sheet->isVisible() && sheet->button(QMessageBox::Discard) != nullptr) sheet->done(QMessageBox::Discard);
        }
    });
    answer.start(5);

    int failures = 0;
    const auto run = [&](const char* name, const std::function<int()>& operation, int success) {
        const Figure f = Measure(operation);
        Report(name, f);
        if (f.result != success) ++failures;
    };
    run("auth behind its sheet", [&] {
        ConnectionInfo info = entry.conn_info;
        info.session.clear();
        return Wizard::authSession(Wizard::AUTH_NEW, info, entry.tunnel_info, entry.proxy_info, "", &wizard);
    }, 0);
    run("views behind its sheet", [&] {
        std::list<View> views;
        return Wizard::getListView(entry.conn_info, entry.tunnel_info, entry.proxy_info, views, &wizard);
    }, 0);
    run("register behind its sheet",
        [&] { return Wizard::registerSession(entry, 7, "/Backup/pc", &wizard) ? 1 : 0; }, 1);
    // The same timer with nothing to do for as long: what the machine's
    // load alone makes of it.
    run("idle event loop (control)", [&] {
        QEventLoop idle;
        QTimer::singleShot(4000, &idle, &QEventLoop::quit);
        idle.exec();
        return 0;
    }, 0);
    run("auth on the GUI thread (baseline)", [&] {
        ConnectionInfo info = entry.conn_info;
        info.session.clear();
        return ProHBGetSvrAuth(&info, entry.proxy_info, entry.tunnel_info, "");
    }, 0);
    if (failures > 0) {
        std::fprintf(stderr, "%d operations did not succeed\n", failures);
        return 1;
    }
    return 0;
}
