// Buffered devices over socket pairs and files: buffering, time-out, abort,
// pacing, the file-body paths and the mapped receive path.
#include "io_buffered.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/io_peers.h"
#include "io_socket.h"

namespace {

using qor::BufferedIO;
using qor::File;
using qor::Socket;

// Fills the string from a xorshift generator, one low byte per step. The same seed gives the same
// bytes, so a shorter pattern is a prefix of a longer one. A zero state would stay zero for good;
// adding 7 keeps seed 0 usable.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed far end into a
// false result instead of a SIGPIPE that would end the test program.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t r = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Never asks for more than is still missing, so later bytes stay in the socket. The result is
// shorter than n when the stream ends or fails first.
std::string ReadExactly(int fd, size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
        ssize_t r = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// in the caller's comparison.
std::string ReadFile(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    char buf[65536];
    ssize_t r;
    while (fd >= 0 && (r = ::read(fd, buf, sizeof(buf))) > 0) {
        out.append(buf, static_cast<size_t>(r));
    }
    if (fd >= 0) {
        close(fd);
    }
    return out;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper: the
// calling test goes on.
void WriteFile(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(data.size()), ::write(fd, data.data(), data.size()));
    close(fd);
}

// A connected pair: `ours` is loaded into a BufferedIO, `peer` is the far end.
struct Pair {
    int ours = -1;
    int peer = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
            // Only our end is non-blocking. The peer's end still blocks, which WriteAll and
            // ReadExactly rely on to wait for room or data.
            Socket::_setBlocking(ours, false);
        }
    }
    // The tests declare the Pair before the Socket and BufferedIO that use its descriptor, so it
    // is destroyed, and the descriptor closed, after them.
    ~Pair() {
        if (ours >= 0) {
            close(ours);
        }
        closePeer();
    }
    void closePeer() {
        if (peer >= 0) {
            close(peer);
            // Resetting to -1 keeps the destructor from closing the same number again, which might
            // by then belong to another open file.
            peer = -1;
        }
    }
};

class AbortController : public qor::BandwidthController {
public:
    bool abort() const override { return flag.load(); }
    // Atomic because a test sets it from a second thread while the device under test polls
    // abort().
    std::atomic<bool> flag{false};
};

TEST(BufferedIOTest, ReadTakesBufferedBytesThenReadsTheDeviceDirectly) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    ASSERT_EQ(0, io.load(sock));
    std::string data = Pattern(10100, 1);
    ASSERT_TRUE(WriteAll(pair.peer, data.substr(0, 200)));

    char small[100];
    ASSERT_EQ(100, io.read(small, sizeof(small)));
    EXPECT_EQ(data.substr(0, 100), std::string(small, 100));
    // The device had 200 bytes ready and 100 were asked for: the other 100 must have been read
    // ahead.
    EXPECT_EQ(100u, io.bufferedReadBytes());

    ASSERT_TRUE(WriteAll(pair.peer, data.substr(200)));
    std::vector<char> big(10000);
    // Joins both sources in one call: 100 bytes from the buffer, then 9900 from the device.
    ASSERT_EQ(10000, io.read(big.data(), big.size()));
    EXPECT_EQ(data.substr(100), std::string(big.data(), big.size()));
    EXPECT_EQ(0, io.error());
}

TEST(BufferedIOTest, LargeWriteFlushesBufferedBytesFirst) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    std::string head = Pattern(100, 2);
    std::string body = Pattern(20000, 3);
    ASSERT_EQ(100, io.write(head.data(), head.size()));
    ASSERT_EQ(20000, io.write(body.data(), body.size()));
    // Nobody reads until the flush has returned, so the 20100 bytes must fit into the socket
    // pair's own buffering. A larger body here would need a reader thread.
    ASSERT_EQ(0, io.flush());
    EXPECT_EQ(head + body, ReadExactly(pair.peer, 20100));
}

