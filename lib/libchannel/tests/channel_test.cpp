// Channels between two processes on loopback (TCP over IPv4 and IPv6, unix
// socket, adopted descriptor, TLS converted in place, with and without a
// digest), and the channel's own rules: integers, closed channels, trust
// defaults, aborts, peer information and keep-alive.
#include "Channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../../../davurorozi/tests/support/io_peers.h"
#include "ErrorCodes.h"

namespace {

using Clock = std::chrono::steady_clock;

// Puts two ends of a connection to work against each other and pins down what a Channel promises
// its callers. The parameterised test forks a child that runs Serve while the parent goes through
// the mirror image of the same conversation; nothing on the wire names the next item, so both
// sequences must change together. The tests after it mostly wrap one end of a socket pair in
// PairedChannel and use the raw other end, often from a thread, to feed, drain or cut the stream.
// Such threads use the test's locals by reference and have to be joined before those go away.
enum Kind { kTcp4, kTcp6, kUnix, kDescriptor };

// One way to connect plus two switches. Parent and child act on the same row, so both convert to
// TLS and both hash, or neither does.
struct Kindset {
    const char* name;
    Kind kind;
    bool tls;
    bool hash;
};

// 3150049 bytes up and 2097229 down: the sizes differ, so a mix-up of the two directions shows,
// and neither is a whole number of pages.
const uint64_t kUploadSize = 3 * 1048576 + 4321;
const uint64_t kDownloadSize = 2 * 1048576 + 77;

class Counter : public Channel::ProgressReporter {
public:
    void Report(uint64_t bytes) override { progress_ += bytes; }
};

// With create the file is also emptied and opened for reading as well as writing; the mode matters
// only in that case.
int OpenFile(const std::string& path, bool create) {
    return open(path.c_str(), create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDONLY, 0644);
}

// The serving side, run in a child process: echo the values incremented,
// take the upload, send the download, report its digest.
int Serve(Channel& ch, const std::string& dir, const Kindset& s) {
    // Each failing step has its own return value from 10 to 18. It becomes the child's exit status
    // and shows up in the parent's WaitPeer check, which tells where the conversation broke.
    if (s.tls && ch.ConvertToSSLChannel(true) != 0) {
        return 10;
    }
    // Must happen at the same point of the conversation as in the parent. One digest takes in
    // bytes read and written in the order they move, and both ends agree because the two sides
    // strictly take turns.
    if (s.hash && !ch.EnableHash(true, "md5")) {
        return 11;
    }
    uint8_t b;
    uint16_t h;
    uint32_t i;
    uint64_t l;
    uint32_t block_len;
    // Calls return 0 on success, so the chain stops at the first failure and nothing later is read
    // out of step.
    if (ch.ReadByte(&b) || ch.ReadInt16(&h) || ch.ReadInt32(&i) || ch.ReadInt64(&l) || ch.ReadInt32(&block_len)) {
        return 12;
    }
    std::string block(block_len, '\0');
    if (ch.Read(&block[0], block.size()) != 0) {
        return 13;
    }
    // b + 1 is computed as an int, hence the casts back to the wire width. The flush at the end
    // matters: the parent waits for this answer before it sends the upload.
    if (ch.WriteByte(static_cast<uint8_t>(b + 1)) || ch.WriteInt16(static_cast<uint16_t>(h + 1)) ||
        ch.WriteInt32(i + 1) || ch.WriteInt64(l + 1) || ch.WriteInt32(block_len) ||
        ch.Write(block.data(), block.size()) || ch.FlushWrite(0)) {
        return 14;
    }
    uint64_t size;
    if (ch.ReadInt64(&size) != 0) {
        return 15;
    }
    int up = OpenFile(dir + "/up.recv", true);
    uint64_t got = 0;
    Counter counter;
    // Besides the return value the count is checked, so a success that stored fewer bytes than
    // announced is caught too.
    if (ch.Recvfile(up, 0, size, &counter, got) != 0 || got != size) {
        return 16;
    }
    close(up);
    int down = OpenFile(dir + "/down.src", false);
    // The size goes ahead of the body because the parent needs it for its Recvfile. A null
    // reporter is allowed here.
    if (ch.WriteInt64(kDownloadSize) || ch.Sendfile(down, 0, kDownloadSize, nullptr) || ch.FlushWrite(0)) {
        return 17;
    }
    close(down);
    if (s.hash) {
        // Copied out before hashing is turned off, since that empties the digest. Turning it off
        // first also keeps the digest's own transfer out of the parent's and child's sums.
        std::string digest = ch.GetHash().c_str();
        ch.EnableHash(false, "");
        if (ch.WriteInt32(static_cast<uint32_t>(digest.size())) || ch.Write(digest.data(), digest.size()) ||
            ch.FlushWrite(0)) {
            return 18;
        }
    }
    // Stay until the client has read everything and closes.
    uint8_t end;
    // The result is ignored on purpose: the parent sends nothing more, so this normally ends with
    // a failure when the parent closes.
    ch.ReadByte(&end);
    ch.Close();
    return 0;
}

// The child leaves through _exit, so it neither returns into the test framework nor destroys its
// copies of the parent's objects, such as the TempDir. A failed fork returns -1, which the caller
// checks.
pid_t ForkPeer(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    return pid;
}

// Polls 50 times a second, so 120 seconds are 6000 tries. Returns the exit status, or 100 plus the
// signal number (a child ended by signal 9 gives 109), or -1 after killing a child that ran out of
// time; the child is reaped in all three cases.
int WaitPeer(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Takes one connection and closes the listener whether or not one came.
int AcceptOne(int listener) {
    int fd = iotest::AcceptWithin(listener, 60);
    close(listener);
    return fd;
}

// Kills and reaps a forked peer that was not waited for, whatever ends the test.
struct ChildGuard {
    // Set to -1 once WaitPeer has reaped the child, because the number may by then belong to
    // another process and must not be killed.
    pid_t pid;
    ~ChildGuard() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class ChannelKindsTest : public ::testing::TestWithParam<Kindset> {};

TEST_P(ChannelKindsTest, CarriesIntegersBlocksAndFileBodiesBetweenProcesses) {
    const Kindset& s = GetParam();
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    iotest::TempDir dir;
    ASSERT_TRUE(iotest::WritePatternFile(dir.file("up.src"), kUploadSize, 1));
    ASSERT_TRUE(iotest::WritePatternFile(dir.file("down.src"), kDownloadSize, 2));
    // Set before the fork so that the child inherits them: the child needs certificate and key to
    // serve TLS, the parent the CA to verify it.
    Channel::SetCERTPath(certs->server_cert);
    Channel::SetPriKeyPath(certs->server_key);
    Channel::SetVerifyCAPath(certs->ca.c_str());

    // The listening end exists before the child starts, so no race.
    int listener = -1;
    int port = 0;
    int pair[2] = {-1, -1};
    std::string unix_path = dir.file("sock");
    if (s.kind == kTcp4) {
        listener = iotest::ListenLoopback(&port);
    } else if (s.kind == kTcp6) {
        listener = socket(AF_INET6, SOCK_STREAM, 0);
        // The port stays 0 from the initialisation, so the kernel picks one, and getsockname
        // fetches it after the bind.
        struct sockaddr_in6 a = {};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof(a);
        // A host without IPv6 is no fault of the channel, so the case is skipped rather than
        // failed.
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(listener);
            GTEST_SKIP() << "no IPv6 loopback";
        }
        listen(listener, 4);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin6_port);
    } else if (s.kind == kUnix) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and one byte is held back, so the path stays terminated even
        // if it had to be cut.
        strncpy(a.sun_path, unix_path.c_str(), sizeof(a.sun_path) - 1);
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        listen(listener, 4);
    } else {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    }

