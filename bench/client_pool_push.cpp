// Local pushes into a session's file-event pool through the event manager,
// as the change detector makes them: a burst of 10^5 new paths (folders of
// 500 files), each a new tree node with its file-status row and its
// "syncing_file" notice. Three ways of meeting the notices:
//   - Stubbed: notices dropped in memory (the pool's own cost);
//   - NoListener: the desktop application's port is closed (each notice a
//     refused connection and two error lines, the engine's real path when the
//     desktop application is gone);
//   - Listener: a notification listener takes every notice (10^4 events, as
//     10^5 one-shot loopback connections would run out of ports);
//   - UnixListener: the same on the unix socket "ui_socket_path" (run last
//     or alone: the setting cannot be cleared again).
// Also the resident memory of a pool filled to the cap of 320000 events, in
// folders of 500 and in one flat folder: the heap the pool holds (mallinfo2)
// and the process's resident size with the pushed events still alive (run
// each alone for a clean figure). CPU time is the pushing thread's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../client/tests/support/queue_test_support.h"
#include "EventManager.h"
#include "SyncerEventManager.h"

namespace {

const uint64_t kSession = 1;

double ThreadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

long RssKb()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void DropNotice(PendingNotices::Kind, const Event&) {}

std::vector<EventHandle> MakeEvents(int n, bool flat)
{
    std::vector<EventHandle> events;
    events.reserve(n);
    for (int i = 0; i < n; ++i) {
        const std::string path = flat ? "/f" + std::to_string(i) : "/d" + std::to_string(i / 500) + "/f" + std::to_string(i);
        FileModifyEvent* event = new FileModifyEvent(ustring(path.c_str()));
        event->SetSession(kSession);
        event->SetFileType(0);
        events.emplace_back(event);
    }
    return events;
}

void Burst(benchmark::State& state, int n)
{
    queue_test::AddSession(kSession, "/home/user/Documents");
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<EventHandle> events = MakeEvents(n, false);
        state.ResumeTiming();
        const double start = ThreadCpu();
        for (const EventHandle& event : events)
            EventManager::getInstance()->PushLocalEvent(event);
        const double cpu = ThreadCpu() - start;
        state.SetIterationTime(cpu);
        state.counters["pushes_per_cpu_s"] = n / cpu;
        state.counters["burst_cpu_s"] = cpu;
        state.PauseTiming();
        EventManager::getInstance()->Clear();
        state.ResumeTiming();
    }
    Registry::getInstance()->Clear();
}

void BM_LocalPushes_Stubbed(benchmark::State& state)
{
    PendingNotices::SetSender(&DropNotice);
    Burst(state, 100000);
    PendingNotices::SetSender(nullptr);
}

void BM_LocalPushes_NoListener(benchmark::State& state)
{
    queue_test::LoadSettings("ui_port=" + std::to_string(queue_test::ClosedPort()) + "\n");
    Burst(state, 100000);
}

void BM_LocalPushes_Listener(benchmark::State& state)
{
    queue_test::NoticeListener listener;
    queue_test::LoadSettings("ui_port=" + std::to_string(listener.port()) + "\n");
    Burst(state, 10000);
}

void BM_LocalPushes_UnixListener(benchmark::State& state)
{
    queue_test::TempDir dir;
    queue_test::NoticeListener listener(dir.file("ui.sock"));
    queue_test::LoadSettings("ui_socket_path=" + dir.file("ui.sock") + "\n");
    Burst(state, 10000);
}

void Cap(benchmark::State& state, bool flat)
{
    PendingNotices::SetSender(&DropNotice);
    queue_test::AddSession(kSession, "/home/user/Documents");
    for (auto _ : state) {
        const size_t heap_before = mallinfo2().uordblks;
        std::vector<EventHandle> events = MakeEvents(EventManager::kLocalEventLimit, flat);
        const double start = ThreadCpu();
        for (const EventHandle& event : events)
            EventManager::getInstance()->PushLocalEvent(event);
        const double cpu = ThreadCpu() - start;
        state.SetIterationTime(cpu);
        const long rss_peak = RssKb();
        events.clear();
        events.shrink_to_fit();
        state.counters["pending"] = EventManager::getInstance()->GetTotalEventCount(kSession);
        state.counters["pool_heap_MB"] = (mallinfo2().uordblks - heap_before) / 1048576.0;
        state.counters["process_rss_MB"] = rss_peak / 1024.0;
        state.counters["fill_cpu_s"] = cpu;
        EventManager::getInstance()->Clear();
    }
    Registry::getInstance()->Clear();
    PendingNotices::SetSender(nullptr);
}

void BM_MemoryAtCap_Folders(benchmark::State& state) { Cap(state, false); }
void BM_MemoryAtCap_FlatFolder(benchmark::State& state) { Cap(state, true); }

}  // namespace

BENCHMARK(BM_LocalPushes_Stubbed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalPushes_NoListener)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LocalPushes_Listener)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LocalPushes_UnixListener)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryAtCap_Folders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MemoryAtCap_FlatFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
