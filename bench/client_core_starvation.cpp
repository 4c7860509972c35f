// Latency of one local change in session B (pushed until its job is done)
// while session A has 1000 events failing with "redo after 3 s", against the
// same with A idle, in one run. Goal: at most 2x. B's event runs through the
// whole pipeline (dispatcher, preliminary filter, main handler, error and
// notify steps); A's fail in the preliminary filter as a paused session's do.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "ConnectionLookup.h"
#include "EventManager.h"
#include "EventScheduler.h"
#include "FileEvent.h"
#include "Logger.h"
#include "Registry.h"
#include "bench_util.h"

namespace {

// Drives a real EventScheduler with two registered sessions and times single events from push to
// completion. The global Engine owns the scheduler, the connection lookup and a DoneCounter that
// observes B's event pool; Latency pushes one B event and blocks on that counter until the event
// is reported done. The Engine must exist before the benchmarks run, and the idle case must run
// first, because nothing stops A again before the Engine is destroyed.
const uint64_t kConnection = 3;
const uint64_t kSessionA = 9001;
const uint64_t kSessionB = 9002;
const int kFailingEvents = 1000;
const unsigned long kWorkers = 4;

class FixedLookup : public ConnectionLookup {
public:
    int get(uint64_t conn_id, ConnectionInfo& out) override
    {
        if (conn_id != kConnection)
            return -1;
        out.conn_id = kConnection;
        out.version_info.build_number = 5000;
        return 0;
    }
};

class DoneCounter : public LFEvent::EventTreeObserver {
public:
    void Update(const LFEvent::EventTree&, LFEvent::EventTreeNotification code, const LFEvent::Event&) override
    {
        // Notifications other than completion are dropped; counting them would release WaitFor
        // before B's job is done.
        if (code != LFEvent::EventDone)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        ++done_;
        cond_.notify_all();
    }
    void WaitFor(long count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is a running total, so an event that finishes before the wait starts is not
        // lost: the predicate is already true.
        cond_.wait(lock, [&] { return done_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    long done_ = 0;
};

struct Engine {
    Engine()
    {
        const char* tmp = getenv("TMPDIR");
        folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/loftra-bench-XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr)
            abort();
        // Log lines (A's retries, undelivered notices) go to a file of the run.
        Logger::Initialize(Logger::TYPE_FILE, ustring((folder + "/engine.log").c_str()), ustring(""), 1);
        SetConnectionLookup(&lookup);
        AddSession(kSessionA, true);
        AddSession(kSessionB, false);
        // Observe B before the scheduler runs, so that no completion goes uncounted. A is
        // registered above but not handed to the scheduler until StartFailing.
        EventManager::getInstance()->GetEventPool(kSessionB)->AddObserver(&b_done);
        scheduler.reset(new EventScheduler(kWorkers));
        scheduler->Run();
        scheduler->AddSessionSyncProcess(kSessionB);
    }
    ~Engine()
    {
        scheduler->RemoveSessionSyncProcess(kSessionB);
        if (a_running)
            scheduler->RemoveSessionSyncProcess(kSessionA);
        // Stop and join before the pools are cleared and the lookup is unset, as running workers
        // could still use both.
        scheduler->Stop();
        scheduler->Join();
        scheduler.reset();
        EventManager::getInstance()->ClearSessionEventPool(kSessionA);
        EventManager::getInstance()->ClearSessionEventPool(kSessionB);
        SetConnectionLookup(nullptr);
        // The log file lies in the folder, so the logger is shut down before the folder is
        // deleted.
        Logger::Destroy();
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    void AddSession(uint64_t session, bool failing)
    {
        Registry::Entry entry;
        entry.sess_id = session;
        entry.conn_id = kConnection;
        entry.local_path = folder;
        entry.remote_path = "/";
        entry.recursive = true;
        entry.paused = failing;
        Registry::getInstance()->Set(entry);
    }
    void StartFailing()
    {
        // The library may call a benchmark function several times to settle its iteration count;
        // without this guard each call would queue another 1000 events.
        if (a_running)
            return;
        for (int i = 0; i < kFailingEvents; ++i)
            Push(kSessionA, "/a" + std::to_string(i));
        // A joins only after all its events are queued, so B meets the full backlog from the
        // start.
        scheduler->AddSessionSyncProcess(kSessionA);
        a_running = true;
    }
    static void Push(uint64_t session, const std::string& path)
    {
        FileModifyEvent* event = new FileModifyEvent(path);
        event->SetSession(session);
        event->SetFileType(0);
        EventManager::getInstance()->PushLocalEvent(EventHandle(event));
    }

    std::string folder;
    FixedLookup lookup;
    DoneCounter b_done;
    std::unique_ptr<EventScheduler> scheduler;
    bool a_running = false;
    long b_pushed = 0;
};

Engine* g_engine = nullptr;

void Latency(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Engine::Push(kSessionB, "/b" + std::to_string(g_engine->b_pushed % 64));
        // Both totals persist across calls. The first push uses /b0 and waits for 1; the 65th uses
        // /b0 again and waits for 65. One B event is outstanding at a time.
        g_engine->b_done.WaitFor(++g_engine->b_pushed);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_LatencyAIdle(benchmark::State& state) { Latency(state); }

void BM_LatencyAFailing(benchmark::State& state)
{
    g_engine->StartFailing();
    Latency(state);
}

// Several seconds, so that A's retries come back while B is measured.
BENCHMARK(BM_LatencyAIdle)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
// Registered second, so it runs after the idle case. Manual time adds up only B's latencies, and 8
// s of it leaves room for two of the 3 s delays.
BENCHMARK(BM_LatencyAFailing)->UseManualTime()->MinTime(8.0)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_engine = new Engine();
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double idle = reporter.Time("BM_LatencyAIdle");
    const double failing = reporter.Time("BM_LatencyAFailing");
    // Guards the division as well: 150 us failing over 100 us idle prints 1.50.
    if (idle > 0 && failing > 0)
        std::printf("B's latency with A failing %d events / with A idle: %.2f (goal <= 2)\n", kFailingEvents,
                    failing / idle);
    delete g_engine;
    benchmark::Shutdown();
    return 0;
}