    // Captures by reference are fine although the body runs elsewhere: after the fork the child
    // has its own copy of all these variables.
    pid_t child = ForkPeer([&]() {
        int fd = s.kind == kDescriptor ? pair[1] : AcceptOne(listener);
        if (s.kind == kDescriptor) {
            // The child must drop its copy of the parent's end. Otherwise it would hold its own
            // peer open and its last ReadByte would not see the parent close.
            close(pair[0]);
        }
        Channel ch(Channel::kDefaultSize);
        ch.SetTimeout(60);
        if (ch.Open(fd, true) != 0) {
            return 9;
        }
        return Serve(ch, dir.path(), s);
    });
    ASSERT_GT(child, 0);
    // In place before any further ASSERT can return, so no path out of the test leaves the child
    // running.
    ChildGuard guard{child};

    Channel ch(Channel::kDefaultSize);
    ch.SetTimeout(60);
    int opened = -1;
    // Connecting works even if the child has not reached its accept yet, as the kernel queues the
    // connection on the listener.
    if (s.kind == kTcp4) {
        opened = ch.Open("127.0.0.1", port);
    } else if (s.kind == kTcp6) {
        opened = ch.Open("::1", port);
    } else if (s.kind == kUnix) {
        opened = ch.Open(unix_path.c_str());
    } else {
        // The counterpart of the close in the child: with pair[1] still open here, the parent
        // would not notice the child's end going away.
        close(pair[1]);
        opened = ch.Open(pair[0], true);
    }
    if (listener >= 0) {
        // This closes only the parent's copy; the child accepts on its own.
        close(listener);
    }
    ASSERT_EQ(0, opened);
    if (s.tls) {
        // The name the server certificate is checked against, so it must be set before the
        // handshake.
        ch.SetSSLHostname("server.test");
        ASSERT_EQ(0, ch.ConvertToSSLChannel(false));
        EXPECT_TRUE(ch.IsSSL());
    }
    if (s.hash) {
        ASSERT_TRUE(ch.EnableHash(true, "md5"));
    }
    // 70003 bytes, more than a 16-bit length could express, with a distinct ending that shows
    // whether the last bytes arrived.
    std::string block = std::string(70000, 'b') + "end";
    // The child adds one to each value: 0xfe and 0xfffe reach the largest value of their width
    // without wrapping, and the wider ones have different bytes throughout, so swapped bytes
    // cannot go unnoticed.
    ASSERT_EQ(0, ch.WriteByte(0xfe));
    ASSERT_EQ(0, ch.WriteInt16(0xfffe));
    ASSERT_EQ(0, ch.WriteInt32(0x01020304));
    ASSERT_EQ(0, ch.WriteInt64(0x0102030405060708ULL));
    ASSERT_EQ(0, ch.WriteInt32(static_cast<uint32_t>(block.size())));
    ASSERT_EQ(0, ch.Write(block.data(), block.size()));
    // Without this the request could sit in the write buffer while both processes wait to read.
    ASSERT_EQ(0, ch.FlushWrite(0));
    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t i = 0;
    uint64_t l = 0;
    uint32_t len = 0;
    ASSERT_EQ(0, ch.ReadByte(&b));
    ASSERT_EQ(0, ch.ReadInt16(&h));
    ASSERT_EQ(0, ch.ReadInt32(&i));
    ASSERT_EQ(0, ch.ReadInt64(&l));
    ASSERT_EQ(0, ch.ReadInt32(&len));
    EXPECT_EQ(0xff, b);
    EXPECT_EQ(0xffff, h);
    EXPECT_EQ(0x01020305u, i);
    EXPECT_EQ(0x0102030405060709ULL, l);
    // An ASSERT, because len sizes the next buffer and the read into it.
    ASSERT_EQ(block.size(), len);
    std::string echoed(len, '\0');
    ASSERT_EQ(0, ch.Read(&echoed[0], len));
    EXPECT_EQ(block, echoed);

