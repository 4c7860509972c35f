// Sync events: type registry, defaults, text forms and the cloning handle.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "CustomEventChannel.h"
#include "EventBase.h"
#include "FileEvent.h"
#include "FileLib.h"
#include "UserEvent.h"

using EventSystem::EventTrait;
using EventSystem::EventTypeTrait;

namespace {

// Exercises events from registration to handles. A table drives the check of ids, names, groups
// and clones; later tests cover the defaults, the mode bits, Clear, the exact text forms and the
// content of user events. The handle tests then compare pointers to tell a clone from a shared
// event, and ids to show that a clone keeps its identity. Fill gives two text tests' events the
// same field values, so that one expected tail serves both the add and the rename form.
struct TypeCase {
    int id;
    const char* name;
    int type_id;
    const char* type_name;
    EventBase* (*make)();
    int group;
};

// Gives the table a plain function pointer per class. It needs a constructor callable without
// arguments, and the caller owns the result.
template <typename T>
EventBase* Make() {
    return new T();
}

TEST(EventTypeTest, RegistryGivesTheFixedIdsAndGroups) {
    // The last column is the group: 4 is the id of FileEvent and 12 that of UserEvent, so those
    // two classes are their own group. The ids are written out as numbers because they follow the
    // order of the registrations; moving one registration shifts the ids behind it and fails here.
    const TypeCase cases[] = {
        {1, "ExpandDeleteEvent", EventTrait<ExpandDeleteEvent>::type_id, EventTrait<ExpandDeleteEvent>::type_name,
         &Make<ExpandDeleteEvent>, 4},
        {2, "ExpandEvent", EventTrait<ExpandEvent>::type_id, EventTrait<ExpandEvent>::type_name, &Make<ExpandEvent>,
         12},
        {3, "FileAddEvent", EventTrait<FileAddEvent>::type_id, EventTrait<FileAddEvent>::type_name,
         &Make<FileAddEvent>, 4},
        {4, "FileEvent", EventTrait<FileEvent>::type_id, EventTrait<FileEvent>::type_name, &Make<FileEvent>, 4},
        {5, "FileModifyEvent", EventTrait<FileModifyEvent>::type_id, EventTrait<FileModifyEvent>::type_name,
         &Make<FileModifyEvent>, 4},
        {6, "FileRemoveEvent", EventTrait<FileRemoveEvent>::type_id, EventTrait<FileRemoveEvent>::type_name,
         &Make<FileRemoveEvent>, 4},
        {7, "FileRenameEvent", EventTrait<FileRenameEvent>::type_id, EventTrait<FileRenameEvent>::type_name,
         &Make<FileRenameEvent>, 4},
        {8, "InitEvent", EventTrait<InitEvent>::type_id, EventTrait<InitEvent>::type_name, &Make<InitEvent>, 12},
        {9, "PullEvent", EventTrait<PullEvent>::type_id, EventTrait<PullEvent>::type_name, &Make<PullEvent>, 12},
        {10, "RescanEvent", EventTrait<RescanEvent>::type_id, EventTrait<RescanEvent>::type_name, &Make<RescanEvent>,
         12},
        {11, "ThreeWayMergeEvent", EventTrait<ThreeWayMergeEvent>::type_id, EventTrait<ThreeWayMergeEvent>::type_name,
         &Make<ThreeWayMergeEvent>, 12},
        {12, "UserEvent", EventTrait<UserEvent>::type_id, EventTrait<UserEvent>::type_name, &Make<UserEvent>, 12},
        {13, "UserUpdateEvent", EventTrait<UserUpdateEvent>::type_id, EventTrait<UserUpdateEvent>::type_name,
         &Make<UserUpdateEvent>, 12},
    };
    // Each class is checked twice: through its static trait, and through an object seen only as
    // EventBase.
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id, c.type_id);
        EXPECT_STREQ(c.name, c.type_name);
        // GetName returns a std::string, so this compares characters, while the two C strings
        // above need EXPECT_STREQ.
        EXPECT_EQ(c.name, EventTypeTrait::GetName(c.id));
        std::unique_ptr<EventBase> event(c.make());
        EXPECT_EQ(c.id, event->GetType());
        EXPECT_EQ(c.group, event->GetTypeGroup());
        EXPECT_EQ(ustring(c.name), event->GetTypeName());
        EXPECT_EQ(ustring(c.group == 4 ? "FileEvent" : "UserEvent"), event->GetTypeGroupName());
        // A clone is of the same class.
        std::unique_ptr<EventBase> clone(event->Clone());
        EXPECT_EQ(c.id, clone->GetType());
        // A clone is a copy, so it takes over the id instead of drawing a new one.
        EXPECT_EQ(event->GetId(), clone->GetId());
    }
    // Catches a class that is registered but absent from the table.
    EXPECT_EQ(13u, EventTypeTrait::GetMap().size());
    // Ids run from 1 to 13, so 0 and 14 are the nearest values outside on either side. The lookup
    // uses find and so adds no entry for them.
    EXPECT_EQ("__UNREGISTERED_EVENT_TYPE__", EventTypeTrait::GetName(0));
    EXPECT_EQ("__UNREGISTERED_EVENT_TYPE__", EventTypeTrait::GetName(14));
}

