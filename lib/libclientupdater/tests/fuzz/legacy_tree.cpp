// Fuzzes the legacy ladder over an old data tree as an old release (or a
// damaged disk) left it: the stored level (5 to 13, the tables of that
// level), the keys and rows of the settings database, each session's event
// database (the old form of its level with rows of any values, bytes that
// are no database, or none at all under its db folder) and conf folder, the
// filter and history databases, and the force-hash-check template. The
// promises:
//  - a settings database the integrity check refuses is left byte for byte,
//    and nothing else in the tree changes;
//  - no working copy and no WAL, shared-memory or half-written file is left
//    behind, and nothing appears outside the new data folder but the
//    sessions' force-hash-check lists;
//  - when the ladder succeeded, the old settings database is at 13, its
//    copy in the data folder at 14, and both pass the integrity check.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ClientUpdater.h"
#include "Logger.h"
#include "fuzz_input_file.h"
#include "legacy-scripts.h"

namespace fs = std::filesystem;

namespace {

// The settings database starts from these tables whatever level is drawn. Its one connection row
// has id 1, which the session rows added later name as conn_id. The key column of system_table
// carries ON CONFLICT IGNORE, so a plain INSERT of a key already there is dropped silently.
const char kLevel6Tables[] =
    "CREATE TABLE connection_table ( id INTEGER primary key autoincrement, conn_mode INTEGER, server_name TEXT, "
    "server_ip TEXT, server_port INTEGER, linkw_mode TEXT, username TEXT COLLATE NOCASE, hb_id TEXT, "
    "session TEXT NOT NULL DEFAULT '' , protocol_version INTEGER, linked INTEGER, use_tunnel INTEGER, "
    "tunnel_ip TEXT, tunnel_port INTEGER );"
    "CREATE TABLE session_table ( id INTEGER primary key autoincrement, conn_id INTEGER, share_name TEXT COLLATE "
    "NOCASE, session TEXT, attribute INTEGER, ctime DATATIME DEFAULT (strftime('%s','now')), view_id INTEGER, "
    "status INTEGER, error INTEGER, sync_folder TEXT, computer_name TEXT );"
    "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
    "INSERT INTO connection_table (id, server_name, session) VALUES (1, 'nas', 'tok');";

// SQLite column types convert but do not enforce: fuzzed text in fileType or syncID becomes a
// number when it looks like one and otherwise stays text. NOT NULL and the unique path are what
// can refuse a row.
const char kEventTables[] =
    "CREATE TABLE config_table (key TEXT PRIMARY KEY, value TEXT);"
    "INSERT INTO config_table VALUES ('version', 6);"
    "CREATE TABLE eventinfo ( id integer primary key, fileType integer NOT NULL, isExist integer NOT NULL, "
    "syncID NUMERIC NOT NULL, pDirID NUMERIC default NULL, fileSize NUMERIC NOT NULL, fileModTime NUMERIC NOT "
    "NULL, fileCheckSum text NOT NULL, baseName text NOT NULL, path text unique NOT NULL, filePrivilege text "
    "default NULL, updateClient text NOT NULL, signPath text default NULL, macHash text default NULL, windowsHash "
    "text default NULL, linuxHash text default NULL, vantHash text default NULL, inode INTEGER );"
    "CREATE INDEX eventinfo_syncID_idx on eventinfo(syncID);";

// Ends the process so that libFuzzer reports the input as a crash; an ordinary return would count
// as a pass.
void Abort(const char* what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

// Runs `sql`, with the texts bound to ?1, ?2, ... when given.
void Exec(const std::string& db, const char* sql, const std::string* a = nullptr, const std::string* b = nullptr)
{
    // sqlite3_open creates a missing file but not its folder, so the caller makes the folder
    // first.
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK)
        Abort("fixture open");
    // The setting belongs to this connection and skips the syncs to disk, which a scratch file
    // made anew for each input does not need.
    sqlite3_exec(h, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    // Without bound texts sqlite3_exec runs a whole script. The other branch prepares just the
    // first statement of the string, so SQL with ?1 must be a single statement.
    if (!a) {
        if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Abort(sqlite3_errmsg(h));
    } else {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
            Abort(sqlite3_errmsg(h));
        // The explicit length keeps zero bytes inside fuzzed text, which a length of -1 would cut
        // off at the first one.
        sqlite3_bind_text(st, 1, a->data(), static_cast<int>(a->size()), SQLITE_TRANSIENT);
        if (b)
            sqlite3_bind_text(st, 2, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
        // A row the fixture's constraints refuse is simply not there.
        sqlite3_step(st);
        // The statement has to go before the connection: sqlite3_close refuses with SQLITE_BUSY
        // while one is left, and the file would stay open under the updater.
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
}

// A script over rows the fuzzer chose: a failure leaves the older form.
void ExecOver(const std::string& db, const char* sql)
{
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) == SQLITE_OK)
        sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    // Closing also rolls back a transaction that a failed script left open.
    sqlite3_close(h);
}

// Gives the first column of the first row, an empty string for NULL, and "error" when the file
// does not open, the SQL does not compile or no row comes. Callers compare with an expected value,
// so a missing database or key counts as a mismatch.
std::string Query(const std::string& db, const char* sql)
{
    sqlite3* h = nullptr;
    std::string out = "error";
    // Read-only, so that asking about a missing file does not create it.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Every file of the tree with its bytes.
std::map<std::string, std::string> Files(const std::string& root)
{
    // Keyed by full path, so comparing two maps finds added, removed and changed files alike.
    // Folders are not recorded, and a new empty one goes unnoticed.
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[it->path().string()] = bytes.str();
    }
    return files;
}

// Gives either a small number as text, from "-2" to "12", or up to 10 arbitrary bytes, so that
// both plausible and senseless values reach the columns.
std::string Text(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange<int>(-2, 12)) : in.ConsumeRandomLengthString(10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Mask 2 closes stderr for the code under test, which silences the message of Abort too; the
    // crash itself is still reported.
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string home = fuzzinput::FuzzPath("home");
    static bool quiet = false;
    if (!quiet) {
        Logger::SetThreshold(ustring("ui_mgr_debug"), Logger::LV_CRIT);
        Logger::SetThreshold(ustring("client_updater_core"), Logger::LV_CRIT);
        Logger::SetThreshold(ustring("daemon_mgr_debug"), Logger::LV_CRIT);
        quiet = true;
    }
    const std::string root = home + "/.Loftra";
    const std::string sys = root + "/db/sys.sqlite";
    const std::string sessions = root + "/session";
    std::error_code ec;
    // The path is the same for each input, so what the previous run left has to go before the new
    // tree is built.
    fs::remove_all(home, ec);
    fs::create_directories(root + "/db", ec);
    fs::create_directories(sessions, ec);

    // The order of the draws gives the input its meaning, so moving one changes what a saved input
    // builds. Exhausted data yields the lowest value of a range: an empty input gives level 5,
    // bytesOnly true, an empty settings file and no session folders.
    FuzzedDataProvider in(data, size);
    const int level = in.ConsumeIntegralInRange(5, 13);
    const bool bytesOnly = in.ConsumeIntegralInRange(0, 7) == 0;
    if (bytesOnly) {
        // At most 64 bytes, less than the 100-byte header of an SQLite file. The temporary stream
        // closes at the end of the statement, so the bytes are on file before anything reads them.
        std::ofstream(sys, std::ios::binary) << in.ConsumeRandomLengthString(64);
    } else {
        // Levels 5 to 8 keep these tables as they are; 9 and 10 add one script, 11 a second, and
        // 12 and 13 all four. They run before fuzzed rows exist, so Exec may treat a failure as
        // fatal.
        Exec(sys, kLevel6Tables);
        // The tables the steps below the stored level left.
        if (level >= 9)
            Exec(sys, legacyscripts::kLevel9Script);
        if (level >= 11)
            Exec(sys, legacyscripts::kLevel10ConnectionScript);
        if (level >= 12) {
            Exec(sys, legacyscripts::kLevel11ConnectionScript);
            Exec(sys, legacyscripts::kLevel11SessionScript);
        }
        const std::string stored = std::to_string(level);
        // OR REPLACE overrides the column's ON CONFLICT IGNORE. Below, a key drawn twice therefore
        // keeps its last value.
        Exec(sys, "INSERT OR REPLACE INTO system_table VALUES ('release_version', ?1);", &stored);
        for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
            static const char* const keys[] = {"use_proxy", "proxy_pass", "enable_ssl", "computer_name",
                                               "enable_iconoverlay", "sync_mode", "proxy_port"};
            const std::string key = keys[in.ConsumeIntegralInRange<size_t>(0, 6)];
            const std::string value = Text(in);
            Exec(sys, "INSERT OR REPLACE INTO system_table VALUES (?1, ?2);", &key, &value);
        }
        for (int s = in.ConsumeIntegralInRange(0, 3); s > 0; --s) {
            const std::string session = Text(in);
            const std::string attribute = Text(in);
            // From level 9 on a session keeps its sync folder, no session text.
            Exec(sys,
                 level >= 9 ? "INSERT INTO session_table (conn_id, sync_folder, attribute) VALUES (1, ?1, ?2);"
                            : "INSERT INTO session_table (conn_id, session, attribute) VALUES (1, ?1, ?2);",
                 &session, &attribute);
        }
    }
    // Drawn apart from the session rows, so there can be folders without a row and rows without a
    // folder.
    const int count = in.ConsumeIntegralInRange(0, 3);
    for (int s = 1; s <= count; ++s) {
        const std::string folder = sessions + "/" + std::to_string(s) + "/db";
        fs::create_directories(folder, ec);
        if (in.ConsumeBool()) {
            fs::create_directories(sessions + "/" + std::to_string(s) + "/conf", ec);
            if (in.ConsumeBool())
                std::ofstream(sessions + "/" + std::to_string(s) + "/conf/blacklist.filter") << "black";
        }
        const std::string event = folder + "/event-db.sqlite";
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:  // no event database
            break;
        case 1:
            std::ofstream(event, std::ios::binary) << in.ConsumeRandomLengthString(64);
            break;
        default: {
            Exec(event, kEventTables);
            for (int r = in.ConsumeIntegralInRange(0, 3); r > 0; --r) {
                const std::string type = Text(in);
                const std::string sync = Text(in);
                // The random path keeps the unique constraint from refusing rows, leaving the
                // fuzzed type and sync id as the varying part.
                Exec(event,
                     "INSERT INTO eventinfo (fileType, isExist, syncID, fileSize, fileModTime, fileCheckSum, "
                     "baseName, path, updateClient) VALUES (?1, 1, ?2, 0, 0, '', 'n', hex(randomblob(8)), 'pc');",
                     &type, &sync);
            }
            // Here the rows hold fuzzed values that the newer form may refuse, hence ExecOver and
            // not Exec.
            if (level >= 9)
                ExecOver(event, legacyscripts::kEventVersion7Script);
            if (level >= 12)
                ExecOver(event, legacyscripts::kEventVersion8Script);
        }
        }
    }
    for (const char* name : {"filter.sqlite", "history.sqlite"}) {
        const std::string db = root + "/db/" + name;
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            break;
        case 1:
            std::ofstream(db, std::ios::binary) << in.ConsumeRandomLengthString(32);
            break;
        default:
            Exec(db, "CREATE TABLE config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT "
                     "NULL); INSERT INTO config_table VALUES ('version', 1);");
        }
    }
    if (in.ConsumeBool()) {
        fs::create_directories(root + "/Loftra.app/conf", ec);
        std::ofstream(root + "/Loftra.app/conf/force-hash-check-list.filter") << "force";
    }

    // Taken before the updater is constructed, so that changes made by its constructor count as
    // well.
    const auto before = Files(home);
    ClientUpdater updater(home);
    if (updater.DBIntegrityCheck(ustring(sys.c_str())) != 0) {
        if (Files(home) != before)
            Abort("a refused tree changed");
        return 0;
    }
    // The ladder may fail; the checks on leftovers and new files hold for either result.
    const int rc = updater.UpdateClient();
    const auto after = Files(home);
    for (const auto& file : after) {
        const std::string& path = file.first;
        const auto endsWith = [&path](const char* end) {
            const size_t n = strlen(end);
            return path.size() >= n && path.compare(path.size() - n, n, end) == 0;
        };
        // "_backup" is looked for anywhere in the full path, so the scratch folder's own name must
        // not contain it.
        if (path.find("_backup") != std::string::npos || endsWith("-wal") || endsWith("-shm") ||
            endsWith("-journal") || endsWith(".part") || endsWith(".bkp"))
            Abort("a working copy or side file left");
        // The 6 is the length of "/data/". This judges new names alone: files that were there
        // before may change or disappear.
        if (!before.count(path) && path.compare(0, root.size() + 6, root + "/data/") != 0 &&
            !endsWith("/conf/force-hash-check-list.filter"))
            Abort("a file created");
    }
    // A file of mere bytes has no known level to climb from, so the final levels are checked for
    // built databases only.
    if (rc == 0 && !bytesOnly && before.count(sys) && after.count(sys)) {
        const std::string relocated = root + "/data/db/sys.sqlite";
        if (Query(sys, "SELECT value FROM system_table WHERE key = 'release_version';") != "13" ||
            Query(relocated, "SELECT value FROM system_table WHERE key = 'release_version';") != "14")
            Abort("a finished ladder below level 14");
        // A sound database answers with the single row "ok", so reading the first row is enough.
        if (Query(sys, "PRAGMA integrity_check;") != "ok" || Query(relocated, "PRAGMA integrity_check;") != "ok")
            Abort("a finished ladder with a damaged settings database");
    }
    return 0;
}