    int up = OpenFile(dir.file("up.src"), false);
    Counter sent;
    ASSERT_EQ(0, ch.WriteInt64(kUploadSize));
    ASSERT_EQ(0, ch.Sendfile(up, 0, kUploadSize, &sent));
    ASSERT_EQ(0, ch.FlushWrite(0));
    close(up);
    EXPECT_EQ(kUploadSize, sent.GetProgress());

    uint64_t size = 0;
    ASSERT_EQ(0, ch.ReadInt64(&size));
    ASSERT_EQ(kDownloadSize, size);
    int down = OpenFile(dir.file("down.recv"), true);
    Counter received_progress;
    uint64_t received = 0;
    ASSERT_EQ(0, ch.Recvfile(down, 0, size, &received_progress, received));
    close(down);
    EXPECT_EQ(kDownloadSize, received);
    EXPECT_EQ(kDownloadSize, received_progress.GetProgress());

    if (s.hash) {
        std::string mine = ch.GetHash().c_str();
        // Mirrors Serve: the digest is copied and hashing turned off before the child's digest is
        // read, so the exchange itself is not hashed.
        ch.EnableHash(false, "");
        uint32_t n = 0;
        ASSERT_EQ(0, ch.ReadInt32(&n));
        std::string theirs(n, '\0');
        ASSERT_EQ(0, ch.Read(&theirs[0], n));
        // Two empty digests would also be equal; the length of 32 hex digits rules that out.
        EXPECT_EQ(32u, mine.size());
        EXPECT_EQ(mine, theirs);
    }
    // The child is blocked in its last read until this close, so it has to come before the wait.
    // The files are compared only when the child has exited.
    ch.Close();
    EXPECT_EQ(0, WaitPeer(child, 120));
    guard.pid = -1;
    EXPECT_TRUE(iotest::FilesEqual(dir.file("up.src"), dir.file("up.recv")));
    EXPECT_TRUE(iotest::FilesEqual(dir.file("down.src"), dir.file("down.recv")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChannelKindsTest,
                         ::testing::Values(Kindset{"tcp4", kTcp4, false, false}, Kindset{"tcp6", kTcp6, false, false},
                                           Kindset{"unix", kUnix, false, false},
                                           Kindset{"descriptor", kDescriptor, false, false},
                                           Kindset{"tcp4_hashed", kTcp4, false, true},
                                           Kindset{"tls", kTcp4, true, false},
                                           Kindset{"tls_hashed", kTcp4, true, true},
                                           Kindset{"unix_tls", kUnix, true, false}),
                         [](const ::testing::TestParamInfo<Kindset>& info) { return std::string(info.param.name); });

// ---- The channel's own rules, over a socket pair ----

struct PairedChannel {
    // The channel adopts one end of the pair and the test uses the other end raw. A test that
    // closes peer itself must set it to -1, or the destructor would close that number a second
    // time, perhaps on a descriptor reused since.
    Channel ch;
    int peer = -1;
    PairedChannel() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        ch.Open(fds[0], true);
        peer = fds[1];
    }
    ~PairedChannel() {
        ch.Close();
        if (peer >= 0) {
            close(peer);
        }
    }
};

TEST(ChannelTest, IntegersAreBigEndianOnTheWire) {
    PairedChannel p;
    const unsigned char in[] = {0x00, 0x00, 0x01, 0x02, 0xab, 0xcd};
    // The first four bytes read as 1 x 256 + 2 = 258 with the most significant byte first; the
    // remaining two are 0xabcd.
    ASSERT_EQ(6, write(p.peer, in, sizeof(in)));
    uint32_t v = 0;
    ASSERT_EQ(0, p.ch.ReadInt32(&v));
    EXPECT_EQ(258u, v);
    uint16_t w = 0;
    ASSERT_EQ(0, p.ch.ReadInt16(&w));
    EXPECT_EQ(0xabcd, w);

    ASSERT_EQ(0, p.ch.WriteInt64(0x0102030405060708ULL));
    ASSERT_EQ(0, p.ch.FlushWrite(0));
    unsigned char out[8];
    ASSERT_EQ(8, read(p.peer, out, 8));
    for (int k = 0; k < 8; ++k) {
        // Byte k on the wire is k + 1, so 0x01, the most significant byte, left first.
        EXPECT_EQ(k + 1, out[k]);
    }
    // The expected values have their bytes reversed, which is what conversion to big endian does
    // on a little-endian host; these three checks depend on that.
    EXPECT_EQ(0x0807060504030201ULL, p.ch.Convert(static_cast<uint64_t>(0x0102030405060708ULL)));
    EXPECT_EQ(0x04030201u, p.ch.Convert(static_cast<uint32_t>(0x01020304u)));
    EXPECT_EQ(0x0201, p.ch.Convert(static_cast<uint16_t>(0x0102)));
}

TEST(ChannelTest, ShortReadFailsAndLeavesTheOutputAlone) {
    PairedChannel p;
    ASSERT_EQ(2, write(p.peer, "\x01\x02", 2));
    // Only two of the four bytes exist before the stream ends, so the read must fail instead of
    // waiting.
    close(p.peer);
    p.peer = -1;
    uint32_t v = 77;
    EXPECT_EQ(ERR_IO, p.ch.ReadInt32(&v));
    // The two bytes that did arrive must not leak into the caller's variable.
    EXPECT_EQ(77u, v);
    EXPECT_FALSE(p.ch.IsClosed());  // a failed transfer leaves the channel open
}

TEST(ChannelTest, ClosedChannelAndBadArguments) {
    Channel ch;
    char buf[4];
    size_t got = 9;
    // Asking for nothing succeeds even on a closed channel, and the count is still written: it
    // goes from 9 to 0.
    EXPECT_EQ(0, ch.Read(buf, 0, got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(ERR_IO, ch.Read(buf, 4));
    EXPECT_EQ(ERR_IO, ch.Write("x", 1));
    EXPECT_EQ(ERR_IO, ch.FlushWrite(0));
    // An argument of 1 gives -1 whether the channel is closed, as here, or open, as checked at the
    // end of this test.
    EXPECT_EQ(-1, ch.FlushWrite(1));
    EXPECT_TRUE(ch.IsClosed());
    EXPECT_EQ(-1, ch.GetFd());
    EXPECT_EQ(ERR_INVALID_ARG, ch.Open(nullptr, 80));
    EXPECT_EQ(ERR_INVALID_ARG, ch.Open("127.0.0.1", -1));
    EXPECT_EQ(ERR_INVALID_ARG, ch.Open(-1, false));
    // Names are never looked up: a literal address is required.
    EXPECT_EQ(ERR_IO, ch.Open("localhost", 80));
    // Filled with junk first to show that a closed channel reports success and clears both outputs
    // instead of leaving them as they were.
    std::string ip = "x";
    int port = 5;
    EXPECT_EQ(0, ch.GetPeerInfo(ip, port));
    EXPECT_EQ("", ip);
    EXPECT_EQ(0, port);
    EXPECT_EQ(ERR_IO, ch.ConvertToSSLChannel(false));

    PairedChannel p;
    EXPECT_EQ(-1, p.ch.FlushWrite(1));
    // A second Open is refused without replacing the first connection; p.peer stays with the test,
    // and its destructor still closes it.
    EXPECT_EQ(ERR_INVALID_ARG, p.ch.Open(p.peer, true));  // already open
}

TEST(ChannelTest, TrustIsTheDefaultAndComesBackOnClose) {
    Channel ch;
    EXPECT_FALSE(ch.IsAllowingUntrust());
    ch.SetAllowUntrust(true);
    EXPECT_TRUE(ch.IsAllowingUntrust());
    // Permission to accept untrusted peers ends with the connection, so an owner who reuses a
    // channel has to grant it again.
    ch.Close();
    EXPECT_FALSE(ch.IsAllowingUntrust());
}

TEST(ChannelTest, DigestOfTheBytesMoved) {
    PairedChannel p;
    // An unknown name is reported through the return value and leaves hashing off, hence the empty
    // digest on the next line.
    EXPECT_FALSE(p.ch.EnableHash(true, "no-such-digest"));
    EXPECT_EQ("", std::string(p.ch.GetHash().c_str()));
    ASSERT_TRUE(p.ch.EnableHash(true, "md5"));
    ASSERT_EQ(0, p.ch.Write("ab", 2));
    // "ab" is written and "c" is read, yet the expected digest is that of "abc": both directions
    // feed one sum in the order of the calls. The write counts although it was not flushed.
    ASSERT_EQ(1, write(p.peer, "c", 1));
    char c;
    ASSERT_EQ(0, p.ch.Read(&c, 1));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", std::string(p.ch.GetHash().c_str()));  // md5("abc")
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", std::string(p.ch.GetHash().c_str()));  // the digest goes on
    p.ch.ResetHash();
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", std::string(p.ch.GetHash().c_str()));  // md5("")
    // Choosing another digest starts afresh, so the result below covers just the three bytes
    // written after this call.
    ASSERT_TRUE(p.ch.EnableHash(true, "sha1"));
    ASSERT_EQ(0, p.ch.Write("abc", 3));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", std::string(p.ch.GetHash().c_str()));
    EXPECT_TRUE(p.ch.EnableHash(false, ""));
    EXPECT_EQ("", std::string(p.ch.GetHash().c_str()));
}

// Every digest OpenSSL knows by name, MD4 (kept in the legacy provider) too,
// over bytes written and read, against the openssl tool.
TEST(ChannelTest, DigestsByNameAgreeWithOpenssl) {
    iotest::TempDir dir;
    const std::string data = iotest::Capture("head -c 20000 /dev/urandom");
    ASSERT_EQ(20000u, data.size());
    {
        std::ofstream out(dir.file("data"), std::ios::binary);
        out << data;
    }
    // The first part leaves through the channel, the rest comes in.
    const size_t written = 5000;
    // The ASSERT macros return from the lambda, not from the test. One thread can play both ends
    // here because 5000 and 15000 bytes fit into the socket's buffer, and the flush makes the
    // first part available to the raw read.
    auto move_data = [&](PairedChannel& p) {
        ASSERT_EQ(0, p.ch.Write(data.data(), written));
        ASSERT_EQ(0, p.ch.FlushWrite(0));
        std::string out(written, '\0');
        ASSERT_EQ(static_cast<ssize_t>(written), read(p.peer, &out[0], written));
        const size_t rest = data.size() - written;
        ASSERT_EQ(static_cast<ssize_t>(rest), write(p.peer, data.data() + written, rest));
        std::string in(rest, '\0');
        ASSERT_EQ(0, p.ch.Read(&in[0], rest));
    };
    // Both spellings of MD4 are given to the channel to show that case does not matter, while the
    // tool gets the lower-case name.
    for (const char* name : {"md4", "MD4", "md5", "sha1", "sha256", "sha512", "ripemd160"}) {
        SCOPED_TRACE(name);
        std::string lower(name);
        for (char& c : lower) {
            c = static_cast<char>(tolower(c));
        }
        // Naming the legacy provider, needed for MD4, keeps OpenSSL from loading the default one
        // by itself, so that one is named as well.
        std::string expected = iotest::Capture("openssl dgst -" + lower + " -provider legacy -provider default -r " +
                                               dir.file("data"));
        // -r prints the digest, a space and the file name; this keeps what stands before the
        // space.
        expected = expected.substr(0, expected.find(' '));
        ASSERT_FALSE(expected.empty());
        PairedChannel p;
        ASSERT_TRUE(p.ch.EnableHash(true, name));
        move_data(p);
        EXPECT_EQ(expected, std::string(p.ch.GetHash().c_str()));
        p.ch.ResetHash();
        // The same bytes once more must give the same digest, which fails if the reset kept old
        // state or lost the chosen algorithm.
        move_data(p);
        EXPECT_EQ(expected, std::string(p.ch.GetHash().c_str())) << "after a reset";
    }
}

TEST(ChannelTest, HashedReceiveReportsTheReportersCount) {
    PairedChannel p;
    iotest::TempDir dir;
    std::string body(200000, 'z');
    // The body may be larger than the socket's buffer, so it is sent from a thread while this one
    // receives. The loop is needed because a single write may take only part of it.
    std::thread writer([&] {
        size_t done = 0;
        while (done < body.size()) {
            ssize_t r = write(p.peer, body.data() + done, body.size() - done);
            if (r <= 0) {
                break;
            }
            done += static_cast<size_t>(r);
        }
    });
    ASSERT_TRUE(p.ch.EnableHash(true, "md5"));
    int fd = OpenFile(dir.file("out"), true);
    Counter counter;
    uint64_t received = 0;
    EXPECT_EQ(0, p.ch.Recvfile(fd, 0, body.size(), &counter, received));
    writer.join();
    close(fd);
    EXPECT_EQ(body.size(), received);
    EXPECT_EQ(body.size(), static_cast<size_t>(iotest::FileSize(dir.file("out"))));
}

// A sender that vanishes before or during the body, on the kernel path and
// through the digest: the file ends at its old size or at offset plus the
// bytes stored (the count reported), never grown to the announced end.
TEST(ChannelTest, CutBodyLeavesOnlyWhatArrived) {
    // More than any case sends, so in each of them the receive runs into the end of the stream.
    const uint64_t kAnnounced = 4 * 1048576;
    const struct {
        const char* name;
        bool hashed;
        // The size of the file before the receive. Together with offset and sent it fixes the
        // result: 1000 + 1500000 = 1501000 exceeds 3000 and the file grows to that, while 10 +
        // 250000 stays within 2000000 and the size does not change.
        size_t before;
        uint64_t offset;
        size_t sent;
    } cases[] = {
        {"kernel path, no byte", false, 3000, 1000, 0},
        {"kernel path, mid-body", false, 3000, 1000, 1500000},
        {"kernel path, mid-body into a longer file", false, 2000000, 10, 250000},
        {"through the digest, no byte", true, 3000, 1000, 0},
        {"through the digest, mid-body", true, 3000, 1000, 1500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TempDir dir;
        std::string old(c.before, 'o');
        {
            std::ofstream(dir.file("out"), std::ios::binary) << old;
        }
        std::string body(c.sent, '\0');
        for (size_t i = 0; i < body.size(); ++i) {
            // A pattern that repeats every 23 bytes does not line up with power-of-two chunk
            // sizes, so a chunk stored in the wrong place shows.
            body[i] = static_cast<char>('a' + i % 23);
        }
        PairedChannel p;
        p.ch.SetTimeout(30);
        std::thread writer([&] {
            size_t done = 0;
            while (done < body.size()) {
                // MSG_NOSIGNAL turns writing to a closed receiver into an error; a SIGPIPE would
                // end the whole test program.
                ssize_t r = send(p.peer, body.data() + done, body.size() - done, MSG_NOSIGNAL);
                if (r <= 0) {
                    break;
                }
                done += static_cast<size_t>(r);
            }
            // This close is the cut under test. The -1 written after it is read by the destructor
            // of p, which runs after the join.
            close(p.peer);
            p.peer = -1;
        });
        if (c.hashed) {
            ASSERT_TRUE(p.ch.EnableHash(true, "md5"));
        }
        // Opened without truncation, because the old contents around the received region are part
        // of what is checked.
        int fd = open(dir.file("out").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        Counter counter;
        uint64_t received = 0;
        EXPECT_EQ(ERR_IO, p.ch.Recvfile(fd, c.offset, kAnnounced, &counter, received));
        writer.join();
        close(fd);
        EXPECT_EQ(counter.GetProgress(), received);
        if (c.hashed) {
            EXPECT_LE(received, c.sent);  // whole chunks only
        } else {
            // The kernel path has to account for each byte that arrived, even in a last partial
            // chunk.
            EXPECT_EQ(c.sent, received);
        }
        std::string expected = old;
        // If nothing arrived, the file must be exactly as before, not extended to the offset.
        if (received > 0) {
            if (expected.size() < c.offset + received) {
                // For the mid-body case on the kernel path this goes from 3000 to 1501000 bytes;
                // the first 1000 old bytes stay, and the body then covers the rest.
                expected.resize(c.offset + received, '\0');
            }
            expected.replace(c.offset, received, body.substr(0, received));
        }
        std::ifstream in(dir.file("out"), std::ios::binary);
        std::string actual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(expected.size(), actual.size());
        // Compared as a plain condition so that a failure does not print megabytes of contents;
        // the sizes are reported by the line before.
        EXPECT_TRUE(expected == actual);
    }
}

// A file-size limit stands in for a file system's largest file: receiving
// beyond it is "file too big", on the mapped path and through the digest.
TEST(ChannelTest, ReceivingBeyondTheLargestFileIsFileTooBig) {
    const std::string body(300000, 'f');
    for (bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "through the digest" : "kernel path");
        PairedChannel p;
        iotest::TempDir dir;
        std::thread writer([&] {
            size_t done = 0;
            while (done < body.size()) {
                ssize_t r = send(p.peer, body.data() + done, body.size() - done, MSG_NOSIGNAL);
                if (r <= 0) {
                    break;
                }
                done += static_cast<size_t>(r);
            }
        });
        if (hashed) {
            ASSERT_TRUE(p.ch.EnableHash(true, "md5"));
        }
        int fd = OpenFile(dir.file("out"), true);
        struct rlimit old_limit;
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
        struct rlimit limit = old_limit;
        // Only the soft limit goes down, to a third of the body. The hard limit is left alone, so
        // the old value can be restored without privileges.
        limit.rlim_cur = 100000;
        // The default action of SIGXFSZ ends the process. Ignored, an oversized write fails with
        // an error the channel can report.
        sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
        Counter counter;
        uint64_t received = 0;
        int r = p.ch.Recvfile(fd, 0, body.size(), &counter, received);
        // The limit applies to the whole process, so it is lifted right after the call, before the
        // checks or anything else writes to a file.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
        close(fd);
        EXPECT_EQ(ERR_FILE_TOO_BIG, r);
        EXPECT_FALSE(p.ch.IsClosed());  // the caller closes
        // The writer may be blocked in send with a full buffer that nobody reads any more. Closing
        // makes that send fail, so the join below returns.
        p.ch.Close();                   // ends the writer
        writer.join();
    }
}

TEST(ChannelTest, AbortEndsAReadWithinASlice) {
    PairedChannel p;
    p.ch.SetTimeout(0);
    int abort_flag = 0;
    // The channel is given the address, not the value, so abort_flag has to stay in scope while
    // the read is running.
    p.ch.SetFlag(&abort_flag);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Another thread looks at the flag at the same time, hence an atomic store. Relaxed order
        // is enough because the flag publishes no other data.
        __atomic_store_n(&abort_flag, 1, __ATOMIC_RELAXED);
    });
    auto start = Clock::now();
    char buf[10];
    EXPECT_EQ(ERR_IO, p.ch.Read(buf, sizeof(buf)));
    auto waited = Clock::now() - start;
    // Joined before the time is judged, since the thread writes to a local of this test.
    setter.join();
    EXPECT_LT(waited, std::chrono::seconds(8));
}

TEST(ChannelTest, ADeadlineBoundsTheWholeReadNotOneWait) {
    PairedChannel p;
    p.ch.SetTimeout(0);
    // A byte every 200 ms is progress enough for any idle time-out; only the
    // deadline ends the read.
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Checked again after the sleep so that no byte is sent once the test has asked for
            // the end. A failed send ends the thread as well.
            if (!stop.load() && send(p.peer, "x", 1, MSG_NOSIGNAL) != 1) return;
        }
    });
    p.ch.SetDeadline(1);
    auto start = Clock::now();
    // At one byte per 200 ms, 100 bytes would take 20 seconds, well past the upper bound of 8
    // checked below, so the read cannot pass by simply completing.
    char buf[100];
    EXPECT_EQ(ERR_IO, p.ch.Read(buf, sizeof(buf)));
    auto waited = Clock::now() - start;
    stop.store(true);
    drip.join();
    EXPECT_TRUE(p.ch.DeadlinePassed());
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::seconds(8));

    p.ch.SetDeadline(0);
    EXPECT_FALSE(p.ch.DeadlinePassed());

    // Cleared after it passed, or still ahead, it takes nothing from a read.
    PairedChannel q;
    q.ch.SetDeadline(1);
    // Lets the one-second deadline expire with no read in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // 0 removes the expired deadline and 30 sets a new one; in both cases four waiting bytes must
    // be delivered as usual.
    for (unsigned deadline : {0u, 30u}) {
        q.ch.SetDeadline(deadline);
        ASSERT_EQ(4, send(q.peer, "abcd", 4, MSG_NOSIGNAL));
        char got[4] = {};
        EXPECT_EQ(0, q.ch.Read(got, sizeof(got))) << deadline;
        EXPECT_EQ(std::string(got, 4), "abcd") << deadline;
    }
}

