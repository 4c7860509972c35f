// Scratch folders and quiet output for fuzz targets.
//
// A fuzz run ends in many ways besides a normal exit: a crash, a sanitizer
// report, libFuzzer's time-out or out-of-memory exit (all _Exit, no atexit
// handler), or a kill from CTest. A scratch folder made here is removed
// whichever way the run ends: a small shell, started at once and detached
// from the run's process group, waits for the end of a pipe that only the
// fuzzing process holds, and removes the folder when it closes.
#ifndef LOFTRA_TESTS_FUZZ_SCRATCH_H
#define LOFTRA_TESTS_FUZZ_SCRATCH_H

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzscratch {

// Removes `folder` (and everything in it) once this process has ended, for
// whatever reason. Aborts when the watcher cannot be started: a run that
// would leave its scratch behind is a fault of the harness.
inline void RemoveWhenProcessEnds(const std::string& folder)
{
    int fds[2];
    // The write end stays in this process only (close-on-exec for children).
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls (the fuzzer runs threads of its own).
    static const char kScript[] = "read _ignored; exec rm -rf -- \"$0\"";
    const char* argv[] = {"sh", "-c", kScript, folder.c_str(), nullptr};
    const pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        // Its own session: a kill of the run's process group leaves it to
        // clean up after the run.
        setsid();
        const int null = open("/dev/null", O_RDWR);
        if (dup2(fds[0], 0) < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(1);
        execv("/bin/sh", const_cast<char* const*>(argv));
        _exit(1);
    }
    close(fds[0]);
    // Deliberately never closed: its end is this process's end.
    (void)fds[1];
}

// A new private folder for the run's scratch files, in memory (/dev/shm)
// where there is one, else under TMPDIR or /tmp; removed when the run ends
// (RemoveWhenProcessEnds).
inline std::string MakeFolder(const char* prefix)
{
    const char* tmp = getenv("TMPDIR");
    const std::string bases[] = {"/dev/shm", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"};
    for (const std::string& base : bases) {
        std::string tmpl = base + "/" + prefix + "-XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) {
            RemoveWhenProcessEnds(tmpl);
            return tmpl;
        }
    }
    abort();
}

// For LLVMFuzzerInitialize: puts `flag` before the command line's own flags
// (so an explicit one still wins). With "-close_fd_mask=2" the target's
// standard error goes to /dev/null while libFuzzer keeps a copy of the real
// one for its own reports (crash, time-out, the name of the crash file) and
// for the sanitizers' reports.
inline void PrependFlag(int* argc, char*** argv, const char* flag)
{
    char** args = static_cast<char**>(calloc(static_cast<size_t>(*argc) + 2, sizeof(char*)));
    if (args == nullptr)
        abort();
    args[0] = (*argv)[0];
    args[1] = strdup(flag);
    for (int i = 1; i < *argc; ++i)
        args[i + 1] = (*argv)[i];
    *argc += 1;
    *argv = args;
    // Lives as long as the process, as argv does: the array a second flag
    // replaces stays reachable rather than a leak.
    static auto* made = new std::vector<char**>();
    made->push_back(args);
}

}  // namespace fuzzscratch

#endif  // LOFTRA_TESTS_FUZZ_SCRATCH_H
