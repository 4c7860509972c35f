// The stream encoding on real channels: a message with file bodies between
// two processes over TCP, a unix socket and TLS (checked with cmp, md5sum and
// openssl dgst), discarding, a transfer cut short, the transfer status seen
// from another thread, and the packet header and TLS requests on the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "Channel.h"
#include "ConnectionInfo.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "support/ProtoTestUtil.h"

using prototest::Hex;
using prototest::Str;

namespace {

// Makes a value that stands for a region of a file. When sent, it names the bytes to read; as a
// receive target it presets the destination file and the offset where writing starts, and the
// length is then given as 0.
PObject Binary(const std::string& path, unsigned long long offset, unsigned long long length)
{
    PObject v;
    PObject::binary_type& b = v.asBinary();
    b.path = ustring(path);
    b.offset = offset;
    b.length = length;
    return v;
}

// Quotes a path for the shell. The path itself must not contain a single quote, which would end
// the quoting early.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// Digest of a file region computed by the system tools.
std::string ToolDigest(const std::string& tool, const std::string& path, size_t offset, size_t length)
{
    // tail counts bytes from 1, so offset 1000 becomes "+1001"; head then cuts the region to its
    // length.
    std::string region = "tail -c +" + std::to_string(offset + 1) + " " + Q(path) + " | head -c " +
                         std::to_string(length);
    std::string out = tool == "md5sum" ? prototest::RunCommand(region + " | md5sum")
                                       : prototest::RunCommand(region + " | openssl dgst -md5 -r");
    // Both tools print the digest first and a space after it, so one cut serves for either output.
    return out.substr(0, out.find(' '));
}

// Same bytes in both files' regions, by cmp.
bool SameRegion(const std::string& a, size_t aOffset, const std::string& b, size_t bOffset, size_t length)
{
    // The two trailing numbers are the bytes to skip in each file, in the order of the file names.
    // If one file ends before the length is reached and the other goes on, cmp reports a
    // difference, so a short file does not pass.
    std::string command = "cmp -s -n " + std::to_string(length) + " " + Q(a) + " " + Q(b) + " " +
                          std::to_string(aOffset) + " " + std::to_string(bOffset);
    return system(command.c_str()) == 0;
}

// Runs the body in a child process and makes its return value the exit status. The child works on
// a copy of memory, so what it assigns to captured variables is not seen by the parent; results
// have to travel over the channel or the exit status.
pid_t Fork(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        int rc = body();
        // Leaves without running exit handlers or static destructors and without flushing stdio
        // buffers copied from the parent, which could otherwise print pending test output twice.
        _exit(rc);
    }
    return pid;
}

// Exit status of the child; kills it after `seconds`.
int WaitChild(pid_t pid, int seconds = 120)
{
    // Polls every 20 ms, 50 times a second, so the default of 120 seconds is 6000 rounds. Without
    // the limit a child stuck in a transfer would hang the whole test run.
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A child ended by a signal gives 100 plus the signal number, for example 111 for
            // signal 11, which keeps it apart from the small codes the child bodies return.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    // The killed child is still waited for, so that no zombie process is left behind.
    waitpid(pid, nullptr, 0);
    return -1;
}

