// The event scheduler with real session pools: how many jobs run at once, a
// session whose events keep failing next to one that works, pause and resume
// rounds while aborts fire, and hostile event paths against a real folder
// (also watched with strace when it is installed).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AbortFilter.h"
#include "ConnectionLookup.h"
#include "EventManager.h"
#include "EventScheduler.h"
#include "FileEvent.h"
#include "Registry.h"
#include "support/core_test_support.h"

namespace {

typedef std::chrono::steady_clock Clock;

const uint64_t kConnection = 3;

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

// Records what a session's tree does with its events.
class TreeRecorder : public LFEvent::EventTreeObserver {
public:
    // Time spent inside each pop, so that pulls of several sessions overlap
    // when workers allow it.
    explicit TreeRecorder(std::atomic<int>* in_pull = nullptr, std::atomic<int>* max_in_pull = nullptr)
        : in_pull_(in_pull), max_in_pull_(max_in_pull)
    {
    }
    void Update(const LFEvent::EventTree&, LFEvent::EventTreeNotification code, const LFEvent::Event&) override
    {
        if (code == LFEvent::Popped && in_pull_ != nullptr) {
            const int now = ++*in_pull_;
            int seen = max_in_pull_->load();
            while (now > seen && !max_in_pull_->compare_exchange_weak(seen, now)) {
            }
            usleep(20000);
            --*in_pull_;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        if (code == LFEvent::Popped) {
            ++popped;
            if (first_pop == Clock::time_point())
                first_pop = Clock::now();
        } else if (code == LFEvent::EventDone) {
            ++done;
            last_done = Clock::now();
        } else if (code == LFEvent::EventRedone) {
            ++redone;
            if (first_redo == Clock::time_point())
                first_redo = Clock::now();
        }
    }
    int Done()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return done;
    }
    int Redone()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return redone;
    }

    std::mutex mutex_;
    int popped = 0;
    int done = 0;
    int redone = 0;
    Clock::time_point first_pop;
    Clock::time_point first_redo;
    Clock::time_point last_done;

private:
    std::atomic<int>* in_pull_;
    std::atomic<int>* max_in_pull_;
};

bool Eventually(const std::function<bool()>& done, int seconds = 60)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        usleep(5000);
    }
    return true;
}

void PushLocal(uint64_t session, const std::string& path, int file_type = 0)
{
    FileModifyEvent* event = new FileModifyEvent(path);
    event->SetSession(session);
    event->SetFileType(file_type);
    EventManager::getInstance()->PushLocalEvent(EventHandle(event));
}

void PushServerRemove(uint64_t session, const std::string& path)
{
    FileRemoveEvent* event = new FileRemoveEvent(path);
    event->SetSession(session);
    event->SetFileType(0);
    EventManager::getInstance()->PushServerEvent(EventHandle(event));
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { SetConnectionLookup(&lookup_); }

    void TearDown() override
    {
        if (scheduler_) {
            for (uint64_t session : added_)
                scheduler_->RemoveSessionSyncProcess(session);
            scheduler_->Stop();
            scheduler_->Join();
            scheduler_.reset();
        }
        for (auto& session : sessions_) {
            EventManager::getInstance()->ClearSessionEventPool(session.first);
            Registry::getInstance()->Remove(session.first);
        }
        SetConnectionLookup(nullptr);
    }

    void Start(unsigned long workers)
    {
        scheduler_.reset(new EventScheduler(workers));
        ASSERT_EQ(scheduler_->Run(), 0);
    }

    // A session whose folder exists; `paused` makes every file event of it
    // fail with "redo after 3 s".
    void AddSession(uint64_t session, bool paused, const std::string& root = std::string())
    {
        Registry::Entry entry;
        entry.sess_id = session;
        entry.conn_id = kConnection;
        entry.local_path = root.empty() ? folder_.path() : root;
        entry.remote_path = "/";
        entry.working_dir = entry.local_path + "/.VazuruzAzaraviVuvuradiz";
        entry.recursive = true;
        entry.paused = paused;
        Registry::getInstance()->Set(entry);
        sessions_[session] = true;
    }

    void Attach(uint64_t session)
    {
        scheduler_->AddSessionSyncProcess(session);
        added_.push_back(session);
    }

    // The recorder lives until the session's pool is gone (TearDown).
    TreeRecorder& Observe(uint64_t session, std::atomic<int>* in_pull = nullptr,
                          std::atomic<int>* max_in_pull = nullptr)
    {
        recorders_.emplace_back(new TreeRecorder(in_pull, max_in_pull));
        EventManager::getInstance()->GetEventPool(session)->AddObserver(recorders_.back().get());
        return *recorders_.back();
    }

    FixedLookup lookup_;
    TempFolder folder_;
    std::unique_ptr<EventScheduler> scheduler_;
    std::map<uint64_t, bool> sessions_;
    std::vector<uint64_t> added_;
    std::vector<std::unique_ptr<TreeRecorder> > recorders_;
};

}  // namespace

TEST_F(SchedulerTest, FileJobsOfAllSessionsShareTheWorkers)
{
    std::atomic<int> in_pull{0};
    std::atomic<int> max_in_pull{0};
    Start(2);
    for (uint64_t session = 201; session <= 204; ++session) {
        AddSession(session, false);
        Observe(session, &in_pull, &max_in_pull);
        for (int i = 0; i < 10; ++i)
            PushLocal(session, "/f" + std::to_string(i));
    }
    for (uint64_t session = 201; session <= 204; ++session)
        Attach(session);
    ASSERT_TRUE(Eventually([&] {
        for (auto& recorder : recorders_)
            if (recorder->Done() < 10)
                return false;
        return true;
    }));
    EXPECT_LE(max_in_pull.load(), 2);
    EXPECT_GE(max_in_pull.load(), 1);
}

