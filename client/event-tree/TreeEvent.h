// The plain pending-event record of the event tree (LFEvent::Event) with its
// metadata, the per-list counters the tree keeps for every node, and the
// abstract pending-event pool of one session that the tree implements.
//
// A session may hold hundreds of thousands of pending events, so the record
// keeps the fields most events leave empty (the second paths, hashes, ACL and
// share privilege) in a block that is allocated only when one is set.
#ifndef CLIENT_EVENT_TREE_TREE_EVENT_H
#define CLIENT_EVENT_TREE_TREE_EVENT_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ustring.h"

namespace LFEvent {

// Sizes, time and permission sit inline, while hashes, ACL and share privilege go through extra_.
// The unique_ptr makes copies need hand-written members, so a new field must also be added there.
class EventMeta {
public:
    class UnixPermission {
    public:
        UnixPermission() { Clear(); }
        // There is no flag for "unset": a cleared permission reads exactly like one set to uid 0,
        // gid 0, mode 0 without the exec bit.
        void Clear() {
            uid_ = 0;
            gid_ = 0;
            mode_ = 0;
            exec_bit_ = false;
        }
        uint32_t GetUid() const { return uid_; }
        void SetUid(uint32_t v) { uid_ = v; }
        uint32_t GetGid() const { return gid_; }
        void SetGid(uint32_t v) { gid_ = v; }
        uint32_t GetMode() const { return mode_; }
        void SetMode(uint32_t v) { mode_ = v; }
        bool GetExecBit() const { return exec_bit_; }
        void SetExecBit(bool v) { exec_bit_ = v; }

    private:
        uint32_t uid_;
        uint32_t gid_;
        uint32_t mode_;
        bool exec_bit_;
    };

    class VantAcl {
    public:
        void Clear() {
            acl_.clear();
            hash_.clear();
        }
        // A hash without ACL text still counts as content, so both strings must be empty.
        bool IsEmpty() const { return acl_.empty() && hash_.empty(); }
        const std::string& GetAcl() const { return acl_; }
        void SetAcl(const std::string& v) { acl_ = v; }
        const std::string& GetHash() const { return hash_; }
        void SetHash(const std::string& v) { hash_ = v; }

    private:
        std::string acl_;
        std::string hash_;
    };

    class SharePrivilege {
    public:
        // Assigning a fresh object restores the default initialisers, so a field added later is
        // reset without a change here. IsEmpty, in contrast, has to name it.
        void Clear() { *this = SharePrivilege(); }
        // The disabled flag is content too: with all lists and the hash empty but disabled_ true,
        // the result is false.
        bool IsEmpty() const {
            return !disabled_ && deny_list_.empty() && ro_list_.empty() && rw_list_.empty() && hash_.empty();
        }
        bool IsDisabled() const { return disabled_; }
        void SetDisabled(bool v) { disabled_ = v; }
        const std::string& GetDenyList() const { return deny_list_; }
        void SetDenyList(const std::string& v) { deny_list_ = v; }
        const std::string& GetRoList() const { return ro_list_; }
        void SetRoList(const std::string& v) { ro_list_ = v; }
        const std::string& GetRwList() const { return rw_list_; }
        void SetRwList(const std::string& v) { rw_list_ = v; }
        const std::string& GetHash() const { return hash_; }
        void SetHash(const std::string& v) { hash_ = v; }

    private:
        bool disabled_ = false;
        std::string deny_list_;
        std::string ro_list_;
        std::string rw_list_;
        std::string hash_;
    };

    // The plain integers have no initialisers of their own, so Clear must give each one a value.
    EventMeta() { Clear(); }
    EventMeta(const EventMeta& other);
    EventMeta& operator=(const EventMeta& other);
    // A move takes the extra_ block and leaves the source's pointer null, while the integers are
    // merely copied. A moved-from object is therefore half filled; assign to it or clear it before
    // using it again.
    EventMeta(EventMeta&&) noexcept = default;
    EventMeta& operator=(EventMeta&&) noexcept = default;

    void Clear();

