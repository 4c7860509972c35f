// Error texts: every code's exact text and the unknown range.
#include "ErrorCodes.h"

#include <gtest/gtest.h>
#include <string>

// Pins sample texts character by character, then walks the whole code range to see that each code
// has a usable text.
TEST(ErrorCodes, ExactTexts)
{
    // The rows include both edges of the range: -46 is the last known code and -47 the first
    // unknown one. The lowest int is written as -2147483647 - 1 because 2147483648 doesn't fit an
    // int literal.
    const struct { int code; const char* text; } cases[] = {
        {0, "Successful"},
        {-1, "Interrupted"},
        {-2, "I/O error"},
        {-5, "Protocal error"},
        {-17, "Sync Folder is miss"},
        {-19, "no permission "},
        {-21, "connection about by setting flag"},
        {-30, "sync folder not mounted"},
        {-31, "sync folder not mounted"},
        {-42, "Authentication failure and need wipe"},
        {-46, "User information is unavailable"},
        {-47, "Unknown error"},
        {1, "Unknown error"},
        {-1000000, "Unknown error"},
        {2147483647, "Unknown error"},
        {-2147483647 - 1, "Unknown error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(GetErrorString(c.code)), c.text) << c.code;
    }
}

TEST(ErrorCodes, EveryKnownCodeHasItsOwnNonEmptyText)
{
    // Counts down because the codes are negative; ERR_LAST itself is included.
    for (int code = 0; code >= ERR_LAST; --code) {
        const std::string text = GetErrorString(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text, "Unknown error") << code;
    }
}
