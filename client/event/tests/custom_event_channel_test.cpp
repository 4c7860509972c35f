// The readiness pipe of the event pools, seen through poll() as the event
// loop sees it.
#include <gtest/gtest.h>
#include <poll.h>

#include "CustomEventChannel.h"
#include "EventBase.h"

namespace {

// Checks that the channel's pipe is readable exactly while signals are pending. The stub supplies
// the queue methods with fixed answers, so the tests drive only ProduceReadable and
// ConsumeReadable and then ask poll() about the descriptor. The last case uses the channel merely
// as an address that a handle stores.
class TestChannel : public CustomEventChannel {
public:
    bool PushEvent(const EventHandle&) override { return true; }
    bool PullEvent(EventHandle&) override { return false; }
    bool DoneEvent(const EventHandle&) override { return true; }
    bool RedoEvent(const EventHandle&) override { return true; }
};

// The timeout of 0 makes poll() report the present state without waiting.
bool Readable(CustomEventChannel& channel) {
    struct pollfd fd;
    fd.fd = channel.GetSelectKey().GetNativeKey();
    fd.events = POLLIN;
    fd.revents = 0;
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

TEST(CustomEventChannelTest, ReadableExactlyWhileSignalBytesRemain) {
    TestChannel channel;
    ASSERT_TRUE(channel.GetSelectKey().IsValid());
    EXPECT_EQ(1, channel.GetInterestOps());
    EXPECT_FALSE(Readable(channel));
    EXPECT_EQ(1, channel.ProduceReadable());
    EXPECT_TRUE(Readable(channel));
    channel.ConsumeReadable(false);
    EXPECT_FALSE(Readable(channel));

    // Two signals share one byte: the first consume lowers the count from 2 to 1 and leaves the
    // byte, the second reads it.
    EXPECT_EQ(1, channel.ProduceReadable());
    EXPECT_EQ(1, channel.ProduceReadable());
    channel.ConsumeReadable(false);
    EXPECT_TRUE(Readable(channel));
    channel.ConsumeReadable(false);
    EXPECT_FALSE(Readable(channel));
}

TEST(CustomEventChannelTest, DrainTakesEveryLeftoverSignal) {
    TestChannel channel;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1, channel.ProduceReadable());
    // Draining drops all three signals in one call, where a plain consume would leave two.
    channel.ConsumeReadable(true);
    EXPECT_FALSE(Readable(channel));
}

TEST(CustomEventChannelTest, ConsumingAnEmptyPipeReturnsAtOnce) {
    TestChannel channel;
    // A blocking read end would hang the test here.
    channel.ConsumeReadable(false);
    channel.ConsumeReadable(true);
    EXPECT_FALSE(Readable(channel));
}

// More signals than a pipe holds bytes: each still counts, and the channel
// stays readable until the last is taken.
TEST(CustomEventChannelTest, EverySignalCountsPastAPipesCapacity) {
    TestChannel channel;
    // 131072 signals; written as one byte each, they would overfill a usual 64 KiB pipe.
    const int many = 1 << 17;
    for (int i = 0; i < many; ++i)
        ASSERT_EQ(1, channel.ProduceReadable());
    // Runs many - 1 times, so one signal is left.
    for (int i = 0; i + 1 < many; ++i)
        channel.ConsumeReadable(false);
    EXPECT_TRUE(Readable(channel));
    channel.ConsumeReadable(false);
    EXPECT_FALSE(Readable(channel));
    // A consume at zero must leave the count at zero, or the next signal would not write its byte.
    channel.ConsumeReadable(false);
    EXPECT_EQ(1, channel.ProduceReadable());
    EXPECT_TRUE(Readable(channel));
}

TEST(CustomEventChannelTest, AttachedChannelTravelsWithTheHandle) {
    TestChannel channel;
    EventHandle handle;
    handle.AttachEventChannel(&channel);
    EXPECT_EQ(&channel, handle.GetEventChannel());
}

}  // namespace
