// One local message (a notice: connect, the listener's check of its peer,
// the sender's check of its listener, one value, close) with few and with
// many TCP sockets on the machine: the owner look-ups ask the kernel for one
// socket each, so the figure must not move when 5,000 closed connections
// linger in TIME_WAIT. Beside it, what reading the kernel's whole socket
// table through procfs costs at each size (how owners were found before).
// p50 and p90 of 2,000 messages each.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IPCListener.h"
#include "IPCSender.h"
#include "PObject.h"

namespace {

using Clock = std::chrono::steady_clock;

// TCP sockets the kernel holds, TIME_WAIT included (IPv4 and IPv6).
int TcpSockets()
{
    int total = 0;
    for (const char* name : {"/proc/net/sockstat", "/proc/net/sockstat6"}) {
        std::ifstream in(name);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("TCP:", 0) != 0 && line.rfind("TCP6:", 0) != 0) {
                continue;
            }
            std::istringstream words(line.substr(line.find(':') + 1));
            std::string key;
            int value = 0;
            while (words >> key >> value) {
                total += key == "inuse" || key == "tw" ? value : 0;
            }
        }
    }
    return total;
}

// `count` loopback connections closed by their client first, so that its
// end lingers in TIME_WAIT for a minute.
void Linger(int count)
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(l, 64);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    for (int i = 0; i < count; ++i) {
        int c = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(c);
            break;
        }
        int s = accept(l, nullptr, nullptr);
        close(c);
        close(s);
    }
    close(l);
}

struct Figures {
    double p50 = 0, p90 = 0;
};

Figures Percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// Notices as the engine sends them, taken as the desktop application's
// listener takes them (accept with its peer check, one value).
Figures Notices(int count)
{
    IPCListener listener;
    const int port = listener.prepare(0);
    std::vector<double> ms;
    std::thread taker([&] {
        for (int i = 0; i < count; ++i) {
            if (!listener.isReady()) {
                return;
            }
            int fd = listener.accept();
            if (fd < 0) {
                continue;
            }
            IPCSender in;
            in.assign(fd);
            PObject value;
            in.recv(value);
        }
    });
    PObject notice;
    notice["notify"] = "recent_file";
    notice["path"] = "/Documents/report.txt";
    for (int i = 0; i < count; ++i) {
        Clock::time_point start = Clock::now();
        IPCSender out;
        if (out.connect(port) != 0 || out.send(notice) != 0) {
            break;
        }
        out.close();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    taker.join();
    return ms.empty() ? Figures() : Percentiles(ms);
}

// Reading /proc/net/tcp and /proc/net/tcp6 whole, as each look-up once did.
Figures TableReads(int count)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        Clock::time_point start = Clock::now();
        size_t bytes = 0;
        for (const char* name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(name);
            std::ostringstream text;
            text << in.rdbuf();
            bytes += text.str().size();
        }
        benchmark::DoNotOptimize(bytes);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Percentiles(ms);
}

void Report(const char* what)
{
    const int sockets = TcpSockets();
    Figures n = Notices(2000);
    Figures t = TableReads(200);
    std::printf("%-28s %6d TCP sockets: notice p50 %.3f ms p90 %.3f ms | whole-table read p50 %.3f ms\n", what,
                sockets, n.p50, n.p90, t.p50);
}

}  // namespace

int main(int argc, char** argv)
{
    int extra = argc > 1 ? std::atoi(argv[1]) : 5000;
    Report("as the machine is:");
    Linger(extra);
    Report("with closed connections:");
    return 0;
}
