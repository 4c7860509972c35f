// The record as a message value: every column but localFileModTime, with
// its value and width, and the empty record's type of -1.
#include <gtest/gtest.h>

#include "DBFileInfo.h"
#include "PObject.h"

// Converts records straight to message values with no database behind them: a default-constructed
// one to pin the set of members and their empty values, then a filled one to pin names and widths.
TEST(RecordMessage, EmptyRecordShowsAll34MembersWithTypeMinusOne)
{
    const PObject out = DBFileInfo().ToPObject();
    ASSERT_EQ(out.asMap().size(), 34u);
    EXPECT_FALSE(out.hasMember("localFileModTime"));
    EXPECT_EQ(out["fileType"].asInt64(), -1);
    for (const auto& member : out.asMap()) {
        // Its -1 would fail the zero check below.
        if (member.first == "fileType")
            continue;
        // Integers must be 0 and all others empty strings, so a member of a third kind fails too.
        if (member.second.isInteger())
            EXPECT_EQ(member.second.asUInt64(), 0u) << member.first.c_str();
        else
            EXPECT_TRUE(member.second.isString() && member.second.asString().empty()) << member.first.c_str();
    }
}

TEST(RecordMessage, CarriesEachFieldUnderItsColumnName)
{
    DBFileInfo r;
    r.isExist = 1;
    // Needs 33 bits: cut to 32 it would read back as 0x23456789.
    r.syncID = 0x123456789ULL;
    r.maxSyncID = 0xFFFFFFFFFFFFFFFFULL;
    r.fileType = DBFileInfo::TYPE_SYMLINK;
    r.fileSize = 5000000000ULL;
    r.fileCheckSum = "0123456789abcdef0123456789abcdef";
    // The top bit is set: passed through a signed 32-bit value it would be -16 and widen to
    // 0xFFFFFFFFFFFFFFF0.
    r.fileModTime = 0xFFFFFFF0u;
    r.localFileModTime = 77;
    r.unixMode = 0100644;
    r.serverSharePrivHash = "h";
    r.path = "/a/b";
    r.signaturePath = "/sig/1";
    r.inode = 99;
    const PObject out = r.ToPObject();
    EXPECT_EQ(out["isExist"].asInt64(), 1);
    EXPECT_EQ(out["syncID"].asUInt64(), 0x123456789ULL);
    EXPECT_EQ(out["maxSyncID"].asUInt64(), 0xFFFFFFFFFFFFFFFFULL);
    // The literal pins the number itself, so renumbering TYPE_SYMLINK fails here.
    EXPECT_EQ(out["fileType"].asInt64(), 2);
    EXPECT_EQ(out["fileSize"].asUInt64(), 5000000000ULL);
    EXPECT_EQ(out["fileCheckSum"].asString(), "0123456789abcdef0123456789abcdef");
    // Unsigned 32-bit fields are not sign-extended.
    EXPECT_EQ(out["fileModTime"].asUInt64(), 0xFFFFFFF0ULL);
    EXPECT_EQ(out["unixMode"].asUInt64(), 0100644u);
    EXPECT_EQ(out["serverSharePrivHash"].asString(), "h");
    EXPECT_EQ(out["path"].asString(), "/a/b");
    EXPECT_EQ(out["signaturePath"].asString(), "/sig/1");
    EXPECT_EQ(out["inode"].asUInt64(), 99u);
}
