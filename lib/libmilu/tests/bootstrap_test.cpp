// The pipeline framework end to end: real pipes on a running loop, pipelines
// on thread-pool executors, one-shot dispatch and detaching, aborts, reports
// and removal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Logger.h"
#include "log_capture.h"
#include "pipeline_fixture.h"
#include "thread_wakeups.h"

namespace {

using vaze_test::Eventually;
using vaze_test::FeedChannel;
using vaze_test::Gate;
using vaze_test::PlainContextFactory;
using vaze_test::RunningBootstrap;
using vaze_test::StepPipelineFactory;

// Uses the same %p conversion as the framework's log calls, so the result can be searched for in
// captured log text.
std::string Pointer(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// Tracks how many runs are in flight at once.
struct Concurrency {
    // Runs currently between Enter and Leave.
    std::atomic<int> now{0};
    // Highest value that the counter above has reached.
    std::atomic<int> peak{0};
    // Runs that have finished.
    std::atomic<int> runs{0};
    void Enter() {
        int n = ++now;
        int p = peak.load();
        // A failed exchange reloads p, so the loop ends once peak is at least n. If runs with n =
        // 1 and n = 2 race, peak ends at 2 whichever stores first.
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void Leave() {
        // Lowered before runs is raised, so a test that sees the expected number of finished runs
        // knows that they have left.
        --now;
        ++runs;
    }
};

class BootstrapTest : public ::testing::Test {
protected:
    // Four workers leave room for overlapping runs, so a peak of 1 comes from one-shot dispatch
    // and not from a lack of threads.
    BootstrapTest() : executor_(4) { executor_.Start(); }
    // Runs after the test body's locals are gone, so the bootstrap is destroyed before its
    // executor stops.
    ~BootstrapTest() override { executor_.Stop(); }
    qor::ThreadPoolExecutor executor_;
};

// Without detaching, one task at a time: readiness during a run waits until
// the run ends and re-arms the channel.
TEST_F(BootstrapTest, OneTaskAtATimeWithoutDetach) {
    Concurrency c;
    Gate gate;
    FeedChannel channel;
    // Declared after the counters, gate and channel that the pipeline step captures, so it is
    // destroyed before them.
    RunningBootstrap rb(&executor_);
    rb.Start();
    ASSERT_TRUE(rb.bootstrap.AddChannel(&channel, new StepPipelineFactory([&](Vaze::ChannelHandlerContext&) {
                                            c.Enter();
                                            channel.TakeOne();
                                            // Finished runs stay at 0 until the first run leaves,
                                            // so that run alone blocks in the gate.
                                            if (c.runs.load() == 0) gate.Enter();
                                            c.Leave();
                                        }),
                                        new PlainContextFactory(), -1));
    // The channel asked for reading; AddChannel added the one-shot bit.
    EXPECT_EQ(channel.GetInterestOps(), EventLoop::kOpRead | EventLoop::kOpOneShot);
    channel.Feed(1);
    ASSERT_TRUE(gate.WaitEntered(1));
    channel.Feed(2);  // readable again while the first run blocks
    // Leaves the loop time to start a second task if the channel were still armed.
    usleep(100000);
    EXPECT_EQ(c.now.load(), 1);
    gate.Open();
    // Each run takes one of the 1 + 2 items fed, so three runs are needed. Items left over make
    // the channel ready again as soon as it is re-armed.
    ASSERT_TRUE(Eventually([&] { return c.runs.load() == 3; }));
    EXPECT_EQ(c.peak.load(), 1);
    EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
    // Removal has also taken the bridge off the channel.
    EXPECT_EQ(channel.GetHandler(), nullptr);
}

// A handler that detaches lets the next readiness start a second task while
// the first still runs; the first does not re-arm the channel at its end.
TEST_F(BootstrapTest, DetachedChannelRunsConcurrently) {
    // Raises this component's log level, since the lines checked at the end are debug output.
    LogCapture log("vaze_framework_debug=7\n");
    Concurrency c;
    Gate gate;
    std::atomic<int> started(0);
    FeedChannel channel;
    RunningBootstrap rb(&executor_);
    rb.Start();
    rb.bootstrap.AddChannel(&channel, new StepPipelineFactory([&](Vaze::ChannelHandlerContext& context) {
                                c.Enter();
                                // The item is taken before the channel is detached; otherwise the
                                // re-armed channel would still be readable and start another task
                                // for the same item.
                                channel.TakeOne();
                                int n = ++started;
                                context.DetachChannel();
                                EXPECT_TRUE(context.IsChannelDetached());
                                // Holds both expected runs in the gate, so that they are certain
                                // to overlap.
                                if (n <= 2) gate.Enter();
                                c.Leave();
                            }),
                            new PlainContextFactory(), -1);
    channel.Feed(1);
    ASSERT_TRUE(gate.WaitEntered(1));
    channel.Feed(1);
    ASSERT_TRUE(gate.WaitEntered(2));
    EXPECT_EQ(c.now.load(), 2);
    gate.Open();
    ASSERT_TRUE(Eventually([&] { return c.runs.load() == 2; }));
    // Removal waits for running tasks, so their closing log lines are written before the text is
    // read.
    EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
    rb.Stop();
    // Detached runs release the channel but never re-arm it themselves.
    std::string text = log.Text();
    EXPECT_THAT(text, ::testing::HasSubstr("Release channel: " + Pointer(&channel)));
    // RunTask logs this line just before its own re-arm, so its absence shows that the branch was
    // skipped.
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Update channel: " + Pointer(&channel))));
    EXPECT_THAT(text, ::testing::HasSubstr("[DEBUG] bootstrap.cpp("));
    EXPECT_THAT(text, ::testing::HasSubstr("Add Channel: " + Pointer(&channel)));
}

TEST_F(BootstrapTest, AddTwiceAndRemoveUnknown) {
    LogCapture log;
    FeedChannel channel, stranger;
    RunningBootstrap rb(&executor_);
    rb.Start();
    // Allocated with new because a successful AddChannel takes the factories over.
    StepPipelineFactory* pipelines = new StepPipelineFactory([&](Vaze::ChannelHandlerContext&) { channel.TakeOne(); });
    PlainContextFactory* contexts = new PlainContextFactory();
    ASSERT_TRUE(rb.bootstrap.AddChannel(&channel, pipelines, contexts, -1));
    EventLoop::EventHandler* bridge = channel.GetHandler();
    // These live on the stack: a refused AddChannel leaves factories to the caller, so nothing may
    // delete them.
    StepPipelineFactory other_pipelines([](Vaze::ChannelHandlerContext&) {});
    PlainContextFactory other_contexts;
    EXPECT_FALSE(rb.bootstrap.AddChannel(&channel, &other_pipelines, &other_contexts, -1));
    EXPECT_EQ(channel.GetHandler(), bridge);  // the first registration stays
    EXPECT_TRUE(log.Contains("Channel " + Pointer(&channel) + " is already added.")) << log.Text();

    EXPECT_FALSE(rb.bootstrap.RemoveChannel(&stranger, Vaze::ChannelTaskFilter()));
    EXPECT_TRUE(log.Contains("Failed to find channel " + Pointer(&stranger) + " to remove.")) << log.Text();
    EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
    // The first removal erased the map entry, so the same channel is now as unknown as the
    // stranger.
    EXPECT_FALSE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
}

// Sleep ends early once the run is aborted.
TEST_F(BootstrapTest, SleepEndsEarlyOnAbort) {
    Gate gate;
    // -1 means that no result has been stored yet; afterwards 1 stands for a full sleep and 0 for
    // an aborted one.
    std::atomic<int> short_sleep(-1), long_sleep(-1);
    std::atomic<long long> aborted_after_us(-1);
    FeedChannel channel;
    RunningBootstrap rb(&executor_);
    rb.Start();
    rb.bootstrap.AddChannel(&channel, new StepPipelineFactory([&](Vaze::ChannelHandlerContext& context) {
                                channel.TakeOne();
                                // Below one step nothing is waited for (a time bound here would
                                // only measure the machine's load).
                                short_sleep = context.Sleep(5) ? 1 : 0;
                                // Keeps the run from its long sleep until the test has seen it
                                // start.
                                gate.Enter();
                                qor::ElapsedTimer timer;
                                timer.start();
                                long_sleep = context.Sleep(60000) ? 1 : 0;
                                aborted_after_us = timer.usElapsed();
                            }),
                            new PlainContextFactory(), -1);
    channel.Feed(1);
    ASSERT_TRUE(gate.WaitEntered(1));
    gate.Open();
    // Gives the run time to enter its long sleep. If it is later than that, the flag is already
    // set when Sleep tests it and the result is the same.
    usleep(50000);
    EXPECT_TRUE(rb.bootstrap.AbortTask(Vaze::ChannelTaskFilter()));
    ASSERT_TRUE(Eventually([&] { return long_sleep.load() != -1; }));
    EXPECT_EQ(short_sleep.load(), 1);
    EXPECT_EQ(long_sleep.load(), 0);
    // 30,000,000 microseconds are 30 seconds, half of the requested pause: a wide margin for a
    // loaded machine that still proves an early end.
    EXPECT_LT(aborted_after_us.load(), 30000000);
    rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter());
}

// Removal with a filter that aborts nothing waits for the running task to
// end by itself; the channel's queued task never runs.
TEST(BootstrapRemovalTest, RemoveWaitsForRunningAndDropsQueued) {
    // With a single worker, a second task has to queue for as long as the first one is in the
    // gate.
    qor::ThreadPoolExecutor single(1);
    single.Start();
    Gate gate;
    std::atomic<int> runs(0);
    std::atomic<bool> removed(false);
    FeedChannel channel;
    {
        RunningBootstrap rb(&single);
        rb.Start();
        rb.bootstrap.AddChannel(&channel, new StepPipelineFactory([&](Vaze::ChannelHandlerContext& context) {
                                    channel.TakeOne();
                                    ++runs;
                                    // Detaching before the gate re-arms the channel, which lets
                                    // the second item produce a task while this run blocks.
                                    context.DetachChannel();
                                    gate.Enter();
                                }),
                                new PlainContextFactory(), -1);
        channel.Feed(1);
        ASSERT_TRUE(gate.WaitEntered(1));
        // The detached channel fires again; its task waits for the one worker.
        channel.Feed(1);
        // Time for the loop to see the second item and queue its task.
        usleep(200000);
        // RemoveChannel blocks until the gate opens, so it needs a thread of its own. The
        // temporary filter lives until that call returns.
        std::thread remover([&] {
            EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, vaze_test::NoAbortFilter()));
            removed = true;
        });
        usleep(200000);
        // The filter aborts nothing, so removal is still waiting for the run in the gate.
        EXPECT_FALSE(removed.load());
        gate.Open();
        remover.join();
        // The queued task was dropped: had it run, the count would be 2.
        EXPECT_EQ(runs.load(), 1);
    }
    // The bootstrap is destroyed by now. Counting again after the executor has stopped shows that
    // the task was not merely postponed.
    single.Stop();
    EXPECT_EQ(runs.load(), 1);
}

