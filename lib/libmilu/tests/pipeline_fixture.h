// Shared pieces of the pipeline tests: a running loop with its bootstrap,
// pipe channels fed by the test, and pipelines built from lambdas.
#ifndef VAZE_TEST_PIPELINE_FIXTURE_H
#define VAZE_TEST_PIPELINE_FIXTURE_H

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "EventLoop.h"
#include "VazeBootstrap.h"
#include "qor_elapsed_timer.h"

namespace vaze_test {

// Gives pipeline tests an event loop on its own thread, pipes that wake it, and handlers made from
// lambdas. A byte fed to a FeedChannel makes its read end ready, the factory answers with a
// one-stage pipeline, and that pipeline's step usually takes the byte. Eventually polls a
// condition about once a millisecond and gives up after its limit, 30 seconds by default, so a
// condition that stays false fails a test instead of hanging it. A Gate holds steps at a known
// point until the test opens it. RunningBootstrap must be started before it serves channels, and
// it quits its loop before joining the thread.
inline bool Eventually(const std::function<bool()>& done, long long micros = 30000000) {
    qor::ElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.usElapsed() > micros) return false;
        usleep(1000);
    }
    return true;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    int entered = 0;
    void Enter() {
        std::unique_lock<std::mutex> lock(mutex);
        // Threads waiting for entries and threads waiting for the opening share one condition
        // variable. The predicates and notify_all are both needed, because a single wake-up could
        // reach the wrong kind of waiter.
        ++entered;
        cond.notify_all();
        cond.wait(lock, [this] { return open; });
    }
    bool WaitEntered(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= n; });
    }
    int Entered() {
        std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        // Nothing closes the gate again: later calls to Enter still count themselves but pass
        // straight through.
        open = true;
        cond.notify_all();
    }
};

// A pipe the test writes into; each run of its pipeline reads one byte.
class FeedChannel : public EventLoop::PipeChannel {
public:
    FeedChannel() {
        Open();
        SetInterestOps(EventLoop::kOpRead);
    }
    ~FeedChannel() override { Close(); }
    // A byte that is not accepted is retried after a millisecond, so a full pipe slows the feeder
    // down but drops nothing.
    void Feed(int bytes) {
        for (int i = 0; i < bytes; ++i) {
            while (Write("b", 1) != 1) usleep(1000);
        }
    }
    bool TakeOne() {
        char c;
        return Read(&c, 1) == 1;
    }
};

typedef std::function<void(Vaze::ChannelHandlerContext&)> Step;

class StepHandler : public Vaze::ChannelHandler {
public:
    StepHandler(Step read, Step write) : read_(read), write_(write) {}
    void HandleRead(Vaze::ChannelHandlerContext& context) override {
        // An unset Step is skipped, since calling an empty std::function throws.
        if (read_) read_(context);
    }
    void HandleWrite(Vaze::ChannelHandlerContext& context) override {
        if (write_) write_(context);
    }

private:
    Step read_, write_;
};

// Every readiness gets a one-stage pipeline running `read`.
class StepPipelineFactory : public Vaze::ChannelPipelineFactory {
public:
    explicit StepPipelineFactory(Step read) : read_(read) {}
    Vaze::ChannelPipeline* GetPipeline(EventLoop::EventChannel&) override {
        return new Vaze::ChannelPipeline(new StepHandler(read_, Step()));
    }

private:
    Step read_;
};

class PlainContextFactory : public Vaze::ChannelHandlerContextFactory {
public:
    Vaze::ChannelHandlerContext* GetContext(EventLoop::EventChannel&) override {
        return new Vaze::ChannelHandlerContext();
    }
};

// A filter that aborts nothing.
class NoAbortFilter : public Vaze::ChannelTaskFilter {
public:
    void Abort(Vaze::ChannelHandlerContext&) const override {}
};

// A loop running through the bootstrap's WaitForStop on its own thread.
class RunningBootstrap {
public:
    explicit RunningBootstrap(qor::Executor* default_executor) {
        bootstrap.SetEventLoop(&loop);
        if (default_executor != nullptr) bootstrap.SetDefaultExecutor(default_executor);
    }
    void Start() {
        thread_ = std::thread([this] { bootstrap.WaitForStop(); });
        Eventually([this] { return loop.IsRunning(); });
    }
    void Stop() {
        // A joined thread is no longer joinable, so the destructor may call Stop again after a
        // test already did. Destroying a thread that is still joinable would end the process.
        if (thread_.joinable()) {
            loop.Quit(0);
            thread_.join();
        }
    }
    ~RunningBootstrap() { Stop(); }

    // Declared before the bootstrap that points at it, so it is destroyed after the bootstrap.
    EventLoop::EventLoop loop;
    Vaze::Bootstrap bootstrap;

private:
    std::thread thread_;
};

}  // namespace vaze_test

#endif
