// FilterDB: the engine's one global database of selective-sync rules,
// "filter.sqlite". For every session it keeps the rules in force when the
// engine last applied the session's filters, so that filter replacement can
// tell which rules were lifted since. The desktop application may create
// and use the same file through its own connection; the engine accepts a
// file it finds (any 'version') and keeps it as it is.
//
// SelectiveSyncInfo is the in-memory form of one session's rules.
//
// Results: 0 or -1, failures logged under "filter_db_debug". Values are
// bound as statement parameters. Each statement waits up to five minutes for
// a lock held by another connection.
//
// Thread safety: one instance per process (getInstance); one mutex
// serialises every statement. initialize and destroy run at link and at
// teardown, when no replacement runs.
#ifndef LOFTRA_CORE_FILTER_DB_H
#define LOFTRA_CORE_FILTER_DB_H

#include <cstdint>
#include <mutex>
#include <set>

#include "ustring.h"

struct sqlite3;

// One rule; ordered and unique by its text (byte-wise).
struct FilterInfo {
    uint64_t syncId = 0;
    ustring filterDesc;

    FilterInfo() = default;
    FilterInfo(uint64_t id, const ustring& desc) : syncId(id), filterDesc(desc) {}
    // The id and the decimal text of value.
    void set(unsigned long long id, unsigned long long value);
    bool operator<(const FilterInfo& o) const { return filterDesc < o.filterDesc; }
};

// The rules of one session by kind.
struct SelectiveSyncInfo {
    std::set<FilterInfo> folderPrefixes;   // -13: folders kept out, from the session root
    std::set<FilterInfo> fileNames;        // -14
    std::set<FilterInfo> fileSuffixes;     // -2 (extensions as "." + extension)
    std::set<FilterInfo> filePrefixes;     // -1
    std::set<FilterInfo> namePrefixes;     // -4: a prefix of any name in the path
    std::set<FilterInfo> nameGlobs;        // -3
    std::set<FilterInfo> whiteExtensions;  // -12 in white_list_table ("*": all)
    FilterInfo maxFileSize;                // -15: bytes as decimal text; "" or "0": none
};

class FilterDB {
public:
    enum FilterType {
        TYPE_FILE_PREFIX = -1,
        TYPE_FILE_SUFFIX = -2,
        TYPE_NAME_GLOB = -3,
        TYPE_NAME_PREFIX = -4,
        TYPE_EXTENSION = -12,
        TYPE_FOLDER_PREFIX = -13,
        TYPE_FILE_NAME = -14,
        TYPE_MAX_FILE_SIZE = -15,
    };

    static FilterDB* getInstance();

    FilterDB();
    ~FilterDB();
    FilterDB(const FilterDB&) = delete;
    FilterDB& operator=(const FilterDB&) = delete;

    // Opens (creating what is missing) the file at `path`; 0 also when
    // already open (the first file stays).
    int initialize(const ustring& path);
    void destroy();

    // Adds the session's stored rules to `info`.
    int getSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info);
    // Adds a row per rule (callers remove the session's rows first); stops
    // at the first failed row.
    int setSelectiveSyncInfo(unsigned long long sessionId, const SelectiveSyncInfo& info);
    int removeSelectiveSyncInfo(unsigned long long sessionId);
    // The three in one transaction: the session's rows become `info`, or
    // stay as they were on failure.
    int replaceSelectiveSyncInfo(unsigned long long sessionId, const SelectiveSyncInfo& info);
    int setConfigItem(const ustring& key, const ustring& value);

    // One row into "filter_table" or "white_list_table"; a repeated
    // (session, type, text) is ignored by the table's key.
    int setFilterInfo(const ustring& table, unsigned long long sessionId, int filterType, const FilterInfo& info);
    int ConvertFilterDBToSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info);
    int ConvertWhiteFilterDBToSelectiveSyncInfo(unsigned long long sessionId, SelectiveSyncInfo& info);

private:
    int setLocked(unsigned long long sessionId, const SelectiveSyncInfo& info);
    int removeLocked(unsigned long long sessionId);
    int setFilterInfoLocked(const char* table, unsigned long long sessionId, int filterType, const FilterInfo& info);
    int readLocked(const char* sql, const char* what, unsigned long long sessionId, bool white,
                   SelectiveSyncInfo& info);

    ustring m_path;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

#endif  // LOFTRA_CORE_FILTER_DB_H
