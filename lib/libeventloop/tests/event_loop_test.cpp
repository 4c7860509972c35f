// The event loop against real pipes and socket pairs: readiness, one-shot
// channels, aborts, posted work, registration from other threads, ticks,
// quitting, and descriptors beyond the select() set size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "Logger.h"
#include "log_capture.h"
#include "qor_elapsed_timer.h"

namespace {

using EventLoop::EventChannel;
using EventLoop::EventHandler;
using EventLoop::PipeChannel;
using EventLoop::Timestamp;

// Has the same parameters as EventHandler::Handle, so a test can pass a lambda where the loop
// wants a handler object.
typedef std::function<void(EventLoop::EventLoop&, EventChannel&, const Timestamp&)> HandlerFn;

// Adapts a lambda to EventHandler. Whatever the lambda captures by reference must live until the
// last call, which may come on a loop thread.
class FnHandler : public EventHandler {
public:
    explicit FnHandler(HandlerFn fn, std::atomic<int>* deaths = nullptr) : fn_(fn), deaths_(deaths) {}
    ~FnHandler() override {
        // Counting in the destructor shows a test that the loop has deleted a handler whose
        // pointer was given away. The counter must outlive the handler.
        if (deaths_ != nullptr) ++*deaths_;
    }
    void Handle(EventLoop::EventLoop& loop, EventChannel& channel, const Timestamp& now) override {
        fn_(loop, channel, now);
    }

private:
    HandlerFn fn_;
    std::atomic<int>* deaths_;
};

// A pipe channel that records the active words it was handled with. Its
// owner writes into the pipe to make it readable.
class RecordingPipe : public PipeChannel {
public:
    // Both handlers capture this and write into the vectors of this very object, so it has to stay
    // at one address while a loop can call it.
    explicit RecordingPipe(int interest) {
        EXPECT_TRUE(Open());
        SetInterestOps(interest);
        SetHandler(new FnHandler([this](EventLoop::EventLoop&, EventChannel& channel, const Timestamp&) {
            handled.push_back(channel.GetActiveOps());
        }));
        SetTickHandler(new FnHandler([this](EventLoop::EventLoop&, EventChannel&, const Timestamp& now) {
            ticks.push_back(now);
        }));
    }
    ~RecordingPipe() override { Close(); }
    // Each call leaves one byte in the pipe. Until something reads it the pipe stays readable, so
    // later passes find the channel ready again. A failed ASSERT here leaves only this helper, not
    // the calling test.
    void MakeReadable() { ASSERT_EQ(Write("x", 1), 1); }

    std::vector<int> handled;
    std::vector<Timestamp> ticks;
};

// A channel over any descriptor (socket pairs, high descriptors).
class FdChannel : public EventChannel {
public:
    // Borrows the descriptor and never closes it; each test closes its own, normally after
    // unregistering the channel.
    FdChannel(int fd, int interest) : fd_(fd) {
        SetInterestOps(interest);
        SetHandler(new FnHandler([this](EventLoop::EventLoop&, EventChannel& channel, const Timestamp&) {
            handled.push_back(channel.GetActiveOps());
        }));
    }
    EventLoop::Selector::SelectKey GetSelectKey() override { return EventLoop::Selector::SelectKey(fd_); }
    std::vector<int> handled;

private:
    int fd_;
};

// Polls about once per millisecond for up to 30 s (30000000 microseconds). The condition is tested
// before the clock, so one that already holds returns at once. It may also do work: several tests
// run a loop pass inside it.
bool Eventually(const std::function<bool()>& done) {
    qor::ElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.usElapsed() > 30000000) return false;
        usleep(1000);
    }
    return true;
}