// A write far larger than the socket's buffer, on a descriptor left in
// blocking mode: it waits for room with its time-out, and never blocks in
// the kernel past it. A peer that reads late (well within the time-out, even
// on a loaded machine) gets every byte in order; one that never reads ends
// the write at the time-out.
TEST(BufferedIOTest, WritesBeyondTheSocketBufferWaitWithTheirTimeOut) {
    const std::string body = Pattern(8 << 20, 5);
    for (bool peerReads : {true, false}) {
        Pair pair;
        // Undoes the non-blocking mode that Pair set, since this test is about a blocking
        // descriptor.
        Socket::_setBlocking(pair.ours, true);
        Socket sock(pair.ours);
        BufferedIO io;
        io.load(sock);
        io.setTimeout(peerReads ? 30 : 1);
        std::string got;
        std::thread reader;
        if (peerReads) {
            reader = std::thread([&] {
                // The delay lets the writer fill the socket first, so that it really has to wait
                // for room.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                got = ReadExactly(pair.peer, body.size());
            });
        }
        const auto start = std::chrono::steady_clock::now();
        const int written = io.write(body.data(), body.size());
        const auto took = std::chrono::steady_clock::now() - start;
        if (peerReads) {
            // A write that gave up would leave the reader waiting for bytes
            // that never come: end its wait, so the test fails, not hangs.
            if (written != static_cast<int>(body.size())) {
                ::shutdown(pair.ours, SHUT_RDWR);
            }
            reader.join();
            EXPECT_EQ(static_cast<int>(body.size()), written);
            EXPECT_EQ(0, io.error());
            // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MiB.
            EXPECT_TRUE(got == body) << "the peer got " << got.size() << " bytes, not the same";
        } else {
            EXPECT_LT(written, static_cast<int>(body.size()));
            EXPECT_EQ(qor::kIOErrTimeout, io.error());
            // A loose bound: it tells a write that ended at its time-out from one stuck in the
            // kernel, and leaves room for a slow machine.
            EXPECT_LT(took, std::chrono::seconds(10));
        }
    }
}

TEST(BufferedIOTest, PeerClosingMidReadGivesShortCountWithoutError) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    ASSERT_TRUE(WriteAll(pair.peer, Pattern(50, 4)));
    // The 50 bytes already sent stay readable after the close, so the read gets them first and
    // then meets the end of the stream.
    pair.closePeer();
    char buf[100];
    EXPECT_EQ(50, io.read(buf, sizeof(buf)));
    EXPECT_EQ(0, io.error());
    // The end of the stream shuts the reading side alone; it is neither an error nor a reason to
    // stop writing.
    EXPECT_FALSE(io.isGoodToRead());
    EXPECT_TRUE(io.isGoodToWrite());
}

TEST(BufferedIOTest, SilentPeerEndsInIdleTimeout) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    io.setTimeout(1);
    char buf[10];
    EXPECT_EQ(0, io.read(buf, sizeof(buf)));
    EXPECT_EQ(qor::kIOErrTimeout, io.error());
    // Unlike the end of the stream, a time-out leaves the device readable, so a caller may try
    // again.
    EXPECT_TRUE(io.isGoodToRead());
}

TEST(BufferedIOTest, AbortEndsAnEndlessWaitWithinOneSlice) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    io.setTimeout(0);  // wait forever, but for the abort flag
    AbortController controller;
    io.setController(&controller);
    // Raises the flag when the read is already waiting, so the test covers an abort noticed during
    // the wait and not one seen before it.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        controller.flag = true;
    });
    auto start = std::chrono::steady_clock::now();
    char buf[10];
    EXPECT_EQ(0, io.read(buf, sizeof(buf)));
    auto waited = std::chrono::steady_clock::now() - start;
    setter.join();
    EXPECT_EQ(qor::kIOErrAborted, io.error());
    EXPECT_LT(waited, std::chrono::seconds(8));
}

