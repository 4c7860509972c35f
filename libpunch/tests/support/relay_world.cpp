// The relay library's loopback world: peer processes, a daemon thread and a
// TCP far end.
#include "relay_world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <json/json.h>

#include "shell_output.h"
#include "../../../tests/support/test_paths.h"

namespace punchtest {

// The echo server is started with this id and Options() gives the same one to the daemon, so both
// sides speak of one server.
const char* RelayWorld::kServerId = "srv-1";

// Starts the program with its standard output on a pipe and a thread that cuts the output into
// lines_. Both pipe ends are close-on-exec: a child started later would otherwise hold this write
// end open and the reader would not see the end of the stream. If the pipe cannot be made, neither
// process nor thread is started.
ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // dup2 leaves the copy without the close-on-exec flag, so standard output survives the
        // exec.
        dup2(out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec fails. _exit skips the exit handlers and buffered output
        // inherited from the parent, and 127 is the shell's code for a command not found.
        _exit(127);
    }
    // With the parent's own write end open, the read below would not end when the child exits.
    close(out[1]);
    out_ = out[0];
    reader_ = std::thread([this] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(out_, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            size_t nl;
            // One read may bring several lines or part of one. The part stays in `pending` until
            // its newline arrives, and a last line without a newline is not delivered.
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                changed_.notify_all();
            }
        }
    });
}

// Killing the child closes its end of the pipe, which lets the reader finish. The descriptor is
// closed after the join, so the thread cannot read from a number that has been reused.
ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable())
        reader_.join();
    if (out_ >= 0)
        close(out_);
}

// Lines are kept, not consumed: a line printed before the call is found at once, and a second call
// with the same prefix returns the same first match. The result is empty on timeout. A child that
// exits early does not shorten the wait.
std::string ChildProcess::WaitLine(const std::string& prefix, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const std::string& line : lines_) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Returns how many matching lines there were when the wait ended, which is below `count` on
// timeout and may be above it otherwise.
size_t ChildProcess::WaitLines(const std::string& prefix, size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    size_t seen = 0;
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        // The predicate runs again at each wake-up over all lines, so the count has to restart.
        seen = 0;
        for (const std::string& line : lines_)
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen >= count;
    });
    return seen;
}

std::vector<std::string> ChildProcess::Lines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Splits at runs of white space, so no word is empty and an empty line gives an empty list.
// Started relies on this when it counts words.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

std::string TempDir()
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. A failure
    // gives an empty string.
    char path[] = "/tmp/libpunch-test-XXXXXX";
    return mkdtemp(path) != nullptr ? path : "";
}

// setns moves only the calling thread, so a short-lived thread enters the namespace and the caller
// stays where it was. Sockets made by `work` keep belonging to that namespace afterwards. The join
// makes the captured references valid throughout. False means that the namespace could not be
// entered and `work` did not run.
bool InNetns(const std::string& netns, const std::function<void()>& work)
{
    bool entered = true;
    std::thread([&] {
        if (!netns.empty()) {
            const int fd = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0)
                close(fd);
            if (!entered)
                return;
        }
        work();
    }).join();
    return entered;
}

namespace {

bool Run(const std::string& command, std::string* error)
{
    int status = -1;
    const std::string out = testsupport::ShellOutput(command + " 2>&1", &status);
    // Keeps the first error only, so the command that broke a chain is the one reported.
    if (status != 0 && error != nullptr && error->empty())
        *error = command + ": " + out;
    return status == 0;
}

// Every process of the world runs inside the world's namespace.
std::vector<std::string> Inside(const std::string& netns, std::vector<std::string> argv)
{
    if (!netns.empty())
        argv.insert(argv.begin(), {"ip", "netns", "exec", netns});
    return argv;
}

}  // namespace