TEST_F(SchedulerTest, FailingSessionDoesNotStarveAnother)
{
    // One worker: with the retry pause held on the worker, session B's event
    // would wait 3 s behind each of A's.
    Start(1);
    AddSession(301, true);
    AddSession(302, false);
    TreeRecorder& a = Observe(301);
    TreeRecorder& b = Observe(302);
    const int kFailing = 20;
    for (int i = 0; i < kFailing; ++i)
        PushLocal(301, "/a" + std::to_string(i));
    Attach(301);
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> guard(a.mutex_);
        return a.popped > 0;
    }));
    const Clock::time_point pushed = Clock::now();
    PushLocal(302, "/b");
    Attach(302);
    ASSERT_TRUE(Eventually([&] { return b.Done() == 1; }));
    ASSERT_TRUE(Eventually([&] { return a.Redone() > 0; }));
    std::lock_guard<std::mutex> guard(a.mutex_);
    // B finished before any of A's events came back, and A's retries keep
    // their pause.
    EXPECT_LT(b.last_done, a.first_redo);
    EXPECT_GE(a.first_redo - a.first_pop, std::chrono::milliseconds(2900));
    EXPECT_GT(a.first_redo, pushed);
}

TEST_F(SchedulerTest, PauseResumeRoundsWhileAbortsFire)
{
    Start(2);
    AddSession(401, false);
    TreeRecorder& recorder = Observe(401);
    Attach(401);
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Pushing a path whose job runs supersedes it: the working
            // tracker aborts that job from inside the pool's lock.
            PushLocal(401, "/f" + std::to_string(i % 7));
            if (i % 16 == 0)
                usleep(1000);
        }
    });
    std::thread aborter([&] {
        AbortFilter filter;
        filter.SetSession(401);
        filter.SetReason(AbortFilter::REASON_SESSION_PAUSED);
        while (!stop.load()) {
            scheduler_->AbortWorker(filter);
            scheduler_->GetWorkingStatus();
            usleep(200);
        }
    });
    for (int round = 0; round < 1000; ++round) {
        scheduler_->RemoveSessionSyncProcess(401);
        scheduler_->AddSessionSyncProcess(401);
    }
    stop = true;
    pusher.join();
    aborter.join();
    // Everything still queued is handled: nothing stayed in progress.
    EXPECT_TRUE(Eventually([&] { return EventManager::getInstance()->GetTotalEventCount(401) == 0; }));
    EXPECT_GT(recorder.Done(), 0);
}

namespace {

// What the hostile scenario needs: the session folder and, outside it, a
// folder with a file the engine must never reach.
struct HostileSetup {
    std::string root;
    std::string outside;
};

void PrepareHostile(const HostileSetup& setup)
{
    mkdir((setup.root + "/dir").c_str(), 0755);
    WriteFile(setup.outside + "/victim", "keep");
    symlink(setup.outside.c_str(), (setup.root + "/out").c_str());
}

}  // namespace

TEST_F(SchedulerTest, HostilePathsNeverLeaveTheRoot)
{
    HostileSetup setup;
    std::unique_ptr<TempFolder> outside;
    const char* given_root = getenv("LOFTRA_HOSTILE_ROOT");
    if (given_root != nullptr) {
        // Run by the strace test below, which prepared both folders.
        setup.root = given_root;
    } else {
        outside.reset(new TempFolder());
        setup.root = folder_.path();
        setup.outside = outside->path();
        PrepareHostile(setup);
    }
    Start(2);
    AddSession(501, false, setup.root);
    const char* lexical[] = {"/../victim", "/dir/../../victim", "/dir//x", "/./victim"};
    for (const char* path : lexical)
        PushServerRemove(501, path);
    PushServerRemove(501, "/out/victim");
    PushLocal(501, "/out/victim");
    Attach(501);
    ASSERT_TRUE(Eventually([&] { return EventManager::getInstance()->GetTotalEventCount(501) == 0; }));
    if (given_root == nullptr) {
        EXPECT_EQ(ReadFile(setup.outside + "/victim"), "keep");
    }
}

TEST(SchedulerStraceTest, NoFileOutsideTheRootIsTouched)
{
    if (system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    TempFolder root;
    TempFolder outside;
    TempFolder trace_folder;
    HostileSetup setup{root.path(), outside.path()};
    PrepareHostile(setup);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string trace = trace_folder.file("trace");
    // LeakSanitizer cannot run under ptrace; the leak check is the plain run's.
    const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" LOFTRA_HOSTILE_ROOT='" + root.path() +
                                "' strace -f -qq -e trace=%file -o '" + trace +
                                "' '" + self + "' --gtest_filter=SchedulerTest.HostilePathsNeverLeaveTheRoot" +
                                " >/dev/null 2>&1";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(trace);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.find(outside.path()), std::string::npos) << line;
        // The link is met (and refused) but never passed through.
        if (line.find("victim") != std::string::npos) {
            EXPECT_NE(line.find("= -1"), std::string::npos) << line;
        }
        EXPECT_EQ(line.find(root.path() + "/out/"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(ReadFile(outside.file("victim")), "keep");
}