// Runs a loop on its own thread for the duration of a test.
class LoopThread {
public:
    explicit LoopThread(EventLoop::EventLoop* loop) : loop_(loop) {
        // Started in the constructor body, when every member is initialised. In the initializer
        // list the thread could store its result before code_, declared after thread_, received
        // its -1.
        thread_ = std::thread([this] { code_ = loop_->Loop(); });
        // A Quit sent before the loop runs has no effect, so without this wait an early Stop could
        // leave join() waiting for ever.
        EXPECT_TRUE(Eventually([this] { return loop_->IsRunning(); }));
    }
    ~LoopThread() { Stop(0); }
    int Stop(int code) {
        // After the first Stop the thread is no longer joinable, so a later call, such as the
        // destructor's after an explicit Stop(7), sends no second Quit and returns the code
        // already kept. code_ can be a plain int because it is read only after the join.
        if (thread_.joinable()) {
            loop_->Quit(code);
            thread_.join();
        }
        return code_;
    }

private:
    EventLoop::EventLoop* loop_;
    std::thread thread_;
    int code_ = -1;
};

TEST(EventLoopTest, OneShotChannelIsHandledOnceUntilUpdated) {
    EventLoop::EventLoop loop;
    RecordingPipe channel(EventLoop::kOpRead | EventLoop::kOpOneShot);
    ASSERT_TRUE(loop.Register(&channel));
    // kOpRead is 1 and kOpOneShot is 0x10, so a newly registered channel is armed with 0x11.
    EXPECT_EQ(channel.GetEffectiveOps(), 0x11);
    EXPECT_EQ(channel.GetEventLoop(), &loop);

    // With the pipe empty the pass must still return by itself, without calling the handler.
    loop.LoopOnce();
    EXPECT_TRUE(channel.handled.empty());

    channel.MakeReadable();  // and it stays readable: nobody reads
    // Three passes over the same unread byte give one call: firing sets the effective operations
    // to 0, which keeps the channel out of the later waits.
    for (int i = 0; i < 3; ++i) loop.LoopOnce();
    ASSERT_EQ(channel.handled.size(), 1u);
    EXPECT_EQ(channel.handled[0], 0x11);
    EXPECT_EQ(channel.GetEffectiveOps(), 0);

    // Update arms the channel again from its interest operations. The old byte is still in the
    // pipe, so the very next pass handles it a second time.
    ASSERT_TRUE(loop.Update(&channel));
    EXPECT_EQ(channel.GetEffectiveOps(), 0x11);
    loop.LoopOnce();
    EXPECT_EQ(channel.handled.size(), 2u);
}

TEST(EventLoopTest, PlainChannelIsHandledEveryPassWhileReady) {
    EventLoop::EventLoop loop;
    RecordingPipe channel(EventLoop::kOpRead);
    loop.Register(&channel);
    channel.MakeReadable();
    for (int i = 0; i < 3; ++i) loop.LoopOnce();
    // Readiness is a level, not an edge: the one unread byte is reported in each of the three
    // passes, always as 1 (kOpRead).
    EXPECT_EQ(channel.handled, std::vector<int>({1, 1, 1}));

    ASSERT_TRUE(loop.Unregister(&channel));
    EXPECT_EQ(channel.GetEffectiveOps(), 0);
    EXPECT_FALSE(loop.IsRegistered(&channel));
    // The byte is still unread, so a count that stays at 3 is due to the unregistering and not to
    // an empty pipe.
    loop.LoopOnce();
    EXPECT_EQ(channel.handled.size(), 3u);
    EXPECT_EQ(channel.GetEventLoop(), &loop);  // unregistering keeps the loop pointer
}

TEST(EventLoopTest, ReadAndWriteReadinessOnSocketPair) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EventLoop::EventLoop loop;
    FdChannel both(fds[0], EventLoop::kOpRead | EventLoop::kOpWrite);
    loop.Register(&both);
    // A new socket pair has buffer space but no data, so only the write bit is reported.
    loop.LoopOnce();
    ASSERT_EQ(both.handled.size(), 1u);
    EXPECT_EQ(both.handled[0], EventLoop::kOpWrite);

    ASSERT_EQ(write(fds[1], "y", 1), 1);
    loop.LoopOnce();
    ASSERT_EQ(both.handled.size(), 2u);
    // Both conditions arrive as one combined word in a single call; the count goes from 1 to 2,
    // not to 3.
    EXPECT_EQ(both.handled[1], EventLoop::kOpRead | EventLoop::kOpWrite);

    // The peer's end closing makes the channel readable (end of stream).
    FdChannel reader(fds[1], EventLoop::kOpRead);
    char c;
    // Takes the "y" out first. On Linux, closing a Unix socket with unread data gives the peer a
    // reset instead of a plain end of stream.
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    // Must come before fds[0] is closed, because a closed descriptor that is still watched makes
    // the wait fail with EBADF.
    loop.Unregister(&both);
    loop.Register(&reader);
    close(fds[0]);
    loop.LoopOnce();
    ASSERT_EQ(reader.handled.size(), 1u);
    EXPECT_EQ(reader.handled[0], EventLoop::kOpRead);
    close(fds[1]);
}