NetnsPair::NetnsPair()
{
    // The process id keeps test processes running side by side apart. At most seven digits make
    // names of 11 characters, within the 15 that Linux allows for an interface.
    const std::string tag = std::to_string(getpid() % 10000000);
    a_ = "lfpa" + tag;
    b_ = "lfpb" + tag;
    vb_ = "lfvb" + tag;
    const std::string va = "lfva" + tag;
    // The order matters: both namespaces must exist before the veth pair is laid between them, and
    // the addresses need the devices. The chain stops at the first failure, with that command in
    // error_.
    ok_ = Run("ip netns add " + a_, &error_) && Run("ip netns add " + b_, &error_) &&
          Run("ip link add " + va + " netns " + a_ + " type veth peer name " + vb_ + " netns " + b_, &error_) &&
          Run("ip -n " + a_ + " addr add 10.77.0.1/24 dev " + va, &error_) &&
          Run("ip -n " + b_ + " addr add 10.77.0.2/24 dev " + vb_, &error_) &&
          Run("ip -n " + a_ + " link set " + va + " up", &error_) &&
          Run("ip -n " + b_ + " link set " + vb_ + " up", &error_) &&
          Run("ip -n " + a_ + " link set lo up", &error_) && Run("ip -n " + b_ + " link set lo up", &error_);
}

// Deleting the namespaces takes the veth ends with them. Errors are ignored, because the set-up
// may have stopped before either existed.
NetnsPair::~NetnsPair()
{
    Run("ip netns del " + a_ + " 2>/dev/null", nullptr);
    Run("ip netns del " + b_ + " 2>/dev/null", nullptr);
}

bool NetnsPair::DropUdp(int percent, int sparePort)
{
    // The spare port is let through by rules of its own: written as
    // "udp sport != P udp dport != P ... drop", nft dropped its datagrams
    // too (about 2 in 100 in a direct check), and a lost echo reply failed
    // the set-up now and then.
    auto chain = [&](const char* name, const char* hook, const char* dev) {
        // Limits every rule to the veth device, so loopback traffic inside the namespace loses
        // nothing.
        const std::string on = std::string(dev) + " \"" + vb_ + "\" ";
        const std::string port = std::to_string(sparePort);
        // The accept rules come first because accept ends the chain for that datagram. The random
        // number runs from 0 to 99, so `percent` 10 drops 0 to 9. Each direction draws for itself:
        // at 10, about 81 of 100 round trips survive.
        return std::string(" chain ") + name + " { type filter hook " + hook + " priority 0; " + on + "udp sport " +
               port + " accept; " + on + "udp dport " + port + " accept; " + on +
               "meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop; }\n";
    };
    const std::string ruleset =
        "table inet lfploss {\n" + chain("in", "input", "iifname") + chain("out", "output", "oifname") + "}\n";
    // The rules hold quotes and newlines, so they are quoted for the shell and passed to nft on
    // standard input.
    return Run("printf '%s' " + testsupport::ShellQuote(ruleset) + " | ip netns exec " + b_ + " nft -f -", &error_);
}

namespace {

// Python peers start slowly on a loaded machine (the whole suite at once).
const int kReadySeconds = 30;

// A peer's READY line, as words; empty, and said on stderr with what the
// peer printed, when it does not come.
std::vector<std::string> Started(ChildProcess& child, const char* what, size_t words)
{
    // `words` counts READY itself: 4 for the relay end means three ports after it. A line with
    // another number of words is treated as a failed start.
    std::vector<std::string> ready = Words(child.WaitLine("READY", kReadySeconds * 1000));
    if (ready.size() == words)
        return ready;
    std::string printed;
    for (const std::string& line : child.Lines())
        printed += "\n  " + line;
    std::fprintf(stderr, "relay world: %s did not say READY within %d s; it printed:%s\n", what, kReadySeconds,
                 printed.empty() ? " nothing" : printed.c_str());
    return {};
}

}  // namespace

