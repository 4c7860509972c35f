// ThreeWayMergeHelper: the three listings of one folder level of a session
// that a merge pass compares: the local disk, the session's event database
// (the state after the last synchronisation) and the server. Each listing
// holds the folder's direct entries, or in root-only mode the folder's own
// entry (with an empty name); sub-folders are never descended into: the walk
// over the listings queues them in the Context for passes of their own.
//
// Listings are compared by name in byte order (SortByName): local names are
// made NFC when read, so the three sides agree on how a name is spelt.
//
// A Context lives for one pass on one syncer worker; the helper holds only a
// reference to it. Nothing here is shared between threads except what the
// Context reaches: the event database (its own lock), the filter lists (read
// only) and the connection's channel pool.
#ifndef LOFTRA_THREE_WAY_MERGE_HELPER_H
#define LOFTRA_THREE_WAY_MERGE_HELPER_H

#include <cstdint>
#include <deque>
#include <list>

#include "Connection.h"
#include "FileLib.h"
#include "Logger.h"
#include "PObject.h"
#include "Registry.h"
#include "file-helper.h"
#include "sync-event-sink.h"
#include "ustring.h"

struct DBFileInfo;

class ThreeWayMergeHelper {
public:
    // One sub-folder queued for a pass of its own, with that pass's flags.
    struct DirInfo {
        ustring path;  // relative to the session root
        bool scan_local = false;
        bool scan_db = false;
        bool scan_server = false;
        bool root_only = false;
    };

    // The state of one pass, filled by the caller before the first listing.
    struct Context {
        Context();
        // Empties the entry and the connection, the worker id, the abort flag
        // and the queue; the path and the pass flags stay.
        void Clear();

        Registry::Entry entry;
        Connection connection;
        int32_t worker_id;
        const int* abort_flag;  // the job's; non-zero stops the local walk and the server request
        ustring path;           // the folder of the pass, from "/" (the session root)
        bool scan_local;
        bool scan_db;
        bool scan_server;
        bool root_only;
        std::deque<DirInfo> dir_queue;  // appended at the back, taken from the front
        size_t records_removed = 0;      // records the case table took out of the database
    };

    // One entry of a listing.
    struct FileInfo {
        // One side's metadata of the entry.
        struct Attribute {
            uint32_t mtime = 0;
            uint32_t exec_bit = 0;
            uint32_t uid = 0;
            uint32_t gid = 0;
            uint32_t mode = 0;
            uint64_t mac_attr_size = 0;
            ustring mac_attr_hash;
            ustring acl;
            ustring acl_hash;
            ustring share_priv_hash;
            ustring share_priv_deny_list;
            ustring share_priv_ro_list;
            ustring share_priv_rw_list;
            int32_t share_priv_disabled = 0;

            ustring ToString() const;
        };

        ustring name;  // empty for the folder's own entry
        SupportedFileType file_type = SUPPORTED_FILE_TYPE_UNSUPPORTED;
        ustring file_hash;
        uint64_t file_size = 0;  // 0 for folders
        uint64_t sync_id = 0;
        uint64_t max_sync_id = 0;
        Attribute server_attr;  // database and server listings
        Attribute local_attr;   // local (mtime only) and database listings
        // Database listing: the exact stamp of the content last sent and the
        // recorded inode (DBFileInfo::localMtimeNs, DBFileInfo::inode).
        // Local listing: the regular file's own nanosecond time and inode as
        // its listing examined it (local_examined).
        int64_t local_mtime_ns = 0;
        uint64_t inode = 0;
        bool local_examined = false;

        ustring ToString() const;
    };

    typedef std::list<FileInfo>::iterator Cursor;

    // `sink` null: the engine's (SyncEventSink::Engine).
    explicit ThreeWayMergeHelper(Context& context, SyncEventSink* sink = nullptr)
        : context_(context), sink_(sink != nullptr ? *sink : SyncEventSink::Engine())
    {
    }

    // Each builder appends to `out` and never sorts or clears it.
    // 0, or -1 when the abort flag stopped the walk (what was read stays). A
    // missing folder (or one that is no folder now) lists empty; one that
    // is there but cannot be read gives ERR_SYSTEM.
    int GetLocalFileList(std::list<FileInfo>& out);
    // 0, or ERR_SYSTEM when the database cannot be read (nothing appended).
    int GetDBFileList(std::list<FileInfo>& out);
    // GetDBFileList's work on a record FileEventDB::readChildren read for
    // `folder`: false for a record the listing leaves out, else its entry
    // put before those of the records read before it in `listed` (the
    // listing then stands in the order GetDBFileList gives).
    static bool AddDBRecord(const DBFileInfo& record, const ustring& folder, bool root_only,
                            std::list<FileInfo>& listed);
    // 0, the request's negative code, or the server's refusal mapped to an
    // engine code (nothing appended). Nodes whose name or path could leave
    // the folder are left out.
    int GetServerFileList(std::list<FileInfo>& out);

    // The entries of a "list" reply's "node_list" (root-only: of a
    // "query_node" reply's "node") for the server folder `folder`, appended
    // in reply order; a node whose path is `folder` is the folder's own entry
    // (empty name). Nodes whose name or path could leave the folder are
    // logged and left out.
    static void AppendServerNodes(const PObject& reply, const ustring& folder, bool root_only, int32_t worker_id,
                                  std::list<FileInfo>& out);