// A TCP listener on 127.0.0.1 (kernel-chosen port) becomes readable when a
// client connects; the accepted connection when the client writes.
TEST(EventLoopTest, LoopbackTcpAcceptAndReceive) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof(addr);
    // Binding to port 0 let the kernel choose; this writes the chosen port back into addr, which
    // the client then connects to.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    EventLoop::EventLoop loop;
    FdChannel accept_channel(listener, EventLoop::kOpRead | EventLoop::kOpOneShot);
    loop.Register(&accept_channel);
    loop.LoopOnce();
    EXPECT_TRUE(accept_channel.handled.empty());

    int client = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection through the listen backlog before accept() is called, so
    // one thread can play both ends without blocking.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // Passes are repeated because the connection need not show up as readiness in the first one.
    // The channel is one-shot, so the waiting connection is still handled only once.
    ASSERT_TRUE(Eventually([&] {
        loop.LoopOnce();
        return !accept_channel.handled.empty();
    }));
    EXPECT_EQ(accept_channel.handled[0], EventLoop::kOpRead | EventLoop::kOpOneShot);
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    FdChannel connection(server, EventLoop::kOpRead);
    loop.Register(&connection);
    // The accepted connection is idle here, which proves that the later call comes from the
    // client's five bytes.
    loop.LoopOnce();
    EXPECT_TRUE(connection.handled.empty());
    ASSERT_EQ(write(client, "hello", 5), 5);
    ASSERT_TRUE(Eventually([&] {
        loop.LoopOnce();
        return !connection.handled.empty();
    }));
    char buf[8];
    EXPECT_EQ(read(server, buf, sizeof(buf)), 5);
    loop.Unregister(&connection);
    loop.Unregister(&accept_channel);
    close(client);
    close(server);
    close(listener);
}

TEST(EventLoopTest, AbortedChannels) {
    EventLoop::EventLoop loop;
    // The channels keep the address of this flag, so a single assignment further down marks all
    // three as aborted.
    int flag = 0;

    // Found active with the flag set: unregistered and handled with bit 8.
    RecordingPipe active(EventLoop::kOpRead);
    active.SetAbortFlag(&flag);
    loop.Register(&active);
    // Armed but idle: aborted at the next tick with bits 8 and 1.
    RecordingPipe armed(EventLoop::kOpRead);
    armed.SetAbortFlag(&flag);
    loop.Register(&armed);
    // A one-shot that fired and is still disarmed: only ticked.
    RecordingPipe disarmed(EventLoop::kOpRead | EventLoop::kOpOneShot);
    disarmed.SetAbortFlag(&flag);
    loop.Register(&disarmed);
    disarmed.MakeReadable();
    loop.LoopOnce();  // first pass: disarmed fires (and all tick)
    ASSERT_EQ(disarmed.handled.size(), 1u);
    EXPECT_FALSE(active.IsAborted());

    flag = 1;
    active.MakeReadable();
    // Ticks are at least 100 ms apart and a single pass may fall between two of them, so the test
    // runs passes until disarmed has recorded one more tick.
    size_t ticks_before = disarmed.ticks.size();
    ASSERT_TRUE(Eventually([&] {
        loop.LoopOnce();
        return disarmed.ticks.size() > ticks_before;
    }));

    // The flag stays set through the following tick, yet there is one call only, since the abort
    // has already unregistered the channel.
    ASSERT_EQ(active.handled.size(), 1u);
    EXPECT_EQ(active.handled[0], EventLoop::kOpRead | EventLoop::kOpAborted);
    EXPECT_FALSE(loop.IsRegistered(&active));

    ASSERT_EQ(armed.handled.size(), 1u);
    // Nothing was written to this pipe, so the read bit comes from the abort. The mask keeps only
    // bits 1 and 8, whose sum is 9.
    EXPECT_EQ(armed.handled[0] & (EventLoop::kOpRead | EventLoop::kOpAborted), 9);
    EXPECT_FALSE(loop.IsRegistered(&armed));

    // Its effective operations are 0 after firing, so the tick neither aborts nor unregisters it
    // although the flag is set.
    EXPECT_EQ(disarmed.handled.size(), 1u);
    EXPECT_TRUE(loop.IsRegistered(&disarmed));

    // Re-armed, the disarmed one is aborted when next found active.
    loop.Update(&disarmed);
    loop.LoopOnce();
    ASSERT_EQ(disarmed.handled.size(), 2u);
    // Its first byte was never read, so the channel is active as soon as it is armed: 1 | 0x10 |
    // 8.
    EXPECT_EQ(disarmed.handled[1], EventLoop::kOpRead | EventLoop::kOpOneShot | EventLoop::kOpAborted);
    EXPECT_FALSE(loop.IsRegistered(&disarmed));
}

