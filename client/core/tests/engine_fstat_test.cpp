// The engine's file-status store, as readers outside the engine see the
// database (the sqlite3 shell): changes from several threads land in the
// order each thread made them, a "no access" mark is not overwritten by a
// syncing row queued before it, and closing writes what is still queued.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FileStatusTracker.h"
#include "engine-fstat.h"
#include "support/core_test_support.h"
#include "shell_output.h"

namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

FileStatusInfo Row(const std::string& path, int status = 2)
{
    FileStatusInfo row;
    row.path = path.c_str();
    row.syncStatus = status;
    return row;
}

class EngineFStatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = folder_.file("file-status.sqlite");
        EngineFStatOpen(path_.c_str());
        store_ = GetFileStatusStore();
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override { EngineFStatClose(); }
    std::string Shell(const std::string& sql) const
    {
        return ShellOutput("sqlite3 " + ShellQuote(path_) + " " + ShellQuote(sql) + " 2>&1");
    }
    std::string Rows() const { return Shell("SELECT path || ':' || syncStatus FROM fstatinfo ORDER BY path;"); }

    TempFolder folder_;
    std::string path_;
    FileStatusStore* store_ = nullptr;
};

TEST_F(EngineFStatTest, ChangesLandInTheOrderEachThreadMadeThem)
{
    // Each thread marks its paths syncing and then done, as pushes and jobs
    // do; every fourth path is marked again after its end, and one path is
    // removed before it is set.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                EXPECT_EQ(0, store_->setFileSyncStat(Row(path)));
                EXPECT_EQ(0, store_->rmFileStatByPath(path.c_str()));
                if (i % 4 == 0)
                    EXPECT_EQ(0, store_->setFileSyncStat(Row(path, 4)));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, store_->rmFileStatByPath("/late"));
    EXPECT_EQ(0, store_->setFileSyncStat(Row("/late")));
    EngineFStatFlush();
    EXPECT_EQ("301", Shell("SELECT count(*) FROM fstatinfo;"));
    EXPECT_EQ("300", Shell("SELECT count(*) FROM fstatinfo WHERE syncStatus = 4 AND CAST(substr(path, 5) AS INTEGER) % 4 = 0;"));
    EXPECT_EQ("/late:2", Shell("SELECT path || ':' || syncStatus FROM fstatinfo WHERE path = '/late';"));
}

TEST_F(EngineFStatTest, NoAccessIsWrittenAfterTheChangesQueuedBeforeIt)
{
    EXPECT_EQ(0, store_->setFileSyncStat(Row(folder_.file("locked"))));
    EXPECT_EQ(0, EngineFStatMarkNoAccess({EngineNoAccessItem{folder_.file("locked").c_str(), true}}));
    EngineFStatFlush();
    EXPECT_EQ(folder_.file("locked") + ":5", Rows());
}

TEST_F(EngineFStatTest, ClosingWritesWhatIsQueued)
{
    for (const char* path : {"/a", "/b", "/c"})
        EXPECT_EQ(0, store_->setFileSyncStat(Row(path)));
    EXPECT_EQ(0, store_->rmFileStatByPath("/b"));
    EngineFStatClose();
    EXPECT_EQ(nullptr, GetFileStatusStore());
    EXPECT_EQ("/a:2 /c:2", Rows());
    // Opened again for the fixture's close, as a new link would.
    EngineFStatOpen(path_.c_str());
    EXPECT_EQ("", Rows()) << "a link starts from an empty table";
}

}  // namespace
