// File events: one change of one path of a session, seen locally by the
// change detector or reported by the server. The path is relative to the
// session's root and begins with "/" (the root is "/" or empty).
#ifndef CLIENT_EVENT_FILE_EVENT_H
#define CLIENT_EVENT_FILE_EVENT_H

#include <cstdint>

#include "EventBase.h"
#include "SupportedFileType.h"
#include "ustring.h"

// Carries one file change as a plain value: the kind of entry, its path, sync ids, content and
// permission data, and a word of mode bits. The subclasses override Clone, through which an
// EventHandle copies an event by its EventBase pointer without losing its class. The inline
// setters store what they are given without checks or locks. Several settings share the mode word,
// so it is either changed bit by bit through SetModeBit or replaced whole by SetMode.
class FileEvent : public EventBase {
public:
    // Bits of the mode word; no other bit has a meaning.
    enum ModeBit : uint32_t {
        // The first four are the rescan bits that ExpandDeleteEvent reads; together they make
        // 0x3C0.
        MODE_LOCAL_SUBDIR_RESCAN = 0x40,
        MODE_SERVER_SUBDIR_RESCAN = 0x80,
        MODE_LOCAL_SUBDIR_RESCAN_WITH_STAT = 0x100,
        MODE_SERVER_SUBDIR_RESCAN_WITH_STAT = 0x200,
        // These three have accessors in FileEvent itself, so the subclasses share them. A forced,
        // mergeable event has 0x800 | 0x4000 = 0x4800.
        MODE_FORCE = 0x800,
        MODE_SNAPSHOT = 0x2000,
        MODE_MERGEABLE = 0x4000,
    };

    // Starts at zero. Since uid 0 is also the root user, the values alone do not show whether they
    // were ever set.
    struct UnixMode {
        uint32_t uid = 0;
        uint32_t gid = 0;
        uint32_t mode = 0;
        uint32_t GetUid() const { return uid; }
        void SetUid(uint32_t v) { uid = v; }
        uint32_t GetGid() const { return gid; }
        void SetGid(uint32_t v) { gid = v; }
        uint32_t GetMode() const { return mode; }
        void SetMode(uint32_t v) { mode = v; }
    };

    struct VantAcl {
        ustring acl;
        ustring hash;
        const ustring& GetAcl() const { return acl; }
        const ustring& GetHash() const { return hash; }
        // Takes text and hash together, so a new ACL does not keep the old hash. The hash is
        // stored as given, not computed.
        void SetAcl(const ustring& new_acl, const ustring& new_hash) {
            acl = new_acl;
            hash = new_hash;
        }
    };

    // No setter recomputes the hash, so a caller that changes a list or the flag and relies on the
    // hash must set it with SetHash.
    struct SharePrivilege {
        bool disabled = false;
        ustring deny_list;
        ustring ro_list;
        ustring rw_list;
        ustring hash;
        bool IsDisabled() const { return disabled; }
        void SetDisabled(bool v) { disabled = v; }
        const ustring& GetDenyList() const { return deny_list; }
        void SetDenyList(const ustring& v) { deny_list = v; }
        const ustring& GetRoList() const { return ro_list; }
        void SetRoList(const ustring& v) { ro_list = v; }
        const ustring& GetRwList() const { return rw_list; }
        void SetRwList(const ustring& v) { rw_list = v; }
        const ustring& GetHash() const { return hash; }
        void SetHash(const ustring& v) { hash = v; }
    };

    // The "opt" text of the "rename" member of a server change record.
    struct RemoteRename {
        ustring opt;
        const ustring& GetOpt() const { return opt; }
        void SetOpt(const ustring& v) { opt = v; }
    };

    FileEvent();
    EventBase* Clone() const override;
    void Clear() override;
    ustring ToString() const override;