    // The pass folder as a prefix: empty for "/", else the path itself.
    ustring GetPrefix() const;
    // The session-relative path of an entry of the folder ("" = the folder).
    ustring GetScanPath(const ustring& name) const;
    // The server folder of the pass.
    ustring GetServerPath() const;

    // The order the walk over the listings relies on: a stable sort by name
    // in unsigned byte order (the empty name first).
    static void SortByName(std::list<FileInfo>& list);

    // One step of the walk over the three sorted listings: classifies the
    // entries under the cursors into one of the fifteen sync cases, queues
    // that case's events and sub-folder, and advances the cursors it dealt
    // with. False only when all three cursors are at their ends. An entry
    // whose name is not one plain component of the folder is refused (logged
    // and passed over) before it is compared, hashed or joined to a path.
    bool FindSyncCase(Cursor& local, Cursor& db, Cursor& server, bool merge, bool local_end, bool db_end,
                      bool server_end);

    // S unchanged since the database recorded it: same name, D's sync id not
    // below S's.
    bool IsServerEqualToDB(const FileInfo& server, const FileInfo& db);
    // L unchanged since the database recorded it: type, then time and size.
    bool IsLocalEqualToDB(const FileInfo& local, const FileInfo& db);
    // L has S's content: type and size, then (when the session's policy asks
    // for it) the local MD4 against the server's hash. A file that cannot be
    // hashed counts as different.
    bool IsLocalEqualToServer(const FileInfo& local, const FileInfo& server);

private:
    // The sync cases; numbers as the debug log names them.
    enum SyncCase {
        kNoChange = 1,
        kLocalModified = 2,
        kServerModified = 3,
        kBothModified = 5,
        kServerRemoved = 6,
        kServerRemovedLocalModified = 7,
        kLocalRemoved = 8,
        kLocalRemovedServerModified = 9,
        kBothRemoved = 10,
        kBothCreate = 11,
        kLocalCreated = 13,
        kServerCreated = 14,
        kLocalEqualServerCreate = 15,
    };

    void CompareDbAndServer(Cursor& db, Cursor& server, bool merge, bool db_end, bool server_end);
    void CompareLocalAndServer(Cursor& local, Cursor& server, bool local_end, bool server_end);
    void CompareLocalAndDb(Cursor& local, Cursor& db, bool local_end, bool db_end);
    void CompareLocalAndDbAndServer(Cursor& local, Cursor& db, Cursor& server, bool merge);

    void HandleNoChange(Cursor& local, Cursor& db, Cursor& server);
    void HandleLocalModified(Cursor& local, Cursor& db, Cursor& server);
    void HandleServerModified(Cursor& local, Cursor& db, Cursor& server);
    void HandleBothModified(Cursor& local, Cursor& db, Cursor& server);
    void HandleServerRemoved(Cursor& local, Cursor& db);
    void HandleServerRemovedAndLocalModified(Cursor& local, Cursor& db);
    void HandleLocalRemoved(Cursor& db, Cursor& server, bool merge);
    void HandleLocalRemovedAndServerModified(Cursor& db, Cursor& server);
    void HandleBothRemoved(Cursor& db);
    void HandleBothCreate(Cursor& local, Cursor& server);
    void HandleLocalEqualToServerCreate(Cursor& local, Cursor& server);
    void HandleLocalCreate(Cursor& local);
    void HandleServerCreate(Cursor& server);

    void LogCase(SyncCase number, const char* label, int merge = -1) const;
    void PushServerDownloadEvent(const FileInfo& server);
    void QueueDir(const FileInfo& named, bool scan_local, bool scan_db, bool scan_server);
    void RemoveFromDb(const ustring& path);

    Context& context_;
    SyncEventSink& sink_;
};

// The walk handler that fills a local listing: entries other than files,
// folders and links, and entries a filter refuses, are left out.
class LocalFileListBuilder : public WalkHandler {
public:
    // `root_length`: the byte length of the session's local root.
    LocalFileListBuilder(std::list<ThreeWayMergeHelper::FileInfo>& list, const Registry::Entry& entry,
                         size_t root_length)
        : list_(list), entry_(entry), root_length_(root_length), debug_(Logger::Admits(Logger::LV_DEBUG, "syncer_debug"))
    {
    }

    bool IsIgnored(const DIR_ENTRY& entry, const ustring& full_path) override;
    // Always 1: a listing never stops on one entry.
    int Handle(const DIR_ENTRY& entry, const ustring& full_path) override;

private:
    std::list<ThreeWayMergeHelper::FileInfo>& list_;
    const Registry::Entry& entry_;
    size_t root_length_;
    bool debug_;  // the text form of each entry is made only when it is logged
    // The root's device, examined at the first entry: a listing is one
    // folder's, read in a moment, so every entry is checked against it
    // rather than the root examined again for each.
    int root_examined_ = 0;  // 0 not yet, 1 known, -1 failed (each entry looks itself)
    uint64_t root_dev_ = 0;
};

#endif  // LOFTRA_THREE_WAY_MERGE_HELPER_H