TEST(ChannelTest, SendingToAGonePeerFailsWithoutSignal) {
    PairedChannel p;
    iotest::TempDir dir;
    ASSERT_TRUE(iotest::WritePatternFile(dir.file("f"), 3000000, 3));
    close(p.peer);
    p.peer = -1;
    int fd = OpenFile(dir.file("f"), false);
    // The peer is already closed, so this write would raise SIGPIPE and end the test program if
    // the channel did not prevent it.
    EXPECT_EQ(ERR_IO, p.ch.Sendfile(fd, 0, 3000000, nullptr));
    // The same again on the path through the digest, which moves the bytes differently and needs
    // its own protection. The channel is still open after the first failure.
    EXPECT_TRUE(p.ch.EnableHash(true, "md5"));
    EXPECT_EQ(ERR_IO, p.ch.Sendfile(fd, 0, 3000000, nullptr));
    close(fd);
}

TEST(ChannelTest, FailedHandshakeLeavesAPlainChannel) {
    PairedChannel p;
    p.ch.SetTimeout(10);
    // The peer answers the client hello with plain text and goes away.
    std::thread peer([&] {
        char buf[4096];
        // Waits for the client hello first, so the plain text really arrives as the answer to it.
        read(p.peer, buf, sizeof(buf));
        write(p.peer, "HTTP/1.0 400 nope\r\n\r\n", 21);
    });
    // A peer that does not speak TLS counts as a transfer error, unlike a certificate that is
    // refused, which has error codes of its own.
    EXPECT_EQ(ERR_IO, p.ch.ConvertToSSLChannel(false));
    peer.join();
    EXPECT_FALSE(p.ch.IsSSL());
    EXPECT_FALSE(p.ch.IsClosed());
    // A leftover TLS state would wrap or refuse these five bytes; the raw end reads them as they
    // are.
    EXPECT_EQ(0, p.ch.Write("plain", 5));
    EXPECT_EQ(0, p.ch.FlushWrite(0));
    char buf[5];
    EXPECT_EQ(5, read(p.peer, buf, 5));
}

