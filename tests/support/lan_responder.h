// A LAN of storage servers for tests of the discovery search, on the server
// side of a NetnsPair: each query on port 9999 is answered as a busy LAN
// answers it: two servers (10.231.0.9 "nine", 10.231.0.10 "ten"), the first
// again under another name, another client's query (type 1) and garbage.
// The responder runs on a thread of its own from construction to
// destruction and counts the queries it got.
#ifndef LOFTRA_TESTS_LAN_RESPONDER_H
#define LOFTRA_TESTS_LAN_RESPONDER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "netns_pair.h"

namespace nstest {

// A discovery answer of packet `type` for a server at `address` named `name`.
inline std::string LanAnswer(int type, const char* address, const std::string& name) {
    auto field = [](std::string& p, int id, const std::string& v) {
        p += static_cast<char>(id);
        p += static_cast<char>(v.size());
        p += v;
    };
    auto le32 = [](uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    std::string p("\x12\x34\x56\x78VANT", 8);
    field(p, 0x01, le32(static_cast<uint32_t>(type)));
    field(p, 0xa4, le32(0x01020000));
    in_addr in{};
    inet_pton(AF_INET, address, &in);
    field(p, 0x12, std::string(reinterpret_cast<const char*>(&in), 4));
    field(p, 0x11, name);
    return p;
}

class LanResponder {
public:
    explicit LanResponder(const std::string& ns) : thread_([this, ns] { Serve(ns); }) {}
    ~LanResponder() {
        stop_ = true;
        thread_.join();
    }
    LanResponder(const LanResponder&) = delete;
    LanResponder& operator=(const LanResponder&) = delete;

    int queries() const { return queries_; }

private:
    void Serve(const std::string& ns) {
        if (!Enter(ns)) return;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(9999);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const std::string replies[] = {
            LanAnswer(2, "10.231.0.9", "nine"),       LanAnswer(6, "10.231.0.10", "ten"),
            LanAnswer(2, "10.231.0.9", "nine again"), LanAnswer(1, "10.231.0.3", "another client"),
            std::string("\x12\x34\x56\x78VANT\x11\xc8", 10),
        };
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buf[8192];
            sockaddr_in src{};
            socklen_t len = sizeof src;
            if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len) <= 0) continue;
            ++queries_;
            src.sin_port = htons(9999);  // servers answer to the discovery port
            for (const std::string& r : replies)
                sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&src), len);
        }
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

}  // namespace nstest

#endif  // LOFTRA_TESTS_LAN_RESPONDER_H