TEST(FileEventTest, FreshEventsHaveTheDefaults) {
    FileAddEvent add("/a");
    // -1 means that no type has been set yet; 0 would already say regular file.
    EXPECT_EQ(-1, add.GetFileType());
    EXPECT_EQ(ustring("/a"), add.GetPath());
    // 0x4000 is the mergeable bit, alone in the word, which is why the force and snapshot checks
    // below are false.
    EXPECT_EQ(0x4000u, add.GetMode());
    EXPECT_TRUE(add.IsMergeable());
    EXPECT_FALSE(add.IsForce());
    EXPECT_FALSE(add.IsSnapShot());
    EXPECT_EQ(0u, add.GetSyncId());
    EXPECT_EQ(0u, add.GetMaxSyncId());
    EXPECT_EQ(0u, add.GetFileSize());
    EXPECT_EQ(0u, add.GetFileMTime());
    EXPECT_EQ(0u, add.GetEaSize());
    EXPECT_EQ(0u, add.GetExecutionBit());
    EXPECT_EQ(0, add.GetErrorCount());
    EXPECT_TRUE(add.GetFileHash().empty());
    EXPECT_TRUE(add.GetEaHash().empty());
    EXPECT_TRUE(add.GetVantAcl().GetAcl().empty());
    EXPECT_FALSE(add.GetSharePrivilege().IsDisabled());
    EXPECT_TRUE(add.GetRemoteRename().GetOpt().empty());
    EXPECT_EQ(0u, add.GetUnixMode().GetMode());
    EXPECT_TRUE(add.IsLocalEvent());
    EXPECT_FALSE(add.IsServerEvent());
    EXPECT_EQ(0u, add.GetSession());
    EXPECT_EQ(0, add.GetPriority());

    ExpandDeleteEvent expand("/d");
    // The one default that differs here: the constructor sets type 1 after the common defaults
    // have set -1.
    EXPECT_EQ(1, expand.GetFileType());
    EXPECT_TRUE(expand.IsDirectory());
    // Being a directory does not by itself ask for a rescan; that takes one of the mode bits.
    EXPECT_FALSE(expand.IsSubDirRescan());

    FileRenameEvent rename("/from", "/to");
    EXPECT_EQ(ustring("/from"), rename.GetPath());
    EXPECT_EQ(ustring("/to"), rename.GetToPath());
}