TEST(EventLoopTest, PostedWorkRunsInBatchesOf128InOrder) {
    EventLoop::EventLoop loop;
    std::vector<int> order;
    std::vector<int> pass_of;
    std::atomic<int> deaths(0);
    int pass = 0;
    // Each handler captures i by value but pass by reference, so it records the pass in which it
    // runs, not the one in which it was posted.
    for (int i = 0; i < 300; ++i) {
        loop.RunInLoop(new FnHandler(
            [&, i](EventLoop::EventLoop&, EventChannel&, const Timestamp&) {
                order.push_back(i);
                pass_of.push_back(pass);
            },
            &deaths));
    }
    EXPECT_TRUE(order.empty());  // never inside RunInLoop
    // 300 handlers split into 128, 128 and 44 over passes 0, 1 and 2. The fourth pass has nothing
    // left and would reveal a handler that ran twice.
    for (pass = 0; pass < 4; ++pass) loop.LoopOnce();
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(pass_of[i], i < 128 ? 0 : i < 256 ? 1 : 2) << i;
    }
    // The loop deletes posted handlers itself; all 300 are gone while the loop still exists.
    EXPECT_EQ(deaths.load(), 300);
}

TEST(EventLoopTest, PostedFromHandlerRunsSamePassFromPostedRunsNextPass) {
    EventLoop::EventLoop loop;
    int pass = 0;
    // The -1 marks a handler that never ran, which pass number 0 could not show.
    int from_channel_pass = -1, from_posted_pass = -1;
    RecordingPipe channel(EventLoop::kOpRead | EventLoop::kOpOneShot);
    // Replaces the recording handler. Pass 0 handles the channel and then the work it posted,
    // while the work posted by that work waits for pass 1. The channel must be one-shot: its byte
    // is never read, so a plain channel would post again in each pass and overwrite the recorded
    // numbers.
    channel.SetHandler(new FnHandler([&](EventLoop::EventLoop& l, EventChannel&, const Timestamp&) {
        l.RunInLoop(new FnHandler([&](EventLoop::EventLoop& l2, EventChannel&, const Timestamp&) {
            from_channel_pass = pass;
            l2.RunInLoop(new FnHandler(
                [&](EventLoop::EventLoop&, EventChannel&, const Timestamp&) { from_posted_pass = pass; }));
        }));
    }));
    loop.Register(&channel);
    channel.MakeReadable();
    for (pass = 0; pass < 3; ++pass) loop.LoopOnce();
    EXPECT_EQ(from_channel_pass, 0);
    EXPECT_EQ(from_posted_pass, 1);
}