    uint64_t GetFileSize() const { return file_size_; }
    void SetFileSize(uint64_t v) { file_size_ = v; }
    uint32_t GetFileModificationTime() const { return mtime_; }
    void SetFileModificationTime(uint32_t v) { mtime_ = v; }
    const std::string& GetFileHash() const;
    void SetFileHash(const std::string& v);
    uint64_t GetMacAttributeSize() const { return mac_size_; }
    void SetMacAttributeSize(uint64_t v) { mac_size_ = v; }
    const std::string& GetMacAttributeHash() const;
    void SetMacAttributeHash(const std::string& v);
    const UnixPermission& GetUnixPermisssion() const { return permission_; }
    void SetUnixPermission(const UnixPermission& v) { permission_ = v; }
    const VantAcl& GetVantAcl() const;
    void SetVantAcl(const VantAcl& v);
    const SharePrivilege& GetSharePrivilege() const;
    void SetSharePrivilege(const SharePrivilege& v);

private:
    struct Extra {
        std::string file_hash;
        std::string mac_hash;
        VantAcl acl;
        SharePrivilege share;
    };
    // Not const, so the const getters cannot obtain the block here and have to cope with a null
    // extra_.
    Extra& MutableExtra();

    uint64_t file_size_;
    uint64_t mac_size_;
    uint32_t mtime_;
    UnixPermission permission_;
    std::unique_ptr<Extra> extra_;
};

// The tree keeps events by value in its lists, and the address of a list element identifies it to
// ReferentialAction. Overwriting an element in place, as Redo does with the head, keeps its tie;
// erasing and inserting it again would leave the tie pointing at a dead element.
class Event {
public:
    // A caller pushes only the Rename half. RenamePush derives the RenameTo half by swapping the
    // paths: a Rename of /a with opt path /b gives a RenameTo of /b with opt path /a.
    enum EventType {
        UnknownType = 0,
        AnyType = 1,
        Empty = 2,
        Create = 3,
        Modify = 4,
        Remove = 5,
        Rename = 6,  // the source half of a rename (RenameFrom)
        RenameTo = 7,
        ThreeWayMerge = 8,
        Expand = 9,
        Rescan = 10,
        ExpandDelete = 11,
    };
    // Server and Local select one of a node's two lists, and Pop takes from the server list first.
    // For other values ListOf gives null, which makes Done and Redo return false.
    enum EventSource { UnknownSource = 0, AnySource = 1, Server = 2, Local = 3 };
    // Pop turns Waiting into Processing, and Redo turns it back. EventTree::Done erases the record
    // instead of storing the status Done. Abort marks a running create or modify that a newer
    // event overtook; it still occupies its worker until Done or Redo. Blocking holds a rename's
    // destination half until its source half is finished.
    enum EventStatus {
        UnknownStatus = 0,
        AnyStatus = 1,
        Waiting = 2,
        Processing = 3,
        Blocking = 4,
        Done = 5,
        Abort = 6,
    };
    enum FileType { UnknownFileType = 0, AnyFileType = 1, File = 2, Dir = 3, SymLink = 4 };
    // Attribute bit 0: the tree never merges a later event into this one.
    static constexpr uint32_t kNonMergeable = 1;

    Event(EventType type, EventSource source);
    Event(const Event& other) : Event(other, true) {}
    Event& operator=(const Event& other);
    Event(Event&&) noexcept = default;
    Event& operator=(Event&&) noexcept = default;

    // Type Empty, source Unknown, status Waiting, file type Unknown; the
    // error count stays.
    void Clear();

