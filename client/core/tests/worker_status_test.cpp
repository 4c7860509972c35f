// Worker and transfer status: what a running job reports to the status
// action.
#include <string>

#include <gtest/gtest.h>

#include "TransferStatus.h"
#include "WorkerStatus.h"
#include "support/core_test_support.h"
#include "qor_shared_pointer.h"

TEST(TransferStatusTest, StartsAtZero)
{
    TransferStatus status;
    EXPECT_EQ(status.GetSentSize(), 0u);
    EXPECT_EQ(status.GetTotalSize(), 0u);
    EXPECT_EQ(status.GetStatus(), TransferStatus::STATUS_IDLE);
    status.SetStatus(TransferStatus::STATUS_TRANSFERRING);
    status.SetSentSize(10);
    status.SetTotalSize(5000000000ULL);
    EXPECT_EQ(status.GetStatus(), TransferStatus::STATUS_TRANSFERRING);
    EXPECT_EQ(status.GetSentSize(), 10u);
    EXPECT_EQ(status.GetTotalSize(), 5000000000ULL);
}

TEST(WorkerStatusTest, WorkerListElements)
{
    struct Case {
        WorkerStatus::WorkingType type;
        unsigned long long sent;
        unsigned long long total;
        const char* element;  // null: not listed
    };
    const Case cases[] = {
        // An upload that has set its direction but not started the body.
        {WorkerStatus::WORKING_UPLOAD, 0, 0,
         "{\"path\": \"/a/b.txt\", \"progress\": 0, \"session_id\": 12, \"status\": \"uploading\", \"total_size\": 0}"},
        // A download in the middle of a body larger than 4 GiB.
        {WorkerStatus::WORKING_DOWNLOAD, 4294967296ULL, 8589934592ULL,
         "{\"path\": \"/a/b.txt\", \"progress\": 4294967296, \"session_id\": 12, \"status\": \"downloading\", "
         "\"total_size\": 8589934592}"},
        // A rescan, a remove or a rename.
        {WorkerStatus::WORKING_NONE, 5, 9, nullptr},
    };
    for (const Case& c : cases) {
        qor::SharedPointer<WorkerStatus> status(new WorkerStatus(12, c.type, "/a/b.txt", c.sent, c.total, 0));
        PObject element;
        EXPECT_EQ(status->ToWorkerListElement(element), c.element != nullptr);
        EXPECT_EQ(Dump(element), c.element != nullptr ? c.element : "null");
        EXPECT_EQ(status->GetBitRate(), 0u);
        EXPECT_EQ(std::string(status->GetPath().c_str()), "/a/b.txt");
    }
}