    SupportedFileType GetFileType() const { return file_type_; }
    void SetFileType(SupportedFileType type) { file_type_ = type; }
    // At most one of these three tests holds, and none does for a type other than 0, 1 or 2. "Not
    // a directory" therefore does not mean a regular file.
    bool IsRegularFile() const { return file_type_ == 0; }
    bool IsDirectory() const { return file_type_ == 1; }
    bool IsSymbolicLink() const { return file_type_ == 2; }
    ustring GetPath() const { return path_; }
    void SetPath(const ustring& path) { path_ = path; }
    unsigned long long GetSyncId() const { return sync_id_; }
    void SetSyncId(unsigned long long id) { sync_id_ = id; }
    unsigned long long GetMaxSyncId() const { return max_sync_id_; }
    void SetMaxSyncId(unsigned long long id) { max_sync_id_ = id; }
    unsigned long long GetFileSize() const { return file_size_; }
    void SetFileSize(unsigned long long size) { file_size_ = size; }
    uint32_t GetFileMTime() const { return mtime_; }
    void SetFileMTime(uint32_t mtime) { mtime_ = mtime; }
    // Refers into the event; copy the value if it must outlive the event or a later SetFileHash.
    const ustring& GetFileHash() const { return file_hash_; }
    void SetFileHash(const ustring& hash) { file_hash_ = hash; }
    const ustring& GetEaHash() const { return ea_hash_; }
    void SetEaHash(const ustring& hash) { ea_hash_ = hash; }
    unsigned long long GetEaSize() const { return ea_size_; }
    void SetEaSize(unsigned long long size) { ea_size_ = size; }
    uint32_t GetExecutionBit() const { return exec_bit_; }
    void SetExecutionBit(uint32_t bit) { exec_bit_ = bit; }
    // Returned by value, as are the ACL and the share privilege below. Editing the result changes
    // a copy, which must be handed back to the setter.
    UnixMode GetUnixMode() const { return unix_mode_; }
    void SetUnixMode(const UnixMode& mode) { unix_mode_ = mode; }
    VantAcl GetVantAcl() const { return acl_; }
    void SetVantAcl(const VantAcl& acl) { acl_ = acl; }
    SharePrivilege GetSharePrivilege() const { return share_priv_; }
    void SetSharePrivilege(const SharePrivilege& priv) { share_priv_ = priv; }
    // Unlike those getters, this one leads into the event: GetRemoteRename().SetOpt(v) changes the
    // event itself.
    RemoteRename& GetRemoteRename() { return remote_rename_; }
    const RemoteRename& GetRemoteRename() const { return remote_rename_; }
    void SetRemoteRename(const RemoteRename& rename) { remote_rename_ = rename; }
    int GetErrorCount() const { return error_count_; }
    void SetErrorCount(int count) { error_count_ = count; }

    // The mode word.
    uint32_t GetMode() const { return mode_; }
    // Replaces the whole word: SetMode(0x4000) on a forced event also drops the force bit.
    void SetMode(uint32_t mode) { mode_ = mode; }
    bool IsForce() const { return (mode_ & MODE_FORCE) != 0; }
    void SetForce(bool on) { SetModeBit(MODE_FORCE, on); }
    bool IsSnapShot() const { return (mode_ & MODE_SNAPSHOT) != 0; }
    void SetSnapShot(bool on) { SetModeBit(MODE_SNAPSHOT, on); }
    bool IsMergeable() const { return (mode_ & MODE_MERGEABLE) != 0; }
    void SetMergeable(bool on) { SetModeBit(MODE_MERGEABLE, on); }

protected:
    // Lets subclasses pass their own type id; EventBase has no setter to correct it later.
    explicit FileEvent(int type);
    // Leaves the other bits alone. From 0x4800, switching 0x800 off gives 0x4000, and switching it
    // on again gives 0x4800.
    void SetModeBit(uint32_t bit, bool on) { mode_ = on ? (mode_ | bit) : (mode_ & ~bit); }

private:
    void ClearFileFields();

    SupportedFileType file_type_;
    ustring path_;
    unsigned long long sync_id_;
    unsigned long long max_sync_id_;
    unsigned long long file_size_;
    uint32_t mtime_;
    ustring file_hash_;
    ustring ea_hash_;
    unsigned long long ea_size_;
    uint32_t exec_bit_;
    UnixMode unix_mode_;
    VantAcl acl_;
    SharePrivilege share_priv_;
    RemoteRename remote_rename_;
    // Has no initial value here, so constructors must set it before SetModeBit, which reads the
    // old word.
    uint32_t mode_;
    int error_count_;
};

