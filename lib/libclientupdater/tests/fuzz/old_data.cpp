// Fuzzes the upgrade at start over the data an older release (or a damaged
// disk) left: the level text, the sessions' rows and attribute bits, each
// session's event database (sync id and flag of any text, the scan table of
// a stopped level 20, a file that is no database) and its black list. The
// upgrade must end in 0 or -1 and hold its promises:
//  - a settings database refused (level below 14 or unreadable) is left
//    byte for byte as it was;
//  - success stores max(level, 21), leaves no copy behind, keeps only the
//    folders of stored sessions, and every event database it went over has
//    the scan table, no flag row and no WAL;
//  - a failure leaves the stored level between the first one and 20, and
//    the settings database whole.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ClientUpdaterCore.h"
#include "EngineSchema.h"
#include "Logger.h"
#include "SystemDB.h"
#include "fuzz_input_file.h"

namespace fs = std::filesystem;

namespace {

// Session rows of the level-14 form; the other tables as that level had them.
const char kLevel14[] =
    "CREATE TABLE connection_table (id INTEGER primary key autoincrement, conn_mode INTEGER DEFAULT 0, "
    "server_name TEXT DEFAULT '', linked INTEGER DEFAULT 0, session TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE session_table (id INTEGER primary key autoincrement, conn_id INTEGER DEFAULT 0, "
    "share_name TEXT COLLATE NOCASE DEFAULT '', ctime DATATIME DEFAULT (strftime('%s','now')), "
    "view_id INTEGER DEFAULT 0, status INTEGER DEFAULT 0, error INTEGER DEFAULT 0, share_version INTEGER "
    "DEFAULT 0, sync_folder TEXT DEFAULT '', perm_mode INTEGER DEFAULT 0, attribute INTEGER DEFAULT 0);"
    "CREATE TABLE system_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value VARCHAR NOT NULL);"
    "INSERT INTO connection_table (id, server_name) VALUES (1, 'nas'), (2, 'old');";

// Ends the process at once, so libFuzzer reports a crash and keeps the input. Fixture mistakes go
// the same way as broken promises of the upgrade.
void Abort(const char* what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

// A missing or unreadable file gives the empty string, the same as an empty file.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `sql` with the texts bound to ?1, ?2, ... (NULL for none).
void Exec(const std::string& db, const char* sql, std::initializer_list<const std::string*> values = {})
{
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK)
        Abort("fixture open");
    // Skips the syncs to disk for this connection; the fixture is thrown away on the next input
    // and need not survive a power cut.
    sqlite3_exec(h, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    // sqlite3_exec runs every statement in the text, but sqlite3_prepare_v2 compiles just the
    // first one. With bound values, `sql` must therefore be a single statement.
    if (values.size() == 0) {
        if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Abort(sqlite3_errmsg(h));
    } else {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
            Abort(sqlite3_errmsg(h));
        int i = 1;
        for (const std::string* v : values) {
            // The explicit length keeps zero bytes inside fuzzed text. A null pointer leaves its
            // parameter unbound, which SQLite reads as NULL, and the index still moves on so that
            // later values keep their numbers.
            if (v)
                sqlite3_bind_text(st, i, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
            ++i;
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            Abort(sqlite3_errmsg(h));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
}

// The first column of the first row, "" without one, "error" on failure.
std::string Query(const std::string& db, const char* sql)
{
    sqlite3* h = nullptr;
    std::string out = "error";
    // Read-only, so a missing file fails to open instead of being created empty. The "error" that
    // then remains equals none of the values the callers compare with, so a failed read breaks the
    // check too.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                out = sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
            else if (rc == SQLITE_DONE)
                out = "";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// Tells a missing row from a row with empty text: both return "", and `present` separates them.
std::string OptionalText(FuzzedDataProvider& in, bool& present)
{
    present = in.ConsumeBool();
    if (!present)
        return "";
    // The number branch yields -2 to 12, so a release_version of 14 or more gets into the table
    // through the random text, "20" for example.
    return in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange<int>(-2, 12))
                            : in.ConsumeRandomLengthString(12);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // To libFuzzer the value 2 means that stderr is closed at startup while stdout stays open.
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = fuzzinput::FuzzPath("root");
    static bool quiet = false;
    if (!quiet) {
        Logger::SetThreshold(ustring("client_updater_core"), Logger::LV_CRIT);
        Logger::SetThreshold(ustring("client_updater_util"), Logger::LV_CRIT);
        Logger::SetThreshold(ustring("system_db_debug"), Logger::LV_CRIT);
        quiet = true;
    }
    const std::string dataPath = root + "/data";
    const std::string sys = dataPath + "/db/sys.sqlite";
    std::error_code ec;
    // Each input starts from an empty tree, otherwise a crash could depend on the inputs before
    // it. The error code overload does not throw, and a missing root is no error.
    fs::remove_all(root, ec);
    fs::create_directories(dataPath + "/db", ec);
    fs::create_directories(dataPath + "/session", ec);

    // Once the bytes run out, booleans are false and ranges give their minimum. An empty input
    // thus stages the level-14 tables without a level row, no sessions and no overwritten settings
    // file.
    FuzzedDataProvider in(data, size);
    const bool current = in.ConsumeBool();
    if (current) {
        if (SystemDB::initialize(ustring(sys.c_str())) != 0)
            Abort("fresh settings");
        SystemDB::destroy();
        Exec(sys, "INSERT INTO connection_table (id, server_name) VALUES (1, 'nas'), (2, 'old');");
    } else {
        Exec(sys, kLevel14);
    }
    bool hasLevel = false;
    const std::string level = OptionalText(in, hasLevel);
    // Must precede the insert: where the key is declared ON CONFLICT IGNORE, as in kLevel14, a new
    // row for a key already there would be dropped silently and the drawn level lost.
    Exec(sys, "DELETE FROM system_table WHERE key = 'release_version';");
    if (hasLevel)
        Exec(sys, "INSERT INTO system_table VALUES ('release_version', ?1);", {&level});

    const int sessions = in.ConsumeIntegralInRange(0, 3);
    for (int s = 0; s < sessions; ++s) {
        // Up to three draws from six ids can repeat. INSERT OR IGNORE then keeps the first draw's
        // row, while the event database comes from the last draw.
        const std::string id = std::to_string(in.ConsumeIntegralInRange(1, 6));
        // Connections 1 and 2 exist; 0 and 3 make a session that points at no connection.
        const std::string conn = std::to_string(in.ConsumeIntegralInRange(0, 3));
        // Covers -128 to 127, so negative values and unexpected bits reach the column as well.
        const std::string bits = std::to_string(in.ConsumeIntegral<int8_t>());
        if (current)
            Exec(sys, "INSERT OR IGNORE INTO session_table (id, conn_id, is_read_only) VALUES (?1, ?2, ?3);",
                 {&id, &conn, &bits});
        else
            Exec(sys, "INSERT OR IGNORE INTO session_table (id, conn_id, attribute) VALUES (?1, ?2, ?3);",
                 {&id, &conn, &bits});
        const std::string folder = dataPath + "/session/" + id;
        fs::create_directories(folder + "/db", ec);
        fs::create_directories(folder + "/conf", ec);
        // The side files have to go with the database, since SQLite could pair a leftover WAL with
        // the new file.
        const std::string event = folder + "/db/event-db.sqlite";
        // A session id drawn twice gets a new file.
        for (const char* side : {"", "-wal", "-shm"})
            fs::remove(event + side, ec);
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            break;
        case 1: {
            // The temporary stream closes at the end of the statement, so the bytes are on file
            // before the upgrade opens it. At most 64 bytes are less than SQLite's 100-byte
            // header, though zero bytes count as an empty database.
            std::ofstream(event, std::ios::binary) << in.ConsumeRandomLengthString(64);
            break;
        }
        default: {
            const bool scanTable = in.ConsumeBool();
            // Drawn even when there is no scan table, where it has no effect.
            const bool rootRow = in.ConsumeBool();
            bool hasSync = false;
            bool hasFlag = false;
            const std::string sync = OptionalText(in, hasSync);
            const std::string flag = OptionalText(in, hasFlag);
            // WAL mode is stored in the database file, so the later Exec calls and the upgrade
            // open it in that mode too.
            Exec(event, (std::string("PRAGMA journal_mode = WAL;") + engineschema::kEventTable +
                         "CREATE TABLE IF NOT EXISTS config_table (key VARCHAR PRIMARY KEY ON CONFLICT IGNORE, value "
                         "VARCHAR NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS recycle_bin_table (id integer primary key, path text);"
                         "INSERT INTO recycle_bin_table (path) VALUES ('/r');")
                            .c_str());
            if (scanTable)
                Exec(event, rootRow ? "CREATE TABLE scan_path_table (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT "
                                      "NULL, ref_cnt INTEGER DEFAULT 0);INSERT INTO scan_path_table (path, ref_cnt) "
                                      "VALUES ('/', 1);"
                                    : "CREATE TABLE scan_path_table (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT "
                                      "NULL, ref_cnt INTEGER DEFAULT 0);");
            if (hasSync)
                Exec(event, "INSERT INTO config_table VALUES ('sync_id', ?1);", {&sync});
            if (hasFlag)
                Exec(event, "INSERT INTO config_table VALUES ('do_three_way_merge', ?1);", {&flag});
        }
        }
        // For a repeated id, a false draw here leaves the list an earlier draw wrote.
        if (in.ConsumeBool())
            std::ofstream(folder + "/conf/blacklist.filter", std::ios::binary) << in.ConsumeRandomLengthString(64);
    }
    // Comes after the sessions are staged, so their folders remain beside a settings file that is
    // no longer the database they were entered in.
    if (in.ConsumeBool())
        std::ofstream(sys, std::ios::binary | std::ios::trunc) << in.ConsumeRandomLengthString(256);

    const int first = GetSystemDBVersion(ustring(sys.c_str()));
    // Taken after the first level read, so anything that read did to the file is not blamed on the
    // upgrade. The comparison below spans Update and the second level read.
    const std::string before = Bytes(sys);
    ClientUpdaterCore core(ustring(root.c_str()), [] { return 0; });
    const int rc = core.Update();
    const int after = GetSystemDBVersion(ustring(sys.c_str()));

    if (rc != 0 && rc != -1)
        Abort("result");
    if (first < 14) {
        if (rc != -1 || Bytes(sys) != before)
            Abort("a refused settings database changed");
        return 0;
    }
    if (rc == 0) {
        // From 14 the stored level must be 21; from 25 it must still be 25.
        if (after != std::max(first, 21))
            Abort("level after success");
        if (fs::exists(sys + ".bak"))
            Abort("copy left behind");
        std::set<std::string> ids;
        sqlite3* h = nullptr;
        sqlite3_open_v2(sys.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT id FROM session_table;", -1, &st, nullptr) != SQLITE_OK)
            Abort("session rows");
        // Decimal text, to match the folder names. The check runs one way: a stored session
        // without a folder passes.
        while (sqlite3_step(st) == SQLITE_ROW)
            ids.insert(std::to_string(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(h);
        for (const auto& entry : fs::directory_iterator(dataPath + "/session", ec)) {
            const std::string name = entry.path().filename();
            if (!ids.count(name))
                Abort("a folder of no session kept");
            const std::string event = entry.path().string() + "/db/event-db.sqlite";
            // A tree that began at 21 or above has its event databases left out of these checks,
            // as are folders without one.
            if (first <= 20 && fs::exists(event)) {
                // Looked at before Query opens the database, which could create side files itself.
                // An empty WAL is accepted.
                if (fs::exists(event + "-wal") && fs::file_size(event + "-wal", ec) > 0)
                    Abort("event database left with a WAL");
                if (Query(event, "SELECT count(*) FROM config_table WHERE key = 'do_three_way_merge';") != "0" ||
                    Query(event, "SELECT count(*) FROM sqlite_master WHERE name = 'scan_path_table';") != "1")
                    Abort("event database not upgraded");
            }
        }
    } else {
        // Starting at 14, a failure may leave 14 to 20. Starting at 21 or above no value passes,
        // so there any failure of the upgrade aborts.
        if (after < first || after > 20)
            Abort("level after failure");
        if (Query(sys, "PRAGMA integrity_check;") != "ok")
            Abort("settings database damaged");
    }
    return 0;
}
