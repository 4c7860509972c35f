// loftra-watch's parts between the event source and the clients: the ring
// buffer, the clients' messages, and the delivery to each client of the
// records under its folders through its bounded queue.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "client-registry.h"
#include "fsevent-translater.h"
#include "os-version.h"
#include "record-stream.h"
#include "registration.h"
#include "shared-buffer.h"

namespace {

TEST(WatchRingTest, AFullBufferIsNotTakenForAnEmptyOne) {
    shared_buffer buf;
    ASSERT_EQ(shared_buffer_init(&buf, 64), 0);
    char* span;
    uint32_t len;
    shared_buffer_peek_free(&buf, &span, &len);
    ASSERT_EQ(len, 63u);  // one byte stays free
    memset(span, 'a', len);
    shared_buffer_increase(&buf, len);
    char* pending;
    uint32_t ready;
    shared_buffer_peek(&buf, &pending, &ready);
    EXPECT_EQ(ready, 63u);
    shared_buffer_peek_free(&buf, &span, &len);
    EXPECT_EQ(len, 0u);
    EXPECT_FALSE(shared_buffer_wait_free(&buf, 1, 10, &span, &len));

    // Wrapped: the pending bytes come in two spans, in order.
    shared_buffer_drop(&buf, 40);
    shared_buffer_peek_free(&buf, &span, &len);
    EXPECT_EQ(len, 1u);  // up to the end of the storage
    memset(span, 'b', len);
    shared_buffer_increase(&buf, len);
    shared_buffer_peek_free(&buf, &span, &len);
    EXPECT_EQ(len, 39u);  // from 0 up to one short of the read index
    memset(span, 'c', len);
    shared_buffer_increase(&buf, len);
    std::string got;
    for (int pass = 0; pass < 2; ++pass) {
        shared_buffer_peek(&buf, &pending, &ready);
        got.append(pending, ready);
        shared_buffer_drop(&buf, ready);
    }
    EXPECT_EQ(got, std::string(23, 'a') + "b" + std::string(39, 'c'));
    shared_buffer_peek_free(&buf, &span, &len);
    EXPECT_EQ(len, 63u);  // empty again: back to the start
    shared_buffer_destroy(&buf);
}

std::string Message(int32_t pid, uint32_t length, const std::string& path) {
    std::string m(8, '\0');
    memcpy(&m[0], &pid, 4);
    memcpy(&m[4], &length, 4);
    return m + path;
}

TEST(WatchRegistrationTest, MessagesAreTakenOrRefused) {
    struct Case {
        std::string bytes;
        ParseStatus status;
        std::string path;
        bool drop;
    } cases[] = {
        {Message(5, 0, ""), ParseStatus::kDone, "", false},
        {Message(5, 2, "/a"), ParseStatus::kDone, "/a", false},
        {Message(5, 4, "/a//"), ParseStatus::kDone, "/a", false},
        {Message(5, 1, "/"), ParseStatus::kDone, "/", false},
        {Message(5, kDropRoot | 2, "/a"), ParseStatus::kDone, "/a", true},
        {Message(5, 4095, "/" + std::string(4094, 'x')), ParseStatus::kDone, "/" + std::string(4094, 'x'), false},
        {Message(5, 4096, "/" + std::string(4095, 'x')), ParseStatus::kTooLong, "", false},
        {Message(5, 0xffffffff, ""), ParseStatus::kTooLong, "", false},
        {Message(5, 2, "ab"), ParseStatus::kBadPath, "", false},
        {Message(5, 3, std::string("/a\0", 3)), ParseStatus::kBadPath, "", false},
        {Message(5, 3, "/a"), ParseStatus::kIncomplete, "", false},
        {Message(5, 0, "").substr(0, 7), ParseStatus::kIncomplete, "", false},
    };
    for (const Case& c : cases) {
        Registration reg;
        size_t used = 0;
        unsigned long length = 0;
        ParseStatus status = ParseRegistration(c.bytes.data(), c.bytes.size(), reg, used, length);
        EXPECT_EQ(status, c.status) << c.bytes.size();
        if (status == ParseStatus::kDone) {
            EXPECT_EQ(reg.path, c.path);
            EXPECT_EQ(reg.drop, c.drop);
            EXPECT_EQ(reg.pid, 5);
            EXPECT_EQ(used, c.bytes.size());
        }
        if (status == ParseStatus::kTooLong) EXPECT_GE(length, 4096ul);
    }
}

std::string Record(uint32_t flags, const std::string& path, const std::string& to = "") {
    KFSEventTranslater t;
    std::string out(16384, '\0');
    int n;
    if (to.empty()) {
        FSEvent e;
        e.flags = flags;
        e.path = path;
        n = t.writeEvent(e, &out[0], out.size());
    } else {
        FSEvent from, dest;
        from.flags = dest.flags = fsevent_flags::kItemRenamed;
        from.path = path;
        from.half = FSEvent::kRenameFrom;
        dest.path = to;
        dest.half = FSEvent::kRenameTo;
        t.handleEvent(from, &out[0], out.size());
        n = t.handleEvent(dest, &out[0], out.size());
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

// A connected pair: the registry keeps one end, the test reads the other.
struct Peer {
    int mine = -1, theirs = -1;
    Peer() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            theirs = sv[0];
            mine = sv[1];
            fcntl(theirs, F_SETFL, O_NONBLOCK);
        }
    }
    ~Peer() { close(mine); }
    std::string take() {
        std::string got;
        char buf[65536];
        ssize_t n;
        while ((n = recv(mine, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
    bool closed() {
        char c;
        return recv(mine, &c, 1, MSG_DONTWAIT) == 0;
    }
};

void Pump(ClientRegistry& registry, int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        std::vector<struct pollfd> fds;
        registry.pollSet(fds);
        poll(fds.data(), fds.size(), 20);
        registry.service(fds, 0);
    }
}

// Whether `got` is a prefix of the stream `all` followed by the
// dropped-events record: what a client that fell behind must see.
::testing::AssertionResult PrefixThenDropped(const std::string& all, const std::string& got) {
    const std::string lost = DroppedRecord("/");
    if (got.size() < lost.size()) return ::testing::AssertionFailure() << "only " << got.size() << " bytes came";
    const std::string head = got.substr(0, got.size() - lost.size());
    if (all.compare(0, head.size(), head) != 0)
        return ::testing::AssertionFailure() << "the first " << head.size() << " bytes are not the stream's";
    const char* tail = got.data() + head.size();
    if (kfs::RecordLength(tail, lost.size()) != static_cast<long>(lost.size()) ||
        (kfs::TypeWordOf(tail) & kfs::kTypeMask) != static_cast<uint32_t>(kfs::FSE_EVENTS_DROPPED))
        return ::testing::AssertionFailure() << "the stream does not end in the dropped-events record";
    return ::testing::AssertionSuccess();
}

TEST(WatchDeliveryTest, EachClientGetsTheRecordsUnderItsFolders) {
    std::vector<std::pair<bool, std::string>> roots;  // outlives the registry, which tells it at its end
    ClientRegistry registry;
    registry.setRootListener([&](bool add, const std::string& r) { roots.emplace_back(add, r); });
    Peer a, b, all;
    ASSERT_EQ(registry.add(a.theirs, 1, "/h/a", ""), 0);
    // Two messages at once: the second adds a folder on the same link.
    ASSERT_EQ(registry.add(b.theirs, 2, "/h/b", Message(2, 4, "/h/c")), 0);
    ASSERT_EQ(registry.add(all.theirs, 3, "/", ""), 0);

    const std::string inA = Record(fsevent_flags::kItemCreated, "/h/a/x");
    const std::string prefixOnly = Record(fsevent_flags::kItemCreated, "/h/ab");
    const std::string inC = Record(fsevent_flags::kItemModified, "/h/c");
    const std::string movedOut = Record(0, "/h/a/y", "/elsewhere/y");
    const std::string lost = DroppedRecord("/h");
    const std::string stream = inA + prefixOnly + inC + movedOut + lost;
    registry.enqueue(stream.data(), stream.size());
    registry.flush();
    EXPECT_EQ(a.take(), inA + movedOut + lost);
    EXPECT_EQ(b.take(), inC + lost);
    EXPECT_EQ(all.take(), stream);

    // Dropping the folder: its records stop.
    const std::string drop = Message(2, kDropRoot | 4, "/h/c");
    ASSERT_EQ(send(b.mine, drop.data(), drop.size(), 0), static_cast<ssize_t>(drop.size()));
    Pump(registry);
    registry.enqueue(inC.data(), inC.size());
    registry.flush();
    EXPECT_EQ(b.take(), "");
    EXPECT_EQ(all.take(), inC);

    // A client that leaves is forgotten with its folders.
    close(a.mine);
    a.mine = -1;
    Pump(registry);
    EXPECT_EQ(registry.count(), 2);
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "/h/a"}, {true, "/h/b"}, {true, "/h/c"}, {true, "/"}, {false, "/h/c"}, {false, "/h/a"}};
    EXPECT_EQ(roots, expected);
}

// A client that stops reading is sent the dropped-events record after the
// records already begun, then disconnected; a reading client gets every
// record meanwhile and nobody waits.
TEST(WatchDeliveryTest, AStalledClientIsDroppedWithoutHoldingTheOthers) {
    const size_t limit = 64 * 1024;
    // The stalled client reads only after the loop below, which can take
    // seconds on a loaded machine: it is not given up meanwhile (the next
    // row covers that).
    ClientRegistry registry(limit, 600 * 1000);
    Peer stalled, reader;
    int small = 4096;
    setsockopt(stalled.theirs, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(registry.add(stalled.theirs, 1, "/w", ""), 0);
    ASSERT_EQ(registry.add(reader.theirs, 2, "/w", ""), 0);
    std::string all;
    std::string received;
    for (int i = 0; i < 4000; ++i) {
        const std::string r = Record(fsevent_flags::kItemCreated, "/w/file-" + std::to_string(i));
        all += r;
        registry.enqueue(r.data(), r.size());
        registry.flush();
        received += reader.take();
    }
    Pump(registry);
    received += reader.take();
    EXPECT_EQ(received, all);

    // The stalled one: a prefix of whole records, then the dropped-events record.
    std::string got = stalled.take();
    Pump(registry);
    got += stalled.take();
    EXPECT_TRUE(PrefixThenDropped(all, got));
    EXPECT_TRUE(stalled.closed());
    EXPECT_EQ(registry.count(), 1);
}

// A client that falls behind and then takes nothing is disconnected once
// the close wait has passed, without anything more sent to it.
TEST(WatchDeliveryTest, AClientThatTakesNothingIsGivenUpAfterTheCloseWait) {
    const int waitMs = 100;
    ClientRegistry registry(4096, waitMs);
    Peer stalled;
    int small = 4096;
    setsockopt(stalled.theirs, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(registry.add(stalled.theirs, 1, "/w", ""), 0);
    std::string all;
    for (int i = 0; i < 2000 && registry.timeoutMs() < 0; ++i) {
        const std::string r = Record(fsevent_flags::kItemCreated, "/w/file-" + std::to_string(i));
        all += r;
        registry.enqueue(r.data(), r.size());
        registry.flush();
    }
    ASSERT_GE(registry.timeoutMs(), 0) << "the client never fell behind";
    EXPECT_LE(registry.timeoutMs(), waitMs);
    EXPECT_EQ(registry.count(), 1);

    usleep((waitMs + 50) * 1000);
    Pump(registry, 1);
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(registry.timeoutMs(), -1);
    // What reached it is a prefix of the stream, and then the end.
    const std::string got = stalled.take();
    EXPECT_EQ(all.compare(0, got.size(), got), 0);
    EXPECT_TRUE(stalled.closed());
}

// One that falls behind but goes on reading, slowly, keeps its link past
// the close wait until it has the rest (which the socket takes only once
// most of what it holds was read): whole records, then the dropped-events
// record, then the end.
TEST(WatchDeliveryTest, AClientStillReadingTheRestIsNotCutOff) {
    const int waitMs = 200;
    ClientRegistry registry(4096, waitMs);
    Peer slow;
    int buffer = 32768;
    setsockopt(slow.theirs, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ASSERT_EQ(registry.add(slow.theirs, 1, "/w", ""), 0);
    std::string all;
    for (int i = 0; i < 20000 && registry.timeoutMs() < 0; ++i) {
        const std::string r = Record(fsevent_flags::kItemCreated, "/w/file-" + std::to_string(i));
        all += r;
        registry.enqueue(r.data(), r.size());
        registry.flush();
    }
    ASSERT_GE(registry.timeoutMs(), 0) << "the client never fell behind";

    // 256 bytes every 60 ms, then the rest at once.
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    for (int round = 0; round < 1000 && !ended; ++round) {
        char buf[65536];
        const bool slowly = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4 * waitMs);
        const ssize_t n = recv(slow.mine, buf, slowly ? 256 : sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        ended = n == 0;
        if (slowly) usleep(60 * 1000);
        Pump(registry, 1);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(PrefixThenDropped(all, got));
    EXPECT_EQ(registry.count(), 0);
}

// The kernel frees what a send handed it only once the client has read all
// of it, and that is all the registry sees of a slow client's progress: a
// client that fell behind after big spans, and read part of one when the
// close wait ends, is still reading and keeps its link to the end.
TEST(WatchDeliveryTest, PartOfABigSpanReadCountsAsReading) {
    const int waitMs = 300;
    ClientRegistry registry(256 * 1024, waitMs);
    Peer slow;
    int buffer = 128 * 1024;
    setsockopt(slow.theirs, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ASSERT_EQ(registry.add(slow.theirs, 1, "/w", ""), 0);
    std::string all;
    for (int span = 0; span < 100 && registry.timeoutMs() < 0; ++span) {
        std::string s;
        for (int i = 0; s.size() < 64 * 1024; ++i)
            s += Record(fsevent_flags::kItemCreated, "/w/" + std::to_string(span) + "-" + std::to_string(i));
        all += s;
        registry.enqueue(s.data(), s.size());
        registry.flush();
    }
    ASSERT_GE(registry.timeoutMs(), 0) << "the client never fell behind";

    std::string got(20 * 1024, '\0');
    ASSERT_EQ(recv(slow.mine, &got[0], got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    usleep((waitMs + 50) * 1000);
    Pump(registry, 1);
    EXPECT_EQ(registry.count(), 1) << "cut off while it was reading";

    bool ended = false;
    for (int round = 0; round < 1000 && !ended; ++round) {
        char buf[65536];
        const ssize_t n = recv(slow.mine, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        ended = n == 0;
        Pump(registry, 1);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(PrefixThenDropped(all, got));
}

TEST(WatchKernelVersionTest, ReleaseTextsAndTheInotifyTheDaemonNeeds) {
    struct Case {
        const char* release;
        int rc, major, minor, bugfix;
        bool inotify;
    } cases[] = {
        {"6.1.0-18-amd64", 0, 6, 1, 0, true}, {"5.10", 0, 5, 10, 0, true},       {"2.6.36.4", 0, 2, 6, 36, true},
        {"2.6.35-rc1", 0, 2, 6, 35, false},   {"3", 0, 3, 0, 0, true},            {"x.1", -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        int major = -1, minor = -1, bugfix = -1;
        EXPECT_EQ(ParseKernelRelease(c.release, major, minor, bugfix), c.rc) << c.release;
        if (c.rc != 0) continue;
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
        EXPECT_EQ(bugfix, c.bugfix) << c.release;
        EXPECT_EQ(KernelHasInotify(major, minor, bugfix), c.inotify) << c.release;
    }
}

}  // namespace