class FileAddEvent : public FileEvent {
public:
    // explicit stops a bare path from turning into an event by implicit conversion.
    explicit FileAddEvent(const ustring& path = ustring());
    // Uses this class's own copy constructor, so the result is again a FileAddEvent. It is a new
    // heap object that the caller owns.
    EventBase* Clone() const override { return new FileAddEvent(*this); }
};

class FileModifyEvent : public FileEvent {
public:
    explicit FileModifyEvent(const ustring& path = ustring());
    EventBase* Clone() const override { return new FileModifyEvent(*this); }
};

class FileRemoveEvent : public FileEvent {
public:
    explicit FileRemoveEvent(const ustring& path = ustring());
    EventBase* Clone() const override { return new FileRemoveEvent(*this); }
};

// Adds a destination to the path held by FileEvent. Clear and ToString are overridden because the
// base versions do not know this member; another member added here needs the same care.
class FileRenameEvent : public FileEvent {
public:
    FileRenameEvent(const ustring& path = ustring(), const ustring& to_path = ustring());
    EventBase* Clone() const override { return new FileRenameEvent(*this); }
    void Clear() override;
    // The file form followed by ", to_path: " and the destination.
    ustring ToString() const override;

    ustring GetToPath() const { return to_path_; }
    void SetToPath(const ustring& path) { to_path_ = path; }

private:
    ustring to_path_;
};

// A deleted folder, expanded into one delete per entry by the sync handlers.
class ExpandDeleteEvent : public FileEvent {
public:
    explicit ExpandDeleteEvent(const ustring& path = ustring());
    EventBase* Clone() const override { return new ExpandDeleteEvent(*this); }

    // Tests its own bit alone: with mode 0x100 this is false, although IsLocalSubDirRescanWithStat
    // and IsSubDirRescan are true.
    bool IsLocalSubDirRescan() const { return (GetMode() & MODE_LOCAL_SUBDIR_RESCAN) != 0; }
    // Adds the bit and keeps the others; clearing it again takes a SetMode with the new word.
    void SetLocalSubDirRescan() { SetMode(GetMode() | MODE_LOCAL_SUBDIR_RESCAN); }
    bool IsServerSubDirRescan() const { return (GetMode() & MODE_SERVER_SUBDIR_RESCAN) != 0; }
    void SetServerSubDirRescan() { SetMode(GetMode() | MODE_SERVER_SUBDIR_RESCAN); }
    bool IsLocalSubDirRescanWithStat() const { return (GetMode() & MODE_LOCAL_SUBDIR_RESCAN_WITH_STAT) != 0; }
    bool IsServerSubDirRescanWithStat() const { return (GetMode() & MODE_SERVER_SUBDIR_RESCAN_WITH_STAT) != 0; }
    bool IsSubDirRescan() const {
        // Mode 0x240 shares bits with the mask 0x3C0 and gives true; 0x4800 shares none and gives
        // false.
        return (GetMode() & (MODE_LOCAL_SUBDIR_RESCAN | MODE_SERVER_SUBDIR_RESCAN |
                             MODE_LOCAL_SUBDIR_RESCAN_WITH_STAT | MODE_SERVER_SUBDIR_RESCAN_WITH_STAT)) != 0;
    }
};

// Placed outside any namespace because the macro opens EventSystem itself. The specialisations
// must be declared before code uses the traits of these classes.
LOFTRA_DECLARE_EVENT_TRAIT(FileEvent)
LOFTRA_DECLARE_EVENT_TRAIT(FileAddEvent)
LOFTRA_DECLARE_EVENT_TRAIT(FileModifyEvent)
LOFTRA_DECLARE_EVENT_TRAIT(FileRemoveEvent)
LOFTRA_DECLARE_EVENT_TRAIT(FileRenameEvent)
LOFTRA_DECLARE_EVENT_TRAIT(ExpandDeleteEvent)

#endif