TEST(BufferedIOTest, WritingToAClosedPeerIsAnErrorNotASignal) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    pair.closePeer();
    std::string data = Pattern(100, 5);
    // The result is not checked: 100 bytes may just be buffered, and then the closed peer shows
    // only at the flush.
    io.write(data.data(), data.size());
    EXPECT_EQ(-1, io.flush());
    EXPECT_EQ(qor::kIOErrIO, io.error());
}

TEST(BufferedIOTest, HandoverMovesTheDeviceAndSettings) {
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO from;
    from.load(sock);
    from.setTimeout(7);
    AbortController controller;
    from.setController(&controller);
    BufferedIO to;
    // The source must end up without a device, so that two objects never read ahead from the same
    // descriptor. The settings go along, the controller as the same pointer.
    ASSERT_EQ(0, from.handoverTo(to));
    EXPECT_EQ(nullptr, from.device());
    EXPECT_FALSE(from.isGoodToRead());
    EXPECT_EQ(7u, to.timeout());
    EXPECT_EQ(&controller, to.controller());
    // Reading through the new owner shows that the device itself works after the move, not only
    // that the fields were copied.
    ASSERT_TRUE(WriteAll(pair.peer, "xyz"));
    char buf[3];
    EXPECT_EQ(3, to.read(buf, 3));
}

// ---- Pacing ----

TEST(PacingTest, SleepTimeEstimate) {
    // Rates are in bytes per second and times in microseconds. 500 bytes at 1000 take 500000; with
    // 100000 elapsed, 400000 remain. With 600000 elapsed the result must be 0, as an unsigned
    // difference would wrap to a huge sleep. 10000000 bytes would take 10000000000 and are cut to
    // 1000000.
    struct Case {
        size_t bytes;
        uint64_t rate;
        uint64_t elapsed;
        uint64_t expected;
    } cases[] = {
        {1000, 0, 0, 0},                  // unlimited
        {1000, 1000, 0, 1000000},         // one second's worth
        {500, 1000, 100000, 400000},      // part of it already elapsed
        {500, 1000, 600000, 0},           // slower than the rate already
        {10000000, 1000, 0, 1000000},     // never more than a second per chunk
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, qor::sleepTimeEstimate(c.bytes, c.rate, c.elapsed))
            << c.bytes << " bytes at " << c.rate;
    }
}

// Gives the same rate both ways and counts the notifications, so a test can tell which direction
// was reported.
class FixedRate : public qor::BandwidthConfig {
public:
    explicit FixedRate(uint64_t rate) : rate_(rate) {}
    uint64_t getReadRate() override { return rate_; }
    uint64_t getWriteRate() override { return rate_; }
    void notifyRead() override { ++reads; }
    void notifyWrite() override { ++writes; }
    int reads = 0;
    int writes = 0;

private:
    uint64_t rate_;
};

TEST(PacingTest, ChunkSizeIsCappedAtOneSecondOfTheRate) {
    struct Case {
        uint64_t rate;
        size_t n;
        size_t expected;
    } cases[] = {
        {0, 100000, 100000},
        {1000, 100000, 1000},
        {1000, 500, 500},
        {1ULL << 32, 100000, 100000},  // absurd rates are ignored
    };
    for (const Case& c : cases) {
        FixedRate config(c.rate);
        qor::BandwidthController controller;
        // Without a config the size must come back unchanged, whatever rate the row is about to
        // attach.
        EXPECT_EQ(c.n, controller.controlWriteSize(c.n));  // nothing attached: no pacing
        controller.setBandwidthConfig(&config);
        EXPECT_EQ(c.expected, controller.controlWriteSize(c.n)) << c.rate;
        EXPECT_EQ(c.expected, controller.controlReadSize(c.n)) << c.rate;
    }
}

TEST(PacingTest, TransferSleepsToTheRateAndNotifies) {
    FixedRate config(10000);
    qor::BandwidthController controller;
    controller.setBandwidthConfig(&config);
    auto start = std::chrono::steady_clock::now();
    controller.handleAfterWrite(1000);  // 100 ms worth at 10000 B/s
    auto waited = std::chrono::steady_clock::now() - start;
    // The bound is below the nominal 100 ms to allow for timer rounding. There is no upper bound,
    // since a loaded machine may sleep longer.
    EXPECT_GE(waited, std::chrono::milliseconds(80));
    EXPECT_EQ(1, config.writes);
    EXPECT_EQ(0, config.reads);
}

