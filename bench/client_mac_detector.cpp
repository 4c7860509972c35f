// The change detector against the kernel's own pace, like with like:
//  - the same burst of 10^5 file creations on tmpfs, reported by the kernel's
//    inotify events both to `inotifywait -m -r` and to the detector (each
//    event relayed as a daemon record on its socket, as the event daemon
//    does): events per second from the first creation to the last event
//    taken. Both sides are bound by the creations, so a ratio near 1 says
//    the detector keeps up with the kernel as inotifywait does, not how far
//    ahead it could go;
//  - that margin, from memory: records per second through cutting, checking,
//    filtering and pushing, with no kernel in the way (no outside tool does
//    the same work, so no ratio);
//  - the delay from a record's arrival on the daemon socket to its event in
//    the sink.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BlackList2.h"
#include "detector-mac.h"

namespace {

// An empty TMPDIR counts as unset, so the result is then "/tmp" and a socket folder never lands in
// the root.
const char* TmpBase() {
    const char* t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// Counts pushes; the latency benchmark waits for the next one.
class CountingSink : public DetectorSink {
public:
    // The count changes under the mutex and the waiter is woken in the same step, so a waiter in
    // WaitBeyond cannot check the old count and then miss the wake-up.
    void PushLocalEvent(const EventHandle&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pushes_;
        changed_.notify_all();
    }
    // Rescan and expand requests are dropped uncounted: only PushLocalEvent moves the count that
    // the benchmarks wait on and divide by.
    void IssueRescanEvent(uint64_t, const ustring&, bool) override {}
    void IssueExpandEvent(uint64_t, const ustring&) override {}
    // The id is ignored. Whatever watch a record matches, the answer is a copy of session_, read
    // without the lock, so session_ has to be complete before records flow.
    bool FindSession(uint64_t, DetectorSession& session) override {
        session = session_;
        return true;
    }
    int GetPathByInode(uint64_t, uint64_t, ustring&) override { return 0; }
    void ReportSessionError(uint64_t, uint64_t, int) override {}

    uint64_t Pushes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return pushes_;
    }
    // True once more than n events have been pushed, false after 10 seconds. The caller takes n
    // before it triggers the event; a push that lands before this call then already satisfies the
    // condition, and the wait returns at once.
    bool WaitBeyond(uint64_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return pushes_ > n; });
    }
    // Filled in by the benchmarks before the detector gets its first record. Its blackList pointer
    // is borrowed, so the BlackList2 has to outlive the detector's use of the session.
    DetectorSession session_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t pushes_ = 0;
};

// Adds one daemon record to `out`, in native byte order: a 4-byte type, a 4-byte pid, the
// arguments, then a 2-byte end mark. Each argument is a 2-byte kind, a 2-byte length and its
// payload. A record takes 30 bytes plus, for each path, its size and 5 more: the 38-character path
// "/home/user/Documents/project/src/a.cpp" makes a record of 30 + 38 + 5 = 73 bytes.
void Append(std::string& out, uint32_t type, const std::vector<std::string>& paths, uint32_t mode) {
    int32_t pid = 0;
    out.append(reinterpret_cast<const char*>(&type), 4);
    out.append(reinterpret_cast<const char*>(&pid), 4);
    for (const std::string& p : paths) {
        // The length counts the terminating NUL, which is copied with the path. It is a 16-bit
        // field, so a path may have 65534 characters at most.
        uint16_t kind = 2, len = static_cast<uint16_t>(p.size() + 1);
        out.append(reinterpret_cast<const char*>(&kind), 2);
        out.append(reinterpret_cast<const char*>(&len), 2);
        out.append(p.c_str(), p.size() + 1);
    }
    uint16_t kind = 5, len = 8;
    uint64_t now = 1700000000;
    out.append(reinterpret_cast<const char*>(&kind), 2);
    out.append(reinterpret_cast<const char*>(&len), 2);
    out.append(reinterpret_cast<const char*>(&now), 8);
    kind = 10;
    len = 4;
    out.append(reinterpret_cast<const char*>(&kind), 2);
    out.append(reinterpret_cast<const char*>(&len), 2);
    out.append(reinterpret_cast<const char*>(&mode), 4);
    // The end mark stands where the next argument's kind would be, and has no length or payload
    // after it.
    uint16_t end = 0xB33F;
    out.append(reinterpret_cast<const char*>(&end), 2);
}

