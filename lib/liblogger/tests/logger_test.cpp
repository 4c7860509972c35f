// Tests of the process-wide logger.
#include <gtest/gtest.h>

#include "Logger.h"

TEST(LoggerTest, MacrosCompile)
{
    LF_DEBUG("test_debug", "hidden %d", 1);
    LF_ERROR("test_debug", "shown");
    EXPECT_EQ(ustring("<redacted>"), Logger::Redact("pw"));
    EXPECT_TRUE(Logger::IsSecretKey("ProxyPassword"));
}
