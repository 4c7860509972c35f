// Wake-ups of this process's threads, from /proc: for tests that a waiting
// thread sleeps on an event instead of waking in steps.
#ifndef LOFTRA_TESTS_SUPPORT_THREAD_WAKEUPS_H
#define LOFTRA_TESTS_SUPPORT_THREAD_WAKEUPS_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace loftra_test {

// Voluntary context switches of one thread of this process: one each time
// it blocks (a wait, a sleep). The involuntary ones are preemptions, which
// depend on the machine's load, not on how the thread waits.
inline long long VoluntarySwitches(long tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;  // ended
    long long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "voluntary_ctxt_switches:", 24) == 0)
            total += std::atoll(std::strchr(line, ':') + 1);
    }
    std::fclose(f);
    return total;
}

// The ids of this process's threads.
inline std::set<long> ThreadIds();

// The ids of this process's threads once a sanitizer's own thread runs: a
// runtime (ThreadSanitizer's) starts it at the first thread start, so one
// thread is started and joined first.
inline std::set<long> ThreadIdsAfterRuntimeThreads()
{
    std::thread([] {}).join();
    return ThreadIds();
}

inline std::set<long> ThreadIds()
{
    std::set<long> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return ids;
    while (dirent* e = readdir(dir)) {
        const long tid = std::atol(e->d_name);
        if (tid > 0)
            ids.insert(tid);
    }
    closedir(dir);
    return ids;
}

// The threads in `now` that are not in `before`: those started meanwhile
// (given a `before` of ThreadIdsAfterRuntimeThreads, no sanitizer thread).
inline std::set<long> StartedSince(const std::set<long>& before, const std::set<long>& now = ThreadIds())
{
    std::set<long> started;
    for (long tid : now)
        if (before.count(tid) == 0)
            started.insert(tid);
    return started;
}

// True when every one of `tids` is asleep (state S in its stat): blocked
// in a wait, so that measuring can start.
inline bool AllAsleep(const std::set<long>& tids)
{
    for (long tid : tids) {
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr)
            return false;
        char text[512] = {0};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        // "tid (name) S ...": the state follows the last ')'.
        const char* end = std::strrchr(text, ')');
        if (n == 0 || end == nullptr || end[1] != ' ' || end[2] != 'S')
            return false;
    }
    return true;
}

// Voluntary context switches summed over `tids`.
inline long long Switches(const std::set<long>& tids)
{
    long long total = 0;
    for (long tid : tids)
        total += VoluntarySwitches(tid);
    return total;
}

}  // namespace loftra_test

#endif
