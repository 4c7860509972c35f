// The upload handler against the test storage server over TLS: new, edited
// (as deltas) and large (resumable) files reach the server byte for byte; a
// transfer cut after 1 MiB resumes from the server's offset; reply errors
// become the job's results; no stray signature file is left when the cache
// refuses a job; the logged request masks the login session.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "Connection.h"
#include "ErrorCodes.h"
#include "EventContext.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "ResumeTransMgr.h"
#include "handlers/UploadLocalHandler.h"
#include "ui-notification/UINotification.h"
#include "support/core_test_support.h"
#include "support/server_link_support.h"
#include "support/upload_test_support.h"

namespace {

using namespace uploadtest;

class UploadHandlerTest : public UploadFixture {};

TEST_F(UploadHandlerTest, NewEditedAndLargeFilesReachTheServerByteForByte)
{
    ASSERT_TRUE(Start());
    std::string doc = Random(300000, 1);
    WriteFile(local_ + "/doc.bin", doc);
    ASSERT_EQ(Upload("/doc.bin"), 0) << server_->LogText();
    EXPECT_EQ(Stored("/doc.bin"), doc);
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/doc.bin", record), 1);
    EXPECT_NE(record.syncID, 0u);
    EXPECT_EQ(record.fileSize, doc.size());
    EXPECT_FALSE(record.signaturePath.empty());

    // An edit goes as a delta against the kept signature.
    doc.insert(100000, "an edit in the middle");
    WriteFile(local_ + "/doc.bin", doc);
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (local_ + "/doc.bin").c_str(), times, 0), 0);
    ASSERT_EQ(Upload("/doc.bin"), 0);
    EXPECT_EQ(Stored("/doc.bin"), doc);
    const std::vector<Json::Value> uploads = Requests("upload");
    ASSERT_EQ(uploads.size(), 2u);
    const Json::Value& body = uploads[1]["@bodies"][0];
    EXPECT_TRUE(body["file"]["is_delta"].asInt() == 1) << body.toStyledString();
    EXPECT_FALSE(uploads[1]["file"].isMember("data")) << "the header carries no data block";
    EXPECT_EQ(body["sync_id"].asUInt64(), record.syncID);

    // Unchanged: nothing is sent.
    ASSERT_EQ(Upload("/doc.bin"), 0);
    EXPECT_EQ(Requests("upload").size(), 2u);

    // Large: token, dry run, then the resumable transfer.
    const std::string big = Random(3 * 1024 * 1024 + 3, 2);
    WriteFile(local_ + "/big.bin", big);
    ASSERT_EQ(Upload("/big.bin"), 0);
    EXPECT_EQ(Stored("/big.bin"), big);
    EXPECT_EQ(Requests("resume_get_token").size(), 1u);
    EXPECT_EQ(Requests("resume_upload").size(), 1u);
    EXPECT_EQ(Requests("upload").back()["dry_run"].asInt(), 1);

    // A folder, and exactly 512 KiB goes plain.
    ASSERT_EQ(mkdir((local_ + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(Upload("/dir"), 0);
    struct stat st;
    EXPECT_EQ(stat((store_ + "/dir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    const std::string edge = Random(524288, 3);
    WriteFile(local_ + "/dir/edge", edge);
    ASSERT_EQ(Upload("/dir/edge"), 0);
    EXPECT_EQ(Stored("/dir/edge"), edge);
    EXPECT_EQ(Requests("resume_upload").size(), 1u);
    EXPECT_TRUE(Files(work_).empty()) << "temporary files are removed";
}

TEST_F(UploadHandlerTest, ATransferCutAfterOneMiBResumesFromTheServerOffset)
{
    ASSERT_TRUE(Start("{\"resume_upload\": [{\"cut_body_after\": 1048576}, {}]}"));
    const std::string big = Random(4 * 1024 * 1024, 4);
    WriteFile(local_ + "/big.bin", big);
    const int cut = Upload("/big.bin");
    EXPECT_TRUE(cut == ERR_IO || cut == ERR_TIMEOUT) << cut;
    ASSERT_TRUE(ResumeTransMgr::GetInstance().HasToken("7|Upload|/big.bin"));

    // The connection searches its route again after the cut: the first
    // attempt may fail with an I/O error, which keeps the job cached, as
    // the error step's retry would find it.
    int resumed = ERR_IO;
    for (int attempt = 0; attempt < 3 && resumed == ERR_IO; ++attempt)
        resumed = Upload("/big.bin");
    ASSERT_EQ(resumed, 0) << server_->LogText();
    EXPECT_FALSE(ResumeTransMgr::GetInstance().HasToken("7|Upload|/big.bin"));
    EXPECT_TRUE(Stored("/big.bin") == big) << "the server's file differs";
    ASSERT_GE(Requests("resume_get_status").size(), 1u);
    const std::vector<Json::Value> sends = Requests("resume_upload");
    ASSERT_EQ(sends.size(), 2u);
    const Json::Value& data = sends[1]["@bodies"][0]["file"]["data"]["$binary"];
    const unsigned long long length = data["length"].asUInt64();
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, big.size() - 512 * 1024) << "only the rest is sent";
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/big.bin", record), 1);
    EXPECT_EQ(record.fileSize, big.size());
    EXPECT_TRUE(Files(work_).empty());
    EXPECT_EQ(Files(config_ + "/db/sign").size(), 1u) << "one stored signature, nothing stray";
}

TEST_F(UploadHandlerTest, AnInterruptedJobTheCacheRefusesLeavesNoStrayFiles)
{
    ASSERT_TRUE(Start("{\"resume_upload\": {\"cut_body_after\": 1048576}}"));
    // A cache full of young jobs takes no new one.
    for (unsigned long i = 0; i < ResumeTransMgr::kCapacity; ++i) {
        ResumeTransMgr::CachedJob job;
        job.token = "other-" + std::to_string(i);
        job.create_time = static_cast<uint32_t>(time(nullptr));
        ASSERT_EQ(ResumeTransMgr::GetInstance().Push(job), 0);
    }
    WriteFile(local_ + "/big.bin", Random(2 * 1024 * 1024, 5));
    EXPECT_LT(Upload("/big.bin"), 0);
    EXPECT_FALSE(ResumeTransMgr::GetInstance().HasToken("7|Upload|/big.bin"));
    EXPECT_TRUE(Files(config_ + "/db/sign").empty()) << "the new signature was left behind";
    EXPECT_TRUE(Files(work_).empty());
}

TEST_F(UploadHandlerTest, ServerReplyErrorsBecomeResultsAndDatabaseChanges)
{
    CapturedLog log;
    ASSERT_TRUE(Start(R"({"upload": [{}, {"error": {"code": 24577}}, {"error": {"code": 36866}},
                                     {"error": {"code": 16385}}, {"error": {"code": 57345}},
                                     {"error": {"code": 24578}}, {"error": {"code": 24579}},
                                     {"error": {"code": 45057}}]})"));
    WriteFile(local_ + "/f", "first");
    ASSERT_EQ(Upload("/f"), 0);
    auto change = [this](const std::string& text) {
        WriteFile(local_ + "/f", text);
        struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10 + static_cast<long>(text.size()), 0}};
        utimensat(AT_FDCWD, (local_ + "/f").c_str(), times, 0);
    };
    const struct {
        int expected;
        const char* what;
    } cases[] = {
        {0, "0x6001 waits"},
        {0, "0x9002 waits"},
        {ERR_QUOTA, "0x4001 quota"},
        {ERR_SYSTEM, "0xE001 generic failure"},
        {ERR_INTERRUPTED, "0x6002 after a delta: the whole file next"},
    };
    std::string text = "x";
    for (const auto& c : cases) {
        text += "y";
        change(text);
        EXPECT_EQ(Upload("/f"), c.expected) << c.what;
    }
    // The server still holds the item the record names (a rename made
    // meanwhile must reach it); only the record's base is gone.
    DBFileInfo record;
    ASSERT_EQ(db_->getEventInfo("/f", record), 1) << "0x6002 removed the record" << log.text();
    EXPECT_GT(record.syncID, 0u);
    EXPECT_NE(access(record.signaturePath.c_str(), F_OK), 0) << "the refused delta's base is still there";

    // Another conflict without renaming drops the event.
    change(text + "z");
    EXPECT_EQ(Upload("/f"), ERR_INTERRUPTED);
    EXPECT_EQ(context_->GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE) << log.text();
    const Json::Value whole = Requests("upload").back()["@bodies"][0];
    EXPECT_EQ(whole["file"]["is_delta"].asInt(), 0) << whole.toStyledString();
    // Any 0xBxxx is retried.
    change(text + "zz");
    EXPECT_EQ(Upload("/f"), ERR_INTERRUPTED);
    EXPECT_TRUE(Files(work_).empty());
}

TEST_F(UploadHandlerTest, DecisionsBeforeAnythingIsSent)
{
    ASSERT_TRUE(Start());
    Registry::Entry download = Entry();
    download.sync_direction = 2;
    WriteFile(local_ + "/one-way", "x");
    EXPECT_EQ(Upload("/one-way", &download), 0);
    ASSERT_NE(context_->GetUINotification(), nullptr);
    EXPECT_EQ(context_->GetUINotification()->kind, UINotify::NOTIFY_READ_ONLY);

    EXPECT_EQ(Upload("/vanished"), 0);
    WriteFile(local_ + "/trailing.", "x");
    EXPECT_EQ(Upload("/trailing."), 0);
    EXPECT_NE(access((local_ + "/trailing").c_str(), F_OK), -1) << "renamed without the full stop";
    EXPECT_TRUE(Requests("upload").empty());
}

TEST_F(UploadHandlerTest, TheLoggedRequestMasksTheLoginSession)
{
    CapturedLog log;
    ASSERT_TRUE(Start());
    WriteFile(local_ + "/s", "s");
    ASSERT_EQ(Upload("/s"), 0);
    const std::string text = log.text();
    ASSERT_NE(text.find("Upload send request"), std::string::npos);
    EXPECT_EQ(text.find(linktest::kSession), std::string::npos);
}

}  // namespace
