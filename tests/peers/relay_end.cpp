// The storage server's relay end, for the relay library's tests: a UDT peer
// on loopback that takes the link from a bridge's relay session and forwards
// every session carried on it to a local TCP port.
//
// It writes its own frame codec (8-byte header, check word with the
// constant 0x4C46) rather than borrowing the library's, so the two ends
// are checked against each other.
//
// Run:
//   relay_end --mode rendezvous|connect --forward PORT [--loss PCT]
//             [--delay MS] [--bad-frame] [--bind ADDRESS] [--intruder]
// prints "READY <udt port> <control port> <punch port>", then one line per
// event ("PUNCH <ip> <port> ttl <n>", "LINK <ip> <port>", "OPEN <session>",
// "CLOSE <session> wrote <bytes>", "LINKCLOSED", "BADFRAME", and for data it
// could not pass on "NOSESSION <session> <length>", "WRITEFAILED <session>
// <error>").
//
// Control (UDP datagrams of text to the control port):
//   "CLIENT <ip> <port>"  a bridge asked an echo server from this address;
//       each set-up asks twice (rendezvous port, then listening port): mode
//       rendezvous meets the first of each pair, mode connect connects to
//       the second.
//   "FORWARD <port>"      later sessions go to this TCP port.
// With --loss/--delay, mode connect reaches the bridge through a UDP
// forwarder that drops that share of datagrams each way and delays the
// rest. --intruder (mode connect) first connects to the bridge's listening
// port from 127.0.0.9, a host no echo server named, and prints its events
// with the prefix "INTRUDER ". --bind puts the UDP and UDT ports on another address than
// 127.0.0.1 (inside a test's own network namespace). --bad-frame answers every open frame with a header of a wrong
// check word.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <udt/udt.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr uint16_t kCheck = 0x4C46;

std::mutex g_out;
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_out);
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

std::atomic<int> g_forward{0};
in_addr g_bind{htonl(INADDR_LOOPBACK)};
bool g_badFrame = false;
bool g_intruder = false;

sockaddr_in Loopback(int port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

sockaddr_in Bound(int port)
{
    sockaddr_in a = Loopback(port);
    a.sin_addr = g_bind;
    return a;
}

int UdpOn(int port, bool loopback = false)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback ? Loopback(port) : Bound(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        perror("udp");
        exit(2);
    }
    return fd;
}

