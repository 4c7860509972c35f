// Event loop costs: how long work posted with RunInLoop waits before it runs
// (the loop polls every 10 ms rather than waking on a post), and how much
// processor time an idle loop burns over 10 seconds (getrusage).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "EventLoop.h"
#include "qor_future.h"

namespace {

using Clock = std::chrono::steady_clock;

class StampHandler : public EventLoop::EventHandler {
public:
    StampHandler(qor::Promise<bool> done, Clock::time_point* ran) : done_(done), ran_(ran) {}
    void Handle(EventLoop::EventLoop&, EventLoop::EventChannel&, const EventLoop::Timestamp&) override {
        *ran_ = Clock::now();
        done_.Set(true);
    }

private:
    qor::Promise<bool> done_;
    Clock::time_point* ran_;
};

void BM_RunInLoopLatency(benchmark::State& state) {
    EventLoop::EventLoop loop;
    std::thread runner([&] { loop.Loop(); });
    while (!loop.IsRunning()) std::this_thread::yield();
    std::vector<double> samples_us;
    for (auto _ : state) {
        qor::Promise<bool> done;
        Clock::time_point ran;
        Clock::time_point posted = Clock::now();
        loop.RunInLoop(new StampHandler(done, &ran));
        done.GetFuture().Get();
        double us = std::chrono::duration<double, std::micro>(ran - posted).count();
        samples_us.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    loop.Quit(0);
    runner.join();
    std::sort(samples_us.begin(), samples_us.end());
    double sum = 0;
    for (double s : samples_us) sum += s;
    double mean = sum / static_cast<double>(samples_us.size());
    double p50 = samples_us[samples_us.size() / 2];
    double p99 = samples_us[samples_us.size() * 99 / 100];
    state.counters["mean_us"] = mean;
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::printf("RunInLoop to run: mean %.0f us, median %.0f us, p99 %.0f us over %zu posts\n", mean, p50, p99,
                samples_us.size());
}
BENCHMARK(BM_RunInLoopLatency)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

double CpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_IdleLoopCpu(benchmark::State& state) {
    for (auto _ : state) {
        EventLoop::EventLoop loop;
        std::thread runner([&] { loop.Loop(); });
        while (!loop.IsRunning()) std::this_thread::yield();
        double cpu_before = CpuSeconds();
        Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double cpu = CpuSeconds() - cpu_before;
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        loop.Quit(0);
        runner.join();
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_percent"] = 100 * cpu / wall;
        std::printf("Idle loop over %.1f s: %.1f ms of processor time (%.3f%% of one core)\n", wall, cpu * 1000,
                    100 * cpu / wall);
    }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