// The port stays 0 after the memset, so the system picks a free one and getsockname reads it back
// into the argument. Tests running side by side therefore do not collide. On failure the socket is
// closed, the result is -1 and the port is left as it was.
int ListenTcp(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int ListenUnix(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a;
    std::memset(&a, 0, sizeof(a));
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator. A longer path would be cut, so the socket has to sit in a directory with a short
    // name.
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Holds the paths of two PEM files, not their contents.
struct Certificate {
    std::string cert;
    std::string key;
};

// A self-signed server certificate made once by the openssl tool.
const Certificate* TestCertificate()
{
    // The directory and the certificate paths are allocated once and never deleted, so later
    // callers can use the same files. After a failed openssl run the pointer stays null, and the
    // next call tries again.
    static prototest::TempDir* dir = new prototest::TempDir();
    static Certificate* made = nullptr;
    if (made == nullptr) {
        Certificate c{dir->file("cert.pem"), dir->file("key.pem")};
        // The key is written unencrypted (-nodes), so neither openssl nor the channel has to ask
        // for a passphrase.
        std::string command = "openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 2 -subj /CN=localhost"
                              " -keyout " + Q(c.key) + " -out " + Q(c.cert) + " >/dev/null 2>&1";
        if (system(command.c_str()) == 0) {
            made = new Certificate(c);
        }
    }
    return made;
}

enum Kind { kTcp, kUnix, kTls };

const char* KindName(Kind kind) { return kind == kTcp ? "tcp" : kind == kUnix ? "unix" : "tls"; }

const size_t kSourceSize = 3 * 1024 * 1024 + 123;
const size_t kExOffset = 1000;
// The region covers bytes 1000 to 2098229 of a 3145851-byte file, so it neither starts nor ends at
// a file boundary. Neither this length nor the preset one is a multiple of 81920, so the last
// chunk of each body is a partial one.
const size_t kExLength = 2 * 1024 * 1024 + 77;
const size_t kPresetLength = 700000;

}  // namespace

class PStreamChannelKinds : public ::testing::TestWithParam<Kind> {};

// One upload message (a digest-checked region, a preset region, a buffer and
// nested values) to another process, whose reply carries the received file
// back as a download.
TEST_P(PStreamChannelKinds, FileBodiesBetweenTwoProcesses)
{
    const Kind kind = GetParam();
    const Certificate* cert = kind == kTls ? TestCertificate() : nullptr;
    if (kind == kTls) {
        ASSERT_NE(cert, nullptr) << "openssl could not make a certificate";
        // Set before the fork, so the child, which plays the TLS server, inherits both paths.
        Channel::SetCERTPath(cert->cert);
        Channel::SetPriKeyPath(cert->key);
    }
    prototest::TempDir dir;
    const std::string src = dir.file("src");
    const std::string content = prototest::Pattern(kSourceSize, 11);
    prototest::WriteFile(src, content);
    const std::string childRecv = dir.file("child-recv");
    const std::string parentRecv = dir.file("parent-recv");
    mkdir(childRecv.c_str(), 0700);
    mkdir(parentRecv.c_str(), 0700);
    const std::string presetDst = dir.file("preset-dst");

    int port = 0;
    // The socket is listening before the fork, so the parent may connect before the child has
    // reached accept; the connection waits in the backlog.
    int listener = kind == kUnix ? ListenUnix(dir.file("sock")) : ListenTcp(port);
    ASSERT_GE(listener, 0);

    // The child's exit codes name the step that failed: 2 for accepting or opening, 3 for TLS, 4
    // for sending the reply. A failed receive has no code of its own and is reported inside the
    // reply.
    pid_t child = Fork([&]() {
        int fd = accept(listener, nullptr, nullptr);
        close(listener);
        Channel channel(81920);
        if (fd < 0 || channel.Open(fd, true) != 0) {
            return 2;
        }
        // The argument picks the TLS role: true here for the server, false in the parent for the
        // client. Both sides must convert before the first message, since what follows is
        // encrypted.
        if (kind == kTls && channel.ConvertToSSLChannel(true) != 0) {
            return 3;
        }
        PStream stream;
        stream.SetDefaultRecvLocation(ustring(childRecv));
        stream.SetDefaultHashAlgorithm("md5");
        PObject target;
        // Only this member has a preset destination. The "file" member has none, so its body goes
        // to a new file in the default receive directory.
        target["preset"] = Binary(presetDst, 0, 0);
        int rc = stream.Recv(channel, target);
        const PObject::binary_ex_type& ex = target["file"].asBinaryEx();
        PObject reply;
        reply["rc"] = rc;
        reply["file_path"] = ex.path;
        reply["send_hash"] = ex.send_hash;
        reply["recv_hash"] = ex.recv_hash;
        // Sent as text on purpose of comparison: the value itself is a file region, and placing it
        // in the reply would send the file's body instead of its offset and length.
        reply["preset"] = target["preset"].toString();
        reply["rest"] = target["list"].toString() + " " + target["buf"].toString() + " " + target["action"].toString();
        // Sends the received file back, so the same bytes cross the channel in both directions and
        // the parent can compare them with its source.
        reply["back"] = Binary(Str(ex.path), 0, ex.length);
        if (stream.Send(channel, reply) != 0) {
            return 4;
        }
        channel.Close();
        return 0;
    });
    ASSERT_GT(child, 0);
    // After this only the child holds the listening socket, so if the child dies early, connecting
    // fails instead of waiting on a socket nobody accepts from.
    close(listener);

    Channel channel(81920);
    int opened = kind == kUnix ? channel.Open(dir.file("sock").c_str()) : channel.Open("127.0.0.1", port);
    ASSERT_EQ(opened, 0);
    if (kind == kTls) {
        // The certificate is self-signed and no authority vouches for it, so this has to come
        // before the conversion.
        channel.SetAllowUntrust(true);
        ASSERT_EQ(channel.ConvertToSSLChannel(false), 0);
    }

    PObject message;
    message["_action"] = "upload";
    PObject::binary_ex_type& ex = message["file"].asBinaryEx();
    ex.path = ustring(src);
    ex.offset = kExOffset;
    ex.length = kExLength;
    ex.hash_algo = "md5";
    // The source offset of 5 applies to reading only. The receiver writes at the offset of its own
    // preset, 0, so byte 5 of the source becomes byte 0 of the destination.
    message["preset"] = Binary(src, 5, kPresetLength);
    message["list"].asArray().push_back(PObject(70000ULL));
    message["list"].asArray().push_back(PObject("x"));
    message["buf"].asBuffer().assign(content.data(), 1 << 20);

    PStream stream;
    ASSERT_EQ(stream.Send(channel, message), 0);
    stream.SetDefaultRecvLocation(ustring(parentRecv));
    PObject reply;
    ASSERT_EQ(stream.Recv(channel, reply), 0);
    channel.Close();
    EXPECT_EQ(WaitChild(child), 0);

    EXPECT_EQ(reply["rc"].asUInt64(), 0u) << KindName(kind);
    // After a receive the offset has moved to the end of the written data: 0 plus 700000. The
    // source offset of 5 does not show up here.
    EXPECT_EQ(Str(reply["preset"].asString()),
              "{offset: 700000, length: 700000, path: \"" + presetDst + "\"}");
    // The action was stored as "_action" but is read by the child as "action": the leading
    // underscore is dropped on the way. The buffer prints just its size, 1 << 20 bytes.
    EXPECT_EQ(Str(reply["rest"].asString()), "[70000, \"x\"] {data_length: 1048576, } \"upload\"");
    EXPECT_TRUE(SameRegion(src, 5, presetDst, 0, kPresetLength));

    const std::string received = Str(reply["file_path"].asString());
    // rfind with position 0 matches at the very start only, so it serves as a prefix test.
    EXPECT_EQ(received.rfind(childRecv + "/", 0), 0u) << received;
    EXPECT_TRUE(SameRegion(src, kExOffset, received, 0, kExLength));
    // The digest covers the sent region, not the whole file. Two independent tools must agree on
    // it before it is used to judge the sender's hash and the one the receiver computed.
    const std::string md5 = ToolDigest("md5sum", src, kExOffset, kExLength);
    ASSERT_EQ(md5.size(), 32u);
    EXPECT_EQ(ToolDigest("openssl", src, kExOffset, kExLength), md5);
    EXPECT_EQ(Str(reply["send_hash"].asString()), md5);
    EXPECT_EQ(Str(reply["recv_hash"].asString()), md5);

    const std::string back = Str(reply["back"].asBinary().path);
    EXPECT_EQ(back.rfind(parentRecv + "/", 0), 0u) << back;
    EXPECT_EQ(reply["back"].asBinary().length, kExLength);
    EXPECT_TRUE(SameRegion(src, kExOffset, back, 0, kExLength));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PStreamChannelKinds, ::testing::Values(kTcp, kUnix, kTls),
                         [](const ::testing::TestParamInfo<Kind>& info) { return KindName(info.param); });

namespace {

// Two connected channels in this process.
struct ChannelPair {
    Channel a{81920};
    Channel b{81920};
    ChannelPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            a.Open(fds[0], true);
            b.Open(fds[1], true);
        }
    }
};

}  // namespace

