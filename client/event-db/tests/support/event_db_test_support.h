// Helpers of the event database tests: a session folder under $TMPDIR with
// an open FileEventDB, the sqlite3 shell and rdiff as peers, and records.
#ifndef LOFTRA_EVENT_DB_TEST_SUPPORT_H
#define LOFTRA_EVENT_DB_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FileEventDB.h"

namespace evdbtest {

// Runs a shell command; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int* status = nullptr);
std::string quote(const std::string& text);
void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// A fresh session folder with "db/event-db.sqlite" opened, removed at the end.
class SessionDB : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The sqlite3 shell on the database file; output of the SQL, lines joined by "\n".
    std::string shell(const std::string& sql, int* status = nullptr) const;
    // A record of a regular file (folders: type 1) with distinctive values.
    static DBFileInfo record(const std::string& path, int type = 0, uint64_t maxSyncID = 10);
    std::string signFile(uint64_t id) const { return dir_ + "/db/sign/" + FileEventDB::SignatureName(id); }
    int64_t rowId(const std::string& path) const;
    std::string paths() const;  // every event_table path in byte order, joined by " "

    std::string dir_;     // session configuration folder
    std::string dbPath_;  // dir_/db/event-db.sqlite
    std::unique_ptr<FileEventDB> db_;
};

}  // namespace evdbtest

#endif  // LOFTRA_EVENT_DB_TEST_SUPPORT_H
