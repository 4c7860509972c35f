// Event ids start at 1 in a fresh process; this file is its own program so
// that no other test builds an event first.
#include <gtest/gtest.h>

#include "EventBase.h"
#include "FileEvent.h"
#include "UserEvent.h"

TEST(EventIdTest, FirstEventOfTheProcessIsOneAndCopiesKeepTheirId) {
    FileAddEvent first("/a");
    InitEvent second;
    FileRemoveEvent third("/b");
    EXPECT_EQ(1u, first.GetId());
    EXPECT_EQ(2u, second.GetId());
    EXPECT_EQ(3u, third.GetId());

    EventHandle handle(first);
    EventHandle copy(handle);
    EventHandle assigned;
    assigned = copy;
    EXPECT_EQ(1u, handle.GetId());
    EXPECT_EQ(1u, copy.GetId());
    EXPECT_EQ(1u, assigned.GetId());
    // Neither clones nor handle copies draw new ids.
    EXPECT_EQ(4u, FileModifyEvent("/c").GetId());
}
