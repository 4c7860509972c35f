// Protocol vocabulary: command names, version gates, the section table and
// the server result-code mapping.
#include "ProtoCommon.h"

#include <gtest/gtest.h>

#include <string>

#include "ErrorCodes.h"
#include "support/ProtoTestUtil.h"

TEST(ProtoCommon, CommandNames)
{
    // The table includes gaps (25, 29) and both ends of the byte range. A number without a name
    // still gives a printable string, so the result can go straight into a log line.
    const struct { int command; const char* name; } cases[] = {
        {0, "Unknown command"},        {1, "SCMD_REQUEST"},         {12, "SCMD_RESPONSE"},
        {20, "SCMD_REQUEST_SSL"},      {22, "SCMD_REQUEST_SSL_2"},  {24, "SCMD_GET_FOLDER_LIST"},
        {25, "Unknown command"},       {29, "Unknown command"},     {255, "Unknown command"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ProtoCmd2String(static_cast<uint8_t>(c.command)), c.name) << c.command;
    }
}

TEST(ProtoCommon, OutcomeTexts)
{
    EXPECT_STREQ(ProtoGetErroString(0), "Protocol finished successfully");
    EXPECT_STREQ(ProtoGetErroString(3), "Protocol aborted due to authentication failure");
    EXPECT_STREQ(ProtoGetErroString(4), "Protocol aborted due to invalid argument");
    // Values on either side of the known range, 5 and -1, share one fallback text.
    EXPECT_STREQ(ProtoGetErroString(5), "Unknown protocol error");
    EXPECT_STREQ(ProtoGetErroString(-1), "Unknown protocol error");
}

TEST(ProtoCommon, VersionGates)
{
    // Four bands: below 70 gives 2, exactly 70 gives 0, 71 to 79 gives 1, and 80 or more gives 3.
    // The rows stand on both sides of each edge, so moving a limit by one breaks a row.
    const struct { int version; int result; } checks[] = {
        {0, 2}, {69, 2}, {70, 0}, {71, 1}, {79, 1}, {80, 3}, {200, 3},
    };
    for (const auto& c : checks) {
        EXPECT_EQ(ProtoCheck(c.version), c.result) << c.version;
    }
    // The test is a window, not a simple minimum: 4000 to 4149 count as too old, while 3999,
    // though lower, does not.
    EXPECT_FALSE(IsServerVersionTooOld(3999));
    EXPECT_TRUE(IsServerVersionTooOld(4000));
    EXPECT_TRUE(IsServerVersionTooOld(4149));
    EXPECT_FALSE(IsServerVersionTooOld(4150));
    // Ties the constant to the table above, where 70 is the version that gives 0.
    EXPECT_EQ(PROTO_VERSION, 70);
}

TEST(ProtoCommon, ServerCodes)
{
    // The mapping is many to one, so an error cannot be turned back into its code: 0x1002 and
    // 0x1007 both give -14. Unlisted codes do not share one fallback either: 0x8000 gives -1,
    // 0x6000 gives -3 and 0xE123 gives 0.
    const struct { uint32_t code; int error; } cases[] = {
        {0x1002, -14}, {0x1007, -14}, {0x1003, -43}, {0x1004, -6},  {0x100D, -45}, {0x100E, -46},
        {0x2002, -42}, {0x3002, -19}, {0x3003, -20}, {0x3004, -26}, {0x3005, -29}, {0x4001, -15},
        {0x4002, -16}, {0x4003, -41}, {0xD001, -35}, {0x5001, -10}, {0xE123, 0},   {0xF000, 0},
        {0, -3},       {0x3001, -18}, {0x8000, -1},  {0xD002, -1},  {0x6000, -3},  {0x1FFFFF, 0},
        {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtoResp2ErrorCode(c.code), c.error) << std::hex << c.code;
    }

    // The invalid-path code is logged as the client's critical line.
    prototest::CapturedLog log("proto_client_debug");
    // 0x3003 is 12291 in decimal, the form in which the log line shows it.
    EXPECT_EQ(ProtoResp2ErrorCode(0x3003), -20);
    const std::string text = log.text();
    // The search is split around the source line number, so edits that move the logging statement
    // do not break the test. The second search starts at the first match.
    const size_t at = text.find("[CRIT] proto-client.cpp(");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("): Server error(invalid path in view): 12291\n", at), std::string::npos) << text;
}

TEST(ProtoCommon, SectionTable)
{
    EXPECT_EQ(ProtoGetSecAttr(0), nullptr);
    EXPECT_EQ(ProtoGetSecAttr(54), nullptr);
    // Lookup by id relies on the table having a row for each id from 1 to 53, with 0 and 54 just
    // outside it and answered with null.
    for (int id = 1; id <= 53; ++id) {
        const ProtoSecAttr* row = ProtoGetSecAttr(static_cast<uint8_t>(id));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->id, id);
        EXPECT_EQ(row->reserved, 0);
        EXPECT_EQ(row->kind, row->is_string ? 3 : 1);
        // A width of zero and the string flag must go together: a string section has no fixed
        // size, a number section has its byte count here.
        EXPECT_EQ(row->width == 0, row->is_string == 1) << id;
    }
    const struct { int id; const char* name; uint32_t width; } rows[] = {
        {1, "SPROTO_ID_RES", 1},          {3, "SPROTO_ID_USER", 0},         {9, "SPROTO_ID_SID", 8},
        {17, "SPROTO_ID_FILETIME", 4},    {47, "SPROTO_ID_PKG_MAJOR_VERSION", 2},
        {52, "SPROTO_ID_FILE_OFFSET", 8}, {53, "SPROTO_ID_PATCH_TOKEN", 0},
    };
    for (const auto& r : rows) {
        const ProtoSecAttr* row = ProtoGetSecAttr(static_cast<uint8_t>(r.id));
        EXPECT_STREQ(row->name, r.name);
        EXPECT_EQ(row->width, r.width);
    }
}