TEST(PStreamChannel, DiscardReadsBodiesAndThrowsThemAway)
{
    prototest::TempDir dir;
    const size_t size = 6 * 1024 * 1024;
    prototest::WriteFile(dir.file("src"), prototest::Pattern(size));
    prototest::WriteFile(dir.file("keep"), "keep");
    ChannelPair pair;
    PObject message;
    message["file"] = Binary(dir.file("src"), 0, size);
    message["next"] = "after the body";
    // Six MiB do not fit into the socket buffers, so the sender runs beside the reader.
    std::thread sender([&]() {
        PStream out;
        EXPECT_EQ(out.Send(pair.a, message), 0);
    });
    PStream in;
    in.SetDefaultRecvLocation(ustring(dir.path()));
    PObject target;
    // A preset destination must not be touched by a discard. The path is replaced with /dev/null,
    // and the file is checked below to still hold its four letters.
    target["file"] = Binary(dir.file("keep"), 0, 0);
    EXPECT_EQ(in.Discard(pair.b, target), 0);
    sender.join();
    EXPECT_EQ(Str(target["file"].asBinary().path), "/dev/null");
    // Offset and length count the discarded bytes as if they had been stored.
    EXPECT_EQ(target["file"].asBinary().offset, size);
    EXPECT_EQ(target["file"].asBinary().length, size);
    // The next member can be decoded only if the body was read to its exact end; one byte too many
    // or too few would put the decoder out of step.
    EXPECT_EQ(Str(target["next"].asString()), "after the body");
    EXPECT_EQ(prototest::ReadFile(dir.file("keep")), "keep");
    EXPECT_EQ(prototest::RunCommand("ls '" + dir.path() + "' | wc -l"), "2\n");  // nothing new
}

