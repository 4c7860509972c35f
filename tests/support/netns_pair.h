// Two network namespaces joined by a veth pair, for tests that broadcast:
// nothing they send leaves the pair. The client side has 10.231.0.1/24 and a
// default route to the server side's 10.231.0.2/24. Needs root and ip(8):
// Make() says why not otherwise, and the caller skips.
#ifndef LOFTRA_TESTS_NETNS_PAIR_H
#define LOFTRA_TESTS_NETNS_PAIR_H

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace nstest {

inline int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline std::string Capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Moves the calling thread (and the threads it starts later) into a namespace
// made by ip netns.
inline bool Enter(const std::string& ns) {
    int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

class NetnsPair {
public:
    NetnsPair() = default;
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;
    ~NetnsPair() { Remove(); }

    // Empty on success, else the reason to skip or fail.
    std::string Make(const std::string& tag) {
        if (geteuid() != 0 || Shell("ip -V") != 0) return "needs root and ip(8) to make network namespaces";
        std::string id = std::to_string(getpid());
        client = "lfh-" + tag + "c-" + id;
        server = "lfh-" + tag + "s-" + id;
        clientIf = ("lf" + tag + "c" + id).substr(0, 15);
        serverIf = ("lf" + tag + "s" + id).substr(0, 15);
        if (Shell("ip netns add " + client) != 0) return "ip netns add failed: no namespaces here";
        made_ = true;
        if (Shell("ip netns add " + server) != 0) return "ip netns add failed: no namespaces here";
        std::string c = "ip -n " + client + " ", s = "ip -n " + server + " ";
        bool ok = Shell("ip link add " + clientIf + " netns " + client + " type veth peer name " + serverIf +
                        " netns " + server) == 0 &&
                  Shell(c + "addr add 10.231.0.1/24 broadcast 10.231.0.255 dev " + clientIf) == 0 &&
                  Shell(s + "addr add 10.231.0.2/24 broadcast 10.231.0.255 dev " + serverIf) == 0 &&
                  Shell(c + "link set lo up") == 0 && Shell(s + "link set lo up") == 0 &&
                  Shell(c + "link set " + clientIf + " up") == 0 && Shell(s + "link set " + serverIf + " up") == 0 &&
                  Shell(c + "route add default via 10.231.0.2 dev " + clientIf) == 0;
        if (!ok) return "could not set up the veth pair";
        clientMac = Capture("ip netns exec " + client + " cat /sys/class/net/" + clientIf + "/address");
        for (int i = 0; i < 50 && Capture(c + "-br link show " + clientIf).find("UP") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return {};
    }

    // A second link between the two sides: 10.232.0.1/24 on the client,
    // 10.232.0.2/24 on the server. Returns the client side's MAC, empty on failure.
    std::string AddSecondLink() {
        std::string id = std::to_string(getpid());
        client2If = ("lf2c" + id).substr(0, 15);
        server2If = ("lf2s" + id).substr(0, 15);
        std::string c = "ip -n " + client + " ", s = "ip -n " + server + " ";
        bool ok = Shell("ip link add " + client2If + " netns " + client + " type veth peer name " + server2If +
                        " netns " + server) == 0 &&
                  Shell(c + "addr add 10.232.0.1/24 broadcast 10.232.0.255 dev " + client2If) == 0 &&
                  Shell(s + "addr add 10.232.0.2/24 broadcast 10.232.0.255 dev " + server2If) == 0 &&
                  Shell(c + "link set " + client2If + " up") == 0 && Shell(s + "link set " + server2If + " up") == 0;
        if (!ok) return {};
        return Capture("ip netns exec " + client + " cat /sys/class/net/" + client2If + "/address");
    }

    void Remove() {
        if (!made_) return;
        Shell("ip netns del " + client);
        Shell("ip netns del " + server);
        made_ = false;
    }

    std::string client, server, clientIf, serverIf, clientMac, client2If, server2If;

private:
    bool made_ = false;
};

}  // namespace nstest

#endif
