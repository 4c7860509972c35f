// Recycle-bin cleaner: entries age out at 1800 seconds and not before, a
// recycled folder goes with one removal and all its records, a failed
// removal still drops its record, the session's recycle time follows the
// oldest remaining record; the task loop confirms an abort while paused and
// while it rests, and a running loop rotates an entry once it comes of age,
// and learns of an entry recycled while it rests with nothing to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FileOp.h"
#include "RecycleCleaner.h"
#include "support/core_test_support.h"

namespace {

bool exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class Cleaner : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry::SetEventDBDeleter([](FileEventDB* db) { delete db; });
        Registry::getInstance()->Clear();
        work_ = folder_.file("work");
        bin_ = work_ + "/" + RecycleCleaner::kRecycleFolder;
        ASSERT_EQ(FSMKDir((bin_).c_str(), true), 0);
        ASSERT_EQ(FSMKDir(folder_.file("db").c_str(), true), 0);
        FileEventDB* db = new FileEventDB;
        ASSERT_EQ(db->initialize(folder_.file("db/event-db.sqlite").c_str()), 0);
        entry_.sess_id = 5;
        entry_.working_dir = work_.c_str();
        entry_.event_db = db;
        db_ = db;
    }
    void TearDown() override { Registry::getInstance()->Clear(); }

    void recycleFolder(const std::string& name, const std::string& from)
    {
        DBFileInfo f;
        f.fileType = DBFileInfo::TYPE_FILE;
        for (const char* sub : {"/x", "/B/y"}) {
            f.path = (from + sub).c_str();
            ASSERT_EQ(db_->setEventInfo(f), 0);
        }
        ASSERT_EQ(FSMKDir((bin_ + "/" + name + "/B").c_str(), true), 0);
        WriteFile(bin_ + "/" + name + "/x", "x");
        WriteFile(bin_ + "/" + name + "/B/y", "y");
        ASSERT_EQ(db_->dumpDirToRecycleBin(("/" + name).c_str(), from.c_str()), 0);
    }
    unsigned oldest()
    {
        unsigned t = 0;
        EXPECT_EQ(db_->getOldestRecyleTime(t), 0);
        return t;
    }
    // One recycled folder, its time recorded in the session's record as the
    // engine records it; the time (0 when the recycling failed).
    unsigned recycleOneEntry()
    {
        recycleFolder("k3Jd9_aZ", "/A");
        const unsigned t0 = oldest();
        if (t0 > 0) {
            entry_.recycle_time = t0;
            Registry::getInstance()->Set(entry_);
        }
        return t0;
    }
    uint32_t storedRecycleTime()
    {
        Registry::Entry e;
        EXPECT_EQ(Registry::getInstance()->Find(entry_.sess_id, e), 1);
        return e.recycle_time;
    }

    TempFolder folder_;
    std::string work_, bin_;
    Registry::Entry entry_;
    FileEventDB* db_ = nullptr;
};

TEST_F(Cleaner, EntriesAgeOutAtTheRotationAgeAndNotBefore)
{
    const unsigned t0 = recycleOneEntry();
    ASSERT_GT(t0, 0u);

    std::atomic<time_t> now{time_t(t0) + 1799};
    RecycleCleaner cleaner([&now] { return now.load(); });
    ASSERT_EQ(cleaner.UpdateContext(), 0);
    EXPECT_EQ(cleaner.GetRecycleBinDir(), ustring((work_ + "/#RivaVuzoroz").c_str()));
    ASSERT_EQ(cleaner.Rotate(), 0);
    EXPECT_TRUE(exists(bin_ + "/k3Jd9_aZ"));
    EXPECT_EQ(oldest(), t0);

    now = time_t(t0) + 1800;
    ASSERT_EQ(cleaner.Rotate(), 0);
    EXPECT_FALSE(exists(bin_ + "/k3Jd9_aZ"));
    EXPECT_EQ(oldest(), 0u) << "every record of the folder went, nested ones too";
    EXPECT_EQ(storedRecycleTime(), 0u);
}