// Starts the processes in the order in which they need each other's ports: the relay end's go to
// the echo server, the echo port goes into the list, the list into the scenario file that the
// service is given, and the service's port into url_. ok_ is set on the last line, so any early
// return leaves a world that must not be used.
RelayWorld::RelayWorld(const WorldOptions& options) : options_(options)
{
    dir_ = TempDir();
    std::vector<std::string> endArgs = {loftra_test::InBuild(LOFTRA_RELAY_END_IN_BUILD), "--mode", options.relayMode, "--bind", options.address};
    if (options.loss > 0 || options.delayMs > 0) {
        endArgs.insert(endArgs.end(), {"--loss", std::to_string(options.loss), "--delay",
                                       std::to_string(options.delayMs)});
    }
    if (options.badFrame)
        endArgs.push_back("--bad-frame");
    if (options.intruder)
        endArgs.push_back("--intruder");
    relayEnd_ = std::make_unique<ChildProcess>(Inside(options.netns, endArgs));
    const std::vector<std::string> ready = Started(*relayEnd_, "the relay end", 4);
    if (ready.empty())
        return;
    // ready[0] is the word READY, so the ports start at 1. Their order is part of the agreement
    // with the relay end.
    udtPort_ = std::stoi(ready[1]);
    controlPort_ = std::stoi(ready[2]);
    punchPort_ = std::stoi(ready[3]);

    const std::string peers = std::string(LOFTRA_SOURCE_DIR) + "/tests/peers/";
    const std::string ips = options.netns.empty() ? "127.0.0.1,127.0.0.2" : options.address;
    std::vector<std::string> echoArgs = {::loftra_test::Python(), peers + "echo_server.py", "--ips", ips,
                                         "--server", std::string(kServerId) + "=" + options.address + ":" + std::to_string(udtPort_),
                                         "--notify", std::to_string(controlPort_), "--mode", options.echoMode};
    if (!options.replyAddress.empty())
        echoArgs.insert(echoArgs.end(), {"--reply-address", options.replyAddress});
    echo_ = std::make_unique<ChildProcess>(Inside(options.netns, echoArgs));
    const std::vector<std::string> echoReady = Started(*echo_, "the echo server", 2);
    if (echoReady.empty())
        return;
    echoPort_ = std::stoi(echoReady[1]);

    std::string list = options.listJson;
    if (list.empty())
        list = "{\"errno\": 0, \"sites\": [\"" + (options.netns.empty() ? std::string("127.0.0.1\", \"127.0.0.2") : options.address) +
               "\"], \"port\": " + std::to_string(echoPort_) + "}";
    std::ostringstream scenario;
    // The list is embedded as a quoted string, not as an object, so a test can have malformed JSON
    // sent as the reply while the scenario file itself stays valid.
    scenario << "{\"replies\": {\"get_echo_list\": {\"raw\": " << Json::valueToQuotedString(list.c_str())
             << ", \"delay\": " << options.listDelay << "}}}";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the service starts.
    std::ofstream(dir_ + "/scenario.json") << scenario.str();
    std::vector<std::string> serviceArgs = {::loftra_test::Python(), peers + "relay_service.py", "--scenario",
                                            dir_ + "/scenario.json", "--log", dir_ + "/service.log",
                                            "--host", options.address};
    if (options.https) {
        cert_ = dir_ + "/cert.pem";
        const std::string key = dir_ + "/key.pem";
        int status = -1;
        testsupport::ShellOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                 " -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert_ +
                                     " 2>/dev/null",
                                 &status);
        if (status != 0)
            return;
        serviceArgs.insert(serviceArgs.end(), {"--cert", cert_, "--key", key});
    }
    service_ = std::make_unique<ChildProcess>(Inside(options.netns, serviceArgs));
    const std::vector<std::string> serviceReady = Started(*service_, "the relay service", 2);
    if (serviceReady.empty())
        return;
    url_ = std::string(options.https ? "https" : "http") + "://" + options.address + ":" + serviceReady[1] + "/Serv.php";
    ok_ = true;
}

void RelayWorld::Forward(int port)
{
    // Each namespace has its own loopback, so the datagram has to be sent from inside the world's.
    InNetns(options_.netns, [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to;
        memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(controlPort_));
        const std::string text = "FORWARD " + std::to_string(port);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        close(fd);
    });
    // The relay end takes control datagrams in order with the bridge's.
    usleep(100 * 1000);
}

// Uses url_ and punchPort_, so it is meaningful only after the constructor has run to its end.
LibPunch::RELAYDAEMON_OPTIONS RelayWorld::Options() const
{
    LibPunch::RELAYDAEMON_OPTIONS options(kServerId, 7);
    options.serv_url = url_;
    options.external_ip = options_.address;
    options.punch_port = static_cast<uint16_t>(punchPort_);
    return options;
}

