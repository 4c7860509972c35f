// Tests of the string type: construction, searching, trimming, ordering,
// conversion and normalisation rules.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "ustring.h"

TEST(UstringTest, NewStringIsEmpty)
{
    ustring s;
    EXPECT_EQ(0u, s.length());
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ("", s.c_str());
    EXPECT_EQ(0, s.c_str_utf16()[0]);
}