// Removing a channel whose task runs without detaching: the default filter
// aborts it, and its late re-arm finds the channel gone.
TEST_F(BootstrapTest, RemoveWhileRunningAbortsAndLateRearmIsRefused) {
    LogCapture log;
    Gate gate;
    std::atomic<int> sleep_result(-1);
    FeedChannel channel;
    RunningBootstrap rb(&executor_);
    rb.Start();
    rb.bootstrap.AddChannel(&channel, new StepPipelineFactory([&](Vaze::ChannelHandlerContext& context) {
                                channel.TakeOne();
                                gate.Enter();
                                // Nothing but an abort can end this pause within a reasonable test
                                // time.
                                sleep_result = context.Sleep(60000) ? 1 : 0;
                            }),
                            new PlainContextFactory(), -1);
    channel.Feed(1);
    ASSERT_TRUE(gate.WaitEntered(1));
    gate.Open();
    EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
    // Removal returns after the run has ended, so the result can be read without polling.
    EXPECT_EQ(sleep_result.load(), 0);
    // The run did not detach, so it calls Update at its end, when removal has already unregistered
    // the channel. The loop answers with this message, which is polled for because it may come
    // after RemoveChannel has returned.
    std::string expected = "Can't find channel " + Pointer(&channel) + " in event loop";
    ASSERT_TRUE(Eventually([&] { return log.Contains(expected); })) << log.Text();
    rb.Stop();
}

