// Helpers of the upgrade tests: a data root staged in a private temporary
// folder (with HOME pointing at another one), settings databases built from
// the SQL texts in tests/data, event databases made by the engine's own
// FileEventDB and then given an older form, a writer that leaves its last
// rows in a hot WAL, and the sqlite3 shell as the judge of what a file holds.
#ifndef LOFTRA_UPDATER_FIXTURE_H
#define LOFTRA_UPDATER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

namespace updtest {

// The sqlite3 shell's answer to `sql` on `db` (rows joined by blanks,
// columns by "|"; errors included).
std::string Sql(const std::string& db, const std::string& sql, int* status = nullptr);
// Runs `sql` on `db` in this process (the file is created when missing);
// false with the reason printed on failure.
bool Exec(const std::string& db, const std::string& sql);
// The text of a file of the library's tests/data.
std::string DataText(const std::string& name);
std::string Sha256(const std::string& path);
// Permission bits, or -1 when missing.
int Mode(const std::string& path);
bool Exists(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// Every table's columns, every index and trigger, as pragma_table_info and
// pragma_index_list report them: equal for files of the same schema however
// their SQL texts were written.
std::string Schema(const std::string& db);
// Runs `statements` on `db` in a program that commits and ends without
// closing the database, so that they sit in its hot WAL. 0 on success.
int HotWalWrite(const std::string& db, const std::string& statements);
// Runs `statements` on `db` in a program stopped inside the transaction,
// with its changes spilled into the file and a hot journal beside it.
int HotJournalWrite(const std::string& db, const std::string& statements);

// The form of a session's event database before the levels 15 and 20.
struct EventForm {
    const char* syncId = "5";   // the sync_id row; nullptr: none
    const char* flag = nullptr; // the do_three_way_merge row; nullptr: none
    bool scanTable = false;     // scan_path_table kept (as level 20 left it)
    bool rootRow = false;       // with the root row in it
};
// The engine's file at `path` (folders made, one there replaced) with three records and
// `recycleRows` recycle-bin rows, then turned into `form`.
void MakeEventDB(const std::string& path, const EventForm& form, int recycleRows = 3);

// A data root R in a temporary folder with its data folder D, and HOME
// pointing at a folder of its own for the test's duration.
class StagedRoot : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // D/db/sys.sqlite from SQL text files of tests/data, then the level (a
    // negative level: the level row removed).
    void StageSystemDB(const std::string& sqlFile, int level);
    // D/db/sys.sqlite made by the settings database's own code at `level`.
    void StageCurrentSystemDB(int level);
    // A session folder D/session/<name> with db/ (the event database in
    // `form`, unless null), sign/ and conf/blacklist.filter (`filter`, unless
    // null).
    void StageSession(const std::string& name, const EventForm* form, const char* filter);
    // A listing of every file under HOME with its digest.
    std::string HomeState() const;
    // The level the sqlite3 shell reads from S.
    std::string Level() const;

    std::string tmp_;
    std::string root_;  // R
    std::string data_;  // D
    std::string home_;
    std::string sys_;   // S
    std::string oldHome_;
    bool hadHome_ = false;
};

}  // namespace updtest

#endif  // LOFTRA_UPDATER_FIXTURE_H