    // Inside the tree's lists this does not give the path when path_implied_ is set; there the
    // node must be asked, through Materialize. Popped events and those passed to observers carry
    // their path. Rename destinations are always stored with theirs, so following a tie to a
    // partner may use this directly.
    const std::string& GetPath() const { return path_; }
    void SetPath(const std::string& v) { path_ = v; }
    // The other end of a rename: the destination on a Rename, the source on a RenameTo.
    const std::string& GetOptPath() const;
    void SetOptPath(const std::string& v);
    const std::string& GetRemoteRenameOpt() const;
    void SetRemoteRenameOpt(const std::string& v);
    uint64_t GetSessionId() const { return session_id_; }
    void SetSessionId(uint64_t v) { session_id_ = v; }
    // Orders server events on one path. With 7 at the list's tail, ServerPush drops an event with
    // 6 but accepts 7 or 8. A clean-up for a removal erases waiting events up to and including the
    // removal's id.
    uint64_t GetSyncId() const { return sync_id_; }
    void SetSyncId(uint64_t v) { sync_id_ = v; }
    uint64_t GetMaxSyncId() const { return max_sync_id_; }
    void SetMaxSyncId(uint64_t v) { max_sync_id_ = v; }
    uint64_t GetNodeId() const;
    void SetNodeId(uint64_t v);
    EventSource GetSource() const { return static_cast<EventSource>(source_); }
    // The enumerations are stored in one byte each, so their values must stay below 256.
    void SetSource(EventSource v) { source_ = static_cast<uint8_t>(v); }
    EventType GetType() const { return static_cast<EventType>(type_); }
    void SetType(EventType v) { type_ = static_cast<uint8_t>(v); }
    EventStatus GetStatus() const { return static_cast<EventStatus>(status_); }
    void SetStatus(EventStatus v) { status_ = static_cast<uint8_t>(v); }
    FileType GetFileType() const { return static_cast<FileType>(file_type_); }
    void SetFileType(FileType v) { file_type_ = static_cast<uint8_t>(v); }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t v) { flags_ = v; }
    uint32_t GetAttributes() const { return attributes_; }
    EventMeta& GetMetadata() { return meta_; }
    const EventMeta& GetMetadata() const { return meta_; }
    void SetMetadata(const EventMeta& v) { meta_ = v; }
    // Redo stores the event the worker hands back, so a count raised there comes out again at the
    // next Pop.
    uint32_t GetErrorCount() const { return error_count_; }
    void SetErrorCount(uint32_t v) { error_count_ = v; }

    bool IsServerEvent() const { return source_ == Server; }
    bool IsLocalEvent() const { return source_ == Local; }
    bool IsAddEvent() const { return type_ == Create; }
    bool IsModifyEvent() const { return type_ == Modify; }
    bool IsRemoveEvent() const { return type_ == Remove; }
    // Covers both halves, since neither may be merged or erased by a clean-up while a tie refers
    // to its address.
    bool IsRenameEvent() const { return type_ == Rename || type_ == RenameTo; }
    bool IsRenameFromEvent() const { return type_ == Rename; }
    bool IsRenameToEvent() const { return type_ == RenameTo; }
    bool IsThreeWayMergeEvent() const { return type_ == ThreeWayMerge; }
    bool IsExpandEvent() const { return type_ == Expand; }
    bool IsRescanEvent() const { return type_ == Rescan; }
    bool IsExpandDeleteEvent() const { return type_ == ExpandDelete; }
    // A list head for which this is false, be it Processing, Abort or Blocking, makes Pop skip the
    // node and its whole subtree.
    bool IsWaiting() const { return status_ == Waiting; }
    bool IsProcessing() const { return status_ == Processing; }
    bool IsBlocking() const { return status_ == Blocking; }
    bool IsDone() const { return status_ == Done; }
    bool IsAbort() const { return status_ == Abort; }
    bool IsFile() const { return file_type_ == File; }
    bool IsDirectory() const { return file_type_ == Dir; }
    bool IsSymbolicLink() const { return file_type_ == SymLink; }

    void AddAttributes(uint32_t bits) { attributes_ |= bits; }
    void RemoveAttributes(uint32_t bits) { attributes_ &= ~bits; }
    // Also decides survival in a clean-up: CleanupSubtree erases only mergeable events.
    bool IsMergeable() const { return (attributes_ & kNonMergeable) == 0; }

    // Texts of the enumerations; a value outside them ends the process.
    static const char* GetEventTypeString(EventType type);
    static const char* GetSourceString(EventSource source);
    static const char* GetStatusString(EventStatus status);
    static const char* GetFileTypeString(FileType type);
    const char* GetEventTypeString() const { return GetEventTypeString(GetType()); }
    const char* GetSourceString() const { return GetSourceString(GetSource()); }
    const char* GetStatusString() const { return GetStatusString(GetStatus()); }
    const char* GetFileTypeString() const { return GetFileTypeString(GetFileType()); }
    const char* GetAttributeString() const { return IsMergeable() ? "Mergeable" : "Non-mergeable"; }

    // "{type: ..., source: ..., file_type: ..., path: ..., status: ...,
    // sync_id: ..., max_id: ..., sess_id: ..., attribute: ...}"
    ustring ToString() const;
    std::string ToStdString() const;

private:
    // EventTree alone switches an event between stored and implied path, which needs the private
    // constructor and path_implied_.
    friend class EventTree;

