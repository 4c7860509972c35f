// The pipeline under load with several executors: channels on a default and
// two group executors, some detaching, fed from several threads while other
// threads walk aborts and reports and add and remove a channel. Run under
// ThreadSanitizer this shows the lock orders hold: no race, no deadlock, no
// byte lost.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pipeline_fixture.h"

namespace {

using vaze_test::Eventually;
using vaze_test::FeedChannel;
using vaze_test::PlainContextFactory;
using vaze_test::RunningBootstrap;
using vaze_test::StepPipelineFactory;

// Aborts nothing but reads every context's report, like an application
// filter that looks at per-run state.
class PeekingFilter : public Vaze::ChannelTaskFilter {
public:
    // The value is thrown away. What counts is that a walker thread reads the report while a run
    // may be replacing it.
    void Abort(Vaze::ChannelHandlerContext& context) const override { (void)context.GetTaskReport(); }
};

// Feeds 6 channels 150 bytes each, 900 in all, and expects every channel to count exactly its own
// 150. A lost byte and one counted twice both break the equality.
TEST(PipelineStressTest, SeveralExecutorsFeedersAndWalkers) {
    qor::ThreadPoolExecutor default_executor(3), group1(2), group2(2);
    for (qor::ThreadPoolExecutor* e : {&default_executor, &group1, &group2}) e->Start();

    const int kChannels = 6;
    const int kBytesPerChannel = 150;
    // Channels and counters live outside the inner block because the steps keep raw pointers to
    // them. They must outlast the bootstrap and its loop.
    std::vector<std::unique_ptr<FeedChannel> > channels;
    std::atomic<int> consumed[kChannels];
    for (int i = 0; i < kChannels; ++i) {
        channels.emplace_back(new FeedChannel());
        consumed[i] = 0;
    }
    std::atomic<bool> stop_walkers(false);
    std::atomic<int> extra_cycles(0);
    {
        RunningBootstrap rb(&default_executor);
        rb.bootstrap.SetGroupExecutor(1, &group1);
        rb.bootstrap.SetGroupExecutor(2, &group2);
        rb.Start();

        for (int i = 0; i < kChannels; ++i) {
            FeedChannel* channel = channels[i].get();
            // Channels 1, 3 and 5 detach. Together with the group choice below, each executor gets
            // one detaching and one ordinary channel.
            bool detach = i % 2 == 1;
            std::atomic<int>* count = &consumed[i];
            // Channels 0 and 3 get -1 and run on the default executor, 1 and 4 go to group 1, 2
            // and 5 to group 2.
            int group = i % 3 == 0 ? -1 : i % 3;
            ASSERT_TRUE(rb.bootstrap.AddChannel(
                channel, new StepPipelineFactory([channel, detach, count](Vaze::ChannelHandlerContext& context) {
                    if (detach) context.DetachChannel();
                    // Drain what is there: a detached channel's runs compete.
                    while (channel->TakeOne()) {
                        ++*count;
                        // A new report for each byte makes replacements frequent, so the walker's
                        // reads overlap with them.
                        Vaze::ChannelTaskReport* report = new Vaze::ChannelTaskReport();
                        report->SetProgress(static_cast<float>(count->load()));
                        context.SetTaskReport(report);
                        // Checked only after the byte is counted, so an aborted run loses nothing:
                        // what is still in the pipe waits for a later run.
                        if (context.IsAborted()) break;
                    }
                    context.Sleep(10);
                }),
                new PlainContextFactory(), group));
        }

        std::vector<std::thread> threads;
        for (int f = 0; f < 3; ++f) {
            // The index is captured by value because the loop changes it while the threads start;
            // the rest outlives the threads and can be shared by reference.
            threads.emplace_back([&, f] {
                for (int n = 0; n < kBytesPerChannel; ++n) {
                    // Feeder 0 serves channels 0 and 3, feeder 1 serves 1 and 4, feeder 2 serves 2
                    // and 5. Each channel thus has one writer, which sends its whole 150 bytes.
                    for (int i = f; i < kChannels; i += 3) channels[i]->Feed(1);
                    // Pauses at n = 0, 16, up to 144, ten times in all, so the load comes in
                    // bursts with short gaps.
                    if (n % 16 == 0) usleep(1000);
                }
            });
        }
        std::thread walker([&] {
            PeekingFilter filter;
            while (!stop_walkers.load()) {
                rb.bootstrap.AbortTask(filter);
                for (const auto& report : rb.bootstrap.GetTaskReports(filter)) {
                    if (!report.IsNull()) (void)report->GetProgress();
                }
                usleep(2000);
            }
        });
        std::thread churn([&] {
            // One channel is reused for every cycle. It belongs to this thread and is removed at
            // the end of each cycle, before it can go out of scope.
            FeedChannel extra;
            while (!stop_walkers.load()) {
                rb.bootstrap.AddChannel(&extra, new StepPipelineFactory([&extra](Vaze::ChannelHandlerContext& c) {
                                            extra.TakeOne();
                                            c.Sleep(20);
                                        }),
                                        new PlainContextFactory(), 2);
                extra.Feed(1);
                usleep(5000);
                rb.bootstrap.RemoveChannel(&extra, Vaze::ChannelTaskFilter());
                ++extra_cycles;
            }
        });

        // The feeders finish first, then the bytes are awaited while the walkers still run, so the
        // last runs are also disturbed by them.
        for (size_t t = 0; t < threads.size(); ++t) threads[t].join();
        bool all_consumed = Eventually([&] {
            for (int i = 0; i < kChannels; ++i) {
                if (consumed[i].load() != kBytesPerChannel) return false;
            }
            return true;
        });
        // The flag must be set before the joins, as both loops run until they see it. The result
        // is kept and checked only after the joins, so a timeout cannot leave threads running.
        stop_walkers = true;
        walker.join();
        churn.join();
        EXPECT_TRUE(all_consumed);
        for (int i = 0; i < kChannels; ++i) {
            EXPECT_EQ(consumed[i].load(), kBytesPerChannel) << "channel " << i;
            EXPECT_TRUE(rb.bootstrap.RemoveChannel(channels[i].get(), Vaze::ChannelTaskFilter()));
        }
        rb.Stop();
    }
    // Shows that the channel was really added and removed during the load.
    EXPECT_GT(extra_cycles.load(), 0);
    // The executors stop last, once the loop and bootstrap that hand them work are gone.
    for (qor::ThreadPoolExecutor* e : {&default_executor, &group1, &group2}) e->Stop();
}

}  // namespace
