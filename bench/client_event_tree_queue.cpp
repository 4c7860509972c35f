// Push, pop and done of 10^5 and 10^6 local events spread over a realistic
// tree (files 3 to 10 levels deep, about 20 files a folder, 10 % renames)
// through the event tree, against a plain std::map<path, std::deque<event>>
// queue doing the same pushes and pops in the same run. A second pattern
// interleaves them, as a first backup queues files while the workers take
// them: two pushes, then a pop, with three events in work at most, then the
// drain of what is left. Prints events per
// second and heap bytes per pending event (mallinfo2 before and after the
// pushes, with the events to push made beforehand), then the rate ratio.
// Rates use the thread's CPU time: the machine is shared, and wall time
// would mostly measure the neighbours. Each side runs once unmeasured first,
// so both meet a heap whose pages are already mapped, whichever runs first.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "EventTree.h"

namespace {

using LFEvent::Event;
// The calling thread's CPU time.
struct Clock {
    static double now() {
        struct timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    }
};

struct Figures {
    double events_per_s = 0;
    double push_per_s = 0;
    double drain_per_s = 0;
    double bytes_per_pending = 0;
    size_t pending = 0;
};
std::map<std::string, Figures> g_figures;

// Folders form a random tree: each new folder hangs under a random earlier
// one of depth 1 to 8; files go into folders of depth 2 to 9, so a file lies
// 3 to 10 levels deep.
std::vector<Event> MakeEvents(size_t count) {
    std::mt19937_64 random(42);
    struct Folder {
        std::string path;
        int depth;
    };
    std::vector<Folder> folders;
    for (int i = 0; i < 10; ++i)
        folders.push_back({"/Top " + std::to_string(i), 1});
    const size_t folder_count = count / 20 + 10;
    while (folders.size() < folder_count) {
        const Folder& parent = folders[random() % folders.size()];
        if (parent.depth >= 9)
            continue;
        folders.push_back({parent.path + "/folder_" + std::to_string(folders.size()), parent.depth + 1});
    }
    std::vector<Event> events;
    events.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Folder* folder = &folders[random() % folders.size()];
        while (folder->depth < 2)
            folder = &folders[random() % folders.size()];
        const unsigned kind = random() % 10;
        Event event(kind == 0 ? Event::Rename : (kind < 5 ? Event::Create : Event::Modify), Event::Local);
        event.SetPath(folder->path + "/document_" + std::to_string(i) + ".txt");
        if (kind == 0)
            event.SetOptPath(folder->path + "/renamed_" + std::to_string(i) + ".txt");
        event.SetFileType(Event::File);
        event.SetSessionId(1);
        event.SetFlags(0x4000);
        event.GetMetadata().SetFileSize(1000 + i);
        event.GetMetadata().SetFileModificationTime(static_cast<uint32_t>(1700000000 + i));
        events.push_back(std::move(event));
    }
    return events;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

double Seconds(double from, double to) { return to - from; }

void Record(benchmark::State& state, const std::string& name, size_t count, double push_s, double drain_s,
            size_t bytes, size_t pending) {
    Figures f;
    f.events_per_s = count / (push_s + drain_s);
    f.push_per_s = count / push_s;
    f.drain_per_s = count / drain_s;
    f.pending = pending;
    f.bytes_per_pending = pending ? static_cast<double>(bytes) / pending : 0;
    g_figures[name + "/" + std::to_string(count)] = f;
    state.SetIterationTime(push_s + drain_s);
    state.counters["events_per_s"] = f.events_per_s;
    state.counters["bytes_per_pending"] = f.bytes_per_pending;
    state.counters["pending"] = static_cast<double>(pending);
}

// One push phase and one drain of the tree; records the figures when asked.
void RunTree(benchmark::State& state, const std::vector<Event>& events, bool record) {
    const size_t count = events.size();
    LFEvent::EventTree tree(1);
    const size_t heap_before = HeapInUse();
    const double t0 = Clock::now();
    for (const Event& event : events)
        tree.Push(event);
    const double t1 = Clock::now();
    const size_t heap_after = HeapInUse();
    const size_t pending = tree.GetSize();
    Event popped(Event::Empty, Event::UnknownSource);
    size_t done = 0;
    const double t2 = Clock::now();
    while (tree.Pop(popped)) {
        tree.Done(popped);
        ++done;
    }
    const double t3 = Clock::now();
    if (!tree.IsEmpty() || done != count)
        state.SkipWithError("the tree did not drain");
    if (record)
        Record(state, "tree", count, Seconds(t0, t1), Seconds(t2, t3), heap_after - heap_before, pending);
}

// Pushes and pops interleaved, three events in work at most.
void RunTreeInterleaved(benchmark::State& state, const std::vector<Event>& events, bool record) {
    const size_t count = events.size();
    LFEvent::EventTree tree(1);
    std::deque<Event> in_work;
    size_t done = 0;
    // A worker finishes the oldest event in work.
    auto finish = [&] {
        tree.Done(in_work.front());
        in_work.pop_front();
        ++done;
    };
    auto take = [&] {
        Event popped(Event::Empty, Event::UnknownSource);
        if (in_work.size() == 3)
            finish();
        if (!tree.Pop(popped))
            return false;
        in_work.push_back(std::move(popped));
        return true;
    };
    const double t0 = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        tree.Push(events[i]);
        if (i % 2 == 1)
            take();
    }
    const double t1 = Clock::now();
    // Nothing to take while events are in work: finish the oldest, as a
    // worker would, and look again.
    for (;;) {
        if (take())
            continue;
        if (in_work.empty())
            break;
        finish();
    }
    const double t2 = Clock::now();
    if (!tree.IsEmpty() || done != count)
        state.SkipWithError("the tree did not drain");
    if (record)
        Record(state, "tree-interleaved", count, Seconds(t0, t1), Seconds(t1, t2), 0, 0);
}