// An event made from what the file library sees of a real entry says what
// that entry is; the two speak of file types with one vocabulary.
TEST(FileEventTest, TakesTheFileLibrarysTypeOfARealEntry) {
    const char* tmp = getenv("TMPDIR");
    // An unset or an empty TMPDIR falls back to /tmp. mkdtemp needs the six X at the end and
    // overwrites them in place, so top holds the real directory name afterwards.
    std::string top = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/event-type-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&top[0]));
    FILE* f = fopen((top + "/file").c_str(), "w");
    ASSERT_NE(nullptr, f) << top;
    ASSERT_EQ(0, fclose(f));
    ASSERT_EQ(0, mkdir((top + "/folder").c_str(), 0700));
    // The target is relative, so it resolves to the regular file next to the link. A lookup that
    // followed the link would report a file, and the "link" case would fail.
    ASSERT_EQ(0, symlink("file", (top + "/link").c_str()));
    // A fifo exists but is neither file, directory nor symlink, so it tests the unsupported answer
    // separately from a path that is absent.
    ASSERT_EQ(0, mkfifo((top + "/fifo").c_str(), 0600));
    struct Case {
        const char* name;
        SupportedFileType type;
        bool file, folder, link;
    };
    // "missing" is never created; it must give the same type as the fifo, with all three
    // predicates false.
    for (const Case& c : {Case{"file", SUPPORTED_FILE_TYPE_FILE, true, false, false},
                          Case{"folder", SUPPORTED_FILE_TYPE_DIRECTORY, false, true, false},
                          Case{"link", SUPPORTED_FILE_TYPE_SYMLINK, false, false, true},
                          Case{"fifo", SUPPORTED_FILE_TYPE_UNSUPPORTED, false, false, false},
                          Case{"missing", SUPPORTED_FILE_TYPE_UNSUPPORTED, false, false, false}}) {
        const File entry(ustring((top + "/" + c.name).c_str()), true);
        FileEvent event;
        // The library's value goes in without translation, so both sides must give the same number
        // to each type.
        event.SetFileType(entry.GetSupportedFileType());
        EXPECT_EQ(c.type, event.GetFileType()) << c.name;
        EXPECT_EQ(c.file, event.IsRegularFile()) << c.name;
        EXPECT_EQ(c.folder, event.IsDirectory()) << c.name;
        EXPECT_EQ(c.link, event.IsSymbolicLink()) << c.name;
    }
    // rmdir removes only empty directories, so the entries go before top.
    for (const char* name : {"file", "link", "fifo"})
        unlink((top + "/" + name).c_str());
    rmdir((top + "/folder").c_str());
    rmdir(top.c_str());
}

TEST(FileEventTest, ModeBitsSetAndClearOnlyTheirOwnBit) {
    ExpandDeleteEvent event("/d");
    event.SetForce(true);
    event.SetSnapShot(true);
    event.SetMergeable(false);
    // The default 0x4000 has been cleared and the two new bits set: 0x800 + 0x2000 = 0x2800.
    EXPECT_EQ(0x800u | 0x2000u, event.GetMode());
    event.SetLocalSubDirRescan();
    EXPECT_TRUE(event.IsLocalSubDirRescan());
    EXPECT_TRUE(event.IsSubDirRescan());
    EXPECT_FALSE(event.IsServerSubDirRescan());
    // Adds the server bit beside the local one instead of replacing it, giving 0x28C0.
    event.SetServerSubDirRescan();
    EXPECT_EQ(0x800u | 0x2000u | 0x40u | 0x80u, event.GetMode());
    event.SetForce(false);
    // Only 0x800 goes: 0x28C0 becomes 0x20C0, and both rescan bits stay.
    EXPECT_EQ(0x2000u | 0x40u | 0x80u, event.GetMode());

    ExpandDeleteEvent stat_only("/e");
    // SetMode replaces the whole word, so the default mergeable bit is gone and 0x200 stands
    // alone. That single bit must be enough for the general IsSubDirRescan().
    stat_only.SetMode(0x200);
    EXPECT_TRUE(stat_only.IsServerSubDirRescanWithStat());
    EXPECT_FALSE(stat_only.IsLocalSubDirRescanWithStat());
    EXPECT_TRUE(stat_only.IsSubDirRescan());
    // This drops 0x200 again, so the local variant is tested by itself as well.
    stat_only.SetMode(0x100);
    EXPECT_TRUE(stat_only.IsLocalSubDirRescanWithStat());
    EXPECT_TRUE(stat_only.IsSubDirRescan());
}

