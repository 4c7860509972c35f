// The test relay as a child process (see relay_peer.h).
#include "relay_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "../../../tests/support/remove_tree.h"
#include "../../../tests/support/test_paths.h"

namespace tunneltest {

namespace {

// Runs the relay script as a child process that leads its own process group. Each object owns a
// temporary directory, while one key and certificate, made on the first Start, serve them all.
// Start forks, then reads the child's standard output until its port line arrives, and the
// destructor kills and reaps the child before removing the directory.
std::string MakeDir()
{
    const char* tmp_base = getenv("TMPDIR");
    std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/relay_test.XXXXXX";
    return mkdtemp(&tmpl[0]) != nullptr ? tmpl : std::string();
}

// One key and certificate for every relay of the process: no test tells
// relays apart by their key, and an RSA key costs a good part of a second.
struct Identity {
    std::string dir = MakeDir();
    std::string key = dir + "/relay.key";
    std::string cert = dir + "/relay.pem";
    // Members initialise in the order declared, so dir, key and cert must stay above this line,
    // which uses them.
    bool ok = !dir.empty() &&
              std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=relay.test -days 2 -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1")
                              .c_str()) == 0;
    ~Identity() { testsupport::RemoveTree(dir); }
};

const Identity& SharedIdentity()
{
    static const Identity identity;
    return identity;
}

}  // namespace

RelayPeer::RelayPeer() : dir_(MakeDir()) {}

RelayPeer::~RelayPeer()
{
    // With pid_ still -1 the calls below would signal process 1 and then every process the test
    // may signal.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    testsupport::RemoveTree(dir_);
}

bool RelayPeer::Start(const std::vector<std::string>& options)
{
    const Identity& identity = SharedIdentity();
    if (!identity.ok)
        return false;
    const std::string& key = identity.key;
    const std::string& cert = identity.cert;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {::loftra_test::Python(), LOFTRA_SOURCE_DIR + "/libvanttunnelclient/tests/relay.py", cert,
                                     key};
    argv.insert(argv.end(), options.begin(), options.end());
    // Taken before the fork, so the child can tell a parent that died before prctl took effect.
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setpgid(0, 0);
        // A test that dies without its destructors takes the relay along.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(fds[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first.
    setpgid(pid, pid);
    pid_ = pid;
    // With this copy closed, a child that exits early ends the read loop by end of file.
    close(fds[1]);
    std::string out;
    char buf[128];
    struct pollfd pfd = {fds[0], POLLIN, 0};
    // The 30 seconds apply to each wait, not to the whole loop.
    while (out.find('\n') == std::string::npos && poll(&pfd, 1, 30000) > 0) {
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (out.compare(0, 5, "PORT ") != 0)
        return false;
    port_ = std::atoi(out.c_str() + 5);
    return port_ > 0;
}

}  // namespace tunneltest