TEST(ChannelTest, ClosingRightAfterATlsBodyLosesNothing) {
    // The client never reads what the TLS server sent after the handshake;
    // closing must still deliver every byte it wrote.
    const iotest::Certs* certs = iotest::TestCerts();
    ASSERT_NE(nullptr, certs);
    Channel::SetCERTPath(certs->server_cert);
    Channel::SetPriKeyPath(certs->server_key);
    Channel::SetVerifyCAPath(certs->ca.c_str());
    iotest::TempDir dir;
    // 24 MiB is meant to exceed what the sockets hold, so part of the body has to wait for the
    // reader.
    const uint64_t size = 24 * 1048576;
    ASSERT_TRUE(iotest::WritePatternFile(dir.file("src"), size, 9));
    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    // Written by the server thread and read after the join. It stays -1 if the server does not get
    // as far as the receive, so that case fails the check too.
    int received = -1;
    std::thread server([&] {
        int fd = iotest::AcceptWithin(listener, 60);
        Channel ch;
        ch.SetTimeout(60);
        // The order of the conditions matters: a failed accept stops the chain before the bad
        // descriptor reaches Open.
        if (fd < 0 || ch.Open(fd, true) != 0 || ch.ConvertToSSLChannel(true) != 0) {
            return;  // the channel closes what it adopted
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a slow reader
        int out = OpenFile(dir.file("dst"), true);
        uint64_t got = 0;
        received = ch.Recvfile(out, 0, size, nullptr, got);
        close(out);
    });
    Channel ch;
    // No early return: the server thread must always be joined.
    EXPECT_EQ(0, ch.Open("127.0.0.1", port));
    ch.SetSSLHostname("server.test");
    if (ch.ConvertToSSLChannel(false) == 0) {
        int in = OpenFile(dir.file("src"), false);
        EXPECT_EQ(0, ch.Sendfile(in, 0, size, nullptr));
        close(in);
    } else {
        ADD_FAILURE() << "TLS conversion failed";
    }
    // Called straight after Sendfile with no flush in between, so delivering what is still pending
    // is up to Close. After a failed conversion this also ends the server's wait, which the join
    // depends on.
    ch.Close();
    server.join();
    // Closed after the join, because the server thread accepts on it.
    close(listener);
    EXPECT_EQ(0, received);
    // The receive count alone would not show damaged contents, so the stored file is compared with
    // the source as well.
    EXPECT_TRUE(iotest::FilesEqual(dir.file("src"), dir.file("dst")));
}

TEST(ChannelTest, TcpOpenSetsLingerAndKeepAliveAndReportsThePeer) {
    int port = 0;
    int listener = iotest::ListenLoopback(&port);
    // Keep-alive probes are on unless the channel's owner turns them off (a
    // one-message local connection); linger holds either way.
    for (bool keepAlive : {true, false}) {
        SCOPED_TRACE(keepAlive ? "keep-alive on" : "keep-alive off");
        Channel ch;
        // Comes before Open, since the option is checked on the socket as soon as Open has
        // returned.
        if (!keepAlive) ch.SetKeepAlive(false);
        // Nobody accepts in this test; the connection is complete once the kernel has queued it on
        // the listener.
        ASSERT_EQ(0, ch.Open("127.0.0.1", port));
        int fd = ch.GetFd();
        int value = 0;
        socklen_t len = sizeof(value);
        ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &len));
        EXPECT_EQ(keepAlive ? 1 : 0, value);
        if (keepAlive) {
            struct Opt {
                int level, name, expected;
            } opts[] = {{IPPROTO_TCP, TCP_KEEPIDLE, 150}, {IPPROTO_TCP, TCP_KEEPINTVL, 10},
                        {IPPROTO_TCP, TCP_KEEPCNT, 3}};
            for (const Opt& o : opts) {
                len = sizeof(value);
                ASSERT_EQ(0, getsockopt(fd, o.level, o.name, &value, &len));
                EXPECT_EQ(o.expected, value) << o.name;
            }
        }
        struct linger l = {};
        len = sizeof(l);
        ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len));
        EXPECT_EQ(1, l.l_onoff);
        // Lingering for one second lets close wait for unsent data, but not much longer than that.
        EXPECT_EQ(1, l.l_linger);
        std::string ip;
        int peer_port = 0;
        EXPECT_EQ(0, ch.GetPeerInfo(ip, peer_port));
        EXPECT_EQ("127.0.0.1", ip);
        EXPECT_EQ(port, peer_port);
        ch.Close();
        EXPECT_TRUE(ch.IsClosed());
        EXPECT_EQ(-1, ch.GetFd());
    }
    close(listener);
}