// A body cut short keeps the bytes that reached the file, for a later
// resume. Digesting receives go through the channel in 80 KiB chunks, so
// there only whole chunks arrive.
TEST(PStreamChannel, TransferCutShortKeepsWhatArrived)
{
    prototest::TempDir dir;
    // In the digested row 100000 bytes are sent: one whole chunk of 81920 is stored and the
    // remaining 18080 are lost. The plain row keeps all of its 10 bytes.
    const struct { bool hashed; uint64_t announced; size_t sent; size_t kept; } cases[] = {
        {false, 100, 10, 10},
        {true, 200000, 100000, 81920},
    };
    for (const auto& c : cases) {
        const std::string body = prototest::Pattern(c.sent, 5);
        // The explicit length of 10 is needed because the literal contains a zero byte. It is
        // split before "binary" because the letter b is a hex digit and would otherwise be read as
        // part of the \x06 escape.
        std::string bytes = c.hashed ? std::string("\x43\x10\x00\x06" "binary", 10) : std::string();
        bytes += '\x30';
        // Appends the announced length as eight bytes, highest first: 100 becomes seven zero bytes
        // and 0x64.
        for (int i = 7; i >= 0; --i) {
            bytes += static_cast<char>((c.announced >> (8 * i)) & 0xFF);
        }
        bytes += body;
        ChannelPair pair;
        // Closing right after the flush is what cuts the transfer: the receiver reads everything
        // that was sent and then meets the end of the stream while still expecting more.
        std::thread writer([&]() {
            pair.a.Write(bytes.data(), bytes.size());
            pair.a.FlushWrite(0);
            pair.a.Close();
        });
        PStream in;
        in.SetDefaultRecvLocation(ustring(dir.path()));
        if (c.hashed) {
            in.SetDefaultHashAlgorithm("sha1");
        }
        PObject target;
        EXPECT_EQ(in.Recv(pair.b, target), -2);
        writer.join();
        // A digested receive stores its result in the extended kind of binary value, so path and
        // length have to be read through the matching accessor.
        const std::string path = Str(c.hashed ? target.asBinaryEx().path : target.asBinary().path);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(prototest::ReadFile(path), body.substr(0, c.kept)) << c.hashed;
        // The length tells what was stored, not what was announced, so it agrees with the file and
        // can serve as the starting point of a resume.
        EXPECT_EQ(c.hashed ? target.asBinaryEx().length : target.asBinary().length, c.kept);
        if (!c.hashed) {
            EXPECT_EQ(target.asBinary().offset, c.kept);
        }
        EXPECT_EQ(Str(in.GetHistory()), "");
    }
}