TEST(EventLoopTest, SyncRegistrationFromAnotherThread) {
    EventLoop::EventLoop loop;
    RecordingPipe channel(EventLoop::kOpRead);
    // On the loop thread the sync forms act at once.
    EXPECT_TRUE(loop.RegisterSync(&channel));
    EXPECT_TRUE(loop.IsRegistered(&channel));
    EXPECT_TRUE(loop.UnregisterSync(&channel));

    std::atomic<int> handled(0);
    // Installed before the loop thread starts, so the two threads never touch the handler at once.
    // Reading the byte stops a plain read channel from firing again, which lets the test wait for
    // a count of exactly 1.
    channel.SetHandler(new FnHandler([&](EventLoop::EventLoop&, EventChannel& c, const Timestamp&) {
        char buf[8];
        static_cast<PipeChannel&>(c).Read(buf, sizeof(buf));
        ++handled;
    }));
    // Declared after the loop and the channel, so it is destroyed first and its thread is joined
    // before either of them goes away.
    LoopThread runner(&loop);
    std::thread other([&] {
        // The call returns the outcome of the registration, so the byte is written only once the
        // running loop has the channel.
        EXPECT_TRUE(loop.RegisterSync(&channel));
        channel.MakeReadable();
    });
    other.join();
    EXPECT_TRUE(Eventually([&] { return handled.load() == 1; }));
    std::thread again([&] {
        EXPECT_TRUE(loop.UpdateSync(&channel));
        EXPECT_TRUE(loop.UnregisterSync(&channel));
    });
    again.join();
    // Stop joins the loop thread, so the check that follows reads the registration with no other
    // thread at work.
    EXPECT_EQ(runner.Stop(0), 0);
    EXPECT_FALSE(loop.IsRegistered(&channel));
}

TEST(EventLoopTest, UpdateOfUnknownChannelFails) {
    LogCapture log;
    EventLoop::EventLoop loop;
    RecordingPipe channel(EventLoop::kOpRead);
    EXPECT_FALSE(loop.Update(&channel));
    // The loop is not running here, so the sync form must answer on the calling thread instead of
    // waiting for a pass.
    EXPECT_FALSE(loop.UpdateSync(&channel));
    char expected[64];
    snprintf(expected, sizeof(expected), "Can't find channel %p in event loop", static_cast<void*>(&channel));
    EXPECT_TRUE(log.Contains(expected)) << log.Text();
    // Matches the level and source file only up to the parenthesis, so the test does not depend on
    // what follows it.
    EXPECT_TRUE(log.Contains("[ERROR] EventLoop.cpp(")) << log.Text();
}

TEST(EventLoopTest, QuitFromAnotherThread) {
    EventLoop::EventLoop loop;
    // This Quit must not be remembered, or the first Loop() below would return 5 instead of 3.
    loop.Quit(5);  // not running: no effect
    EXPECT_FALSE(loop.IsRunning());
    std::thread quitter([&] {
        // Loop() runs on the test's own thread, so the quitter has to wait for it to start; an
        // earlier Quit would be dropped and Loop() would not return.
        EXPECT_TRUE(Eventually([&] { return loop.IsRunning(); }));
        loop.Quit(3);
    });
    EXPECT_EQ(loop.Loop(), 3);
    quitter.join();
    EXPECT_FALSE(loop.IsRunning());

    // Loop may run again; a Quit after the first one of a pass finds the loop
    // no longer running and must not replace its code.
    loop.RunInLoop(new FnHandler([](EventLoop::EventLoop& l, EventChannel&, const Timestamp&) {
        l.Quit(4);
        l.Quit(9);
    }));
    EXPECT_EQ(loop.Loop(), 4);
}

