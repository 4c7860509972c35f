// FileEventDB: the per-session event database "event-db.sqlite" and its
// companion folders ("sign" with one rsync signature per synchronised file or
// link, "profiles", "on-write-profile"). It records every synchronised entry
// (event_table), the session's settings (config_table), entries held back by
// filters on either side, recycled files and pending three-way-merge scans.
//
// Results: 0 on success and -1 on failure; look-ups of one record return 1
// found, 0 not found, -1 failure. Nothing throws except std::bad_alloc.
// Failures are logged under "event_db_debug". A write of several statements
// is one transaction: a failure leaves the database as it was.
//
// Values from outside (paths, hashes, keys, names) are bound as statement
// parameters. The condition lists that callers pass to the listings are SQL
// text: build them with GetConditions or quote values with EscapeString.
//
// Thread safety: any thread may call an open object; each operation holds the
// object's mutex for all its statements and rows, except getEventInfo, which
// reads on a second connection under a mutex of its own and so does not wait
// for another thread's write (it sees the last commit). initialize and
// destroy take no lock: the owner opens the object before sharing it and the
// last holder destroys it. The text functions and path getters take no lock.
// deferEventInfo hands a record to the object's committer thread, which
// commits what arrived within a few milliseconds as one transaction; every
// other operation, and getEventInfo of a path a pending record touches, sees
// those records (it commits them first); the look-ups by content find them in
// memory.
#ifndef LOFTRA_FILEEVENTDB_H
#define LOFTRA_FILEEVENTDB_H

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "DBFileInfo.h"
#include "FileList.h"
#include "FilteredEvent.h"
#include "qor_mutex.h"
#include "ustring.h"

struct sqlite3;
struct sqlite3_stmt;
class EventHandle;
class FileEvent;

// The last component of a path: all of it without "/", '' after a final "/".
ustring BaseName(const ustring& path);

class FileEventDB {
public:
    // GetConditions flags.
    enum {
        COND_SUBTREE = 1,      // the path and everything below it
        COND_NOT_EXIST = 2,    // also "isExist = 0"
        COND_IGNORE_CASE = 4,  // ASCII letters compare without case
    };

    struct EventInfo {
        uint64_t id = 0;
        uint64_t syncID = 0;
    };

    // One recycled top-level entry due for removal, ordered by its location.
    struct RotateRecord {
        ustring path;     // location inside the session's recycle folder
        ustring relPath;  // former path in the session
        bool operator<(const RotateRecord& o) const { return path < o.path; }
        ustring toString() const;
    };

    // One pending three-way-merge scan.
    struct ScanEvent {
        ustring path;
    };

    FileEventDB();
    ~FileEventDB();
    FileEventDB(const FileEventDB&) = delete;
    FileEventDB& operator=(const FileEventDB&) = delete;

    // Opens or creates the database at `path` with the version 15 schema; a
    // second call on an open object does nothing and returns 0.
    int initialize(const ustring& path);
    void destroy();

    const ustring& getProfilePath() const { return m_profilePath; }
    const ustring& getServerOnWriteProfilePath() const { return m_onWriteProfilePath; }
    static FileEventDB* getInstance();

    // Text functions for statements built as SQL text.
    static std::string EscapeString(const std::string& text);      // ' doubled
    static std::string EscapeGlobString(const std::string& text);  // * ? [ literal in GLOB
    static std::string EscapeLikeString(const std::string& text);  // % _ \ literal in LIKE ... ESCAPE '\'
    static std::list<std::string> GetConditions(const ustring& path, int flags);
    static std::string GetSQL(const char* format, ...);
    // Signature file name of an event_table row id, relative to the sign
    // folder: id 0x11170 gives 01/11/.70.
    static std::string SignatureName(uint64_t id);

