// The resume cache: tokens, collisions, take, eviction by age when full,
// and which files a dropped job removes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Logger.h"
#include "ResumeTransMgr.h"
#include "support/core_test_support.h"

namespace {

// Seconds on the fake clock, shared by the tests in this file. MakeJob stamps jobs from it, so a
// test that depends on age sets it before making its jobs.
uint32_t g_now = 1000000;
uint32_t FakeNow()
{
    return g_now;
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// A job whose request names a data file, a signature and a Mac file, and
// whose temporary file is `temp`.
ResumeTransMgr::CachedJob MakeJob(const std::string& token, const std::string& workDir, const std::string& data,
                                  const std::string& signature, const std::string& mac, const std::string& temp)
{
    ResumeTransMgr::CachedJob job;
    job.token = token;
    job.working_dir = workDir;
    job.temp_path = temp;
    // Age is counted from this stamp, so moving g_now after the call makes the job older.
    job.create_time = g_now;
    PObject::binary_type block;
    block.path = data;
    // Of the three files named in the request, this is the one that is removed only when it lies
    // inside working_dir; the signature goes wherever it is.
    job.request["file"]["data"] = block;
    block.path = signature;
    job.request["file"]["signature"] = block;
    block.path = mac;
    job.request["mac_attribute"]["data"] = block;
    return job;
}

TEST(ResumeCache, TokenIsIdThenSecondThenFirst)
{
    EXPECT_EQ(ResumeTransMgr::GenToken(42, "/a b/c.txt", "Upload"), "42|Upload|/a b/c.txt");
    // This id is 2^64 - 1, the largest 64-bit value; printed as a signed number it would come out
    // as -1.
    EXPECT_EQ(ResumeTransMgr::GenToken(18446744073709551615ULL, "/x", "Download"),
              "18446744073709551615|Download|/x");
}

TEST(ResumeCache, CollisionKeepsTheFirstJobAndTakeHandsItOver)
{
    CapturedLog log;
    ResumeTransMgr cache(4, FakeNow);
    ResumeTransMgr::CachedJob first;
    ResumeTransMgr::InitialCachedJob("t", "/tmp/one", "/w", PObject("req1"), PObject("rep1"), first);
    // InitialCachedJob is not given the fake clock, so the test can only require that some time
    // was set.
    EXPECT_NE(first.create_time, 0u);
    EXPECT_EQ(cache.Push(first), 0);
    // The copy keeps token "t" and differs in its temporary path alone, which later shows which of
    // the two jobs the cache kept.
    ResumeTransMgr::CachedJob second = first;
    second.temp_path = "/tmp/two";
    EXPECT_EQ(cache.Push(second), -1);
    EXPECT_NE(log.text().find("collision of token t"), std::string::npos);

    ResumeTransMgr::CachedJob out;
    EXPECT_EQ(cache.Take("missing", out), -1);
    EXPECT_EQ(cache.Take("t", out), 0);
    EXPECT_EQ(out.temp_path, "/tmp/one");
    EXPECT_EQ(out.request.asString(), "req1");
    EXPECT_EQ(out.reply.asString(), "rep1");
    EXPECT_FALSE(cache.HasToken("t"));
    // Take removes the entry as it hands the job over, so a second take of the same token fails.
    EXPECT_EQ(cache.Take("t", out), -1);
}

TEST(ResumeCache, FullCacheEvictsTheOldestOnlyFrom121Seconds)
{
    TempFolder dir;
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ResumeTransMgr cache(ResumeTransMgr::kCapacity, FakeNow);
    g_now = 1000000;
    const std::string sig = dir.file("oldest.sig");
    const std::string data = work + "/oldest.delta";
    const std::string temp = dir.file("oldest.tmp");
    for (const std::string& f : {sig, data, temp})
        WriteFile(f, "x");
    ASSERT_EQ(cache.Push(MakeJob("oldest", work, data, sig, "", temp)), 0);
    // Starts at 1 because "oldest" already fills one slot. The fillers carry the same create_time
    // as "oldest", so the expectations below also need that tie to fall on the job pushed first.
    for (unsigned i = 1; i < ResumeTransMgr::kCapacity; ++i) {
        ResumeTransMgr::CachedJob job;
        job.token = std::to_string(i);
        job.create_time = g_now;
        ASSERT_EQ(cache.Push(job), 0);
    }
    ASSERT_EQ(cache.Size(), ResumeTransMgr::kCapacity);

    ResumeTransMgr::CachedJob newcomer;
    newcomer.token = "new";
    // The clock reads 1000120 and the jobs are 120 seconds old, one short of the age at which a
    // full cache gives one up.
    g_now += 120;
    // Push returns 0 although the newcomer is not kept, unlike the -1 of a collision; only
    // HasToken tells whether a job was stored.
    EXPECT_EQ(cache.Push(newcomer), 0);
    EXPECT_FALSE(cache.HasToken("new"));
    EXPECT_TRUE(cache.HasToken("oldest"));
    EXPECT_TRUE(Exists(sig) && Exists(data) && Exists(temp));

    // At 1000121 the age is 121: "oldest" goes with its three files, and the newcomer takes its
    // slot, leaving the size unchanged.
    g_now += 1;
    EXPECT_EQ(cache.Push(newcomer), 0);
    EXPECT_TRUE(cache.HasToken("new"));
    EXPECT_FALSE(cache.HasToken("oldest"));
    EXPECT_EQ(cache.Size(), ResumeTransMgr::kCapacity);
    EXPECT_FALSE(Exists(sig) || Exists(data) || Exists(temp));
}

TEST(ResumeCache, DroppingNeverRemovesADataFileOutsideTheWorkingDirectory)
{
    TempFolder dir;
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    const std::string userFile = dir.file("work2-user.txt");  // shares the prefix, not the folder
    const std::string sig = dir.file("s"), mac = work + "/mac", temp = dir.file("t");
    for (const std::string& f : {userFile, sig, mac, temp})
        WriteFile(f, "x");
    {
        ResumeTransMgr cache(8, FakeNow);
        ASSERT_EQ(cache.Push(MakeJob("a", work, userFile, sig, mac, temp)), 0);
        // A job of an empty working directory owns no data file either.
        const std::string userFile2 = dir.file("user2");
        WriteFile(userFile2, "x");
        // An empty string is a prefix of every path, so a plain prefix comparison would count this
        // file as inside the working directory.
        ASSERT_EQ(cache.Push(MakeJob("b", "", userFile2, "", "", "")), 0);
        cache.Clear();
        EXPECT_EQ(cache.Size(), 0u);
        EXPECT_TRUE(Exists(userFile2));
    }
    EXPECT_TRUE(Exists(userFile));
    // The signature and the temporary file lie outside the working directory and are removed all
    // the same; the limit protects the data file only.
    EXPECT_FALSE(Exists(sig) || Exists(mac) || Exists(temp));
}

TEST(ResumeCache, DestructionRemovesEveryFileOfCachedJobs)
{
    TempFolder dir;
    const std::string work = dir.file("w");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    const std::string data = work + "/delta", sig = dir.file("sig"), temp = dir.file("tmp");
    for (const std::string& f : {data, sig, temp})
        WriteFile(f, "x");
    {
        // The inner block ends the cache's life before the checks, while the folder still exists,
        // so the missing files are the destructor's work and not the folder's cleanup.
        ResumeTransMgr cache(8, FakeNow);
        ASSERT_EQ(cache.Push(MakeJob("a", work, data, sig, "", temp)), 0);
    }
    EXPECT_FALSE(Exists(data) || Exists(sig) || Exists(temp));
}

}  // namespace
