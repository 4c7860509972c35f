// The desktop application's engine link under load:
//  - notices: 10^4 notices sent one after another by the engine's own sender
//    (UI_IPC::SendNow: connect, the peer checks, one value, close) to the
//    notification listener, and as many to `control_client.py listen`, in
//    alternating blocks; with the machine as it is and with 5,000 more TCP
//    sockets open (the peer checks ask the kernel for one socket each, so
//    the cost must stay flat);
//  - a get_status command to the real engine (one connection each);
//  - merging a status reply of 1,000 transfers into a set of the same 1,000.
// Usage: bench_libui_engine_link [ENGINE [NOTICES]]; the engine defaults to
// the one of this build ("" for it), NOTICES to 10^4.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Logger.h"
#include "Settings.h"
#include "UI_IPC.h"
#include "ipc.h"
#include "message-handler.h"
#include "worker-info-manager.h"

namespace {

using Clock = std::chrono::steady_clock;

int kNotices = 10000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double p50 = 0, p99 = 0, per_second = 0;
};

Figures Summary(std::vector<double> ms, double seconds)
{
    Figures f;
    if (ms.empty()) {
        return f;
    }
    std::sort(ms.begin(), ms.end());
    f.p50 = ms[ms.size() / 2];
    f.p99 = ms[ms.size() * 99 / 100];
    f.per_second = seconds > 0 ? static_cast<double>(ms.size()) / seconds : 0;
    return f;
}

std::string g_dir;

// Points the engine's sender at `port`, through its options file.
void SendTo(int port)
{
    const std::string options = g_dir + "/client.conf";
    std::ofstream(options) << "ui_port=\"" << port << "\"\n";
    Settings::getInstance()->loadConfigSettings(ustring(options.c_str()));
}

PObject Notice(int i)
{
    PObject notice;
    notice["notify"] = "recent_file";
    notice["session_id"] = 3ULL;
    notice["path"] = "/Documents/report.txt";
    notice["opt"] = "";
    notice["is_dir"] = false;
    notice["event_type"] = 1;
    notice["is_server"] = false;
    notice["report_time"] = i;
    return notice;
}

// The python listener's process, started with `control_client.py listen`
// for `count` values; its port, or 0.
int StartPythonListener(int count, pid_t& pid)
{
    const std::string out = g_dir + "/python-listener.out";
    const std::string command = std::string("exec python3 ") + LOFTRA_SOURCE_DIR +
                                "/tests/peers/control_client.py listen --count " + std::to_string(count) +
                                " --timeout 30 > " + out;
    unlink(out.c_str());  // the port of an earlier run must not be read
    pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int tries = 0; tries < 3000; ++tries) {
        std::ifstream in(out);
        std::string word;
        int port = 0;
        if (in >> word >> port && word == "READY") {
            return port;
        }
        usleep(10000);
    }
    return 0;
}

// 10^4 notices, in blocks of 500 sent alternately to our listener and to
// `control_client.py listen`, so that both meet the same load of the
// machine. Per notice: the engine sender's time (it waits for the listener
// to take the notice) and, for ours, the time from the send to the signal;
// notices per second: the median of the blocks' rates.
void NoticeRows(const char* what)
{
    const int kBlock = 500;
    MessageHandler handler(1024);
    std::vector<Clock::time_point> sent(static_cast<size_t>(kNotices));
    std::vector<double> to_signal;
    std::mutex lock;
    QObject::connect(
        &handler, &MessageHandler::sigHandleDaemonNotify_StartToDaemonManager, &handler,
        [&](PObject m) {
            const Clock::time_point now = Clock::now();
            const int i = m["report_time"].asInt32();
            std::lock_guard<std::mutex> guard(lock);
            if (i >= 0 && i < kNotices) {
                to_signal.push_back(Ms(now - sent[static_cast<size_t>(i)]));
            }
        },
        Qt::DirectConnection);
    pid_t python = -1;
    const int python_port = StartPythonListener(kNotices, python);
    if (handler.start() != 0 || python_port == 0) {
        std::fprintf(stderr, "a listener did not start\n");
        return;
    }
    std::vector<double> ours_send, python_send, ours_rate, python_rate;
    for (int first = 0; first < 2 * kNotices; first += kBlock) {
        const bool ours = (first / kBlock) % 2 == 0;
        SendTo(ours ? handler.port() : python_port);
        std::vector<double>& times = ours ? ours_send : python_send;
        const Clock::time_point block = Clock::now();
        const int base = (first / kBlock / 2) * kBlock;
        for (int i = base; i < base + kBlock && i < kNotices; ++i) {
            const Clock::time_point t = Clock::now();
            if (ours) {
                std::lock_guard<std::mutex> guard(lock);
                sent[static_cast<size_t>(i)] = t;
            }
            if (UI_IPC::SendNow(Notice(i)) != 0) {
                std::fprintf(stderr, "notice %d not sent\n", i);
                break;
            }
            times.push_back(Ms(Clock::now() - t));
        }
        (ours ? ours_rate : python_rate)
            .push_back(kBlock / std::chrono::duration<double>(Clock::now() - block).count());
    }
    int status = 0;
    waitpid(python, &status, 0);  // it ends after the last notice
    handler.stop();
    std::sort(ours_rate.begin(), ours_rate.end());
    std::sort(python_rate.begin(), python_rate.end());
    const Figures o = Summary(ours_send, 0);
    const Figures s = Summary(to_signal, 0);
    const Figures p = Summary(python_send, 0);
    const double ro = ours_rate[ours_rate.size() / 2];
    const double rp = python_rate[python_rate.size() / 2];
    std::printf("%-25s listener: send p50 %.3f p99 %.3f ms, to the signal p50 %.3f p99 %.3f ms, %.0f/s | "
                "control_client.py listen: send p50 %.3f p99 %.3f ms, %.0f/s | ratio %.2f\n",
                what, o.p50, o.p99, s.p50, s.p99, ro, p.p50, p.p99, rp, rp > 0 ? ro / rp : 0.0);
    std::fflush(stdout);
}