int PortOf(int fd)
{
    sockaddr_in a;
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

void Header(uint8_t* h, uint16_t session, uint8_t service, uint8_t type, uint16_t length, bool bad = false)
{
    const uint16_t check = static_cast<uint16_t>(session ^ length ^ (service ^ type) ^ kCheck ^ (bad ? 1 : 0));
    h[0] = session >> 8;
    h[1] = session & 255;
    h[2] = service;
    h[3] = type;
    h[4] = check >> 8;
    h[5] = check & 255;
    h[6] = length >> 8;
    h[7] = length & 255;
}

bool RecvAll(UDTSOCKET u, uint8_t* p, int n)
{
    while (n > 0) {
        const int r = UDT::recv(u, reinterpret_cast<char*>(p), n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= r;
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

class Link {
public:
    Link(UDTSOCKET u, const char* prefix) : u_(u), prefix_(prefix) {}

    bool Send(uint16_t session, uint8_t service, uint8_t type, const uint8_t* data, uint16_t length, bool bad = false)
    {
        uint8_t frame[8 + 1400];
        Header(frame, session, service, type, length, bad);
        if (length > 0)
            memcpy(frame + 8, data, length);
        std::lock_guard<std::mutex> lock(send_);
        int left = 8 + length;
        const char* p = reinterpret_cast<const char*>(frame);
        while (left > 0) {
            const int r = UDT::send(u_, p, left, 0);
            if (r <= 0)
                return false;
            p += r;
            left -= r;
        }
        return true;
    }

    void Run()
    {
        uint8_t h[8];
        uint8_t payload[1400];
        while (RecvAll(u_, h, 8)) {
            const uint16_t session = static_cast<uint16_t>((h[0] << 8) | h[1]);
            const uint8_t service = h[2];
            const uint8_t type = h[3];
            const uint16_t check = static_cast<uint16_t>((h[4] << 8) | h[5]);
            const uint16_t length = static_cast<uint16_t>((h[6] << 8) | h[7]);
            if (service > 7 || type > 4 || length > 1400 ||
                check != static_cast<uint16_t>(session ^ length ^ (service ^ type) ^ kCheck)) {
                Say("%sBADFRAME", prefix_);
                break;
            }
            if (!RecvAll(u_, payload, length))
                break;
            if (type == 4) {
                Say("%sLINKCLOSED", prefix_);
                break;
            }
            if (type == 1) {
                Open(session, service);
            } else if (type == 2) {
                int fd = -1;
                {
                    std::lock_guard<std::mutex> lock(sessions_);
                    auto it = fds_.find(session);
                    if (it != fds_.end())
                        fd = it->second;
                }
                if (fd < 0) {
                    Say("%sNOSESSION %u %u", prefix_, session, length);
                } else if (!WriteAll(fd, payload, length)) {
                    Say("%sWRITEFAILED %u %s", prefix_, session, strerror(errno));
                } else {
                    std::lock_guard<std::mutex> lock(sessions_);
                    written_[session] += length;
                }
            } else {
                uint64_t written = 0;
                {
                    std::lock_guard<std::mutex> lock(sessions_);
                    written = written_[session];
                }
                Say("%sCLOSE %u wrote %llu", prefix_, session, static_cast<unsigned long long>(written));
                std::lock_guard<std::mutex> lock(sessions_);
                auto it = fds_.find(session);
                if (it != fds_.end())
                    shutdown(it->second, SHUT_WR);
            }
        }
        UDT::close(u_);
        Say("%sLINKDOWN", prefix_);
        std::lock_guard<std::mutex> lock(sessions_);
        for (auto& entry : fds_)
            shutdown(entry.second, SHUT_RDWR);
    }

private:
    void Open(uint16_t session, uint8_t service)
    {
        Say("%sOPEN %u", prefix_, session);
        if (g_badFrame) {
            Send(session, service, 2, nullptr, 0, true);
            return;
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = Loopback(g_forward);
        if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
            close(fd);
            Send(session, service, 3, nullptr, 0);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(sessions_);
            fds_[session] = fd;
        }
        std::thread([this, fd, session, service] {
            uint8_t buffer[1400];
            for (;;) {
                const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                if (!Send(session, service, 2, buffer, static_cast<uint16_t>(n)))
                    break;
            }
            Send(session, service, 3, nullptr, 0);
            std::lock_guard<std::mutex> lock(sessions_);
            auto it = fds_.find(session);
            if (it != fds_.end() && it->second == fd)
                fds_.erase(it);
            close(fd);
        }).detach();
    }

    UDTSOCKET u_;
    const char* prefix_;
    std::mutex send_;
    std::mutex sessions_;
    std::map<uint16_t, int> fds_;
    // Bytes of each session written to its connection.
    std::map<uint16_t, uint64_t> written_;
};

UDTSOCKET MakeUdt(bool rendezvous, int port)
{
    UDTSOCKET u = UDT::socket(AF_INET, SOCK_STREAM, 0);
    const int mss = 1500;
    UDT::setsockopt(u, 0, UDT_MSS, &mss, sizeof(mss));
    UDT::setsockopt(u, 0, UDT_RENDEZVOUS, &rendezvous, sizeof(rendezvous));
    // Paced below what the bridge's small UDP buffers take in a burst on
    // loopback, so the flow is steady rather than a cycle of losses.
    const int64_t maxBandwidth = 40 << 20;
    UDT::setsockopt(u, 0, UDT_MAXBW, &maxBandwidth, sizeof(maxBandwidth));
    sockaddr_in a = Bound(port);
    if (UDT::bind(u, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == UDT::ERROR) {
        fprintf(stderr, "udt bind: %s\n", UDT::getlasterror_desc());
        exit(2);
    }
    return u;
}

void RunLink(UDTSOCKET u, const char* prefix = "")
{
    sockaddr_in peer;
    int n = sizeof(peer);
    // A link the bridge has already dropped has no peer address any more.
    if (UDT::getpeername(u, reinterpret_cast<sockaddr*>(&peer), &n) == UDT::ERROR)
        Say("%sLINK gone", prefix);
    else
        Say("%sLINK %s %u", prefix, inet_ntoa(peer.sin_addr), ntohs(peer.sin_port));
    Link link(u, prefix);
    link.Run();
}

// Drops `loss` percent of datagrams each way and delays the rest by
// `delay` ms; the near side faces the relay end, the far side the bridge.
void Forwarder(int nearFd, int farFd, sockaddr_in bridge, int loss, int delayMs)
{
    struct Pending {
        std::chrono::steady_clock::time_point due;
        int fd;
        sockaddr_in to;
        std::string bytes;
    };
    std::deque<Pending> queue;
    std::mt19937 rng(12345);
    sockaddr_in relayEnd{};
    bool haveRelayEnd = false;
    for (;;) {
        int timeout = 50;
        if (!queue.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due -
                                                                                    std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        pollfd fds[2] = {{nearFd, POLLIN, 0}, {farFd, POLLIN, 0}};
        poll(fds, 2, timeout);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[65536];
            sockaddr_in from;
            socklen_t len = sizeof(from);
            const ssize_t r = recvfrom(fds[i].fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (r < 0)
                continue;
            if (i == 0) {
                relayEnd = from;
                haveRelayEnd = true;
            }
            if (static_cast<int>(rng() % 100) < loss)
                continue;
            if (i == 1 && !haveRelayEnd)
                continue;
            queue.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                             i == 0 ? farFd : nearFd, i == 0 ? bridge : relayEnd, std::string(buffer, r)});
        }
        const auto now = std::chrono::steady_clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            const Pending& p = queue.front();
            sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof(p.to));
            queue.pop_front();
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = "rendezvous";
    int loss = 0;
    int delay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mode" && i + 1 < argc)
            mode = argv[++i];
        else if (a == "--forward" && i + 1 < argc)
            g_forward = atoi(argv[++i]);
        else if (a == "--loss" && i + 1 < argc)
            loss = atoi(argv[++i]);
        else if (a == "--delay" && i + 1 < argc)
            delay = atoi(argv[++i]);
        else if (a == "--bind" && i + 1 < argc && inet_pton(AF_INET, argv[i + 1], &g_bind) == 1)
            ++i;
        else if (a == "--intruder")
            g_intruder = true;
        else if (a == "--bad-frame")
            g_badFrame = true;
        else {
            fprintf(stderr, "relay_end: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (mode != "rendezvous" && mode != "connect") {
        fprintf(stderr, "relay_end: --mode is rendezvous or connect\n");
        return 2;
    }
    UDT::startup();
    // Holds the public UDT port; link sockets share it.
    UDTSOCKET anchor = MakeUdt(false, 0);
    sockaddr_in a;
    int n = sizeof(a);
    UDT::getsockname(anchor, reinterpret_cast<sockaddr*>(&a), &n);
    const int udtPort = ntohs(a.sin_port);
    // The echo servers and the tests reach the control port on loopback.
    const int control = UdpOn(0, true);
    const int punch = UdpOn(0);
    const int on = 1;
    setsockopt(punch, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on));
    Say("READY %d %d %d", udtPort, PortOf(control), PortOf(punch));

    std::set<std::string> seen;
    int clients = 0;
    for (;;) {
        pollfd fds[2] = {{control, POLLIN, 0}, {punch, POLLIN, 0}};
        if (poll(fds, 2, 500) < 0)
            continue;
        if (getppid() == 1)
            return 0;
        if (fds[1].revents & POLLIN) {
            char buffer[2048];
            char cbuf[256];
            sockaddr_in from;
            iovec iov = {buffer, sizeof(buffer)};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof(from);
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = cbuf;
            msg.msg_controllen = sizeof(cbuf);
            const ssize_t r = recvmsg(punch, &msg, 0);
            int ttl = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                    memcpy(&ttl, CMSG_DATA(c), sizeof(ttl));
            }
            Say("PUNCH %s %u ttl %d size %zd", inet_ntoa(from.sin_addr), ntohs(from.sin_port), ttl, r);
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        char text[256];
        const ssize_t r = recv(control, text, sizeof(text) - 1, 0);
        if (r <= 0)
            continue;
        text[r] = '\0';
        char ip[64];
        int port = 0;
        if (sscanf(text, "FORWARD %d", &port) == 1) {
            g_forward = port;
            continue;
        }
        if (sscanf(text, "CLIENT %63s %d", ip, &port) != 2)
            continue;
        const std::string key = std::string(ip) + ":" + std::to_string(port);
        if (!seen.insert(key).second)
            continue;
        ++clients;
        const bool first = clients % 2 == 1;
        if ((mode == "rendezvous") != first)
            continue;
        sockaddr_in client;
        memset(&client, 0, sizeof(client));
        client.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &client.sin_addr);
        client.sin_port = htons(static_cast<uint16_t>(port));
        std::thread([mode, client, udtPort, loss, delay] {
            sockaddr_in to = client;
            if (mode == "connect" && (loss > 0 || delay > 0)) {
                const int nearFd = UdpOn(0);
                const int farFd = UdpOn(0);
                std::thread(Forwarder, nearFd, farFd, client, loss, delay).detach();
                to = Bound(PortOf(nearFd));
            }
            if (mode == "connect" && g_intruder) {
                UDTSOCKET intruder = UDT::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in from = Loopback(0);
                inet_pton(AF_INET, "127.0.0.9", &from.sin_addr);
                UDT::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof(from));
                if (UDT::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != UDT::ERROR)
                    std::thread(RunLink, intruder, "INTRUDER ").detach();
                else
                    Say("INTRUDER REFUSED");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            UDTSOCKET u = MakeUdt(mode == "rendezvous", udtPort);
            if (UDT::connect(u, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == UDT::ERROR) {
                Say("CONNECTFAILED %s", UDT::getlasterror_desc());
                UDT::close(u);
                return;
            }
            RunLink(u);
        }).detach();
    }
}
