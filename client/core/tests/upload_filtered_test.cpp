// Uploads held back as filtered: the server's refusals 0x9003 to 0x9005 and
// the session's own rules put the path into the session's local filter
// table with the right filter type, and the job tells the user what
// happened (no access, read only, filtered). A system-filtered path is not
// recorded; a later successful upload of the path clears its row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BlackList2.h"
#include "ErrorCodes.h"
#include "FilteredEvent.h"
#include "handlers/ErrorHandler.h"
#include "ui-notification/UINotification.h"
#include "support/upload_test_support.h"

namespace {

using namespace uploadtest;

class UploadFilteredTest : public UploadFixture {
protected:
    // The local filter rows of `path` of one filter type.
    std::vector<FilteredEvent> Rows(const std::string& path, FilteredEvent::FilterType type)
    {
        std::vector<FilteredEvent> rows;
        EXPECT_EQ(db_->getLocalFilteredEvent(type, ustring(path), 0, rows), 0);
        return rows;
    }

    // The job's notice after the error step has seen its result.
    int NotificationAfterErrorStep(int result)
    {
        context_->SetError(result);
        ErrorHandler step;
        step.SetContext(*context_);
        step.Handle();
        const UINotify::Notification* notice = context_->GetUINotification();
        return notice ? notice->kind : -1;
    }
};

TEST_F(UploadFilteredTest, ServerRefusalsRecordThePathAndTellTheUser)
{
    ASSERT_TRUE(Start(R"({"upload": [{"error": {"code": 36867}}, {"error": {"code": 36868}},
                                     {"error": {"code": 36869}}, {"error": {"code": 36869}}, {}]})"));
    const struct {
        const char* path;
        size_t size;
        int result;
        FilteredEvent::FilterType type;
        int notice;
        const char* what;
    } cases[] = {
        {"/no-access", 10, ERR_NO_ACCESS_PERMISSION, FilteredEvent::FILTER_NO_PERMISSION, UINotify::NOTIFY_NO_ACCESS,
         "0x9003"},
        {"/read-only", 10, ERR_NO_ACCESS, FilteredEvent::FILTER_NO_PERMISSION, UINotify::NOTIFY_READ_ONLY, "0x9004"},
        {"/server-rule", 10, ERR_NO_ACCESS_PERMISSION, FilteredEvent::FILTER_RULES, UINotify::NOTIFY_NO_ACCESS,
         "0x9005"},
        // Refused at the dry run of a resumable upload: nothing is cached.
        {"/big-rule", 2 * 1024 * 1024, ERR_NO_ACCESS_PERMISSION, FilteredEvent::FILTER_RULES,
         UINotify::NOTIFY_NO_ACCESS, "0x9005 at the dry run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(local_ + c.path, Random(c.size, 9));
        const int result = Upload(c.path);
        EXPECT_EQ(result, c.result) << server_->LogText();
        const std::vector<FilteredEvent> rows = Rows(c.path, c.type);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0].isServer);
        EXPECT_TRUE(rows[0].isExist);
        EXPECT_EQ(std::string(rows[0].name.c_str()), std::string(c.path + 1));
        EXPECT_EQ(rows[0].fileType, 0);
        DBFileInfo record;
        EXPECT_EQ(db_->getEventInfo(ustring(c.path), record), 0) << "nothing committed";
        EXPECT_EQ(NotificationAfterErrorStep(result), c.notice);
        EXPECT_EQ(context_->GetErrorAction(), DaemonErrorHandler::ERROR_ACTION_DONE) << "the event is dropped";
    }
    EXPECT_FALSE(ResumeTransMgr::GetInstance().HasToken("7|Upload|/big-rule"));
    EXPECT_TRUE(Files(work_).empty());
    EXPECT_TRUE(Files(config_ + "/db/sign").empty()) << "no signature kept for a refused upload";

    // Once the server takes the file, the path is no longer held back.
    ASSERT_EQ(Upload("/no-access"), 0) << server_->LogText();
    EXPECT_TRUE(Rows("/no-access", FilteredEvent::FILTER_ANY).empty());
    EXPECT_EQ(Stored("/no-access"), Random(10, 9));
}

TEST_F(UploadFilteredTest, SessionRulesRecordThePathSystemRulesDoNot)
{
    ASSERT_TRUE(Start());
    WriteFile(dir_.file("blacklist.filter"),
              "[Version]\nmajor = 1\nminor = 1\n\n[Common]\n\n[File]\nblack_suffix = \".tmp\"\n");
    Registry::Entry entry = Entry();
    entry.black_list = new BlackList2;
    ASSERT_EQ(entry.black_list->Load(dir_.file("blacklist.filter").c_str()), 0);

    WriteFile(local_ + "/draft.tmp", "x");
    EXPECT_EQ(Upload("/draft.tmp", &entry), 0);
    const std::vector<FilteredEvent> rows = Rows("/draft.tmp", FilteredEvent::FILTER_RULES);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::string(rows[0].path.c_str()), "/draft.tmp");
    ASSERT_NE(context_->GetUINotification(), nullptr);
    EXPECT_EQ(context_->GetUINotification()->kind, UINotify::NOTIFY_FILTER);

    // A system rule filters the path without recording it.
    WriteFile(dir_.file("system.filter"),
              "[Version]\nmajor = 1\nminor = 1\n\n[Common]\n\n[File]\nblack_suffix = \".part\"\n");
    BlackList2* system = BlackList2::getInstance(info_.version_info.build_number, 0);
    ASSERT_EQ(system->Load(dir_.file("system.filter").c_str()), 0);
    WriteFile(local_ + "/movie.part", "x");
    const int held = Upload("/movie.part", &entry);
    system->Clear();
    EXPECT_EQ(held, 0);
    EXPECT_EQ(context_->GetUINotification()->kind, UINotify::NOTIFY_FILTER);
    EXPECT_TRUE(Rows("/movie.part", FilteredEvent::FILTER_ANY).empty());

    // A session without a usable event database cannot keep the row.
    Registry::Entry lost = entry;
    lost.event_db = shared_pointer<FileEventDB>();
    EXPECT_EQ(Upload("/draft.tmp", &lost), ERR_SYSTEM);
    EXPECT_TRUE(Requests("upload").empty()) << "nothing filtered reaches the server";
}

}  // namespace