TEST(FileEventTest, ClearResetsTheFileFieldsAndTheSession) {
    // The fields set below get values unlike their defaults, so a field that Clear skipped would
    // show.
    FileModifyEvent event("/x");
    event.SetSession(9);
    event.SetFileType(0);
    event.SetSyncId(5);
    event.SetFileHash("h");
    event.SetMode(0x800);
    event.SetErrorCount(3);
    event.SetSource(EventBase::SOURCE_SERVER);
    // Taken before Clear, since the id has to outlive it: a cleared event is still the same event.
    const uint32_t id = event.GetId();
    event.Clear();
    EXPECT_EQ(0u, event.GetSession());
    EXPECT_EQ(-1, event.GetFileType());
    EXPECT_TRUE(event.GetPath().empty());
    EXPECT_EQ(0u, event.GetSyncId());
    EXPECT_TRUE(event.GetFileHash().empty());
    // Back to the default with the mergeable bit, not to 0.
    EXPECT_EQ(0x4000u, event.GetMode());
    EXPECT_EQ(0, event.GetErrorCount());
    EXPECT_EQ(id, event.GetId());
}

// Every field set, so each one shows in its place.
void Fill(FileEvent& event) {
    event.SetSession(42);
    event.SetSource(EventBase::SOURCE_SERVER);
    event.SetFileType(0);
    event.SetSyncId(10);
    event.SetMaxSyncId(11);
    event.SetFileSize(1234);
    // The text form has no field for the modification time, so 99 appears in no expected string.
    event.SetFileMTime(99);
    event.SetFileHash("fh");
    event.SetEaSize(56);
    event.SetEaHash("eh");
    event.SetExecutionBit(1);
    FileEvent::UnixMode mode;
    mode.SetUid(501);
    mode.SetGid(20);
    // Octal 0644 is 420 in decimal, which is how the text form prints it.
    mode.SetMode(0644);
    event.SetUnixMode(mode);
    FileEvent::VantAcl acl;
    acl.SetAcl("acl-text", "acl-hash");
    event.SetVantAcl(acl);
    FileEvent::SharePrivilege priv;
    priv.SetDisabled(true);
    priv.SetDenyList("deny");
    priv.SetRoList("ro");
    priv.SetRwList("rw");
    priv.SetHash("ph");
    event.SetSharePrivilege(priv);
    // Adds to the default mergeable bit, hence is_force: 1 together with is_mergeable: 1 and
    // is_snapshot: 0.
    event.SetForce(true);
}

