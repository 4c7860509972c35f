// Done on the wizard's finish page with 20 backup sources, against the test
// storage server delaying every folder creation by 1 s: the GUI thread
// stays free while the server folders are made behind their sheets.
// Measured: the worst lateness of a 10 ms timer on the GUI thread during
// Done (goal: under 50 ms), and Done's time beyond the server's 20 s (goal:
// under 1 s). Against it, one folder made directly on the GUI thread, which
// holds the timer for the whole second, and the timer in an idle event loop,
// which shows what the machine's load alone costs it.
// Runs from a bundle of its own (the session filter files go to its data
// folder), against the test storage server.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <list>
#include <string>

#include "bench_qt.h"
#include "Places.h"
#include "backup-chooser.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "server_peers.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "vant-button.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

constexpr int kTickMs = 10;
constexpr int kSources = 20;

class NoHost : public WizardHost {
public:
    void setWizardDone(bool done) override { m_done = done; }
    bool wizardDone() const override { return m_done; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}

private:
    bool m_done = false;
};

struct Figure {
    double worstLateMs = 0;
    double worstAtMs = 0;  // when, from the start
    double worstLateAfterMs = 0;  // the worst after the first second
    int ticks = 0;
    double wallMs = 0;
};

// Runs `operation` on the GUI thread with a 10 ms timer going.
Figure Measure(const std::function<void()>& operation)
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
        if (last >= 0 && now > 1000000000 && late > f.worstLateAfterMs) f.worstLateAfterMs = late;
        if (last >= 0 && late > f.worstLateMs) {
            f.worstLateMs = late;
            f.worstAtMs = now / 1e6;
        }
        last = now;
        ++f.ticks;
    });
    clock.start();
    timer.start();
    operation();
    f.worstLateMs = qMax(f.worstLateMs, (clock.nsecsElapsed() - last) / 1e6 - kTickMs);
    f.wallMs = clock.nsecsElapsed() / 1e6;
    timer.stop();
    return f;
}

QString TreeItems(const QString& path)
{
    QStringList items;
    QString at;
    for (const QString& piece : path.split('/', Qt::SkipEmptyParts)) {
        at += "/" + piece;
        items << "\"" + at + "\": {\"file_type\": \"dir\"}";
    }
    return items.join(", ");
}

}  // namespace

int main(int argc, char** argv)
{
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    // "--delay S": the server's time per folder (1 s), 0 for the overhead alone.
    const int delayS = app.arguments().size() == 3 && app.arguments()[1] == "--delay" ? app.arguments()[2].toInt() : 1;
    const iotest::Certs* certs = iotest::TestCerts();
    if (certs == nullptr) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    QTemporaryDir sources;
    const QString data = QString::fromStdString(DataFolderPath());
    if (!sources.isValid() || data.isEmpty() || !QDir().mkpath(data + "/db")) {
        std::fprintf(stderr, "no folders for the sources or the data root\n");
        return 1;
    }
    QDir(data + "/session").removeRecursively();
    QFile::remove(data + "/db/sys.sqlite");
    if (SystemDB::initialize(ustring((data + "/db/sys.sqlite").toStdString())) != 0) {
        std::fprintf(stderr, "the settings database did not open\n");
        return 1;
    }
    for (int i = 0; i < kSources; ++i) QDir().mkpath(sources.path() + QString("/s%1").arg(i, 2, 10, QChar('0')));
    const std::string scenario =
        QString(R"({"sessions": ["bench"], "accounts": {"bob": {"password": "pw"}},
                   "user_info": {"uid": 1, "gid": 1, "is_admin_group": 0, "view_list": [
                       {"view_id": 7, "node_id": 17, "name": "home", "privilege": "read-write"}]},
                   "tree": {"7": {%1}}, "actions": {"upload": {"delay": %2}}})")
            .arg(TreeItems("/Backup/bench-pc" + sources.path()))
            .arg(delayS)
            .toStdString();
    prototest::StorageServer server(scenario, certs->self_cert, certs->self_key);
    if (server.port() == 0) {
        std::fprintf(stderr, "the test storage server did not start\n");
        return 1;
    }
    ConnectionEntry entry = desktest::PinnedEntry(server.port(), "bench", certs->self_cert, 4350);
    entry.conn_info.computer_name = "bench-pc";
    entry.conn_info.hb_id = "bench-hb";
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setConnectionEntry(entry.conn_info, entry.proxy_info, entry.tunnel_info);
    View home;
    home.view_id = 7;
    home.node_id = 17;
    home.name = "home";
    wizard.views() = {home};
    wizard.show();
    // The read-only question is answered (no) as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (VantMessageSheet* sheet : wizard.findChildren<VantMessageSheet*>()) {
            if (sheet->isVisible() && sheet->button(QMessageBox::Discard) != nullptr) sheet->done(QMessageBox::Discard);
        }
    });
    answer.start(5);
    wizard.setCurrentPage(2);
    auto* page = wizard.findChild<SetSyncFolderPage*>();
    for (int i = 0; i < kSources; ++i) page->chooser()->checkPath(sources.path() + QString("/s%1").arg(i, 2, 10, QChar('0')));
    page->nextButton()->click();
    if (wizard.currentPage() != 3) {
        std::fprintf(stderr, "the backup folder page did not hand over (page %d)\n", wizard.currentPage());
        return 1;
    }

    const double kServerMs = kSources * 1000.0 * delayS;
    const Figure done = Measure([&] { wizard.slotChangeToNextPage(); });
    std::list<SessionInfo> made;
    SystemDB::getSessionListByConnectionID(made, 1);
    std::printf("Done, %d sources, %d s each   sessions %2zu  wall %8.1f ms  beyond the server %6.1f ms  ticks %4d  "
                "worst lateness %6.1f ms at %8.1f ms, %6.1f ms after the first second  %s\n",
                kSources, delayS, made.size(), done.wallMs, done.wallMs - kServerMs, done.ticks, done.worstLateMs, done.worstAtMs, done.worstLateAfterMs,
                done.worstLateMs < 50 && done.wallMs - kServerMs < 1000 ? "(goals met)" : "(over a goal)");
    // The same timer with nothing to do: what the machine's load alone
    // makes of it.
    const Figure idle = Measure([] {
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    std::printf("idle event loop, 5 s (control)           wall %8.1f ms  ticks %4d  worst lateness %6.1f ms\n",
                idle.wallMs, idle.ticks, idle.worstLateMs);
    const Figure direct = Measure([&] {
        uint64_t node = 0;
        ProHBUploadEmptyFolder(&node, entry, 7, "/Backup/bench-pc/direct");
    });
    std::printf("one folder on the GUI thread (baseline)  wall %8.1f ms  ticks %4d  worst lateness %6.1f ms\n",
                direct.wallMs, direct.ticks, direct.worstLateMs);
    SystemDB::destroy();
    return made.size() == static_cast<size_t>(kSources) && host.wizardDone() ? 0 : 1;
}