    // Event records.
    // Writes the record of info.path (its row keeps its id), creates missing
    // ancestor folders and raises their maxSyncID, drops that exact path from
    // both filter tables and, for a file or link with a signaturePath, moves
    // that file into the sign folder. All of it or nothing: on failure the
    // rows and the previous signature are as before, and the new signature
    // file is still at signaturePath. With `inode`, that is the row's inode
    // instead of info.inode. With `signature`, a file or link's new
    // signature is those bytes, written into the sign folder instead of
    // moving a file there (signaturePath is then not used).
    int setEventInfo(const DBFileInfo& info, const uint64_t* inode = nullptr, const std::string* signature = nullptr);
    // The same write for a job whose work is done (the server keeps the
    // upload, the download is in place), without waiting for it: the
    // records handed over within kGroupWindow (at most kGroupMax) are
    // written in one transaction, each as setEventInfo writes it (a record
    // that fails is rolled back alone). A crash before that commit loses
    // only work to be redone: the file is then unrecorded, as after a crash
    // just before its own transaction. With `signature`, those bytes; else
    // the file at info.signaturePath, if any, is the record's from now on
    // (removed should the record fail). `onLost` runs when the record could
    // not be written, on the committer thread (the caller's may hold locks
    // of its own), with no lock of this object held. 0, or -1 when the
    // database is not open (nothing taken).
    int deferEventInfo(const DBFileInfo& info, uint64_t inode, const std::string* signature,
                       std::function<void()> onLost);
    // Commits the records deferEventInfo holds now; 0, or -1 when one of
    // them could not be written.
    int commitDeferred();
    static constexpr int kGroupWindowMs = 10;
    static constexpr size_t kGroupMax = 512;
    // The window for groups that start from now on; tests hold a group open
    // with a long one.
    void setGroupWindow(int ms) { m_groupWindowMs = ms; }
    // 1 with the record (and where its signature lives), 0 none, -1 failure.
    int getEventInfo(const ustring& path, DBFileInfo& info);
    int updateEventRecordLocalMtime(const ustring& path, uint32_t mtime);
    // The path and everything below it (byte-exact), from event_table and
    // local_filter_table; commitRemove also from server_filter_table. The
    // root is never removed (0). Deleted rows lose their signature files.
    int rmLocalEventInfo(const ustring& path);
    int commitRemove(const ustring& path);

    // How many times SQLite compiled one of the kept statements again since
    // they were prepared (a schema change does it, and so does a new value
    // bound to the pattern of a LIKE or GLOB): a record's write and removal
    // keep their statements so that each is compiled once.
    uint64_t keptStatementRecompiles();
    // Moves the subtree to newPath, keeping row ids (and so signatures);
    // fails without change when a moved path already has a record.
    int renameLocalEventInfo(const ustring& oldPath, const ustring& newPath, uint64_t syncID, uint64_t maxSyncID);

    // Settings in config_table.
    int getConfigStrByKey(const ustring& key, ustring& value);
    int updateConfigStrByKey(const ustring& key, const ustring& value);
    int getConfigValueByKey(const ustring& key, int& value);
    int updateConfigValueByKey(const ustring& key, int value);
    int incConfigValueByKey(const ustring& key, int defaultValue);
    int decConfigValueByKey(const ustring& key, int defaultValue);
    int updateUid(uint32_t uid);
    int getUid(uint32_t& uid);
    int setSyncId(uint64_t syncId);
    // Stores `syncId` only above the stored one, in one statement: writers
    // that read the server at different moments never move it back.
    int raiseSyncId(uint64_t syncId);
    int getSyncId(uint64_t& syncId);

    // The server's view: server-side filtered rows, else committed records
    // with their server-side attributes (and inode 0).
    int getServerEvent(const std::list<std::string>& conditions, std::vector<DBFileInfo>& out);
    int getServerEventByPath(const ustring& path, DBFileInfo& out);
    void getServerEventByPrefix(const ustring& path, std::vector<DBFileInfo>& out);

    // Listings. Direct children match ASCII letters without case; getFileList
    // matches case-sensitively at any depth.
    int getEventWithoutRecursive(const std::list<std::string>& conditions, const ustring& folder,
                                 std::vector<DBFileInfo>& out);
    // The same records as getEventWithoutRecursive without conditions, but
    // in path order and streamed: read in one ordered pass over the path
    // index that steps over each child's subtree, each handed to onRecord as
    // it is read (one record reused: copy what is kept). onRecord runs under
    // the database's lock and must not call back into it. 0 or -1.
    int readChildren(const ustring& folder, const std::function<void(const DBFileInfo&)>& onRecord);
    // readChildren of the first folders of `folders`, in that order, in one
    // read transaction: each record is handed on with its folder's index.
    // The first folder is read whole; the next ones while fewer than
    // `enough` records were read (a walk of many folders reads ahead without
    // holding the database for long). The number of folders read (at least
    // 1 when `folders` is not empty), or -1 (what was handed on is then no
    // listing).
    int readChildrenOfEach(const std::vector<ustring>& folders, size_t enough,
                           const std::function<void(size_t, const DBFileInfo&)>& onRecord);
    int getFileList(FileList& list, const ustring& folder);
    int getFileListWithoutRecursive(FileList& list, const ustring& folder);
    int getFileListWithoutRecursive(FileList& list, const ustring& folder, uint64_t syncId);