// A report per task whose context holds one, none for the others; a report
// of a foreign type gives an empty entry.
class OtherReport : public TaskManagement::TaskReport {};
class OtherReportFilter : public Vaze::ChannelTaskFilter {};

TEST_F(BootstrapTest, TaskReportsOverSeveralChannels) {
    Gate gate;
    FeedChannel a, b, c;
    RunningBootstrap rb(&executor_);
    rb.Start();
    // A negative progress stands for a run that sets no report.
    auto with_report = [&](FeedChannel* ch, float progress) {
        // The channel pointer and progress are captured by value, because they are parameters that
        // end when with_report returns, long before the step runs.
        return new StepPipelineFactory([&gate, ch, progress](Vaze::ChannelHandlerContext& context) {
            ch->TakeOne();
            if (progress >= 0) {
                Vaze::ChannelTaskReport* report = new Vaze::ChannelTaskReport();
                report->SetProgress(progress);
                // The context takes ownership of the report.
                context.SetTaskReport(report);
            }
            gate.Enter();
        });
    };
    rb.bootstrap.AddChannel(&a, with_report(&a, 0.25f), new PlainContextFactory(), -1);
    rb.bootstrap.AddChannel(&b, with_report(&b, 0.75f), new PlainContextFactory(), -1);
    rb.bootstrap.AddChannel(&c, with_report(&c, -1), new PlainContextFactory(), -1);
    a.Feed(1);
    b.Feed(1);
    c.Feed(1);
    // Each run enters the gate after its report is set, so with three inside, the walk below sees
    // a settled state.
    ASSERT_TRUE(gate.WaitEntered(3));
    std::vector<qor::SharedPointer<Vaze::ChannelTaskReport> > reports =
        rb.bootstrap.GetTaskReports(Vaze::ChannelTaskFilter());
    // Channel c has no report and adds no entry.
    ASSERT_EQ(reports.size(), 2u);
    float sum = 0;
    for (const auto& r : reports) {
        ASSERT_FALSE(r.IsNull());
        sum += r->GetProgress();
    }
    // 0.25 + 0.75. The sum does not depend on the order of the reports, which follows the
    // channels' addresses in the bootstrap's map.
    EXPECT_FLOAT_EQ(sum, 1.0f);
    gate.Open();
    // The gate is already open, so each removal finds a run that can end.
    for (FeedChannel* ch : {&a, &b, &c}) rb.bootstrap.RemoveChannel(ch, Vaze::ChannelTaskFilter());
}