// Runs the daemon's Start on a thread of its own, inside the namespace, so that the test can watch
// and stop it. Options and namespace are captured by value because the thread may outlive the
// caller's objects. The result stays -1 when the namespace cannot be entered.
RunningDaemon::RunningDaemon(const LibPunch::RELAYDAEMON_CONFIG& config, const LibPunch::RELAYDAEMON_OPTIONS& options,
                             const std::string& netns)
    : daemon_(config)
{
    thread_ = std::thread([this, options, netns] {
        int result = -1;
        InNetns(netns, [&] { result = daemon_.Start(options, &RunningDaemon::Report, this); });
        // Taken only after Start has returned: Report needs the same mutex while the daemon runs
        // and would block if it were held.
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        joined_ = true;
        changed_.notify_all();
    });
}

// After Join there is nothing left to stop. Otherwise Stop must come before the join, which waits
// for Start to return.
RunningDaemon::~RunningDaemon()
{
    if (thread_.joinable()) {
        daemon_.Stop();
        thread_.join();
    }
}

// The callback is a plain function, so the object travels as the `user` pointer. A later report
// overwrites the earlier one; reports_ keeps the number.
void RunningDaemon::Report(LibPunch::RELAYDAEMON_INFO info, void* user)
{
    RunningDaemon* self = static_cast<RunningDaemon*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->info_ = info;
    self->reported_ = true;
    ++self->reports_;
    self->changed_.notify_all();
}

// Answers whether there has been any report so far, not whether a new one came: after the first it
// returns at once with the latest. `info` is left untouched on timeout.
bool RunningDaemon::WaitReport(int ms, LibPunch::RELAYDAEMON_INFO* info)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reported_; });
    if (reported_ && info != nullptr)
        *info = info_;
    return reported_;
}

bool RunningDaemon::reported()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reported_;
}

// Waits without a limit until Start returns. A second call skips the join and gives the same
// result.
int RunningDaemon::Join()
{
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

// Serves one connection per role, in order. A role is a direction character followed by a path:
// "</tmp/out" saves what arrives in /tmp/out, and any other first character sends the file. The
// port is left to the kernel (port 0) and read back with getsockname.
FarEnd::FarEnd(const std::vector<std::string>& roles) : roles_(roles)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
        // Accepting goes on while earlier connections are still being served, so transfers can
        // overlap. Connections beyond the last role are not accepted.
        for (size_t n = 0; n < roles_.size(); ++n) {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++accepted_;
                changed_.notify_all();
            }
            const std::string role = roles_[n];
            // The descriptor and role are copied because the loop moves on while the worker runs.
            // Only this thread adds to workers_.
            workers_.emplace_back([this, fd, role] {
                const std::string path = role.substr(1);
                char buffer[65536];
                // How the connection ended, for a failing test to show.
                std::string ending;
                size_t moved = 0;
                if (role[0] == '<') {
                    FILE* f = fopen(path.c_str(), "wb");
                    ssize_t r;
                    // recv returns 0 when the peer has closed its sending side and a negative
                    // value on an error such as a reset; `ending` keeps the two apart.
                    while ((r = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
                        fwrite(buffer, 1, static_cast<size_t>(r), f);
                        moved += static_cast<size_t>(r);
                    }
                    ending = r == 0 ? "end of stream" : std::string("receive failed: ") + strerror(errno);
                    fclose(f);
                } else {
                    FILE* f = fopen(path.c_str(), "rb");
                    size_t r;
                    ending = "all sent";
                    // `ending` is also the loop's flag: a failed send changes it, which stops the
                    // reading of the file as well.
                    while (ending == "all sent" && (r = fread(buffer, 1, sizeof(buffer), f)) > 0) {
                        size_t off = 0;
                        while (off < r) {
                            // send may take only part of the block, so the offset moves by what
                            // was taken. MSG_NOSIGNAL turns a closed connection into an error
                            // instead of a SIGPIPE that would kill the test.
                            const ssize_t w = send(fd, buffer + off, r - off, MSG_NOSIGNAL);
                            if (w <= 0) {
                                ending = std::string("send failed: ") + strerror(errno);
                                break;
                            }
                            off += static_cast<size_t>(w);
                            moved += static_cast<size_t>(w);
                        }
                    }
                    fclose(f);
                }
                close(fd);
                std::lock_guard<std::mutex> lock(mutex_);
                endings_.push_back(role + ": " + std::to_string(moved) + " bytes, " + ending);
                // Counted after the file and the socket are closed, so a caller woken by WaitDone
                // finds the received file completely written.
                ++done_;
                changed_.notify_all();
            });
        }
    });
}

