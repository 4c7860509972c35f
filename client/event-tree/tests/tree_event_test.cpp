// Tree events, their counters and the rename ties.
#include <gtest/gtest.h>

#include "ReferentialAction.h"
#include "TreeEvent.h"

using LFEvent::Event;
using LFEvent::EventList;
using LFEvent::EventMeta;
using LFEvent::EventStatistics;
using LFEvent::ReferentialAction;

namespace {

// Checks tree events from the outside: the text they print, the names of their enumerations, the
// independence of copies, and what clearing leaves behind. It then moves from single events to a
// list folded into counters, and to ties between pairs of events. The tests share no state, so
// their order does not matter. Printed text is compared whole, so a changed label or spelling must
// be changed here too.
TEST(TreeEventTest, NewEventPrintsItsDefaults) {
    Event event(Event::Create, Event::Local);
    EXPECT_EQ(
        "{type: Create, source: Local, file_type: Unknown, path: , status: Waitting, sync_id: 0, max_id: 0, "
        "sess_id: 0, attribute: Mergeable}",
        std::string(event.ToString().c_str()));
    EXPECT_TRUE(event.GetOptPath().empty());
    EXPECT_TRUE(event.GetMetadata().GetFileHash().empty());
    EXPECT_EQ(0u, event.GetErrorCount());
}

// Also sets the optional path, flags and error count, so the comparison fails if one of them
// starts to appear in the text.
TEST(TreeEventTest, TextShowsPathIdsAndAttributeButNotTheRest) {
    Event event(Event::RenameTo, Event::Server);
    event.SetPath("/a b/c");
    event.SetOptPath("/hidden");
    event.SetFileType(Event::SymLink);
    event.SetStatus(Event::Blocking);
    // The largest unsigned 64-bit value, 2^64 - 1. It would print as -1 if the id passed through a
    // signed type.
    event.SetSyncId(18446744073709551615ull);
    event.SetMaxSyncId(7);
    event.SetSessionId(3);
    event.SetFlags(0x4000);
    event.SetErrorCount(2);
    // Attribute bit 1 makes the event non-mergeable. The flags word has no say in it: removing the
    // bit restores mergeability while the flags stay at 0x4000.
    event.AddAttributes(1);
    EXPECT_FALSE(event.IsMergeable());
    EXPECT_EQ(
        "{type: RenameTo, source: Server, file_type: SymLink, path: /a b/c, status: Blocking, "
        "sync_id: 18446744073709551615, max_id: 7, sess_id: 3, attribute: Non-mergeable}",
        std::string(event.ToString().c_str()));
    event.RemoveAttributes(1);
    EXPECT_TRUE(event.IsMergeable());
    EXPECT_STREQ("Mergeable", event.GetAttributeString());
}

// The expected tables are indexed by enumeration value, so they check the order of the names as
// well as the spelling. A value added after the last enumerator is not covered until the loop
// bound moves too.
TEST(TreeEventTest, EnumerationNames) {
    const char* types[] = {"Unknown", "Any",    "Empty",  "Create",        "Modify", "Remove",
                           "Rename",  "RenameTo", "ThreeWayMerge", "Expand", "Rescan", "ExpandDelete"};
    for (int i = 0; i <= Event::ExpandDelete; ++i)
        EXPECT_STREQ(types[i], Event::GetEventTypeString(static_cast<Event::EventType>(i)));
    const char* sources[] = {"Unknown", "Any", "Server", "Local"};
    for (int i = 0; i <= Event::Local; ++i)
        EXPECT_STREQ(sources[i], Event::GetSourceString(static_cast<Event::EventSource>(i)));
    const char* statuses[] = {"Unknown", "Any", "Waitting", "Processing", "Blocking", "Done", "Abort"};
    for (int i = 0; i <= Event::Abort; ++i)
        EXPECT_STREQ(statuses[i], Event::GetStatusString(static_cast<Event::EventStatus>(i)));
    const char* files[] = {"Unknown", "Any", "File", "Dir", "SymLink"};
    for (int i = 0; i <= Event::SymLink; ++i)
        EXPECT_STREQ(files[i], Event::GetFileTypeString(static_cast<Event::FileType>(i)));
}

// 12 and 7 are the first values past ExpandDelete and Abort, so they catch a bound that is one too
// wide. The calls run in a child process, which must die at the range check before the table is
// read.
TEST(TreeEventDeathTest, NameOfAValueOutsideTheTableEndsTheProcess) {
    EXPECT_DEATH(Event::GetEventTypeString(static_cast<Event::EventType>(12)), "");
    EXPECT_DEATH(Event::GetStatusString(static_cast<Event::EventStatus>(7)), "");
}

TEST(TreeEventTest, PredicatesFollowTheEnumerations) {
    Event rename(Event::Rename, Event::Local);
    Event rename_to(Event::RenameTo, Event::Local);
    EXPECT_TRUE(rename.IsRenameEvent());
    EXPECT_TRUE(rename_to.IsRenameEvent());
    EXPECT_TRUE(rename.IsRenameFromEvent());
    EXPECT_FALSE(rename.IsRenameToEvent());
    EXPECT_TRUE(rename_to.IsRenameToEvent());
    EXPECT_TRUE(rename.IsLocalEvent());
    EXPECT_FALSE(rename.IsServerEvent());
    Event server(Event::ExpandDelete, Event::Server);
    server.SetFileType(Event::Dir);
    EXPECT_TRUE(server.IsServerEvent());
    EXPECT_TRUE(server.IsExpandDeleteEvent());
    EXPECT_TRUE(server.IsDirectory());
    // The status was not set above: a new event starts out waiting.
    EXPECT_TRUE(server.IsWaiting());
}

TEST(TreeEventTest, CopiesAreDeepAndClearKeepsTheErrorCount) {
    Event event(Event::Modify, Event::Server);
    event.SetPath("/p");
    event.SetOptPath("/o");
    event.SetRemoteRenameOpt("opt");
    event.SetErrorCount(4);
    EventMeta meta;
    meta.SetFileSize(10);
    meta.SetFileModificationTime(20);
    meta.SetFileHash("fh");
    meta.SetMacAttributeSize(30);
    meta.SetMacAttributeHash("mh");
    EventMeta::UnixPermission permission;
    permission.SetUid(1);
    permission.SetGid(2);
    permission.SetMode(3);
    permission.SetExecBit(true);
    meta.SetUnixPermission(permission);
    EventMeta::VantAcl acl;
    acl.SetAcl("a");
    acl.SetHash("h");
    meta.SetVantAcl(acl);
    EventMeta::SharePrivilege share;
    share.SetDisabled(true);
    share.SetRwList("rw");
    meta.SetSharePrivilege(share);
    event.SetMetadata(meta);

    Event copy(event);
    // Changes the source after copying. If event and copy shared their heap blocks, the new values
    // would show up in the copy, which must still hold "/o" and "fh".
    event.SetOptPath("/changed");
    event.GetMetadata().SetFileHash("changed");
    EXPECT_EQ("/o", copy.GetOptPath());
    EXPECT_EQ("opt", copy.GetRemoteRenameOpt());
    EXPECT_EQ("fh", copy.GetMetadata().GetFileHash());
    EXPECT_EQ("mh", copy.GetMetadata().GetMacAttributeHash());
    EXPECT_EQ(10u, copy.GetMetadata().GetFileSize());
    EXPECT_EQ(20u, copy.GetMetadata().GetFileModificationTime());
    EXPECT_EQ(30u, copy.GetMetadata().GetMacAttributeSize());
    EXPECT_TRUE(copy.GetMetadata().GetUnixPermisssion().GetExecBit());
    EXPECT_EQ(3u, copy.GetMetadata().GetUnixPermisssion().GetMode());
    EXPECT_EQ("a", copy.GetMetadata().GetVantAcl().GetAcl());
    EXPECT_EQ("rw", copy.GetMetadata().GetSharePrivilege().GetRwList());
    EXPECT_TRUE(copy.GetMetadata().GetSharePrivilege().IsDisabled());

    Event assigned(Event::Create, Event::Local);
    assigned = copy;
    EXPECT_EQ("/o", assigned.GetOptPath());
    EXPECT_EQ(Event::Modify, assigned.GetType());

    // Clear sets the type to Empty, not Unknown, and the status to Waiting. The error count of 4
    // must survive.
    copy.Clear();
    EXPECT_EQ(Event::Empty, copy.GetType());
    EXPECT_EQ(Event::UnknownSource, copy.GetSource());
    EXPECT_EQ(Event::Waiting, copy.GetStatus());
    EXPECT_EQ(Event::UnknownFileType, copy.GetFileType());
    EXPECT_TRUE(copy.GetPath().empty());
    EXPECT_TRUE(copy.GetOptPath().empty());
    EXPECT_TRUE(copy.GetMetadata().GetFileHash().empty());
    EXPECT_EQ(4u, copy.GetErrorCount());

    // The ACL getter now has no heap block to read and falls back to a default value, while the
    // permission is reset in place.
    meta.Clear();
    EXPECT_EQ(0u, meta.GetFileSize());
    EXPECT_TRUE(meta.GetVantAcl().GetAcl().empty());
    EXPECT_FALSE(meta.GetUnixPermisssion().GetExecBit());
}

TEST(EventStatisticsTest, CountsOneList) {
    EventList list;
    list.emplace_back(Event::Remove, Event::Local);
    list.back().SetStatus(Event::Processing);
    list.emplace_back(Event::Modify, Event::Local);
    list.back().SetStatus(Event::Abort);
    const EventStatistics stat = EventStatistics::Stat(list);
    // In the order count, processing, non-remove, the Remove in Processing adds (1, 1, 0) and the
    // Modify in Abort adds (1, 1, 1). An aborted event therefore counts as processing.
    EXPECT_EQ(EventStatistics(2, 2, 1), stat);
    EXPECT_EQ("{count: 2, processing: 2, non-remove: 1}", stat.ToString());
    EXPECT_FALSE(stat.IsEmpty());
    EXPECT_TRUE(EventStatistics().IsEmpty());

    // The sum goes from (3, 2, 2) down to (1, 0, 1) and back up to (3, 2, 2); taking away (1, 2,
    // 1) then gives (2, 0, 1).
    EventStatistics sum = stat + EventStatistics(1, 0, 1);
    EXPECT_EQ(EventStatistics(3, 2, 2), sum);
    sum -= stat;
    EXPECT_EQ(EventStatistics(1, 0, 1), sum);
    sum += stat;
    EXPECT_EQ(EventStatistics(2, 0, 1), sum - EventStatistics(1, 2, 1));
    sum.Clear();
    EXPECT_TRUE(sum.IsEmpty());
}

TEST(ReferentialActionTest, TiesAndPartners) {
    Event a(Event::Rename, Event::Local);
    Event b(Event::RenameTo, Event::Local);
    Event c(Event::Create, Event::Local);
    ReferentialAction refs;
    ReferentialAction::Action action = ReferentialAction::NoAction;
    Event* partner = nullptr;
    EXPECT_FALSE(refs.GetConstraint(&a, action, partner));
    refs.RemoveConstraint(&a);
    EXPECT_FALSE(refs.IsConstrainted(&a));

    refs.AddConstraint(&a, ReferentialAction::RenamePair, &b);
    ASSERT_TRUE(refs.GetConstraint(&a, action, partner));
    EXPECT_EQ(ReferentialAction::RenamePair, action);
    EXPECT_EQ(&b, partner);
    EXPECT_TRUE(refs.IsConstrainted(&b));
    // A tie has a direction: a holds it and can look it up, while b is the constrained side.
    EXPECT_FALSE(refs.IsConstrainted(&a));

    // A second tie of the same event replaces the first.
    refs.AddConstraint(&a, ReferentialAction::ReleasePartner, &c);
    ASSERT_TRUE(refs.GetConstraint(&a, action, partner));
    EXPECT_EQ(ReferentialAction::ReleasePartner, action);
    EXPECT_EQ(&c, partner);
    // Replacing the tie must also release b, or b would stay constrained with no tie behind it.
    EXPECT_FALSE(refs.IsConstrainted(&b));
    EXPECT_TRUE(refs.IsConstrainted(&c));

    refs.RemoveConstraint(&a);
    EXPECT_FALSE(refs.GetConstraint(&a, action, partner));
    EXPECT_FALSE(refs.IsConstrainted(&c));

    // The earlier replacement released b, so it can be tied again. Clear must then drop the tie
    // and the mark on the partner together.
    refs.AddConstraint(&a, ReferentialAction::DeletePartner, &b);
    refs.Clear();
    EXPECT_FALSE(refs.GetConstraint(&a, action, partner));
    EXPECT_FALSE(refs.IsConstrainted(&b));
}

}  // namespace
