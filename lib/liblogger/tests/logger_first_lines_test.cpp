// The first lines of a process that never called Initialize may come from
// several threads at once (a library logging from its own worker); the
// logger's shared counters must be made once, not raced for. Its own program,
// since it needs the logger untouched; run under ThreadSanitizer.
#include "Logger.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(LoggerFirstLines, ThreadsLoggingBeforeInitializeShareOneSetUp)
{
    // The lines go to standard error, as does a race report.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i)
                LF_ERROR("default_component", "thread %d line %d\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    SUCCEED();
}
