// The loopback world of the relay library's tests: the relay service
// (tests/peers/relay_service.py) answering the echo-list request, the echo
// servers (tests/peers/echo_server.py) on 127.0.0.1 and 127.0.0.2, and the
// storage server's relay end (tests/peers/relay_end.cpp) forwarding every
// carried session to a TCP port of the test; each a child process that ends
// with the world. Plus a daemon running on its own thread and a TCP far end
// that stores or serves files.
#ifndef LOFTRA_LIBPUNCH_RELAY_WORLD_H
#define LOFTRA_LIBPUNCH_RELAY_WORLD_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay-daemon.h"

namespace punchtest {

// A child process whose standard output is read line by line; killed and
// reaped at destruction.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line starting with `prefix` within `ms`, or "".
    std::string WaitLine(const std::string& prefix, int ms);
    // How many lines start with `prefix`, once there are `count` or `ms` passed.
    size_t WaitLines(const std::string& prefix, size_t count, int ms);
    std::vector<std::string> Lines();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

std::vector<std::string> Words(const std::string& line);
std::string TempDir();

struct WorldOptions {
    std::string relayMode = "rendezvous";
    std::string echoMode = "normal";
    std::string replyAddress;
    int loss = 0;
    int delayMs = 0;
    bool badFrame = false;
    // The relay end knocks on the listening port from an unnamed host first.
    bool intruder = false;
    // The relay service's echo-list answer; empty: the two echo servers.
    std::string listJson;
    double listDelay = 0;
    // Over https with a self-signed certificate for 127.0.0.1.
    bool https = false;
    // The world runs inside this network namespace, on this address.
    std::string netns;
    std::string address = "127.0.0.1";
};

// Runs `work` on a thread of its own inside the named network namespace
// (empty: this one); false when the namespace could not be entered.
bool InNetns(const std::string& netns, const std::function<void()>& work);

// Two network namespaces joined by a veth pair (10.77.0.1 in the first,
// 10.77.0.2 in the second); removed with the object. Needs root.
class NetnsPair {
public:
    NetnsPair();
    ~NetnsPair();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    std::string a() const { return a_; }
    std::string b() const { return b_; }
    // Drops `percent` of the UDP datagrams crossing the second namespace's
    // end of the pair, both ways, except those of `sparePort`.
    bool DropUdp(int percent, int sparePort);

private:
    bool ok_ = false;
    std::string error_;
    std::string a_;
    std::string b_;
    std::string vb_;
};

class RelayWorld {
public:
    explicit RelayWorld(const WorldOptions& options = WorldOptions());
    bool ok() const { return ok_; }
    std::string url() const { return url_; }
    std::string certificate() const { return cert_; }
    int echoPort() const { return echoPort_; }
    // Later sessions go to this TCP port.
    void Forward(int port);
    ChildProcess& relayEnd() { return *relayEnd_; }
    ChildProcess& echo() { return *echo_; }
    // Options for the server "srv-1" with a punch to the relay end.
    LibPunch::RELAYDAEMON_OPTIONS Options() const;

    static const char* kServerId;

private:
    bool ok_ = false;
    std::string dir_;
    std::string url_;
    std::string cert_;
    WorldOptions options_;
    int udtPort_ = 0;
    int controlPort_ = 0;
    int punchPort_ = 0;
    int echoPort_ = 0;
    std::unique_ptr<ChildProcess> relayEnd_;
    std::unique_ptr<ChildProcess> echo_;
    std::unique_ptr<ChildProcess> service_;
};

// A daemon whose Start runs on its own thread; the callback's report is
// kept.
class RunningDaemon {
public:
    // Start runs inside `netns` when one is named.
    RunningDaemon(const LibPunch::RELAYDAEMON_CONFIG& config, const LibPunch::RELAYDAEMON_OPTIONS& options,
                  const std::string& netns = std::string());
    ~RunningDaemon();
    // The callback's report within `ms`; false when none came.
    bool WaitReport(int ms, LibPunch::RELAYDAEMON_INFO* info);
    bool reported();
    // Start's result once it returned (waits).
    int Join();
    LibPunch::UdtRelayDaemon& daemon() { return daemon_; }

private:
    static void Report(LibPunch::RELAYDAEMON_INFO info, void* user);
    LibPunch::UdtRelayDaemon daemon_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reported_ = false;
    int reports_ = 0;
    LibPunch::RELAYDAEMON_INFO info_;
    int result_ = 0;
    bool joined_ = false;
    std::thread thread_;
};

// A TCP far end on 127.0.0.1: the n-th connection it accepts stores what
// it receives into files[n] ("<" prefix) or sends the file and closes (">"
// prefix).
class FarEnd {
public:
    explicit FarEnd(const std::vector<std::string>& roles);
    ~FarEnd();
    int port() const { return port_; }
    // Connections served to their end.
    int done();
    bool WaitDone(int count, int ms);
    int accepted();
    // One line for each connection served to its end: its role, the bytes
    // it moved and how it ended.
    std::vector<std::string> endings();

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::string> roles_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int done_ = 0;
    int accepted_ = 0;
    std::vector<std::string> endings_;
    std::vector<std::thread> workers_;
};

// Writes `size` pseudo-random bytes to `path`.
bool MakeFile(const std::string& path, size_t size, unsigned seed);
// Success when the two files hold the same bytes; otherwise their sizes,
// the first differing offset and where the copy goes on from.
::testing::AssertionResult SameFiles(const std::string& a, const std::string& b);

}  // namespace punchtest

#endif  // LOFTRA_LIBPUNCH_RELAY_WORLD_H