TEST_F(Cleaner, NothingRecycledTouchesNothingAndAFailedRemovalStillDropsItsRecord)
{
    entry_.recycle_time = 0;
    Registry::getInstance()->Set(entry_);
    RecycleCleaner idle([] { return time_t(4000000000u); });
    ASSERT_EQ(idle.UpdateContext(), 0);
    ASSERT_EQ(db_->addFileToRecycleBin("/stays", "/f", 1, "h", ""), 0);
    EXPECT_EQ(idle.Rotate(), 0);
    EXPECT_GT(oldest(), 0u) << "recycle time 0: the database is not asked";

    // An entry that cannot be removed: its folder is not writable.
    const unsigned t0 = oldest();
    ASSERT_EQ(FSMKDir((bin_ + "/locked").c_str(), true), 0);
    WriteFile(bin_ + "/locked/inner", "i");
    ASSERT_EQ(db_->resetRecycleBin(), 0);
    ASSERT_EQ(db_->addFileToRecycleBin("/locked", "/f", 1, "h", ""), 0);
    chmod((bin_ + "/locked").c_str(), 0500);
    entry_.recycle_time = t0;
    Registry::getInstance()->Set(entry_);
    RecycleCleaner cleaner([t0] { return time_t(t0) + 3600; });
    ASSERT_EQ(cleaner.UpdateContext(), 0);
    EXPECT_EQ(cleaner.Rotate(), 0);
    EXPECT_EQ(oldest(), 0u);
    if (geteuid() != 0) {
        EXPECT_TRUE(exists(bin_ + "/locked/inner"));
    }
    chmod((bin_ + "/locked").c_str(), 0700);
}

TEST_F(Cleaner, AbortWhilePausedIsConfirmed)
{
    Registry::getInstance()->Set(entry_);
    RecycleCleaner cleaner;
    ASSERT_EQ(cleaner.Run(), 0);
    cleaner.Pause();
    Barrier barrier;
    const auto start = std::chrono::steady_clock::now();
    cleaner.SetAbort(&barrier);
    barrier.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    cleaner.Resume();
    cleaner.Stop();
    EXPECT_EQ(cleaner.Join(), 0);
}

// The loop rests up to a minute when nothing is due: an abort ends the rest.
TEST_F(Cleaner, AbortWhileRestingIsConfirmedAtOnce)
{
    Registry::getInstance()->Set(entry_);
    RecycleCleaner cleaner;
    ASSERT_EQ(cleaner.Run(), 0);
    for (int round = 0; round < 3; ++round) {
        Barrier barrier;
        const auto start = std::chrono::steady_clock::now();
        cleaner.SetAbort(&barrier);
        barrier.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "round " << round;
    }
    cleaner.Stop();
    EXPECT_EQ(cleaner.Join(), 0);
}

// The rest after a round lasts until the entry seen comes of age, then the
// next round rotates it.
TEST_F(Cleaner, ARunningCleanerRotatesAnEntryWhenItComesOfAge)
{
    const unsigned t0 = recycleOneEntry();
    ASSERT_GT(t0, 0u);
    std::atomic<time_t> now{time_t(t0) + 1799};
    std::atomic<int> asked{0};
    RecycleCleaner cleaner([&now, &asked] {
        ++asked;
        return now.load();
    });
    ASSERT_EQ(cleaner.Run(), 0);
    // A round sees the entry a second short of its age (one look at the
    // clock), keeps it and rests (another).
    while (asked.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(exists(bin_ + "/k3Jd9_aZ"));
    now = time_t(t0) + 1800;
    // The entry goes first, then its time is cleared from the session's
    // record: the round is over once both are seen.
    const auto start = std::chrono::steady_clock::now();
    while ((exists(bin_ + "/k3Jd9_aZ") || storedRecycleTime() != 0u) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(exists(bin_ + "/k3Jd9_aZ"));
    // The least rest, not the longest: the due time was a second away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(storedRecycleTime(), 0u);
    cleaner.Stop();
    EXPECT_EQ(cleaner.Join(), 0);
}

TEST_F(Cleaner, AnEntryRecycledWhileItRestsWithNothingToDoIsSeenAtOnce)
{
    Registry::getInstance()->Set(entry_);
    std::atomic<time_t> now{time(nullptr)};
    std::atomic<int> asked{0};
    RecycleCleaner cleaner([&now, &asked] {
        ++asked;
        return now.load();
    });
    ASSERT_EQ(cleaner.Run(), 0);
    // A round over a session with nothing recycled ends in a rest (one look
    // at the clock).
    while (asked.load() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Recycled and recorded as the removal handler does, its age already
    // reached on the cleaner's clock: it goes in the round the record wakes,
    // not after a timed rest.
    recycleFolder("k3Jd9_aZ", "/A");
    const unsigned t0 = oldest();
    ASSERT_GT(t0, 0u);
    now = time_t(t0) + RecycleCleaner::kRotationAge;
    const auto start = std::chrono::steady_clock::now();
    Registry::getInstance()->InitRecycleTime(entry_, t0);
    while ((exists(bin_ + "/k3Jd9_aZ") || storedRecycleTime() != 0u) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(exists(bin_ + "/k3Jd9_aZ"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(storedRecycleTime(), 0u);
    cleaner.Stop();
    EXPECT_EQ(cleaner.Join(), 0);
}

}  // namespace