TEST(ChannelTest, UnixSocketThatNobodyServesFails) {
    iotest::TempDir dir;
    Channel ch;
    EXPECT_EQ(ERR_IO, ch.Open(dir.file("nobody").c_str()));
    // A failed Open must not keep the socket it created for the attempt.
    EXPECT_EQ(-1, ch.GetFd());
}

// A rate source that records its deletion: the channel owns what it is given.
class OwnedRate : public qor::BandwidthConfig {
public:
    // The flag belongs to the caller and is written in the destructor, so it has to outlive the
    // object.
    OwnedRate(uint64_t rate, bool* deleted) : rate_(rate), deleted_(deleted) {}
    ~OwnedRate() override { *deleted_ = true; }
    uint64_t getReadRate() override { return 0; }
    uint64_t getWriteRate() override { return rate_; }
    void notifyRead() override {}
    void notifyWrite() override { ++writes; }
    int writes = 0;

private:
    uint64_t rate_;
    bool* deleted_;
};

TEST(ChannelTest, BandwidthConfigPacesWritesAndBelongsToTheChannel) {
    PairedChannel p;
    bool first_deleted = false;
    bool second_deleted = false;
    p.ch.SetBandwidthConfig(new OwnedRate(1, &first_deleted));
    // The plain pointer is kept to read the counter later. The channel owns the object, so the
    // pointer is good only until Close.
    OwnedRate* rate = new OwnedRate(200000, &second_deleted);
    p.ch.SetBandwidthConfig(rate);  // replaces (and deletes) the first
    EXPECT_TRUE(first_deleted);
    // One write carries at most a second's worth, and may go at once on the
    // credit of the time since the rate was set (a busy machine spends it
    // before the write starts); the rest is paced: 100000 bytes, half a
    // second at 200000 B/s, however long the first write waited.
    std::string data(300000, 'p');
    // Drains the other end all the time, so that the pacing and not a full socket buffer is what
    // slows the writer.
    std::thread reader([&] {
        std::vector<char> buf(data.size());
        size_t got = 0;
        while (got < data.size()) {
            ssize_t r = read(p.peer, buf.data(), buf.size());
            if (r <= 0) {
                break;
            }
            got += static_cast<size_t>(r);
        }
    });
    auto start = Clock::now();
    EXPECT_EQ(0, p.ch.Write(data.data(), data.size()));
    EXPECT_EQ(0, p.ch.FlushWrite(0));
    auto waited = Clock::now() - start;
    reader.join();
    // 300000 - 200000 = 100000 bytes are left to be paced, 500 ms at this rate; asking for 300 ms
    // leaves room for imprecise timing.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // Has to come before the close, which deletes the object behind rate.
    EXPECT_GT(rate->writes, 0);
    // Deletes the rate while second_deleted is still in scope for the destructor to write to.
    p.ch.Close();
    EXPECT_TRUE(second_deleted);
}