// The same pushes and pops on a plain map of deques.
void RunMap(benchmark::State& state, const std::vector<Event>& events, bool record) {
    const size_t count = events.size();
    std::map<std::string, std::deque<Event>> queue;
    size_t pending = 0;
    const size_t heap_before = HeapInUse();
    const double t0 = Clock::now();
    for (const Event& event : events) {
        queue[event.GetPath()].push_back(event);
        ++pending;
    }
    const double t1 = Clock::now();
    const size_t heap_after = HeapInUse();
    Event popped(Event::Empty, Event::UnknownSource);
    size_t done = 0;
    const double t2 = Clock::now();
    while (!queue.empty()) {
        auto it = queue.begin();
        popped = it->second.front();  // pop: a copy goes to the worker
        benchmark::DoNotOptimize(popped);
        it->second.pop_front();  // done
        if (it->second.empty())
            queue.erase(it);
        ++done;
    }
    const double t3 = Clock::now();
    if (done != count)
        state.SkipWithError("the queue did not drain");
    if (record)
        Record(state, "map", count, Seconds(t0, t1), Seconds(t2, t3), heap_after - heap_before, pending);
}

void BM_EventTree(benchmark::State& state) {
    const std::vector<Event> events = MakeEvents(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        RunTree(state, events, false);
        RunTree(state, events, true);
    }
}

void BM_MapOfDeques(benchmark::State& state) {
    const std::vector<Event> events = MakeEvents(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        RunMap(state, events, false);
        RunMap(state, events, true);
    }
}

void BM_EventTreeInterleaved(benchmark::State& state) {
    const std::vector<Event> events = MakeEvents(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        RunTreeInterleaved(state, events, false);
        RunTreeInterleaved(state, events, true);
    }
}

BENCHMARK(BM_EventTree)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventTreeInterleaved)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOfDeques)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char* count : {"100000", "1000000"}) {
        auto tree = g_figures.find(std::string("tree/") + count);
        auto map = g_figures.find(std::string("map/") + count);
        if (tree == g_figures.end() || map == g_figures.end())
            continue;
        const Figures& t = tree->second;
        const Figures& m = map->second;
        std::printf(
            "%s events: tree %.0f events/s (push %.0f/s, pop+done %.0f/s), %.1f bytes per pending event "
            "(%zu pending); map of deques %.0f events/s, %.1f bytes per pending event; rate ratio tree/map %.2f\n",
            count, t.events_per_s, t.push_per_s, t.drain_per_s, t.bytes_per_pending, t.pending, m.events_per_s,
            m.bytes_per_pending, t.events_per_s / m.events_per_s);
    }
    auto interleaved = g_figures.find("tree-interleaved/100000");
    auto first = g_figures.find("tree/100000");
    if (interleaved != g_figures.end() && first != g_figures.end())
        std::printf("100000 events, pushes and pops interleaved: tree %.0f events/s (against %.0f/s pushed first)\n",
                    interleaved->second.events_per_s, first->second.events_per_s);
    benchmark::Shutdown();
    return 0;
}