TEST(EventTextTest, EveryKindPrintsItsForm) {
    // Shared by the add and the rename event, whose texts differ only in the class name and in
    // what follows the brace.
    const std::string file_tail =
        "{source: server, type: file, path: '/dir/a.txt', sync_id: 10, max_id: 11, file_size: 1234, "
        "file_hash: fh, ea_size: 56, ea_hash: eh, exec_bit: 1, uid: 501, gid: 20, mode: 420, acl: acl-text, "
        "acl_hash: acl-hash, share_priv_disabled = 1, share_priv_deny_list = deny, share_priv_ro_list = ro, "
        "share_priv_rw_list = rw, share_priv_hash = ph, is_force: 1, is_snapshot: 0, is_mergeable: 1}";

    FileAddEvent add("/dir/a.txt");
    Fill(add);
    EXPECT_EQ("Event<FileAddEvent>[42]" + file_tail, std::string(add.ToString().c_str()));

    // The target path comes after the closing brace, so it is appended to the tail and not put
    // inside it.
    FileRenameEvent rename("/dir/a.txt", "/dir/b.txt");
    Fill(rename);
    EXPECT_EQ("Event<FileRenameEvent>[42]" + file_tail + ", to_path: /dir/b.txt",
              std::string(rename.ToString().c_str()));

    // Holds a pointer only; the events are locals of this test and outlive the loop that prints
    // them.
    struct Case {
        EventBase* event;
        const char* text;
    };
    FileRemoveEvent remove("/r");
    remove.SetFileType(1);
    remove.SetMergeable(false);
    remove.SetSnapShot(true);
    // Stored as the unsigned value 2^64 - 3, yet printed as [-3], because the text form converts
    // the session to a signed number.
    remove.SetSession(static_cast<unsigned long long>(-3));
    ExpandDeleteEvent expand("/e");
    FileModifyEvent symlink("/s");
    symlink.SetFileType(2);
    FileEvent unknown;
    // 7 is no known type and takes the default branch of the type text. The -1 of a fresh event
    // would end there too.
    unknown.SetFileType(7);
    InitEvent init;
    init.SetSession(3);
    // The bool is kept as an integer, so the text shows 1 rather than true.
    PullEvent pull(42, true);
    RescanEvent rescan("/dir", true);
    ThreeWayMergeEvent merge("/m");
    ExpandEvent expand_user("/x", false);
    PObject info;
    info["quota"] = 5;
    UserUpdateEvent update(info);
    // The run of untouched fields common to the four file events below. It ends in a comma and a
    // space because is_force follows directly.
    const char* const kZeros =
        "sync_id: 0, max_id: 0, file_size: 0, file_hash: , ea_size: 0, ea_hash: , exec_bit: 0, uid: 0, gid: 0, "
        "mode: 0, acl: , acl_hash: , share_priv_disabled = 0, share_priv_deny_list = , share_priv_ro_list = , "
        "share_priv_rw_list = , share_priv_hash = , ";
    // The content keys are expected in alphabetical order, not in the order of the constructor
    // arguments: merge_mode stands before path although path is passed first.
    const Case cases[] = {
        {&remove, "Event<FileRemoveEvent>[-3]{source: local, type: dir, path: '/r', %sis_force: 0, is_snapshot: 1, "
                  "is_mergeable: 0}"},
        {&expand, "Event<ExpandDeleteEvent>[0]{source: local, type: dir, path: '/e', %sis_force: 0, is_snapshot: 0, "
                  "is_mergeable: 1}"},
        {&symlink, "Event<FileModifyEvent>[0]{source: local, type: symlink, path: '/s', %sis_force: 0, "
                   "is_snapshot: 0, is_mergeable: 1}"},
        {&unknown, "Event<FileEvent>[0]{source: local, type: unknown, path: '', %sis_force: 0, is_snapshot: 0, "
                   "is_mergeable: 1}"},
        {&init, "Event<InitEvent>[3]{content: null}"},
        {&pull, "Event<PullEvent>[0]{content: {\"next_sync_id\": 42, \"rescan_later\": 1}}"},
        {&rescan, "Event<RescanEvent>[0]{content: {\"merge_mode\": 1, \"path\": \"/dir\"}}"},
        {&merge, "Event<ThreeWayMergeEvent>[0]{content: {\"path\": \"/m\"}}"},
        {&expand_user, "Event<ExpandEvent>[0]{content: {\"path\": \"/x\", \"sync_mode\": 0}}"},
        {&update, "Event<UserUpdateEvent>[0]{content: {\"quota\": 5}}"},
    };
    for (const Case& c : cases) {
        std::string expected = c.text;
        // The %s is only a marker for this search, not a printf format. User event texts have
        // none, so find returns npos and they are compared as they stand.
        const size_t at = expected.find("%s");
        if (at != std::string::npos)
            expected.replace(at, 2, kZeros);
        EXPECT_EQ(expected, std::string(c.event->ToString().c_str()));
    }
}

TEST(UserEventTest, ContentOfEachKind) {
    PullEvent pull(42, true);
    EXPECT_EQ(42u, pull.GetContent()["next_sync_id"].asUInt64());
    EXPECT_EQ(1, pull.GetContent()["rescan_later"].asInteger());
    // The temporary event lives until the end of the full expression, so the reference from
    // GetContent() is still valid when isEmpty() runs.
    EXPECT_TRUE(InitEvent().GetContent().isEmpty());
    RescanEvent rescan("/p", false);
    EXPECT_EQ(ustring("/p"), rescan.GetContent()["path"].asString());
    // False is stored as 0, not left out, so the key can be read for either value.
    EXPECT_EQ(0, rescan.GetContent()["merge_mode"].asInteger());
    ExpandEvent expand("/q", true);
    EXPECT_EQ(1, expand.GetContent()["sync_mode"].asInteger());
    rescan.SetSession(4);
    // Clear must reach both levels: the content held by UserEvent and the session held by
    // EventBase.
    rescan.Clear();
    EXPECT_TRUE(rescan.GetContent().isEmpty());
    EXPECT_EQ(0u, rescan.GetSession());
}

