// The pauses between rounds of tries of a server that cannot be reached.
#include <chrono>

#include <gtest/gtest.h>

#include "ServerBackOff.h"

namespace {

using std::chrono::seconds;
typedef ServerBackOff::Clock Clock;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

seconds Left(ServerBackOff& table, uint64_t connection, Clock::time_point now)
{
    return std::chrono::duration_cast<seconds>(table.NextTry(connection, now) - now);
}

}  // namespace

// Each round whose first try fails doubles the pause, up to the longest;
// the other tries of a round wait for the same next round.
TEST(ServerBackOffTest, RoundsDoubleUpToTheLongestPause)
{
    ServerBackOff table;
    EXPECT_EQ(Left(table, 7, kStart), seconds(3)) << "a reachable server: the usual pause";
    table.Unreachable(7, kStart);
    Clock::time_point round = kStart + seconds(3);
    EXPECT_EQ(table.NextTry(7, kStart), round);
    const int pauses[] = {6, 12, 24, 30, 30, 30};
    for (int pause : pauses) {
        // A try of the round fails: the next round is set from it.
        table.Unreachable(7, round + seconds(1));
        const Clock::time_point next = round + seconds(1) + seconds(pause);
        EXPECT_EQ(table.NextTry(7, round + seconds(1)), next) << pause;
        // The round's other tries fail a moment later and change nothing.
        table.Unreachable(7, round + seconds(2));
        EXPECT_EQ(table.NextTry(7, round + seconds(2)), next) << pause;
        round = next;
    }
}

// Reaching the server ends its outage: the next failure starts at 3 s.
// Connections keep outages of their own.
TEST(ServerBackOffTest, ReachingTheServerEndsItsOutageOnly)
{
    ServerBackOff table;
    table.Unreachable(7, kStart);
    table.Unreachable(7, kStart + seconds(3));
    table.Unreachable(8, kStart + seconds(3));
    EXPECT_EQ(Left(table, 7, kStart + seconds(4)), seconds(5));
    table.Reached(7);
    EXPECT_EQ(Left(table, 7, kStart + seconds(4)), seconds(3));
    EXPECT_EQ(Left(table, 8, kStart + seconds(4)), seconds(2));
    table.Unreachable(7, kStart + seconds(4));
    EXPECT_EQ(Left(table, 7, kStart + seconds(4)), seconds(3));
}

// A failure after the round fell due that did not reach the route search
// (nothing advanced the round) waits the usual 3 s rather than none.
TEST(ServerBackOffTest, AnOverdueRoundGivesTheUsualPause)
{
    ServerBackOff table;
    table.Unreachable(7, kStart);
    EXPECT_EQ(Left(table, 7, kStart + seconds(3)), seconds(3));
    EXPECT_EQ(Left(table, 7, kStart + seconds(100)), seconds(3));
    EXPECT_EQ(table.PauseAfterFailure(7, kStart + seconds(1)), std::chrono::milliseconds(2000));
}