TEST(EventLoopTest, TicksAreAtLeast100msApartAndFirstPassTicks) {
    EventLoop::EventLoop loop;
    RecordingPipe channel(EventLoop::kOpRead);
    loop.Register(&channel);
    loop.LoopOnce();
    ASSERT_EQ(channel.ticks.size(), 1u);
    // 450 ms leaves time for about four more ticks, but only one is required, so a slow machine
    // still passes.
    qor::ElapsedTimer timer;
    timer.start();
    while (timer.usElapsed() < 450000) loop.LoopOnce();
    ASSERT_GE(channel.ticks.size(), 2u);
    for (size_t i = 1; i < channel.ticks.size(); ++i) {
        // Subtraction does not borrow between the fields, and GetTime gives the millisecond field
        // alone. Ticks at (1000, 900000) and (1100, 100000) differ by (100, -800000), which counts
        // as 100.
        EXPECT_GE((channel.ticks[i] - channel.ticks[i - 1]).GetTime(), 100) << i;
    }
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A watched descriptor closed by its owner without unregistering is logged
// as select() fails (EBADF) and taken out of the wait; the healthy channels
// are served in the same pass, and later passes neither log again nor spin.
TEST(EventLoopTest, ClosedDescriptorIsLoggedOnceAndOthersAreServed) {
    LogCapture log;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EventLoop::EventLoop loop;
    FdChannel stale(fds[0], EventLoop::kOpRead);
    RecordingPipe ready(EventLoop::kOpRead);
    loop.Register(&stale);
    loop.Register(&ready);
    ready.MakeReadable();
    close(fds[0]);
    loop.LoopOnce();
    EXPECT_TRUE(stale.handled.empty());
    EXPECT_EQ(ready.handled, std::vector<int>({1}));
    // The failed wait clears the effective operations but not the registration; unregistering is
    // left to the owner, as the end of the test does.
    EXPECT_EQ(stale.GetEffectiveOps(), 0);
    EXPECT_TRUE(loop.IsRegistered(&stale));
    EXPECT_TRUE(log.Contains("[ERROR] EventLoopSelector.cpp(")) << log.Text();
    char expected[128];
    // Built from EBADF and strerror() so that the text matches whatever wording the C library
    // uses.
    snprintf(expected, sizeof(expected), "Failed to select. (code: %d, reason: %s)", EBADF, strerror(EBADF));
    EXPECT_EQ(CountOf(log.Text(), expected), 1u) << log.Text();

    for (int i = 0; i < 3; ++i) loop.LoopOnce();
    // One call in the first pass and one in each of these three make 4, since the byte in the
    // healthy pipe is never read.
    EXPECT_EQ(ready.handled.size(), 4u);
    EXPECT_EQ(CountOf(log.Text(), expected), 1u) << log.Text();

    // The running loop keeps serving a healthy channel while the stale one
    // stays registered.
    std::atomic<int> served(0);
    // This handler drains the pipe, which still holds the earlier byte. That byte and the new one
    // may be read together or in two calls, hence the wait for at least 1.
    ready.SetHandler(new FnHandler([&](EventLoop::EventLoop&, EventChannel& c, const Timestamp&) {
        char buf[16];
        static_cast<PipeChannel&>(c).Read(buf, sizeof(buf));
        ++served;
    }));
    {
        LoopThread runner(&loop);
        ready.MakeReadable();
        EXPECT_TRUE(Eventually([&] { return served.load() >= 1; }));
    }
    EXPECT_EQ(CountOf(log.Text(), expected), 1u) << log.Text();
    loop.Unregister(&stale);
    close(fds[1]);
}

// Voluntary context switches of one thread, as the kernel counts them.
long VoluntarySwitches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The match must be at position 0, because the nonvoluntary_ctxt_switches line contains
        // the same text further in. The prefix is 24 characters long, and stol skips the blank
        // space before the number.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

// Posts wake the loop; with nothing to tick it sleeps until something
// happens, and a post or a Quit from another thread still gets through.
TEST(EventLoopTest, IdleLoopSleepsUntilPostOrQuit) {
    EventLoop::EventLoop loop;
    LoopThread runner(&loop);
    std::atomic<pid_t> tid(0);
    // The kernel's thread id can only be asked for on the thread itself, so a posted handler
    // fetches it.
    loop.RunInLoop(new FnHandler([&](EventLoop::EventLoop&, EventChannel&, const Timestamp&) {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
    }));
    ASSERT_TRUE(Eventually([&] { return tid.load() != 0; }));
    long before = VoluntarySwitches(tid.load());
    ASSERT_GE(before, 0);
    usleep(300000);
    long idle = VoluntarySwitches(tid.load()) - before;
    // Polling every 10 ms would wake about 30 times.
    EXPECT_LE(idle, 3);

    std::atomic<int> ran(0);
    std::thread poster([&] {
        // The pauses give the loop time to fall asleep again between posts, so that single posts
        // have to wake it.
        for (int i = 0; i < 5; ++i) {
            loop.RunInLoop(new FnHandler([&](EventLoop::EventLoop&, EventChannel&, const Timestamp&) { ++ran; }));
            usleep(1000);
        }
    });
    poster.join();
    EXPECT_TRUE(Eventually([&] { return ran.load() == 5; }));
    EXPECT_EQ(runner.Stop(7), 7);
}

// select() could only watch descriptors below FD_SETSIZE; the loop must
// serve a channel whose descriptor is far above it.
TEST(EventLoopTest, DescriptorAboveSelectSetSize) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises the soft limit to 4096, or to the hard limit if that is lower. With a hard limit of
    // 1024 the value stays under 2100 and the test is skipped.
    if (limit.rlim_cur < 2100) {
        limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 2100) GTEST_SKIP() << "descriptor limit too low: " << limit.rlim_cur;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // F_DUPFD returns the lowest free descriptor that is at least 2000. It refers to the same pipe
    // end as fds[0], so a write to fds[1] makes it readable.
    int high = fcntl(fds[0], F_DUPFD, 2000);
    ASSERT_GE(high, 2000);
    EventLoop::EventLoop loop;
    FdChannel channel(high, EventLoop::kOpRead);
    loop.Register(&channel);
    loop.LoopOnce();
    EXPECT_TRUE(channel.handled.empty());
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    loop.LoopOnce();
    EXPECT_EQ(channel.handled, std::vector<int>({1}));
    close(high);
    close(fds[0]);
    close(fds[1]);
}