// A realistic mix in one session of five: creations, changes, renames,
// removals, a few filtered paths.
std::string Stream(size_t count) {
    std::string out;
    // The size is checked before a record is added, so the 600 bytes held back must cover the
    // longest one. With five-digit numbers that is the two-path record: 30 + (55 + 5) + (59 + 5) =
    // 154 bytes. The stream therefore ends on a whole record and fits a buffer of kBufferSize.
    for (size_t i = 0; out.size() < Detector::kBufferSize - 600 && i < count; ++i) {
        std::string base = "/home/user/Documents/project/src/module" + std::to_string(i % 37) + "/file" +
                           std::to_string(i) + ".cpp";
        // Three records in eight (remainders 4, 5 and 6) take the default branch, and each other
        // remainder has its own. For i = 10 the remainder is 2, which gives a two-path record from
        // module10/file10.cpp to module10/file10.cpp.bak. Remainder 7 goes under build, the folder
        // MakeDetector puts on the black list.
        switch (i % 8) {
            case 0: Append(out, 0, {base}, 0); break;
            case 1: Append(out, 7, {base + ".d"}, 0x4000); break;
            case 2: Append(out, 3, {base, base + ".bak"}, 0); break;
            case 3: Append(out, 1, {base}, 0); break;
            case 7: Append(out, 0, {"/home/user/Documents/project/build/obj" + std::to_string(i)}, 0); break;
            default: Append(out, 4, {base}, 0); break;
        }
    }
    return out;
}

// The detector keeps working with `sink`, and the session points to `black`, so callers declare
// both before the detector: locals are destroyed in reverse order, and the detector goes first.
std::unique_ptr<Detector> MakeDetector(CountingSink& sink, BlackList2& black) {
    // The filter is borrowed between GetFilter and ReturnFilter; entries are inserted only in
    // between.
    Filter* f = black.GetFilter();
    black.InsertFilter(&f->common, BlackList2::BLACK_DIR_PREFIX, ustring("/build"));
    black.InsertFilter(&f->common, BlackList2::BLACK_PREFIX, ustring("~"));
    black.ReturnFilter();
    sink.session_.localRoot = "/home/user/Documents/project";
    sink.session_.remotePath = "/home/project";
    sink.session_.blackList = &black;
    std::unique_ptr<Detector> d(new Detector(&sink));
    // The stream's paths all lie under the third folder. The other four are there so that the
    // detector has several watches to tell apart, as with a real set of folders.
    d->AddWatch("/home/user/Music", "/home/user/Music/.wd", 1);
    d->AddWatch("/home/user/Pictures", "/home/user/Pictures/.wd", 2);
    d->AddWatch("/home/user/Documents/project", "/home/user/Documents/project/.wd", 3);
    d->AddWatch("/srv/share", "/srv/share/.wd", 4);
    d->AddWatch("/home/user/Desktop", "/home/user/Desktop/.wd", 5);
    return d;
}

// The event daemon's side of its socket: listening at `path`, or -1.
int ListenUnix(const std::string& path) {
    // The socket must be listening before the detector runs. The backlog then holds the detector's
    // connection until accept, so one thread can call Run first and accept afterwards.
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The structure was zeroed and the last byte is left alone, so sun_path stays terminated.
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 4) != 0) {
        close(server);
        return -1;
    }
    return server;
}

// The burst both sides watch: `count` empty files made in `dir`.
std::thread CreateBurst(const std::string& dir, int count) {
    // The folder name and count are captured by value, so the thread does not depend on the
    // caller's strings. The caller has to join the thread before it removes the folder.
    return std::thread([dir, count] {
        for (int i = 0; i < count; ++i) {
            int fd = open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        }
    });
}

