// Event loop costs: how long work posted with RunInLoop from another thread
// waits before it runs (a post wakes the loop through its eventfd), and what
// an idle loop costs: how often its thread wakes (voluntary context switches
// of the loop thread, /proc) and how much processor time it burns.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "qor_future.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs on the loop thread and records the moment it is called; the benchmark thread sleeps on the
// promise until then.
class StampHandler : public EventLoop::EventHandler {
public:
    StampHandler(qor::Promise<bool> done, Clock::time_point* ran) : done_(done), ran_(ran) {}
    void Handle(EventLoop::EventLoop&, EventLoop::EventChannel&, const EventLoop::Timestamp&) override {
        *ran_ = Clock::now();
        // Set after the stamp is written, because the waiting thread reads the stamp as soon as
        // Get returns.
        done_.Set(true);
    }

private:
    qor::Promise<bool> done_;
    // Points at a local of one benchmark iteration, which stays alive because that iteration
    // blocks until the handler has run.
    Clock::time_point* ran_;
};

void BM_RunInLoopLatency(benchmark::State& state) {
    EventLoop::EventLoop loop;
    std::thread runner([&] { loop.Loop(); });
    while (!loop.IsRunning()) std::this_thread::yield();
    std::vector<double> samples_us;
    for (auto _ : state) {
        // Let the loop fall asleep first: the wake-up is what is measured.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        qor::Promise<bool> done;
        Clock::time_point ran;
        Clock::time_point posted = Clock::now();
        loop.RunInLoop(new StampHandler(done, &ran));
        done.GetFuture().Get();
        double us = std::chrono::duration<double, std::micro>(ran - posted).count();
        samples_us.push_back(us);
        // Manual time is in seconds, so a 250 us wait is passed as 0.00025; the 200 us sleep above
        // is left out of the result.
        state.SetIterationTime(us / 1e6);
    }
    // Quit must come before join, since the runner thread stays inside Loop until told to stop.
    loop.Quit(0);
    runner.join();
    std::sort(samples_us.begin(), samples_us.end());
    double sum = 0;
    for (double s : samples_us) sum += s;
    double mean = sum / static_cast<double>(samples_us.size());
    double p50 = samples_us[samples_us.size() / 2];
    // With 2000 sorted samples this is index 1980, and the median above is index 1000.
    double p99 = samples_us[samples_us.size() * 99 / 100];
    state.counters["mean_us"] = mean;
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::printf("RunInLoop to run: mean %.0f us, median %.0f us, p99 %.0f us over %zu posts\n", mean, p50, p99,
                samples_us.size());
}
BENCHMARK(BM_RunInLoopLatency)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// User plus system time of the whole process, not of one thread. The idle benchmark can use it
// because its main thread sleeps through the measured window.
double CpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Executes on the loop thread, so gettid yields the kernel id under which /proc lists that thread.
// The value 0 means it has not run yet.
class TidHandler : public EventLoop::EventHandler {
public:
    explicit TidHandler(std::atomic<long>* tid) : tid_(tid) {}
    void Handle(EventLoop::EventLoop&, EventLoop::EventChannel&, const EventLoop::Timestamp&) override {
        tid_->store(syscall(SYS_gettid));
    }

private:
    std::atomic<long>* tid_;
};

// Matches only at the start of a line, so the nonvoluntary_ctxt_switches line is passed over. The
// prefix is 24 characters long, and stol skips the blank after it. Returns -1 if the file or the
// line is absent.
long VoluntarySwitches(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

void BM_IdleLoop(benchmark::State& state) {
    for (auto _ : state) {
        EventLoop::EventLoop loop;
        std::thread runner([&] { loop.Loop(); });
        std::atomic<long> tid(0);
        loop.RunInLoop(new TidHandler(&tid));
        while (tid.load() == 0) std::this_thread::yield();
        // Lets the wake-up caused by the post above finish before the baseline is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        long switches_before = VoluntarySwitches(tid.load());
        double cpu_before = CpuSeconds();
        Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        double cpu = CpuSeconds() - cpu_before;
        // Read before Quit, because the thread's /proc entry goes away once the thread ends.
        long wakeups = VoluntarySwitches(tid.load()) - switches_before;
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        loop.Quit(0);
        runner.join();
        state.counters["wakeups"] = static_cast<double>(wakeups);
        state.counters["cpu_ms"] = cpu * 1000;
        std::printf("Idle loop over %.1f s: %ld wake-ups of the loop thread, %.1f ms of processor time\n", wall,
                    wakeups, cpu * 1000);
    }
}
// One iteration is enough, as it already spans the five-second window.
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