TEST(EventLoopTest, DestroyingLoopDeletesPendingPostedHandlers) {
    // Declared outside the block, because the loop's destructor deletes the handler and so writes
    // to this counter.
    std::atomic<int> deaths(0);
    bool ran = false;
    {
        EventLoop::EventLoop loop;
        loop.RunInLoop(new FnHandler([&](EventLoop::EventLoop&, EventChannel&, const Timestamp&) { ran = true; },
                                     &deaths));
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(deaths.load(), 1);
}

TEST(PipeChannelTest, OpenTwiceReadWriteClose) {
    LogCapture log;
    PipeChannel pipe_channel;
    char buf[4];
    EXPECT_EQ(pipe_channel.Read(buf, sizeof(buf)), -1);  // not open
    ASSERT_TRUE(pipe_channel.Open());
    // The refused second Open leaves the first pipe in place; the reads and writes below still go
    // through it.
    EXPECT_FALSE(pipe_channel.Open());
    EXPECT_TRUE(log.Contains("Pipe is already opened.")) << log.Text();
    EXPECT_TRUE(pipe_channel.GetSelectKey().IsValid());
    // The loop watches the read end, so a write into the pipe is what makes the channel ready.
    EXPECT_EQ(pipe_channel.GetSelectKey().GetNativeKey(), pipe_channel.GetReadKey().GetNativeKey());

    // Non-blocking: an empty pipe reads -1 at once.
    EXPECT_EQ(pipe_channel.Read(buf, sizeof(buf)), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(pipe_channel.Write("ab", 2), 2);
    EXPECT_EQ(pipe_channel.Read(buf, sizeof(buf)), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");

    EXPECT_TRUE(pipe_channel.SetNonBlocking(false));
    // Reading an empty pipe would block from here on, so the test closes it before the next Read.
    EXPECT_EQ(fcntl(pipe_channel.GetReadKey().GetNativeKey(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(pipe_channel.Close());
    EXPECT_FALSE(pipe_channel.Close());
    EXPECT_FALSE(pipe_channel.GetSelectKey().IsValid());
    EXPECT_EQ(pipe_channel.Read(buf, sizeof(buf)), -1);
    EXPECT_EQ(pipe_channel.Write("a", 1), -1);
}

TEST(TimestampTest, ArithmeticAndOrder) {
    // The nanoseconds are added without a carry: 900000 + 200000 stays 1100000, although a
    // millisecond has only 1000000.
    EXPECT_EQ(Timestamp(1, 900000) + Timestamp(0, 200000), Timestamp(1, 1100000));
    EXPECT_EQ(Timestamp(1, 900000).After(Timestamp(0, 200000)), Timestamp(1, 1100000));
    // No borrow either: 100 - 300 stays -200 beside the 3 milliseconds.
    EXPECT_EQ(Timestamp(5, 100) - Timestamp(2, 300), Timestamp(3, -200));
    EXPECT_EQ(Timestamp(5, 100).Before(Timestamp(2, 300)), Timestamp(3, -200));
    // Milliseconds decide first and nanoseconds only break a tie, so (-1, 0) comes before (0, -5)
    // although -5 is the smaller nanosecond value.
    struct {
        Timestamp a, b;
        bool less;
    } cases[] = {
        {Timestamp(1, 999999), Timestamp(2, 0), true},
        {Timestamp(2, 0), Timestamp(1, 999999), false},
        {Timestamp(1, 5), Timestamp(1, 6), true},
        {Timestamp(-1, 0), Timestamp(0, -5), true},
        {Timestamp(3, 3), Timestamp(3, 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.ToString() << " " << c.b.ToString();
        EXPECT_EQ(c.b > c.a, c.less);
        EXPECT_EQ(c.a >= c.b, !c.less);
        EXPECT_EQ(c.b <= c.a, !c.less);
    }
    EXPECT_FALSE(Timestamp(1, 2) == Timestamp(1, 3));
    EXPECT_EQ(Timestamp(12, 345).ToString(), "{\"milliseconds\": 12, \"nanoseconds\": 345}");
    timespec ts = {1700000000, 123456789};
    // 1700000000 s are 1700000000000 ms. The 123456789 ns add 123 ms and leave 456789 ns.
    EXPECT_EQ(Timestamp(ts), Timestamp(1700000000123LL, 456789));
}

TEST(TimestampTest, NowIsMillisecondsSinceEpoch) {
    Timestamp now = Timestamp::Now();
    // 2^32 ms is only about 50 days after the epoch, while the current time in seconds is still
    // below 2^32, so a result in the wrong unit fails here.
    EXPECT_GT(now.GetTime(), 1LL << 32);
    EXPECT_GE(now.GetNanos(), 0);
    EXPECT_LT(now.GetNanos(), 1000000);
    EXPECT_NEAR(static_cast<double>(now.GetTime() / 1000), static_cast<double>(time(nullptr)), 2.0);
}

// Broken preconditions log one emergency line and abort.
TEST(EventLoopDeathTest, NullArgumentsAbortWithTheirMessage) {
    // The threadsafe style starts the test binary anew for each death test instead of continuing
    // in a forked copy, which suits a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each call is wrapped in a lambda so that it is made only inside the process that is expected
    // to die.
    struct {
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {[] { EventLoop::EventLoop().RunInLoop(nullptr); },
         "Assertion failed on condition 'handler != NULL', message: 'Can't run null handler'."},
        {[] { EventLoop::EventLoop().Unregister(nullptr); },
         "Assertion failed on condition 'channel != NULL', message: 'Can't unreigster null channel'."},
        {[] { EventLoop::SelectSelector().Select(0); },
         "Assertion failed on condition 'timeout_msec > 0', message: 'Invalid timeout value '0'.\n'."},
        {[] {
             // The pipe is opened first, which leaves the negative size as the only broken
             // condition.
             PipeChannel p;
             p.Open();
             char c;
             p.Read(&c, -3);
         },
         "Assertion failed on condition 'size > 0', message: 'No nagtive size -3'."},
    };
    for (const auto& c : cases) {
        // The logger is set to stderr inside the statement because a death test compares the dying
        // process's stderr. The text is matched as a plain substring, not as a regular expression.
        EXPECT_DEATH(
            {
                Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
                c.call();
            },
            ::testing::HasSubstr(c.line));
    }
}

}  // namespace