// ---- File bodies ----

TEST(FileBodyTest, FileDevicesUseTheGenericPath) {
    iotest::TempDir dir;
    std::string source = Pattern(300000, 6);
    WriteFile(dir.file("src"), source);
    int src = open(dir.file("src").c_str(), O_RDONLY);
    int dst = open(dir.file("dst").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);

    // Out: the buffered device writes into dst; the region comes from src.
    File dst_dev(dst);
    BufferedIO out;
    out.load(dst_dev);
    File src_file(src);
    EXPECT_EQ(200000, out.sendfile(src_file, 1000, 200000));
    // The end of the region may still sit in the buffer, so the file is complete only after the
    // flush.
    EXPECT_EQ(0, out.flush());
    EXPECT_EQ(source.substr(1000, 200000), ReadFile(dir.file("dst")));

    // In: the device is src; the region lands in another file at an offset.
    int dst2 = open(dir.file("dst2").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    File src_dev(src);
    BufferedIO in;
    in.load(src_dev);
    // src_dev shares its descriptor, and so its file position, with src_file used above. The
    // receive reads from the current position, so it is set back to the start.
    ASSERT_EQ(0, src_dev.seek(0));
    File dst2_file(dst2);
    EXPECT_EQ(250000, in.recvfile(dst2_file, 10, 250000));
    // The target was empty and the region starts at 10, so the file system fills the first 10
    // bytes with zeros.
    EXPECT_EQ(std::string(10, '\0') + source.substr(0, 250000), ReadFile(dir.file("dst2")));
    close(src);
    close(dst);
    close(dst2);
}

TEST(FileBodyTest, GenericSendThatCannotWriteIsAnIOError) {
    iotest::TempDir dir;
    WriteFile(dir.file("src"), Pattern(100000, 13));
    int src = open(dir.file("src").c_str(), O_RDONLY);
    int dst = open(dir.file("dst").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    File dst_dev(dst);
    BufferedIO out;
    out.load(dst_dev);
    AbortController controller;
    controller.flag = true;  // the device write gives up before it starts
    out.setController(&controller);
    File src_file(src);
    EXPECT_EQ(-1, out.sendfile(src_file, 0, 100000));
    // The failure is reported as an I/O error, although the abort flag caused it; a plain read
    // that is aborted gives kIOErrAborted instead.
    EXPECT_EQ(qor::kIOErrIO, out.error());
    close(src);
    close(dst);
}

// A device that is neither a File nor a Socket. Its methods succeed trivially, so a failure in the
// test can come only from its type.
class OddDevice : public qor::IOBase {
public:
    int read(void*, size_t) override { return 0; }
    int write(const void*, size_t n) override { return static_cast<int>(n); }
    int sync() override { return 0; }
    int close() override { return 0; }
    int select(Mode, int) override { return 1; }
    IOBase* clone() const override { return new OddDevice(); }
};

TEST(FileBodyTest, OtherDeviceTypesAreNotSupported) {
    iotest::TempDir dir;
    WriteFile(dir.file("f"), "data");
    int fd = open(dir.file("f").c_str(), O_RDWR);
    File file(fd);
    OddDevice odd;
    BufferedIO io;
    io.load(odd);
    EXPECT_EQ(-1, io.sendfile(file, 0, 4));
    EXPECT_EQ(qor::kIOErrNotSupported, io.error());
    // Cleared in between so that the second check sees the error set by recvfile, not the one left
    // by sendfile.
    io.clear();
    EXPECT_EQ(-1, io.recvfile(file, 0, 4));
    EXPECT_EQ(qor::kIOErrNotSupported, io.error());
    close(fd);
}

TEST(FileBodyTest, KernelSendFollowsBufferedBytes) {
    iotest::TempDir dir;
    std::string source = Pattern(1200000, 7);
    WriteFile(dir.file("src"), source);
    int src = open(dir.file("src").c_str(), O_RDONLY);
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    std::string received;
    // The reader must run alongside: 1000003 bytes may be more than the socket holds, and the send
    // would then wait for room until its time-out.
    std::thread reader([&] { received = ReadExactly(pair.peer, 3 + 1000000); });
    // These 3 bytes may still be in the write buffer when sendfile starts. They must go out first,
    // or the peer would see them after the file's bytes.
    ASSERT_EQ(3, io.write("abc", 3));
    File file(src);
    EXPECT_EQ(1000000, io.sendfile(file, 17, 1000000));
    reader.join();
    EXPECT_EQ("abc" + source.substr(17, 1000000), received);
    close(src);
}

TEST(FileBodyTest, KernelSendToAClosedPeerFailsWithoutSignal) {
    iotest::TempDir dir;
    WriteFile(dir.file("src"), Pattern(4000000, 8));
    int src = open(dir.file("src").c_str(), O_RDONLY);
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    pair.closePeer();
    File file(src);
    // Accepts a short count as well as -1, since the comparison is signed. The error code below is
    // what must be exact.
    EXPECT_LT(io.sendfile(file, 0, 4000000), 4000000);
    EXPECT_EQ(qor::kIOErrIO, io.error());
    close(src);
}

TEST(FileBodyTest, SysSendfileEdges) {
    iotest::TempDir dir;
    WriteFile(dir.file("src"), "0123456789");
    int src = open(dir.file("src").c_str(), O_RDONLY);
    Pair pair;
    // The file holds 10 bytes. A zero count, an offset at the end (10) and one past it (99) each
    // give 0, not an error. From offset 6, a request for 100 is cut to the 4 bytes left.
    EXPECT_EQ(0, qor::sys_sendfile(pair.ours, src, 0, 0));
    EXPECT_EQ(0, qor::sys_sendfile(pair.ours, src, 10, 5));
    EXPECT_EQ(0, qor::sys_sendfile(pair.ours, src, 99, 5));
    EXPECT_EQ(4, qor::sys_sendfile(pair.ours, src, 6, 100));
    EXPECT_EQ("6789", ReadExactly(pair.peer, 4));
    close(src);
}

// Receives `body` into a file that held `before`, at `offset`, through the
// socket path with `buffered` bytes of the body already read ahead.
struct ReceiveCase {
    const char* name;
    size_t before;
    uint64_t offset;
    size_t length;
    // Adds only the check that bytes were read ahead; every case starts with the same one-byte
    // read.
    bool read_ahead;
};

TEST(FileBodyTest, SocketReceiveWritesTheRegionAndNeverShortensTheFile) {
    // The sizes to expect: 4097 + 5000 ends inside the first file, which stays at 1048576; 2000 +
    // 70000 grows the second from 3000 to 72000; the third becomes 308192 with 8192 leading zeros;
    // the fourth grows from 100 to 200050.
    const ReceiveCase cases[] = {
        {"longer file keeps its tail", 1 << 20, 4097, 5000, false},
        {"shorter file grows to the region's end", 3000, 2000, 70000, false},
        {"empty file, page-aligned offset", 0, 8192, 300000, false},
        {"part of the body read ahead", 100, 50, 200000, true},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TempDir dir;
        std::string old = Pattern(c.before, 9);
        WriteFile(dir.file("dst"), old);
        std::string body = Pattern(c.length, 10);
        Pair pair;
        Socket sock(pair.ours);
        BufferedIO io;
        io.load(sock);
        std::thread writer([&] { WriteAll(pair.peer, "H" + body); });
        char h;
        // The body follows the "H" in the same send, so this read may pull part of it into the
        // buffer. recvfile must then write those bytes to the file before it takes more from the
        // socket.
        ASSERT_EQ(1, io.read(&h, 1));
        if (c.read_ahead) {
            EXPECT_GT(io.bufferedReadBytes(), 0u);
        }
        int fd = open(dir.file("dst").c_str(), O_RDWR);
        File file(fd);
        int64_t got = io.recvfile(file, c.offset, c.length);
        writer.join();
        close(fd);
        EXPECT_EQ(static_cast<int64_t>(c.length), got);

        std::string expected = old;
        if (expected.size() < c.offset + c.length) {
            // Bytes between the old end and the offset were never written and read as zeros.
            expected.resize(c.offset + c.length, '\0');
        }
        expected.replace(c.offset, c.length, body);
        std::string actual = ReadFile(dir.file("dst"));
        EXPECT_EQ(expected.size(), actual.size());
        EXPECT_TRUE(expected == actual);
    }
}

TEST(FileBodyTest, WriteOnlyTargetIsReceived) {
    iotest::TempDir dir;
    std::string body = Pattern(500000, 12);
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    std::thread writer([&] { WriteAll(pair.peer, body); });
    // A shared mapping needs a descriptor that is also open for reading, so this target cannot be
    // written through one. The receive must still deliver the whole body.
    int fd = open(dir.file("dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    File file(fd);
    EXPECT_EQ(static_cast<int64_t>(body.size()), io.recvfile(file, 0, body.size()));
    writer.join();
    close(fd);
    EXPECT_EQ(0, io.error());
    EXPECT_TRUE(body == ReadFile(dir.file("dst")));
}

// A sender that vanishes before or during the body: the file must end at its
// old size or at offset plus the bytes that truly arrived, never grown to the
// announced end with zeros (a resume that trusts the size would skip data).
TEST(FileBodyTest, CutReceiveLeavesOnlyWhatArrived) {
    struct CutCase {
        const char* name;
        size_t before;   // old file size
        uint64_t offset;
        size_t sent;     // body bytes the peer sends before closing
        bool mapped;     // mmap_recvfile instead of recvfile
    };
    // The announced length, 3145728 bytes, is more than the peer sends in any case, so each
    // receive ends at the close.
    const size_t kLength = 3 * 1048576;
    // Old size 1000, offset 500 and 1234567 bytes received must give a size of 1235067. With an
    // old size of 2000000, 100 + 300000 ends inside the file, so the size stays. With no byte
    // received, an empty file stays empty even at offset 70000.
    const CutCase cases[] = {
        {"no byte, file shorter than the region", 1000, 500, 0, false},
        {"no byte, empty file at an offset", 0, 70000, 0, false},
        {"mid-body, file shorter than the region", 1000, 500, 1234567, false},
        {"mid-body, file longer than what arrived", 2000000, 100, 300000, false},
        {"mapped, no byte", 1000, 500, 0, true},
        {"mapped, no byte, empty file at an offset", 0, 70000, 0, true},
        {"mapped, mid-body", 1000, 4096, 1234567, true},
        {"mapped, mid-body, file longer than what arrived", 2000000, 100, 300000, true},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        iotest::TempDir dir;
        std::string old = Pattern(c.before, 21);
        WriteFile(dir.file("dst"), old);
        std::string body = Pattern(c.sent, 22);
        Pair pair;
        Socket sock(pair.ours);
        BufferedIO io;
        io.load(sock);
        io.setTimeout(30);
        std::thread writer([&] {
            WriteAll(pair.peer, body);
            // Closing from the writer thread puts the end of the stream right after the last body
            // byte. The join below must come before the Pair is destroyed, as both use pair.peer.
            pair.closePeer();
        });
        int fd = open(dir.file("dst").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        File file(fd);
        int64_t got = c.mapped ? io.mmap_recvfile(file, c.offset, kLength) : io.recvfile(file, c.offset, kLength);
        writer.join();
        close(fd);
        EXPECT_EQ(static_cast<int64_t>(c.sent), got);
        EXPECT_FALSE(io.isGoodToRead());

        std::string expected = old;
        // With nothing received the old content is expected as it was, without even the zeros up
        // to the offset.
        if (c.sent > 0) {
            if (expected.size() < c.offset + c.sent) {
                expected.resize(c.offset + c.sent, '\0');
            }
            expected.replace(c.offset, c.sent, body);
        }
        std::string actual = ReadFile(dir.file("dst"));
        EXPECT_EQ(expected.size(), actual.size());
        EXPECT_TRUE(expected == actual);
    }
}

TEST(FileBodyTest, ReceivingNothingLeavesTheFileAlone) {
    iotest::TempDir dir;
    WriteFile(dir.file("dst"), "keep");
    int fd = open(dir.file("dst").c_str(), O_RDWR);
    Pair pair;
    Socket sock(pair.ours);
    BufferedIO io;
    io.load(sock);
    File file(fd);
    // The offset lies past the 4-byte file, so extending it before looking at the length would
    // show as a size of 100. The peer sends nothing either, so there is nothing to wait for.
    EXPECT_EQ(0, io.recvfile(file, 100, 0));
    close(fd);
    EXPECT_EQ("keep", ReadFile(dir.file("dst")));
}

TEST(FileBodyTest, MappedWindowsFollowEachOther) {
    // Small windows stand in for the 1 GiB ones: the body crosses several.
    const long page = sysconf(_SC_PAGESIZE);
    iotest::TempDir dir;
    // With 4096-byte pages the body has 20813 bytes and the file 20936, against windows of 8192:
    // more than two are needed. The odd 333 and the start at 123 keep both ends off page
    // boundaries.
    std::string body = Pattern(static_cast<size_t>(page) * 5 + 333, 11);
    const uint64_t start = 123;
    Pair pair;
    std::thread writer([&] { WriteAll(pair.peer, body); });
    int fd = open(dir.file("dst").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    qor::MmapHandler mapping(static_cast<uint64_t>(page) * 2);
    ASSERT_EQ(0, mapping.init(fd, start + body.size(), start, qor::MmapHandler::MODE_WRITE));
    size_t got = 0;
    while (got < body.size()) {
        // One call may return less than asked, so the loop goes by the count returned and asks
        // again for the rest.
        ssize_t r = mapping.mmap_recv(pair.ours, body.size() - got);
        // Our end is non-blocking, so EAGAIN just means that the writer has not caught up yet.
        if (r < 0 && errno == EAGAIN) {
            usleep(1000);
            continue;
        }
        ASSERT_GT(r, 0);
        got += static_cast<size_t>(r);
    }
    mapping.uninit();
    writer.join();
    close(fd);
    EXPECT_EQ(std::string(start, '\0') + body, ReadFile(dir.file("dst")));
}

TEST(FileBodyTest, DescriptorsBeyondFdSetSizeWork) {
    struct rlimit lim;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &lim));
    // An fd_set has room for descriptors below FD_SETSIZE only, so a wait built on select could
    // not handle this one.
    const int high = FD_SETSIZE + 100;
    if (lim.rlim_cur <= static_cast<rlim_t>(high)) {
        // The limit must exceed the highest number used, hence high + 1. A process may raise its
        // soft limit up to the hard one without privileges; if that is still too low, the second
        // test skips.
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, high + 1);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur <= static_cast<rlim_t>(high)) {
        GTEST_SKIP() << "descriptor limit too low";
    }
    Pair pair;
    // The duplicate shares the open file description, so the non-blocking mode set by Pair holds
    // for it too.
    ASSERT_EQ(high, dup2(pair.ours, high));
    Socket sock(high);
    BufferedIO io;
    io.load(sock);
    io.setTimeout(5);
    ASSERT_TRUE(WriteAll(pair.peer, "ping"));
    char buf[4];
    EXPECT_EQ(4, io.read(buf, 4));
    EXPECT_EQ(4, io.write("pong", 4));
    EXPECT_EQ(0, io.flush());
    EXPECT_EQ("pong", ReadExactly(pair.peer, 4));
    // Pair closes only its own two descriptors, so the duplicate is closed here.
    close(high);
}

}  // namespace
