// Registry: the engine's table of sessions (backed-up folder pairs), session
// id -> Registry::Entry, with the set of unpaused sessions of each
// connection, which the connection's long poller consults.
//
// Readers never work on the table's records: every lookup hands out a copy.
// A copy shares the session's filter lists, selective-sync profiles and event
// database with the stored record through shared_pointer, so a job holding a
// copy keeps them alive after the session is removed; the last holder
// deletes them.
//
// Thread safety: one mutex serialises every operation and is held for its
// whole duration. The registry calls nothing outside itself while holding
// it (its mutex is taken under the event manager's and the pools' locks),
// and no other lock may be taken while holding it. Entries are plain values:
// one entry object is used by one thread at a time.
#ifndef LOFTRA_CORE_REGISTRY_H
#define LOFTRA_CORE_REGISTRY_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "BlackList2.h"
#include "ExtensionListCpp.h"
#include "ProfileManager.h"
#include "shared_pointer.h"
#include "ustring.h"

// The per-session event database. Its own library defines it; the registry
// only shares it. Because the type is not complete here, the last holder
// releases it through the deleter that the code opening event databases
// installs with Registry::SetEventDBDeleter.
class FileEventDB;
template <>
void shared_pointer<FileEventDB>::dereference();

class Registry {
public:
    // 2 "sync-all", 1 "domain-only", 0 anything else.
    typedef int PermissionMode;

    // One session. Copies share the six shared objects.
    class Entry {
    public:
        Entry();
        Entry(const Entry& other);
        // Copies every value; the shared objects are taken over from
        // `other` unless it is this entry itself.
        Entry& operator=(const Entry& other);
        ~Entry();

        // Values back to their defaults; the filter lists, the selective-
        // sync profiles and the event database are let go (the on-write
        // profiles stay).
        void clear();

        uint64_t conn_id;
        uint64_t sess_id;
        uint64_t view_id;
        uint64_t node_id;
        // Seconds since the epoch of the oldest item in the session's
        // recycle bin not yet rotated away; 0 = none.
        uint32_t recycle_time;
        bool recursive;
        ustring local_path;
        // A base folder followed by "/.VazuruzAzaraviVuvuradiz".
        ustring working_dir;
        ustring remote_path;
        // Holds the session's "db" and "conf".
        ustring config_path;
        ustring share_name;
        bool is_msdos;
        // Merges the engine queues on its own account carry !sync_mode.
        bool sync_mode;
        bool paused;
        PermissionMode perm_mode;
        // 0 two_way, 1 one_way_upload, 2 one_way_download.
        int sync_direction;
        ustring conflict_policy;
        bool rename_conflict;
        bool ignore_server_remove;
        bool ignore_local_remove;
        // 0 strict, anything else loose.
        int attribute_check_strength;
        shared_pointer<ProfileSet> server_black_lists;
        shared_pointer<ProfileSet> server_on_write_profile_lists;
        shared_pointer<BlackList2> black_list;
        shared_pointer<WhiteListCpp> white_list;
        shared_pointer<FileEventDB> event_db;
        shared_pointer<ForceHashCheckListCpp> force_hash_check_list;
    };

    // 0 or an empty path matches any entry.
    struct SearchCriteria {
        uint64_t conn_id = 0;
        uint64_t view_id = 0;
        ustring path;
    };

    // The process-wide registry, made on first use.
    static Registry* getInstance();

    // How an event database is closed and deleted; installed once, before
    // the first database is stored in an entry.
    static void SetEventDBDeleter(void (*deleter)(FileEventDB*));

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // 1 and a copy in `out`; 0 when absent, `out` untouched.
    int Find(uint64_t id, Entry& out);
    // 0 when empty. Otherwise 1 and a copy of the entry after `id` in
    // ascending order, or of the first entry when `id` is absent or last.
    int FindNext(uint64_t id, Entry& out);
    // Appends (without clearing) a copy of every matching entry in
    // ascending id order; the number appended.
    int Find(const SearchCriteria& criteria, std::vector<Entry>& out);
    // Replaces `out` with copies of every entry in ascending id order.
    void GetAll(std::vector<Entry>& out);
    // Unpaused sessions of the connection.
    int GetAcitveSessionCount(uint64_t conn_id);
    // Stores a copy under its sess_id and files the session in (paused: out
    // of) its connection's active set. Re-store an entry whenever its
    // paused flag changes.
    void Set(const Entry& entry);
    // Marks a session paused from one of its own jobs, which cannot wait for
    // its jobs to be taken down as a pause request does: what is queued is
    // held until it is resumed. True when it was running.
    bool Pause(uint64_t id);
    void Remove(uint64_t id);
    // Remove(id); 0 clears everything.
    void Clear(uint64_t id);
    void Clear();
    // Keeps the earliest time: stores t when the stored time is 0 or later,
    // and then tells the recycle listener.
    void InitRecycleTime(const Entry& entry, uint32_t t);
    // `listener` is called after InitRecycleTime stored a time, outside
    // the registry's lock; one listener at a time, known by its `owner`.
    // Both wait for a call in progress to end: once removed, a listener is
    // not called again. Removing leaves another owner's listener in place.
    void SetRecycleListener(const void* owner, std::function<void()> listener);
    void RemoveRecycleListener(const void* owner);
    void UpdateRecycleTime(const Entry& entry, uint32_t t);
    size_t Size();
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries;
    std::map<uint64_t, std::set<uint64_t>> m_active;
    // Ranks before the listener's own locks, never with m_mutex held.
    std::mutex m_listener_mutex;
    const void* m_recycle_owner = nullptr;     // under m_listener_mutex
    std::function<void()> m_recycle_listener;  // under m_listener_mutex
};

#endif  // LOFTRA_CORE_REGISTRY_H