TEST(ChannelTest, PeerInfoOfAnIPv6Peer) {
    int fd6 = socket(AF_INET6, SOCK_STREAM, 0);
    struct sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof(a);
    if (fd6 < 0 || bind(fd6, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    listen(fd6, 4);
    getsockname(fd6, reinterpret_cast<sockaddr*>(&a), &len);
    Channel ch;
    // The listener's port is in network order, hence ntohs, and as no one accepts, the queued
    // connection is enough.
    ASSERT_EQ(0, ch.Open("::1", ntohs(a.sin6_port)));
    std::string ip;
    int port = 0;
    EXPECT_EQ(0, ch.GetPeerInfo(ip, port));
    // The address comes back as plain text without brackets, in the form Open takes.
    EXPECT_EQ("::1", ip);
    EXPECT_EQ(ntohs(a.sin6_port), port);
    ch.Close();
    close(fd6);
}

TEST(ChannelTest, ConnectAbortAndRefusal) {
    int port = 0;
    // Keeping the port bound stops another program from listening on it, so the refusal is
    // certain.
    int bound = iotest::RefusingLoopback(&port);  // bound, not listening
    ASSERT_GE(bound, 0);
    Channel ch;
    ch.SetTimeout(5);
    EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", port));
    close(bound);
    int abort_flag = 1;
    // The flag is already set when Open is called, so the abort must be noticed while connecting
    // and not just during transfers.
    ch.SetFlag(&abort_flag);
    // This port does accept connections, so the failure below can come from the flag and not from
    // a refusal. The same channel is used again, which the failed Open before must allow.
    int listener = iotest::ListenLoopback(&port);
    EXPECT_EQ(ERR_IO, ch.Open("127.0.0.1", port));
    close(listener);
}

}  // namespace