TEST(EventHandleTest, CopiesCloneTheEventAndKeepTheChannel) {
    FileRenameEvent original("/a", "/b");
    original.SetSession(7);
    EventHandle handle(original);
    ASSERT_TRUE(static_cast<bool>(handle));
    // Built from a reference, the handle owns a clone. It must not take the address of original, a
    // local that it would later delete.
    EXPECT_NE(&original, handle.GetEvent());
    // An invented address serves because the handle only stores and returns the channel pointer
    // here; calling through it would crash.
    CustomEventChannel* channel = reinterpret_cast<CustomEventChannel*>(0x1000);
    handle.AttachEventChannel(channel);

    EventHandle copy(handle);
    // Different addresses but equal ids: two objects that stand for one event.
    EXPECT_NE(handle.GetEvent(), copy.GetEvent());
    EXPECT_EQ(channel, copy.GetEventChannel());
    EXPECT_EQ(handle.GetId(), copy.GetId());
    // A change through the copy leaves the original alone.
    static_cast<FileRenameEvent*>(copy.GetEvent())->SetToPath("/c");
    // With the new target path this changes the copy in both the derived and the base part; the
    // first handle must still show /b and session 7.
    copy.SetSession(8);
    EXPECT_EQ(ustring("/b"), static_cast<FileRenameEvent*>(handle.GetEvent())->GetToPath());
    EXPECT_EQ(7u, handle.GetSession());
    EXPECT_EQ(EventTrait<FileRenameEvent>::type_id, copy.GetType());

    EventHandle assigned;
    // Assignment clones as the copy constructor does, and the clone includes the changes made
    // since: target /c and session 8.
    assigned = copy;
    EXPECT_NE(copy.GetEvent(), assigned.GetEvent());
    EXPECT_EQ(ustring("/c"), static_cast<FileRenameEvent*>(assigned.GetEvent())->GetToPath());
    // Equal text covers the class name, the session and the printed fields in one comparison.
    EXPECT_EQ(copy.ToString(), assigned.ToString());

    EventBase* before = assigned.GetEvent();
    // A second name for the same handle. The assignment has to return early, so the event pointer
    // stays the same; a clone would have another address.
    EventHandle& self = assigned;
    assigned = self;
    EXPECT_EQ(before, assigned.GetEvent());

    // Move-assigns from an empty temporary: the old event is deleted and the handle ends up empty.
    assigned = EventHandle();
    EXPECT_FALSE(static_cast<bool>(assigned));
    // Copying an empty handle must not call Clone on a null pointer; the result is empty too.
    EventHandle empty_copy(assigned);
    EXPECT_FALSE(static_cast<bool>(empty_copy));
}

TEST(EventHandleTest, ResetOwnsTheGivenEventAndKeepsTheChannel) {
    // Given a pointer, the handle takes over the event itself, so the test does not delete it.
    EventHandle handle(new FileAddEvent("/a"));
    CustomEventChannel* channel = reinterpret_cast<CustomEventChannel*>(0x2000);
    handle.AttachEventChannel(channel);
    EventBase* fresh = new FileRemoveEvent("/b");
    // Deletes the FileAddEvent and owns fresh from here on, with no clone in between.
    handle.Reset(fresh);
    EXPECT_EQ(fresh, handle.GetEvent());
    handle.Reset(fresh);  // the same event is not deleted
    EXPECT_EQ(fresh, handle.GetEvent());
    EXPECT_EQ(channel, handle.GetEventChannel());

    InitEvent init;
    // The reference overload clones, since init is a local that the handle may not delete. The
    // clone replaces fresh, which is deleted.
    handle.Reset(init);
    EXPECT_NE(&init, handle.GetEvent());
    EXPECT_EQ(init.GetId(), handle.GetId());
    EXPECT_EQ(EventTrait<InitEvent>::type_id, handle.GetType());
    EXPECT_EQ(ustring("InitEvent"), handle.GetTypeName());
    EXPECT_EQ(ustring("UserEvent"), handle.GetTypeGroupName());

    // A nonzero session first, so that the 0 read after Clear shows the call reached the owned
    // event.
    handle.SetSession(5);
    handle.Clear();
    EXPECT_EQ(0u, handle.GetSession());
}

TEST(EventHandleDeathTest, ForwardingOnAnEmptyHandleEndsTheProcess) {
    EventHandle empty;
    // gtest runs the statement in a child process, so the failed assertion ends that one and the
    // test program goes on.
    EXPECT_DEATH(empty.GetType(), "");
}

}  // namespace