// `pairs` connected loopback pairs, held open until the process ends.
void OpenSockets(int pairs)
{
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(l, 128);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    for (int i = 0; i < pairs; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        if (c < 0 || connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || accept(l, nullptr, nullptr) < 0) {
            std::fprintf(stderr, "opened %d pairs only\n", i);
            break;
        }
    }
    close(l);
}

void GetStatus(const std::string& engine)
{
    MessageHandler handler(1024);
    std::atomic<int> port{0};
    QObject::connect(
        &handler, &MessageHandler::sigSetDaemonPort_StartToDaemonManager, &handler, [&](int p) { port.store(p); },
        Qt::DirectConnection);
    if (handler.start() != 0) {
        return;
    }
    const std::string options = g_dir + "/engine.conf";
    std::ofstream(options) << "ui_port=\"" << handler.port() << "\"\npid_file_path=\"" << g_dir
                           << "/engine.pid\"\nlog_file_path=\"" << g_dir << "/engine.log\"\nwatcher_socket_path=\""
                           << g_dir << "/no-watcher.sock\"\n";
    pid_t pid = fork();
    if (pid == 0) {
        execl(engine.c_str(), engine.c_str(), options.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 6000 && port.load() == 0; ++i) {
        usleep(10000);
    }
    if (port.load() == 0) {
        std::fprintf(stderr, "the engine reported no port\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    IPC::initialize(port.load());
    PObject command;
    command["action"] = "get_status";
    std::vector<double> ms;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 2000; ++i) {
        PObject reply;
        const Clock::time_point t = Clock::now();
        if (IPC::handleCommand(command, reply) != 0) {
            std::fprintf(stderr, "get_status failed\n");
            break;
        }
        ms.push_back(Ms(Clock::now() - t));
    }
    const Figures f = Summary(ms, std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("get_status to the engine:  p50 %.3f ms p99 %.3f ms (%zu commands)\n", f.p50, f.p99, ms.size());
    command["action"] = "stop";
    PObject none;
    IPC::handleCommand(command, none);
    waitpid(pid, nullptr, 0);
    handler.stop();
}

void Merge()
{
    int64_t now = 0;
    WorkerInfoManager set([&now] { return now; });
    std::vector<double> ms;
    for (int round = 0; round < 200; ++round) {
        std::set<WorkerInfoManager::process_file_t> reply;
        for (int i = 0; i < 1000; ++i) {
            WorkerInfoManager::process_file_t f;
            f.session_id = static_cast<uint64_t>(1 + i % 4);
            f.path = ("/Documents/folder-" + std::to_string(i % 37) + "/file-" + std::to_string(i) + ".dat").c_str();
            f.action = "upload";
            f.trans_bytes = static_cast<uint64_t>(round) * 4096;
            f.total_bytes = 1 << 30;
            reply.insert(f);
        }
        now += 1000;
        const Clock::time_point t = Clock::now();
        set.merge(std::move(reply));
        ms.push_back(Ms(Clock::now() - t));
    }
    // The first rounds build the sample logs; the steady state is the rest.
    ms.erase(ms.begin(), ms.begin() + 10);
    const Figures f = Summary(ms, 0);
    std::printf("merge of 1,000 transfers:  p50 %.3f ms p99 %.3f ms\n", f.p50, f.p99);
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    char pattern[] = "/tmp/bench-engine-link-XXXXXX";
    g_dir = mkdtemp(pattern);
    const std::string engine = argc > 1 && *argv[1] != '\0' ? argv[1] : LOFTRA_ENGINE;
    if (argc > 2) {
        kNotices = std::max(100, std::atoi(argv[2]));
    }
    if (getenv("LOFTRA_BENCH_IPC_LOG") != nullptr) {
        Logger::SetThreshold(ustring("ipc"), Logger::LV_DEBUG);
    }
    Merge();
    GetStatus(engine);
    NoticeRows("as the machine is:");
    OpenSockets(2500);
    NoticeRows("with 5,000 sockets open:");
    if (system(("rm -rf '" + g_dir + "'").c_str()) != 0) {
        std::fprintf(stderr, "cannot remove %s\n", g_dir.c_str());
    }
    return 0;
}