    // Inodes are kept whole (64 bits); inode 0 names no file and finds nothing.
    int setPathInode(const ustring& path, uint64_t inode);
    int getPathByInode(uint64_t inode, ustring& path);

    // A file of this content (macHash: of these extended attributes), for
    // a job to copy from and check: a record handed over and not yet
    // committed counts, and the look-up leaves its group to its window (it
    // ran before every download). 1 with the path, 0 none, -1 failure.
    int getFilePathByHash(const ustring& hash, ustring& path);
    int getMacAttributeByHash(const ustring& hash, ustring& path);
    int getVantACLByHash(const ustring& hash, ustring& acl);
    int getSharePrivilegeByHash(const ustring& hash, DBFileInfo& info);

    int DumpEventTable();
    int clear();

    // Filtered rows (server_filter_table, local_filter_table). A path has at
    // most one row per table, whatever its reason. Filter type 0 matches
    // rows of every reason.
    static const char* GetTableName(bool server);
    static void AppendConditions(std::stringstream& sql, const std::list<std::string>& conditions);
    // The statements of setFilteredEvent, with the values as parameters:
    // the insert binds the record's 23 columns in order; the expansion binds
    // the filter type (?1) and the folder's GLOB prefix (?2, "" for "/").
    static std::string GetInsertFilteredEventSQL(bool server);
    static std::string GetExpandFilteredEventSQL(bool server);
    // True when a filter code is one of the rules a change of the
    // selective-sync settings can lift (prefix, suffix, name, extension,
    // glob, selective-sync folder, file size), whatever its origin bits.
    static bool IsValidFilterType(int code);
    static FilteredEvent ToFilteredEvent(const FileEvent& event, FilteredEvent::FilterType type);
    static EventHandle ToEvent(const FilteredEvent& record, unsigned long long sessionId);

    int setServerFilteredEvent(const FilteredEvent& e);  // -1 for a local record
    int setLocalFilteredEvent(const FilteredEvent& e);   // -1 for a server record
    // Stores one row (replacing the path's row); a server folder's known
    // entries below it are held back with it, in one transaction, except
    // those that already have a row, and except for a change set aside.
    int setFilteredEvent(const FilteredEvent& e);
    // A local folder the server refused to remove: rows below it are marked
    // gone and every synchronised entry below it becomes a local row of
    // filter type 1.
    int expandLocalFilteredEvent(const ustring& folder);
    int rmServerFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags);
    int rmLocalFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags);
    int removeFilteredEvent(bool server, FilteredEvent::FilterType type, const ustring& path, int flags);
    int removeFilteredEvent(bool server, FilteredEvent::FilterType type, const std::list<std::string>& conditions);
    // Append matching rows to `out`; on a failure the rows read before it stay.
    int getServerFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags,
                               std::vector<FilteredEvent>& out);
    int getLocalFilteredEvent(FilteredEvent::FilterType type, const ustring& path, int flags,
                              std::vector<FilteredEvent>& out);
    // Conditions as SQL text whose "?" parameters take `binds` in order.
    int getServerFilteredEvent(FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                               std::vector<FilteredEvent>& out, const std::vector<std::string>& binds = {});
    int getLocalFilteredEvent(FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                              std::vector<FilteredEvent>& out, const std::vector<std::string>& binds = {});
    int getFilteredEvent(bool server, FilteredEvent::FilterType type, const ustring& path, int flags,
                         std::vector<FilteredEvent>& out);
    int getFilteredEvent(bool server, FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                         std::vector<FilteredEvent>& out, const std::vector<std::string>& binds = {});
    // True when the path itself or one of its ancestor folders has a server
    // row of that filter type ("/a" is no parent of "/ab"); false on error.
    bool HasParentServerFiltered(FilteredEvent::FilterType type, const ustring& path);
    // Fills `e` from the current row of the filtered-row SELECT.
    static void getFilteredEventSingleRecord(sqlite3_stmt* st, bool server, FilteredEvent& e);

    // Recycle bin (recycle_bin_table). Times are seconds since the epoch.
    int dumpFileToRecycleBin(const ustring& recyclePath, const ustring& path);
    int dumpDirToRecycleBin(const ustring& recyclePath, const ustring& path);
    int addFileToRecycleBin(const ustring& recyclePath, const ustring& path, unsigned long long fileSize,
                            const ustring& fileCheckSum, const ustring& macHash);
    int getFilePathByHashFromRecycle(const ustring& fileCheckSum, ustring& recyclePath);  // 1, 0, -1
    int rmRecycleByPath(const ustring& recyclePath);
    int resetRecycleBin();
    // Top-level rows recycled at or before `time`.
    int getRotateList(unsigned int time, std::set<RotateRecord>& out);
    // Every row recycled at or before `time`, nested ones included.
    int rmRotateRecords(unsigned int time);
    int getOldestRecyleTime(unsigned int& time);  // 0 when empty

    // Pending three-way-merge scans (scan_path_table), reference counted.
    int setThreeWayMergeEvent(const ustring& path);
    int getThreeWayMergeEvent(ScanEvent& out);  // 1 the oldest, 0 none, -1
    int rmThreeWayMergeEvent(const ustring& path);
    int resetThreeWayMergeEventRefCnt(int count);
    int countThreeWayMergeEvent(int& total);
    int clearThreeWayMergeEvent();

    // Every row below the first folder level, from event_table and both
    // filter tables.
    int rmAllFolders();

