// The rate limit of a repeating failure's log lines, on a clock the test
// moves: which occurrences are logged, and the counts the summaries carry.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "RepeatedFailure.h"

namespace {

using std::chrono::seconds;

TEST(RepeatedFailureTest, FirstInFullThenOnceAMinuteWithTheCountAndAgainAfterAnEnd)
{
    RepeatedFailure gate;
    const RepeatedFailure::Clock::time_point t0;
    struct Step {
        int at;                   // seconds from t0; -1: the failure ended
        RepeatedFailure::Verdict verdict;
        unsigned long long count; // the count a logged step reports
    };
    const std::vector<Step> steps = {
        {0, RepeatedFailure::kFirst, 1},    {1, RepeatedFailure::kQuiet, 0},
        {30, RepeatedFailure::kQuiet, 0},   {59, RepeatedFailure::kQuiet, 0},
        {60, RepeatedFailure::kSummary, 4}, {61, RepeatedFailure::kQuiet, 0},
        {125, RepeatedFailure::kSummary, 2}, {-1, RepeatedFailure::kQuiet, 0},
        {126, RepeatedFailure::kFirst, 1},  {127, RepeatedFailure::kQuiet, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.at < 0) {
            gate.Clear();
            EXPECT_FALSE(gate.Active());
            continue;
        }
        unsigned long long count = 0;
        EXPECT_EQ(step.verdict, gate.Occurred(count, t0 + seconds(step.at)));
        if (step.verdict != RepeatedFailure::kQuiet)
            EXPECT_EQ(step.count, count);
        EXPECT_TRUE(gate.Active());
    }
}

TEST(RepeatedFailureTest, OneGatePerKey)
{
    RepeatedFailure& a = RepeatedFailure::ForKey("connect 127.0.0.1:1");
    EXPECT_EQ(&a, &RepeatedFailure::ForKey("connect 127.0.0.1:1"));
    EXPECT_NE(&a, &RepeatedFailure::ForKey("connect 127.0.0.1:2"));
}

}  // namespace
