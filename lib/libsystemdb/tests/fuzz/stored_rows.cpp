// Fuzzes what the settings database reads back from a file another program
// (an older version, the sqlite3 shell, a damaged copy) may have written:
// rows of any value type in every column the readers take, and paths in any
// stored form. Every reader must cope, and the path rules must hold:
// records never keep a trailing "/", a path found inside a session's folder
// is that folder plus the relative path.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "Logger.h"
#include "SessionPaths.h"
#include "SystemDB.h"
#include "fuzz_input_file.h"

namespace {

sqlite3* g_raw = nullptr;  // a second connection, writing rows as they come

// The scratch folder goes by itself when the run ends; the connections are
// closed at a normal exit.
void CloseDatabase()
{
    SystemDB::destroy();
    sqlite3_close(g_raw);
}

void Open()
{
    if (g_raw)
        return;
    // Readers log what they cannot find; a run of them would be all noise.
    Logger::SetThreshold(ustring("system_db_debug"), Logger::LV_CRIT);
    const std::string path = fuzzinput::FuzzPath("sys.sqlite");
    if (SystemDB::initialize(ustring(path)) != 0 || sqlite3_open(path.c_str(), &g_raw) != SQLITE_OK)
        abort();
    sqlite3_exec(g_raw, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    atexit(CloseDatabase);
}

// Binds one value of a type the input picks: NULL, integer, real, text or
// blob.
void BindAny(FuzzedDataProvider& in, sqlite3_stmt* st, int index)
{
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        sqlite3_bind_null(st, index);
        break;
    case 1:
        sqlite3_bind_int64(st, index, in.ConsumeIntegral<int64_t>());
        break;
    case 2:
        sqlite3_bind_double(st, index, in.ConsumeFloatingPoint<double>());
        break;
    case 3: {
        const std::string s = in.ConsumeRandomLengthString(64);
        sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const std::string s = in.ConsumeRandomLengthString(64);
        sqlite3_bind_blob(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void InsertRow(FuzzedDataProvider& in, const char* sql, int params)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(g_raw, sql, -1, &st, nullptr) != SQLITE_OK)
        abort();
    for (int i = 1; i <= params; ++i)
        BindAny(in, st, i);
    sqlite3_step(st);  // constraint failures (a NULL value) are fine
    sqlite3_finalize(st);
}

bool KeepsNoTrailingSlash(const ustring& folder)
{
    return folder.empty() || folder == ustring("/") || folder[folder.length() - 1] != '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Open();
    FuzzedDataProvider in(data, size);
    sqlite3_exec(g_raw,
                 "DELETE FROM connection_table; DELETE FROM session_table; DELETE FROM server_view_table; "
                 "DELETE FROM system_table;",
                 nullptr, nullptr, nullptr);

    const int rows = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < rows && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            InsertRow(in, "INSERT INTO system_table VALUES (?1, ?2)", 2);
            break;
        case 1: {
            // A known key with a value of any type.
            static const char* const keys[] = {"enable_startup", "sync_mode", "open_folder", "user_proxy_pass",
                                               "user_proxy_port", "rename_conflict", "conflict_policy",
                                               "target_client_version", "backup_remote_path", "linked"};
            const char* key = keys[in.ConsumeIntegralInRange<size_t>(0, sizeof(keys) / sizeof(keys[0]) - 1)];
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(g_raw, "INSERT INTO system_table VALUES (?1, ?2)", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
            BindAny(in, st, 2);
            sqlite3_step(st);
            sqlite3_finalize(st);
            break;
        }
        case 2:
            InsertRow(in,
                      "INSERT INTO session_table (id, conn_id, share_name, view_id, sync_folder, remote_path, "
                      "is_daemon_enable, conflict_policy, perm_mode) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                      9);
            break;
        default:
            InsertRow(in,
                      "INSERT INTO connection_table (id, hb_id, session, proxy_password, proxy_port, server_port, "
                      "package_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                      7);
            break;
        }
    }
    const std::string probe = in.ConsumeRandomLengthString(128);

    GeneralOptions options;
    SystemDB::getGeneralOptions(options);
    ProxyInfo proxy;
    SystemDB::getUserProxyInfo(proxy);
    ustring text;
    bool flag = false;
    SystemDB::getConflictPolicy(text, flag);
    SystemDB::getBackupRemotePath(text);
    long version = 0;
    SystemDB::getTargetClientVersion(version);
    int linked = 0;
    SystemDB::checkLinked(linked);
    std::list<ConnectionEntry> connections;
    SystemDB::getConnectionEntryList(connections);
    std::list<long> builds;
    SystemDB::getPackageVersionList(builds);

    std::list<SessionInfo> sessions;
    SystemDB::getUsedSession(sessions);
    for (const SessionInfo& s : sessions) {
        if (!KeepsNoTrailingSlash(s.sync_folder) || !KeepsNoTrailingSlash(s.remote_path))
            abort();
        ustring share, folder;
        SystemDB::getFolderInfoByRowID(s.id, share, folder);
    }
    PathInfo info;
    if (SystemDB::getPathInfoByPath(ustring(probe), info) == 0) {
        const std::string rel(info.relative_path.c_str(), info.relative_path.length());
        if (probe.size() < rel.size() || probe.compare(probe.size() - rel.size(), rel.size(), rel) != 0)
            abort();
        const std::string folder = probe.substr(0, probe.size() - rel.size());
        if (folder.empty() || folder.back() != '/')
            abort();
    }
    bool conflict = false;
    SystemDB::isSyncFolderConflict(ustring(probe), conflict, {});
    SystemDB::isRemotePathConflict(0, 0, ustring(probe), conflict);

    // The path rules on their own: the stored form is a fixed point.
    const std::string stored = sessionpaths::StoredFolder(probe);
    if (stored.empty() || stored.back() != '/' ||
        sessionpaths::StoredFolder(sessionpaths::ReadRemoteFolder(stored)) != stored ||
        !sessionpaths::Overlap(stored, stored, sessionpaths::Case::EXACT))
        abort();
    return 0;
}