private:
    class Statement;
    class Held;
    struct Deferred {
        DBFileInfo info;
        uint64_t inode = 0;
        bool withSignature = false;
        std::string signature;
        std::function<void()> onLost;
    };
    using LostList = std::vector<std::function<void()> >;

    // The record and its folders and signature of setEventInfo, inside a
    // transaction the caller holds; `target` and `backup` as setSignature.
    int writeRecordLocked(const DBFileInfo& info, const uint64_t* inode, const std::string* signature,
                          std::string& target, std::string& backup);
    // Undoes a placed signature after its transaction failed.
    void restoreSignature(const DBFileInfo& info, bool fromBytes, const std::string& target, std::string& backup);
    // Writes the pending records, under m_mutex; the callbacks of those lost
    // go into `lost`, to run once the lock is given up.
    int drainLocked(LostList& lost);
    int writeGroupLocked(std::vector<Deferred>& group, LostList& lost);
    bool deferredTouches(const ustring& path);
    // Gives the callbacks of lost records to the committer thread.
    void handOverLost(LostList& lost);
    void runCommitter();
    void stopCommitter();

    // setPathInode's statement, run under its hold of the lock.
    int setPathInodeLocked(const ustring& path, uint64_t inode);
    // Steps of setEventInfo, run under its hold of the lock.
    int setSingleRecord(const DBFileInfo& info, const uint64_t* inode);
    int updateParentRecord(const ustring& path, uint64_t maxSyncID, uint32_t mtime, uint32_t localMtime);
    int setSignature(const ustring& path, const ustring& signaturePath, const std::string* bytes, std::string& target,
                     std::string& backup);
    int writeSignature(const std::string& to, const std::string& folder, const std::string& bytes,
                       std::string& target, std::string& backup);
    // Moves the signature at `to` to `aside` (named here) until the commit.
    int setSignatureAside(const std::string& to, std::string& aside);
    // Ends placing a signature at `to`: placed, the commit takes it and
    // removes the one aside (0); not, the one aside is put back (-1).
    int settleSignature(bool placed, const std::string& to, const std::string& aside, std::string& target,
                        std::string& backup);
    int contains(const char* path, EventInfo& info);

    sqlite3_stmt* cached(const char* sql);
    // The kept statement of `sql`, prepared on first use; null with the
    // SQLite code in `rc` when it does not prepare (nothing logged).
    sqlite3_stmt* kept(const std::string& sql, int& rc);

    // How a failed statement of rows is logged: each family of operations
    // keeps the texts it has always written.
    enum class RowsLog {
        kRecords,   // record listings
        kFileList,  // FileList listings
        kLookup,    // look-ups and dumps named by `what`
        kExec,      // removals named by `what`
        kNamed,     // recycle and scan reads named by `what`
        kQuiet,     // nothing (a row count that only sizes a vector)
    };
    using RowFn = std::function<void(sqlite3_stmt*)>;
    // Runs one statement over rows: prepares `sql` (kept prepared for the
    // next call when `keep`, which suits only texts from a small fixed set,
    // never ones that carry values), binds `binds` as text parameters ?1,
    // ?2, ... in order and hands each row to onRow (none for a statement
    // without rows). 0 after the last row; -1, logged as `log` says, with the
    // rows handed over before the failure left where they went.
    int rowsLocked(const std::string& sql, const std::vector<std::string>& binds, bool keep, RowsLog log,
                   const char* what, const RowFn& onRow);
    // The same, appending each row to `out` as a record filled by column name.
    int recordsLocked(const std::string& sql, const std::vector<std::string>& binds, bool keep,
                      std::vector<DBFileInfo>& out);
    void logRowsFailure(RowsLog log, const char* what, bool prepare, int rc);
    // Runs statements of no rows with text parameters (?1, ?2, ... in
    // order), as one transaction when asked; 0, or -1 (rolled back) with
    // `what` logged. Numbers go as decimal text: every column they meet has
    // numeric affinity, which converts them.
    struct BoundStep {
        const char* sql;
        std::vector<std::string> binds;
    };
    int runSteps(const std::vector<BoundStep>& steps, bool transaction, const char* what);
    int readSetting(const char* sql, const ustring* key, const RowFn& onRow);
    // The rows of a statement with text parameters (?1, ?2, ... in order) on
    // the reading connection (the last commit), kept prepared as `sql` is a
    // text from a small fixed set; 0 or -1 with `what` logged.
    int readerRows(const std::string& sql, const std::vector<std::string>& binds, const char* what,
                   const RowFn& onRow);
    // A statement of the reading connection, prepared once; under m_readMutex.
    sqlite3_stmt* readerStatement(const std::string& sql);
    // True when the last commit holds no row of `tables` at path or below it
    // (the paths in [first, end)).
    bool subtreeIsEmpty(const ustring& path, const std::string& first, const std::string& end,
                        const char* const* tables, size_t count);
    int writeText(const char* sql, const std::vector<std::string>& values);
    int execLocked(const char* sql);
    void rollbackLocked();
    int removeSubtree(const ustring& path, const char* const* tables, size_t count);
    // `drain`: commit the pending records first (see Held).
    int hashLookup(const char* sql, const ustring& hash, ustring* text, DBFileInfo* info, const char* what,
                   bool drain = true);
    // The path of the latest pending record whose content (or, with `mac`,
    // extended attributes) has this hash.
    bool deferredWithHash(const ustring& hash, bool mac, ustring& path);
    int serverEventLocked(const std::list<std::string>& conditions, const std::string& extra,
                          const std::vector<std::string>& binds, std::vector<DBFileInfo>& out);
    int caseRanges(const std::string& prefix, bool withServerFilters, std::string& condition,
                   std::vector<std::string>& binds);
    bool prefixExists(const std::string& prefix, bool withServerFilters, int& rc);
    // The spellings of `prefix` (ASCII letters in either case) that stored
    // paths begin with, in byte order: 0 (none is no spelling), 1 when there
    // are more than the ranges are read for, -1 on failure.
    int caseSpellings(const std::string& prefix, bool withServerFilters, std::vector<std::string>& spellings);
    // readChildren's ordered read; 1 when it leaves it to the pattern.
    int readChildrenLocked(const std::string& folder, const std::function<void(const DBFileInfo&)>& onRecord);
    int readChildrenInTransaction(const std::string& folder, const std::function<void(const DBFileInfo&)>& onRecord);
    // Appends the rows of one filter table that have the filter type and meet
    // the conditions; `keep` as in rowsLocked. `drain`: commit the pending
    // records first (see Held), else read the last commit.
    int readFiltered(bool server, FilteredEvent::FilterType type, const std::list<std::string>& conditions,
                     const std::vector<std::string>& binds, bool keep, bool drain, std::vector<FilteredEvent>& out);
    int childrenInto(FileList& list, const ustring& folder, const uint64_t* syncId);
    int listInto(FileList& list, const ustring& folder, const std::string& where,
                 const std::vector<std::string>& binds);

    ustring m_dbPath;
    ustring m_profilePath;
    ustring m_onWriteProfilePath;
    ustring m_signPath;  // user data of the SQL function remove_signature
    std::string m_signFolderMade;  // the signature folder this handle made last, under m_mutex
    qor::ThreadMutex m_mutex;
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;  // persistent statements, under m_mutex
    // A second connection for the record look-up of every job, the settings,
    // the look-ups by content and the test before a removal: in WAL mode it
    // reads the last commit while a writer holds m_mutex.
    qor::ThreadMutex m_readMutex;
    sqlite3* m_reader = nullptr;           // under m_readMutex
    sqlite3_stmt* m_readRecord = nullptr;  // under m_readMutex
    std::unordered_map<std::string, sqlite3_stmt*> m_readCache;  // readerStatement's, under m_readMutex
    // Records handed over by deferEventInfo, and how many of them each
    // path or folder above them is (to getEventInfo) until they are
    // committed: under m_deferMutex, taken after m_mutex when both are.
    std::mutex m_deferMutex;
    std::condition_variable m_deferWake;
    std::vector<Deferred> m_deferred;
    std::unordered_map<std::string, size_t> m_deferredPaths;
    LostList m_lost;  // callbacks for the committer thread to run
    bool m_committerStop = false;
    std::atomic<int> m_groupWindowMs{kGroupWindowMs};
    std::thread m_committer;
};

#endif  // LOFTRA_FILEEVENTDB_H