// An upper-casing echo over a loopback TCP connection: three stages share
// the run's context (read the bytes, transform, write them back).
class SocketChannel : public EventLoop::EventChannel {
public:
    // The descriptor is borrowed: the test closes it after the channel has been removed.
    explicit SocketChannel(int fd) : fd_(fd) { SetInterestOps(EventLoop::kOpRead); }
    EventLoop::Selector::SelectKey GetSelectKey() override { return EventLoop::Selector::SelectKey(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

class EchoContext : public Vaze::ChannelHandlerContext {
public:
    // Starts empty for each readiness, since the factory makes a new context every time, so one
    // run never echoes the bytes of another.
    std::string data;
};

class EchoContextFactory : public Vaze::ChannelHandlerContextFactory {
public:
    Vaze::ChannelHandlerContext* GetContext(EventLoop::EventChannel&) override { return new EchoContext(); }
};

class ReadStage : public Vaze::ChannelHandler {
public:
    void HandleRead(Vaze::ChannelHandlerContext& context) override {
        // The cast relies on the channel being added with EchoContextFactory, which makes this
        // type.
        EchoContext& echo = static_cast<EchoContext&>(context);
        char buf[256];
        ssize_t n;
        // Reads until the socket is drained. The descriptor is non-blocking, so the last read
        // fails at once instead of holding the worker; end of stream also ends the loop.
        while ((n = read(static_cast<SocketChannel*>(context.GetChannel())->fd(), buf, sizeof(buf))) > 0) {
            echo.data.append(buf, static_cast<size_t>(n));
        }
    }
};

class UpperStage : public Vaze::ChannelHandler {
public:
    void HandleRead(Vaze::ChannelHandlerContext& context) override {
        for (char& ch : static_cast<EchoContext&>(context).data) ch = static_cast<char>(toupper(ch));
    }
};

class WriteStage : public Vaze::ChannelHandler {
public:
    // Writing happens in the read pass, because the stages must run in list order and the channel
    // is not registered for writability.
    void HandleRead(Vaze::ChannelHandlerContext& context) override {
        const std::string& data = static_cast<EchoContext&>(context).data;
        // A run that read nothing, as at end of stream, writes nothing.
        if (!data.empty()) {
            EXPECT_EQ(write(static_cast<SocketChannel*>(context.GetChannel())->fd(), data.data(), data.size()),
                      static_cast<ssize_t>(data.size()));
        }
    }
};

class EchoPipelineFactory : public Vaze::ChannelPipelineFactory {
public:
    Vaze::ChannelPipeline* GetPipeline(EventLoop::EventChannel&) override {
        // The order matters: reads go first to last, so the bytes are collected, changed and then
        // sent.
        Vaze::ChannelPipeline* pipeline = new Vaze::ChannelPipeline(new ReadStage());
        pipeline->AddLast(new UpperStage());
        pipeline->AddLast(new WriteStage());
        return pipeline;
    }
};

TEST_F(BootstrapTest, EchoOverLoopbackTcp) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays zero, which lets the system choose a free one; getsockname below reads it
    // back for the client.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    // The listen backlog completes the connection before accept is called, so one thread can play
    // both sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    int server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    // ReadStage depends on this to stop once the data is used up.
    fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);

    SocketChannel channel(server);
    RunningBootstrap rb(&executor_);
    // The channel is added with group 4 below, so its executor is found through the group map.
    rb.bootstrap.SetGroupExecutor(4, &executor_);
    rb.Start();
    ASSERT_TRUE(rb.bootstrap.AddChannel(&channel, new EchoPipelineFactory(), new EchoContextFactory(), 4));
    std::string received;
    // Each echo is awaited before the next word is sent, so words cannot merge into one reply.
    for (const char* word : {"hello", " loop", "back"}) {
        ASSERT_EQ(write(client, word, strlen(word)), static_cast<ssize_t>(strlen(word)));
        std::string expected = word;
        for (char& ch : expected) ch = static_cast<char>(toupper(ch));
        std::string got;
        // TCP may deliver a reply in pieces, so the parts are gathered until the length matches.
        while (got.size() < expected.size()) {
            char buf[64];
            ssize_t n = read(client, buf, sizeof(buf));
            ASSERT_GT(n, 0);
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(rb.bootstrap.RemoveChannel(&channel, Vaze::ChannelTaskFilter()));
    rb.Stop();
    close(client);
    close(server);
    close(listener);
}

TEST(ChannelPipelineTest, ReadsForwardWritesBackward) {
    std::vector<std::string> calls;
    auto stage = [&calls](const std::string& name) {
        // The name is copied into each step, because the parameter may be a temporary that is gone
        // when the step runs.
        return new vaze_test::StepHandler([&calls, name](Vaze::ChannelHandlerContext&) { calls.push_back("r" + name); },
                                          [&calls, name](Vaze::ChannelHandlerContext&) { calls.push_back("w" + name); });
    };
    // Shared pointers keep the pipeline and context alive for both tasks below.
    qor::SharedPointer<Vaze::ChannelPipeline> pipeline(new Vaze::ChannelPipeline(stage("A")));
    pipeline->AddLast(stage("B"));
    pipeline->AddLast(stage("C"));
    qor::SharedPointer<Vaze::ChannelHandlerContext> context(new Vaze::ChannelHandlerContext());
    // Both ready bits: reading first, then writing, every handler called.
    Vaze::ChannelExecutorTask task(pipeline, context, EventLoop::kOpRead | EventLoop::kOpWrite | EventLoop::kOpOneShot);
    EXPECT_EQ(task.GetId(), 0u);
    // The task's constructor installed its own flag, initially 0; without it GetAbortFlag would
    // end the process.
    EXPECT_EQ(*context->GetAbortFlag(), 0);
    // Runs on the test thread without a loop: the context has no channel, so the re-arm is
    // skipped.
    task.Run();
    EXPECT_EQ(calls, std::vector<std::string>({"rA", "rB", "rC", "wC", "wB", "wA"}));

    calls.clear();
    Vaze::ChannelExecutorTask write_only(pipeline, context, EventLoop::kOpWrite);
    write_only.Run();
    EXPECT_EQ(calls, std::vector<std::string>({"wC", "wB", "wA"}));
}

TEST(ChannelHandlerContextTest, AbortFlagAndReports) {
    Vaze::ChannelHandlerContext context;
    // With no flag installed, a context counts as not aborted, whereas SetAbort would be fatal.
    EXPECT_FALSE(context.IsAborted());
    EXPECT_TRUE(context.GetTaskReport().IsNull());
    int flag = 0;
    context.SetAbortFlag(&flag);
    context.SetAbort(true);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(context.IsAborted());
    // The flag is already set, so the wait's condition holds at once and no time passes.
    EXPECT_FALSE(context.Sleep(50));
    EXPECT_TRUE(context.Sleep(9));  // below one step: no look at the flag
    context.SetAbort(false);
    // With the flag cleared, the pause runs its full 20 ms and reports success.
    EXPECT_TRUE(context.Sleep(20));

    // One block for a whole pause (a contended lock may add one): a pause
    // slept in steps woke the thread a hundred times a second.
    const long self = static_cast<long>(syscall(SYS_gettid));
    const long long before = loftra_test::VoluntarySwitches(self);
    EXPECT_TRUE(context.Sleep(1000));
    // One uninterrupted wait costs about one voluntary switch and the limit leaves room for two
    // more; pausing in 10 ms steps would cost about 100 over this second.
    EXPECT_LE(loftra_test::VoluntarySwitches(self) - before, 3);

    Vaze::ChannelTaskReport* first = new Vaze::ChannelTaskReport();
    context.SetTaskReport(first);
    qor::SharedPointer<Vaze::ChannelTaskReport> held = context.GetTaskReport();
    // Drops the context's hold on the first report, leaving the handle above as its owner.
    context.SetTaskReport(new Vaze::ChannelTaskReport());
    EXPECT_EQ(held.Get(), first);  // still alive through our handle
    EXPECT_NE(context.GetTaskReport().Get(), first);
}

TEST(BootstrapConfigTest, WaitForStopWithoutLoopOrExecutorReturns) {
    LogCapture log;
    Vaze::Bootstrap bootstrap;
    // Returns at the first check, the missing loop, before executors are looked at.
    bootstrap.WaitForStop();
    EXPECT_TRUE(log.Contains("[ERROR] bootstrap.cpp(")) << log.Text();
    EXPECT_TRUE(log.Contains("No avaliable event loop. Please provide one.")) << log.Text();
    EventLoop::EventLoop loop;
    bootstrap.SetEventLoop(&loop);
    // The loop check now passes, so the executor check is the one that returns; the loop itself is
    // never entered.
    bootstrap.WaitForStop();
    EXPECT_TRUE(log.Contains("No avaliable executor. Please provide default or group one.")) << log.Text();
}

TEST(BootstrapDeathTest, FatalConfigurationErrors) {
    // In this style the child process runs the test binary afresh, which suits tests that may have
    // started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each death statement sets up a logger on standard error, because that is the stream
    // EXPECT_DEATH matches in the child.
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
            Vaze::Bootstrap bootstrap;
            bootstrap.SetGroupExecutor(3, nullptr);
        },
        ::testing::HasSubstr("Assertion failed on condition 'executor != NULL', message: 'Can't set null group "
                             "executor to group 3'."));
    // Group 5 has no executor, so the process ends before the channel would be registered. That is
    // why the loop need not be running here.
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
            EventLoop::EventLoop loop;
            Vaze::Bootstrap bootstrap;
            bootstrap.SetEventLoop(&loop);
            FeedChannel channel;
            bootstrap.AddChannel(&channel, new StepPipelineFactory(vaze_test::Step()), new PlainContextFactory(), 5);
        },
        ::testing::HasSubstr("Fail termiation, message: 'Can't find group executor 5 for channel "));
    // The constructor passes the null to AddLast, whose assertion logs under the pipeline's source
    // file name.
    EXPECT_DEATH(
        {
            Logger::Initialize(Logger::TYPE_STDERR, ustring(""), ustring(""), 1);
            Vaze::ChannelPipeline pipeline(nullptr);
        },
        ::testing::HasSubstr("[EMERG] channel-pipeline.cpp("));
}

}  // namespace