// On Linux shutdown wakes a thread blocked in accept, which close alone does not. The accepting
// thread is joined before the workers because it may still be adding to workers_. A worker ends
// with its connection, so the peers must have finished or closed by then.
FarEnd::~FarEnd()
{
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable())
        thread_.join();
    for (std::thread& t : workers_)
        t.join();
}

int FarEnd::done()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

// In the order in which the connections ended, which need not be that of the roles; each entry
// starts with its role.
std::vector<std::string> FarEnd::endings()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return endings_;
}

int FarEnd::accepted()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool FarEnd::WaitDone(int count, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_ >= count; });
}

// The same seed gives the same bytes, and random data lets SameFiles find a displaced piece.
// Blocks are 8192 * 8 = 65536 bytes, so a size of 100000 is written as 65536 and 34464. Size 0
// makes an empty file.
bool MakeFile(const std::string& path, size_t size, unsigned seed)
{
    std::mt19937_64 rng(seed);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::vector<uint64_t> block(8192);
    size_t left = size;
    while (left > 0) {
        for (uint64_t& v : block)
            v = rng();
        const size_t n = std::min(left, block.size() * sizeof(uint64_t));
        fwrite(block.data(), 1, n, f);
        left -= n;
    }
    // Buffered data may reach the disk only here, so a late write error shows in this result.
    return fclose(f) == 0;
}

::testing::AssertionResult SameFiles(const std::string& a, const std::string& b)
{
    // cmp runs outside the sanitizer: the files run to tens of mebibytes.
    int status = -1;
    testsupport::ShellOutput("cmp -s " + testsupport::ShellQuote(a) + " " + testsupport::ShellQuote(b), &status);
    // Any other status, a missing file or a missing cmp included, goes on to the slow comparison,
    // which finds out what is wrong.
    if (status == 0)
        return ::testing::AssertionSuccess();
    auto slurp = [](const std::string& path, std::string* bytes) {
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr)
            return false;
        char block[1 << 16];
        size_t n;
        while ((n = fread(block, 1, sizeof(block), f)) > 0)
            bytes->append(block, n);
        return fclose(f) == 0;
    };
    std::string x;
    std::string y;
    if (!slurp(a, &x))
        return ::testing::AssertionFailure() << a << " cannot be read";
    if (!slurp(b, &y))
        return ::testing::AssertionFailure() << b << " cannot be read";
    if (x == y)
        return ::testing::AssertionSuccess();
    // Only the common length is compared, so neither string is read past its end. If no byte
    // differs there, `at` equals `common` and one file is the beginning of the other.
    const size_t common = std::min(x.size(), y.size());
    const auto mismatch = std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(common), y.begin());
    const size_t at = static_cast<size_t>(mismatch.first - x.begin());
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << b << " has " << y.size() << " bytes, " << a << " " << x.size() << "; the first difference is at byte "
           << at;
    if (at == common)
        return result << " (the shorter one ends there)";
    // Where the copy goes on from: a hole (bytes lost) or a repeat shows as
    // the next bytes of the copy found further on or back in the original.
    const std::string next = y.substr(at, 64);
    // Fewer than 16 bytes could match by chance. If a copy lost 100 bytes at 300, its next bytes
    // are found at 400, reported as 100 bytes on. If it repeated bytes 200 to 299 there, they are
    // found at 200, reported as -100, hence the signed subtraction.
    const size_t found = next.size() < 16 ? std::string::npos : x.find(next);
    if (found == std::string::npos)
        result << "; the copy's bytes from there are nowhere in the original";
    else
        result << "; the copy goes on with the original's bytes from " << found << " ("
               << static_cast<long long>(found) - static_cast<long long>(at) << " bytes on)";
    // A short run points to bytes changed in place, while a displaced copy of random data goes on
    // differing for much longer.
    size_t differing = 0;
    while (at + differing < common && x[at + differing] != y[at + differing])
        ++differing;
    return result << "; " << differing << " bytes in a row differ from there";
}

}  // namespace punchtest