    struct Extra {
        std::string opt_path;
        std::string remote_rename_opt;
        uint64_t node_id = 0;
    };
    Extra& MutableExtra();
    // EventTree::Stored passes false for a path its node can spell, then sets path_implied_.
    Event(const Event& other, bool with_path);

    std::string path_;
    std::unique_ptr<Extra> extra_;
    uint64_t session_id_;
    uint64_t sync_id_;
    uint64_t max_sync_id_;
    uint8_t source_;
    uint8_t type_;
    uint8_t status_;
    uint8_t file_type_;
    // Set only on events kept in the event tree whose path is the one their
    // node spells; the path itself is then not stored (EventTree::PathOf).
    bool path_implied_;
    uint32_t flags_;
    uint32_t attributes_;
    uint32_t error_count_;
    EventMeta meta_;
};

// A list rather than a vector because ties hold element addresses, which must survive pushes and
// erasures of other elements.
typedef std::list<Event> EventList;

// Each node holds the sums for itself and everything below it, so the root gives the totals. After
// a list changes, UpdateStatistics adds the difference between new and old counts to the node and
// every ancestor.
class EventStatistics {
public:
    EventStatistics() : count_(0), processing_(0), non_remove_(0) {}
    EventStatistics(int count, int processing, int non_remove)
        : count_(count), processing_(processing), non_remove_(non_remove) {}

    void Clear() { *this = EventStatistics(); }
    // Counts one list: processing = Processing or Abort, non-remove = any type
    // but Remove.
    static EventStatistics Stat(const EventList& events);

    // All three counts matter because this also tests differences. Popping a waiting create gives
    // {0, 1, 0}, which must still reach the ancestors.
    bool IsEmpty() const { return count_ == 0 && processing_ == 0 && non_remove_ == 0; }
    int GetEventCount() const { return count_; }
    int GetProcessingEventCount() const { return processing_; }
    int GetNonRemoveEventCount() const { return non_remove_; }

    EventStatistics operator+(const EventStatistics& o) const {
        return EventStatistics(count_ + o.count_, processing_ + o.processing_, non_remove_ + o.non_remove_);
    }
    // Results may be negative, hence the signed counts: finishing a node's only event, a running
    // create, gives {0, 0, 0} - {1, 1, 1} = {-1, -1, -1}.
    EventStatistics operator-(const EventStatistics& o) const {
        return EventStatistics(count_ - o.count_, processing_ - o.processing_, non_remove_ - o.non_remove_);
    }
    EventStatistics& operator+=(const EventStatistics& o) { return *this = *this + o; }
    EventStatistics& operator-=(const EventStatistics& o) { return *this = *this - o; }
    bool operator==(const EventStatistics& o) const {
        return count_ == o.count_ && processing_ == o.processing_ && non_remove_ == o.non_remove_;
    }
    bool operator!=(const EventStatistics& o) const { return !(*this == o); }

    // "{count: n, processing: n, non-remove: n}"
    std::string ToString() const;

private:
    int count_;
    // Must be zero across a node's subtree, for both sources, before the node's own head may
    // start.
    int processing_;
    int non_remove_;
};

// The pending file events of one session.
class EventPool {
public:
    explicit EventPool(unsigned long long session_id) : session_id_(session_id) {}
    virtual ~EventPool() {}

    // In EventTree, true does not prove the event was queued: a stale server event is dropped and
    // still returns true.
    virtual bool Push(const Event& event) = 0;
    // The event stays in the pool as Processing until Done or Redo; on false, EventTree leaves the
    // argument untouched.
    virtual bool Pop(Event& event) = 0;
    // EventTree finds the record by path and source and takes the list's head, which must be
    // running; otherwise it returns false.
    virtual bool Done(const Event& event) = 0;
    // Same lookup as Done, but the head waits again. A failed rename comes back as a Remove of the
    // source and a Create of the destination.
    virtual bool Redo(const Event& event) = 0;
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    // EventTree counts running events too, and a pending rename counts as two.
    virtual unsigned int GetSize() const = 0;
    virtual int GetServerEventCount() const = 0;
    virtual int GetLocalEventCount() const = 0;

    unsigned long long GetSessionId() const { return session_id_; }

private:
    unsigned long long session_id_;
};

}  // namespace LFEvent

#endif