// A sender that vanishes before or during a body bound for a preset file at
// an offset: the file ends at its old size, or at the offset plus the bytes
// that arrived, never grown to the announced end (a resume trusts the size).
// A digested body (binary_ex, always a new file) ends empty or with what
// arrived.
TEST(PStreamChannel, CutBodyLeavesOldSizeOrWhatArrived)
{
    const uint64_t kAnnounced = 8 * 1024 * 1024;
    const size_t kOffset = 3000;
    // The preset file is 5000 bytes long and writing starts at 3000, so it has bytes both before
    // the offset, which must survive, and after it, which an arriving body overwrites.
    const struct { const char* what; bool hashed; size_t sent; } cases[] = {
        {"no body byte", false, 0},
        {"mid-body", false, 1500000},
        {"digested, no body byte", true, 0},
        {"digested, mid-body", true, 1500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prototest::TempDir dir;
        const std::string old = prototest::Pattern(5000, 8);
        prototest::WriteFile(dir.file("dst"), old);
        const std::string body = prototest::Pattern(c.sent, 9);
        std::string bytes = c.hashed ? std::string("\x43\x10\x00\x06" "binary", 10) : std::string();
        bytes += '\x30';
        for (int i = 7; i >= 0; --i) {
            bytes += static_cast<char>((kAnnounced >> (8 * i)) & 0xFF);
        }
        bytes += body;
        ChannelPair pair;
        std::thread writer([&]() {
            pair.a.Write(bytes.data(), bytes.size());
            pair.a.FlushWrite(0);
            pair.a.Close();
        });
        PStream in;
        in.SetDefaultRecvLocation(ustring(dir.path()));
        if (c.hashed) {
            in.SetDefaultHashAlgorithm("md5");
        }
        PObject target = c.hashed ? PObject() : Binary(dir.file("dst"), kOffset, 0);
        EXPECT_EQ(in.Recv(pair.b, target), -2);
        writer.join();
        const std::string path = Str(c.hashed ? target.asBinaryEx().path : target.asBinary().path);
        ASSERT_FALSE(path.empty());
        const std::string stored = prototest::ReadFile(path);
        // The number of whole chunks that got through is not fixed here. Any size up to what was
        // sent is accepted, but the content must be an exact prefix of the body and the reported
        // length must match it.
        if (c.hashed) {
            const size_t kept = stored.size();
            EXPECT_LE(kept, c.sent);
            EXPECT_EQ(stored, body.substr(0, kept));
            EXPECT_EQ(target.asBinaryEx().length, kept);
        } else if (c.sent == 0) {
            EXPECT_EQ(stored, old);
            // Length gives the position reached, the offset 3000 plus no bytes, and not the 5000
            // bytes that the untouched file still has.
            EXPECT_EQ(target.asBinary().length, kOffset);
        } else {
            EXPECT_EQ(stored.size(), kOffset + c.sent);
            // The first 3000 old bytes stay and the body follows, 1503000 bytes in all. Comparing
            // inside EXPECT_TRUE keeps a mismatch from printing both long strings.
            EXPECT_TRUE(stored == old.substr(0, kOffset) + body);
            EXPECT_EQ(target.asBinary().length, kOffset + c.sent);
        }
    }
}

// Local storage failures keep their own codes, apart from a broken
// connection: a full disk -4, a file too big for the file system -7 (what
// arrived before the limit is kept).
TEST(PStreamChannel, FullDiskAndTooBigFileHaveTheirOwnCodes)
{
    prototest::TempDir dir;
    const std::string body = prototest::Pattern(300000, 6);
    std::string bytes("\x30", 1);
    for (int i = 7; i >= 0; --i) {
        bytes += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    }
    bytes += body;
    const rlim_t kLimit = 65536;
    // Writing to /dev/full fails as on a disk without space. The second row gets its failure from
    // a process limit of 65536 bytes, well below the 300000-byte body.
    const struct { const char* what; std::string path; int rc; } cases[] = {
        {"full disk", "/dev/full", -4},
        {"file too big", dir.file("big"), -7},
    };
    for (const auto& c : cases) {
        ChannelPair pair;
        // This writer does not close its end, so the failure seen by the receiver comes from
        // storage and not from a lost connection.
        std::thread writer([&]() {
            pair.a.Write(bytes.data(), bytes.size());
            pair.a.FlushWrite(0);
        });
        rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write fails with an error instead, so this must come before the limit is
        // lowered.
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        if (c.rc == -7) {
            rlimit small = old;
            // Only the soft limit is lowered; the hard one stays, so the old value can be restored
            // without special rights.
            small.rlim_cur = kLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        PStream in;
        PObject target = Binary(c.path, 0, 0);
        const int rc = in.Recv(pair.b, target);
        // The limit holds for the whole process and would hit other files too, such as redirected
        // test output, so it is lifted before anything is checked.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        // The writer may still be blocked with most of the body unsent. Closing the reading end
        // releases it; joining first could wait forever.
        pair.b.Close();
        writer.join();
        EXPECT_EQ(rc, c.rc) << c.what;
        if (c.rc == -7) {
            const std::string kept = prototest::ReadFile(c.path);
            EXPECT_LE(kept.size(), kLimit);
            EXPECT_EQ(kept, body.substr(0, kept.size()));
            EXPECT_EQ(target.asBinary().length, kept.size());
            EXPECT_EQ(target.asBinary().offset, kept.size());
        }
    }
}

TEST(PStreamChannel, StatusNamesTheBinaryInTransit)
{
    prototest::TempDir dir;
    // Far more than the socket buffers take, which guarantees that the sender is still inside the
    // body while the status is polled.
    const size_t size = 16 * 1024 * 1024;
    prototest::WriteFile(dir.file("src"), prototest::Pattern(size));
    ChannelPair pair;
    PObject message;
    // Nested on purpose of the path: the status must give "file.binary", the keys from the top
    // joined by a dot.
    message["file"]["binary"] = Binary(dir.file("src"), 0, size);
    PStream out;
    std::atomic<bool> sent(false);
    std::thread sender([&]() {
        EXPECT_EQ(out.Send(pair.a, message), 0);
        sent = true;
    });
    // Nobody reads yet, so the sender stalls inside the body once the socket
    // buffers fill: its status must name the member and count bytes.
    ustring path;
    unsigned long long done = 0;
    unsigned long long total = 0;
    bool seen = false;
    // Waits up to about 30 seconds (60000 rounds of 500 microseconds) and gives up early once the
    // send has finished, since the status can no longer be caught then.
    for (int i = 0; i < 60000 && !seen && !sent; ++i) {
        out.GetStatus(path, done, total);
        seen = Str(path) == "file.binary" && total == size && done > 0 && done <= total;
        if (!seen) {
            usleep(500);
        }
    }
    // A failure here must not leave the test: the receive below has to drain the channel and the
    // sender has to be joined, because destroying a running std::thread ends the program.
    EXPECT_TRUE(seen) << Str(path) << " " << done << "/" << total;
    PStream in;
    in.SetDefaultRecvLocation(ustring(dir.path()));
    PObject target;
    EXPECT_EQ(in.Recv(pair.b, target), 0);
    sender.join();
    // The finished send clears the status, so an idle stream shows an empty path and zero counts.
    out.GetStatus(path, done, total);
    EXPECT_EQ(Str(path), "");
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_TRUE(SameRegion(dir.file("src"), 0, Str(target["file"]["binary"].asBinary().path), 0, size));
}

TEST(ProtoChannel, HeaderOnTheWire)
{
    prototest::CapturedLog log("proto_common_debug");
    ChannelPair pair;
    ASSERT_EQ(ProtoWriteHeader(pair.a, 0, SCMD_GET_FOLDER_LIST), 0);
    // The written header waits in the channel until it is flushed. Writing and reading share one
    // thread here, so without the flush the read would wait for bytes that never come.
    ASSERT_EQ(pair.a.FlushWrite(0), 0);
    std::string bytes(8, '\0');
    ASSERT_EQ(pair.b.Read(&bytes[0], 8), 0);
    char magic[4];
    uint32_t be = htonl(PROTO_MAGIC);
    std::memcpy(magic, &be, 4);
    // After the four magic bytes in network order come the version (0x46 is 70), the command (0x18
    // is 24) and two bytes for the length, eight in all.
    EXPECT_EQ(Hex(bytes), Hex(std::string(magic, 4) + std::string("\x46\x18\x00\x00", 4)));

    ASSERT_EQ(ProtoWriteHeader(pair.a, 7, SCMD_AUTH), 0);
    ASSERT_EQ(pair.a.FlushWrite(0), 0);
    uint16_t length = 0;
    uint8_t command = 0;
    uint8_t version = 0;
    ASSERT_EQ(ProtoReadHeader(pair.b, length, command, version), 0);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(command, SCMD_AUTH);
    EXPECT_EQ(version, 70);

    // Apart from the first four bytes this header looks normal, so the -5 comes from the magic
    // check; the log then shows the four bytes as received.
    const std::string bad("\xDE\xAD\xBE\xEF\x46\x01\x00\x00", 8);
    ASSERT_EQ(pair.a.Write(bad.data(), bad.size()), 0);
    ASSERT_EQ(pair.a.FlushWrite(0), 0);
    EXPECT_EQ(ProtoReadHeader(pair.b, length, command, version), -5);

    // The lines name this module's source as the server link expects.
    const std::string text = log.text();
    // The source line number between the parentheses is left out of the searches, so moving the
    // logging code does not break them.
    EXPECT_NE(text.find("[DEBUG] proto-common.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find("): WriteHeader: SCMD_GET_FOLDER_LIST, pkt_len = 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("): ProtoReadHeader: SCMD_AUTH, pkt_len = 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[ERROR] proto-common.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find("): Invalid protocol (deadbeef)\n"), std::string::npos) << text;
}

TEST(ProtoChannel, VarDataAndSections)
{
    ChannelPair pair;
    // Refused calls must put nothing into the channel. The reads further down prove it, since
    // "hello" is the first thing to arrive.
    EXPECT_EQ(ProtoWriteVarData(pair.a, nullptr, 3), -4);
    EXPECT_EQ(ProtoWriteVarData(pair.a, "abc", -1), -4);
    // The writer chosen by the argument's type must fit the section table: a number for a string
    // section, or the reverse, is refused, as are the ids 0 and 54 outside the table.
    EXPECT_EQ(ProtoWriteSection(pair.a, SPROTO_ID_USER, static_cast<uint8_t>(1)), -5);  // a string section
    EXPECT_EQ(ProtoWriteSection(pair.a, SPROTO_ID_RES, std::string("x")), -5);         // a number section
    EXPECT_EQ(ProtoWriteSection(pair.a, 0, static_cast<uint8_t>(1)), -5);
    EXPECT_EQ(ProtoWriteSection(pair.a, 54, static_cast<uint8_t>(1)), -5);

    ASSERT_EQ(ProtoWriteString(pair.a, "hello"), 0);
    ASSERT_EQ(ProtoWriteSection(pair.a, SPROTO_ID_RES, static_cast<uint8_t>(9)), 0);
    ASSERT_EQ(ProtoWriteSection(pair.a, SPROTO_ID_PATH, std::string("/p")), 0);
    ASSERT_EQ(ProtoWriteVarData(pair.a, "toolong", 7), 0);
    ASSERT_EQ(pair.a.FlushWrite(0), 0);

    std::string text;
    EXPECT_EQ(ProtoReadString(pair.b, text), 5);
    EXPECT_EQ(text, "hello");
    std::string section(7, '\0');
    ASSERT_EQ(pair.b.Read(&section[0], 7), 0);
    // The number section takes two bytes, id 1 and value 9. The string section takes five: id 7, a
    // two-byte length of 2 and the text "/p". Together they make the seven bytes read.
    EXPECT_EQ(Hex(section), "01 09 07 00 02 2F 70");
    char small[4];
    // Seven bytes are waiting but the buffer holds four, so the read is refused rather than cut to
    // fit.
    EXPECT_EQ(ProtoReadVarData(pair.b, small, sizeof(small)), -5);
    EXPECT_EQ(ProtoReadVarData(pair.b, nullptr, 4), -4);
}

// The older exchange's sections that carry secrets are masked in the trace;
// the others are traced as they are.
TEST(ProtoChannel, SecretSectionsAreMaskedInTheTrace)
{
    const struct { uint8_t id; const char* name; bool secret; } cases[] = {
        {SPROTO_ID_PASSWD, "SPROTO_ID_PASSWD", true},
        {SPROTO_ID_SESSION, "SPROTO_ID_SESSION", true},
        {SPROTO_ID_JOB_TOKEN, "SPROTO_ID_JOB_TOKEN", true},
        {SPROTO_ID_PATCH_TOKEN, "SPROTO_ID_PATCH_TOKEN", true},
        {SPROTO_ID_USER, "SPROTO_ID_USER", false},
        {SPROTO_ID_PATH, "SPROTO_ID_PATH", false},
    };
    for (const auto& c : cases) {
        // A new capture for each row, opened before the write, keeps values traced for earlier
        // rows out of the search.
        prototest::CapturedLog log("proto_common_debug");
        ChannelPair pair;
        const std::string value = std::string("value-of-") + c.name;
        ASSERT_EQ(ProtoWriteSection(pair.a, c.id, value), 0);
        const std::string text = log.text();
        const std::string line = std::string("WriteSection: ") + c.name + ", string, ";
        EXPECT_NE(text.find(line + (c.secret ? "<redacted>" : value)), std::string::npos) << text;
        // Searches the whole captured text, so a secret may not turn up in any other line either;
        // for an open section the value must be found.
        EXPECT_EQ(text.find(value) == std::string::npos, c.secret) << text;
    }
}

TEST(ProtoChannel, TlsServiceRequests)
{
    // The second, third and fourth replies differ in a single byte, 02, 0A or 03, and that byte
    // alone decides between -7, -10 and -3. The last reply lacks it and gives -3 as well.
    const struct { const char* reply_hex; int rc; } cases[] = {
        {"42 40", 0},
        {"42 10 00 05 65 72 72 6F 72 42 10 00 04 63 6F 64 65 01 01 02 40 40", -7},
        {"42 10 00 05 65 72 72 6F 72 42 10 00 04 63 6F 64 65 01 01 0A 40 40", -10},
        {"42 10 00 05 65 72 72 6F 72 42 10 00 04 63 6F 64 65 01 01 03 40 40", -3},
        {"42 10 00 05 65 72 72 6F 72 42 40 40", -3},
    };
    for (const auto& c : cases) {
        ChannelPair pair;
        PObject request;
        // The request call waits for its answer, so the server side needs a thread of its own. The
        // length starts at 1 so that the expected 0 must really have been read.
        std::thread server([&]() {
            uint16_t length = 1;
            uint8_t command = 0;
            uint8_t version = 0;
            EXPECT_EQ(ProtoReadHeader(pair.b, length, command, version), 0);
            EXPECT_EQ(command, SCMD_REQUEST_SSL_2);
            EXPECT_EQ(length, 0);
            PStream in;
            EXPECT_EQ(in.Recv(pair.b, request), 0);
            const std::string reply = prototest::FromHex(c.reply_hex);
            pair.b.Write(reply.data(), reply.size());
            pair.b.FlushWrite(0);
        });
        SSLServiceReq req;
        req.major = 7;
        req.minor = 0;
        req.build = 0;
        req.ssl_option = 0;
        ConnectionInfo info;
        info.version_info.build_number = 4200;
        EXPECT_EQ(ProtoWriteSSLServiceRequest2(pair.a, req, info), c.rc) << c.reply_hex;
        // The request object is filled by the server thread, so it may be looked at only after the
        // join.
        server.join();
        EXPECT_EQ(Str(request["action"].asString()), "encrypt_channel");
        EXPECT_EQ(Str(request["proto_ver"].toString()), "{\"build\": 0, \"major\": 7, \"minor\": 0}");
        // The option was set to 0 and must still be sent as a number, not dropped as an unset
        // value.
        EXPECT_TRUE(request["ssl_option"].isInteger());
        EXPECT_EQ(Str(request["agent"]["platform"].asString()), "Mac");
    }

    ChannelPair pair;
    // This older request is a bare header and returns without waiting for an answer, which is why
    // no server thread is needed here.
    ASSERT_EQ(ProtoWriteSSLServiceRequest(pair.a), 0);
    uint16_t length = 1;
    uint8_t command = 0;
    uint8_t version = 0;
    ASSERT_EQ(ProtoReadHeader(pair.b, length, command, version), 0);
    EXPECT_EQ(command, SCMD_REQUEST_SSL);
    EXPECT_EQ(length, 0);
}

// A map sent with one member merged in gives, byte for byte, what sending a
// copy with that member set gives: the member in its place by key order, a
// member of that name replaced, "_" keys written without it, a value that is
// no map made one as a copy's member setting would. Without its flush the
// value waits in the channel for the next.
TEST(PStreamChannel, MergedSendWritesTheBytesOfTheMergedCopy)
{
    PObject request;
    request["_action"] = "upload";
    request["path"] = "/d/f.bin";
    request["file"]["size"] = 3u;
    request["file"]["hash"] = "abc";
    PObject frame;
    frame["type"] = "header";
    frame["version"]["major"] = 7;
    PObject empty;
    // Asking for the map turns the new value into an empty one; without this the row would test a
    // value that is no map.
    empty.asMap();
    const struct {
        const char* what;
        PObject value;
        const char* key;
    } rows[] = {
        {"before every member", request, "@proto"},
        {"between members", request, "mid"},
        {"after every member", request, "zz"},
        {"replacing a member", request, "path"},
        {"replacing an underscore member", request, "_action"},
        {"into an empty map", empty, "@proto"},
        {"into a text", PObject("text"), "@proto"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PObject copy = row.value;
        copy[ustring(row.key)] = frame;
        std::string expected;
        PStream encoder;
        ASSERT_EQ(encoder.Encode(copy, expected), 0);

        ChannelPair pair;
        PStream out;
        ASSERT_EQ(out.SendMerged(pair.a, row.value, ustring(row.key), frame), 0);
        // The 64 spare bytes leave room for surplus output, so extra bytes show up as a mismatch
        // instead of staying unread in the socket.
        std::string got(expected.size() + 64, '\0');
        // The flushed send has already placed everything in the socket, so nothing needs waiting
        // for. If bytes were missing, a blocking call would hang where this one lets the
        // comparison fail.
        ssize_t n = recv(pair.b.GetFd(), &got[0], got.size(), MSG_DONTWAIT);
        got.resize(n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(Hex(got), Hex(expected));

        // Unflushed, the value waits for the next flushed one and goes with it.
        ASSERT_EQ(out.SendMerged(pair.a, row.value, ustring(row.key), frame, false), 0);
        char probe = 0;
        // A result of -1 means that the socket is empty: the unflushed value has not left the
        // channel.
        EXPECT_EQ(recv(pair.b.GetFd(), &probe, 1, MSG_DONTWAIT), -1);
        ASSERT_EQ(out.SendMerged(pair.a, row.value, ustring(row.key), frame), 0);
        std::string both(2 * expected.size() + 64, '\0');
        n = recv(pair.b.GetFd(), &both[0], both.size(), MSG_DONTWAIT);
        both.resize(n > 0 ? static_cast<size_t>(n) : 0);
        // Exactly two copies must arrive, so the waiting value was neither lost nor sent twice.
        EXPECT_EQ(Hex(both), Hex(expected + expected));
    }
}