// Set by RateReporter and by BM_InotifywaitBurst, read at the end of main. Zero means that the
// benchmark gave no rate, and main then leaves out the line that needs it.
double g_detector_rate = 0;
double g_inotify_rate = 0;

void BM_RecordsThroughDetector(benchmark::State& state) {
    CountingSink sink;
    BlackList2 black;
    std::unique_ptr<Detector> detector = MakeDetector(sink, black);
    const std::string stream = Stream(100000);
    size_t records = 0;
    // Counts the records by stepping through the stream: PrintEvent is called for its return
    // value, the length of the record at this offset. The loop needs that length to be above zero
    // to advance.
    for (size_t off = 0; off < stream.size();) {
        uint32_t len = static_cast<uint32_t>(Detector::PrintEvent(stream.data() + off, stream.size() - off, false));
        off += len;
        ++records;
    }
    std::unique_ptr<char[]> buffer(new char[Detector::kBufferSize]);
    for (auto _ : state) {
        // ProcessEvent gets a writable buffer, so each iteration starts from a fresh copy of the
        // stream. The copy is part of the measured time.
        memcpy(buffer.get(), stream.data(), stream.size());
        uint32_t size = static_cast<uint32_t>(stream.size());
        detector->ProcessEvent(buffer.get(), size);
        // The size is passed by reference and comes back as the bytes not consumed. The stream
        // holds whole records only, so anything but zero means that cutting went wrong.
        if (size != 0) state.SkipWithError("records left over");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
    state.counters["records/iteration"] = static_cast<double>(records);
    // Filtered records count in the divisor but add no push, so they lower this figure.
    state.counters["pushed/record"] = static_cast<double>(sink.Pushes()) / (state.iterations() * records);
}

// One record written on the daemon's socket, timed until its event is pushed.
void BM_ArrivalToPool(benchmark::State& state) {
    std::string dir = std::string(TmpBase()) + "/bench-detector-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so `dir` holds the real folder name from
    // here on.
    if (!mkdtemp(&dir[0])) {
        state.SkipWithError("mkdtemp");
        return;
    }
    std::string path = dir + "/watch.sock";
    int server = ListenUnix(path);
    if (server < 0) {
        state.SkipWithError("bind");
        return;
    }
    CountingSink sink;
    BlackList2 black;
    std::unique_ptr<Detector> detector = MakeDetector(sink, black);
    detector->SetSocketPath(ustring(path));
    if (detector->Run() != 0) {
        state.SkipWithError("Run");
        return;
    }
    int conn = accept(server, nullptr, nullptr);
    char reg[9];
    // The registration comes in three sends: the id, the length, the path "/".
    if (conn < 0 || recv(conn, reg, sizeof reg, MSG_WAITALL) != static_cast<ssize_t>(sizeof reg))
        state.SkipWithError("register");
    std::string record;
    Append(record, 4, {"/home/user/Documents/project/src/a.cpp"}, 0);
    // If the registration failed, SkipWithError leaves this loop without iterations, and control
    // still reaches the Stop and Join below, which the running detector needs.
    for (auto _ : state) {
        // Taken before the write: the event may be pushed before this thread starts to wait, and a
        // count taken later would already include it. One record is under way at a time, so the
        // delay holds no queueing behind earlier ones.
        uint64_t before = sink.Pushes();
        auto start = std::chrono::steady_clock::now();
        if (write(conn, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
            state.SkipWithError("write");
            break;
        }
        if (!sink.WaitBeyond(before)) {
            state.SkipWithError("no event");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The detector is stopped and joined while its socket is still open and the sink still exists.
    detector->Stop();
    detector->Join();
    close(conn);
    close(server);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// inotifywait -m -r on a tmpfs folder while 10^5 files are created in it.
void BM_InotifywaitBurst(benchmark::State& state) {
    const int kFiles = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = "/dev/shm/bench-inotify-XXXXXX";
        if (!mkdtemp(&dir[0])) {
            state.SkipWithError("mkdtemp on /dev/shm");
            return;
        }
        int out[2], err[2];
        // Close-on-exec drops the child's original pipe ends at execlp, while the copies dup2
        // makes on 1 and 2 do not carry the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            execlp("inotifywait", "inotifywait", "-m", "-r", "-e", "create", "--format", "%w%f", dir.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if execlp fails. _exit leaves without running the exit handlers or
            // flushing the stdio buffers copied from the parent.
            _exit(127);
        }
        // The parent gives up its write ends, so that a child that exits early shows as end of
        // file in the reads below instead of blocking them.
        close(out[1]);
        close(err[1]);
        // Wait for "Watches established."
        std::string said;
        char chunk[256];
        // The message may arrive in pieces, so the search covers all text so far. The burst must
        // not start earlier: files created before the watch exists are never reported.
        while (said.find("established") == std::string::npos) {
            ssize_t n = read(err[0], chunk, sizeof chunk);
            if (n <= 0) break;
            said.append(chunk, static_cast<size_t>(n));
        }
        if (said.find("established") == std::string::npos) {
            state.SkipWithError("inotifywait did not start (install inotify-tools)");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        std::thread creator = CreateBurst(dir, kFiles);
        int lines = 0;
        char buf[65536];
        while (lines < kFiles) {
            struct pollfd pfd = {out[0], POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) break;
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            // Newlines are counted rather than reads, so a path split between two reads counts
            // once. The format prints one line for each creation, and the file names contain no
            // newline.
            for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
        }
        creator.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // With -m the child runs until it is stopped; waitpid then reaps it.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out[0]);
        close(err[0]);
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) state.SkipWithError("cleanup");
        state.counters["events"] = lines;
        state.counters["events/s"] = lines / seconds;
        g_inotify_rate = lines / seconds;
        state.ResumeTiming();
    }
}

// Set by BM_DetectorBurst from its own wall clock, as g_inotify_rate is, so that main can divide
// one by the other.
double g_detector_kernel_rate = 0;

// The inotifywait burst's creations, watched by the detector instead: this
// thread relays each inotify event as a creation record on the detector's
// daemon socket.
void BM_DetectorBurst(benchmark::State& state) {
    const int kFiles = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        std::string dir = "/dev/shm/bench-detector-burst-XXXXXX";
        // The socket gets a folder of its own, outside the watched one, so that only the burst
        // creates files there.
        std::string sockDir = std::string(TmpBase()) + "/bench-detector-sock-XXXXXX";
        if (!mkdtemp(&dir[0]) || !mkdtemp(&sockDir[0])) {
            state.SkipWithError("mkdtemp");
            return;
        }
        const std::string path = sockDir + "/watch.sock";
        int server = ListenUnix(path);
        if (server < 0) {
            state.SkipWithError("bind");
            return;
        }
        CountingSink sink;
        BlackList2 black;
        sink.session_.localRoot = ustring(dir);
        sink.session_.remotePath = "/burst";
        sink.session_.blackList = &black;
        Detector detector(&sink);
        detector.AddWatch(ustring(dir), ustring(dir + "/.wd"), 1);
        detector.SetSocketPath(ustring(path));
        int conn = -1;
        char reg[9];
        // The order matters: Run makes the detector connect, accept takes that connection, and
        // MSG_WAITALL gathers the registration's separate sends into the full 9 bytes.
        if (detector.Run() != 0 || (conn = accept(server, nullptr, nullptr)) < 0 ||
            recv(conn, reg, sizeof reg, MSG_WAITALL) != static_cast<ssize_t>(sizeof reg)) {
            state.SkipWithError("the detector did not connect");
            return;
        }
        // The watch is in place before the burst starts, so no creation comes too early. It covers
        // this folder alone, which is enough because the files lie directly in it.
        int in = inotify_init1(IN_CLOEXEC);
        if (in < 0 || inotify_add_watch(in, dir.c_str(), IN_CREATE) < 0) {
            state.SkipWithError("inotify");
            return;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        std::thread creator = CreateBurst(dir, kFiles);
        int relayed = 0;
        // The bytes are read through inotify_event pointers, so the buffer needs that type's
        // alignment.
        alignas(struct inotify_event) char buf[65536];
        std::string records;
        while (relayed < kFiles) {
            struct pollfd pfd = {in, POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) break;
            ssize_t n = read(in, buf, sizeof buf);
            if (n <= 0) break;
            records.clear();
            for (ssize_t at = 0; at < n;) {
                const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buf + at);
                // An entry without a name, such as the kernel's queue overflow notice, is neither
                // relayed nor counted.
                if (e->len > 0) {
                    Append(records, 0, {dir + "/" + e->name}, 0x8000);
                    ++relayed;
                }
                // Entries vary in size: a 16-byte header, then `len` bytes of name with its NUL
                // padding. For "f99999" the name is padded to 16 bytes, so the step is 32.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
            if (write(conn, records.data(), records.size()) != static_cast<ssize_t>(records.size())) break;
        }
        while (sink.Pushes() < static_cast<uint64_t>(relayed) && sink.WaitBeyond(sink.Pushes())) {
        }
        creator.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const uint64_t pushed = sink.Pushes();
        detector.Stop();
        detector.Join();
        close(conn);
        close(server);
        close(in);
        std::string cmd = "rm -rf '" + dir + "' '" + sockDir + "'";
        if (system(cmd.c_str()) != 0) state.SkipWithError("cleanup");
        // The black list is empty here, so the full burst is expected as pushes; fewer mark the
        // run as failed.
        if (pushed < static_cast<uint64_t>(kFiles)) state.SkipWithError("events missing");
        state.counters["events"] = static_cast<double>(pushed);
        state.counters["events/s"] = pushed / seconds;
        g_detector_kernel_rate = pushed / seconds;
        state.ResumeTiming();
    }
}

BENCHMARK(BM_RecordsThroughDetector)->Unit(benchmark::kMillisecond);
// One iteration is already a whole burst of 10^5 files with its own setup, so it is not repeated.
BENCHMARK(BM_DetectorBurst)->Unit(benchmark::kMillisecond)->Iterations(1);
// Only the times given to SetIterationTime count, which keeps the loop's own bookkeeping out of
// the delay.
BENCHMARK(BM_ArrivalToPool)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_InotifywaitBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps the detector's rate for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // The adjusted real time is per iteration, in the unit the benchmark was registered with, here
    // milliseconds; the division by 1e3 must change with that unit. With 20000 records in 10 ms
    // the rate is 20000 / 0.01 = 2000000 records per second.
    void ReportRuns(const std::vector<Run>& runs) override {
        // Wall-clock rate, as inotifywait's is.
        for (const Run& r : runs) {
            auto it = r.counters.find("records/iteration");
            if (r.run_name.function_name == "BM_RecordsThroughDetector" && it != r.counters.end() &&
                r.GetAdjustedRealTime() > 0)
                g_detector_rate = it->second.value / (r.GetAdjustedRealTime() / 1e3);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark filter on the command line can leave either rate at zero, and the ratio divides
    // by the second.
    if (g_detector_kernel_rate > 0 && g_inotify_rate > 0)
        printf("10^5 creations on tmpfs, both fed by the kernel: detector %.0f events/s, inotifywait %.0f events/s "
               "= %.2fx (near 1: both keep up with the creations)\n",
               g_detector_kernel_rate, g_inotify_rate, g_detector_kernel_rate / g_inotify_rate);
    if (g_detector_rate > 0)
        printf("from memory, no kernel: %.0f records/s through the detector (its margin over the kernel's pace)\n",
               g_detector_rate);
    benchmark::Shutdown();
    return 0;
}
