/*
 * Stages and inspects files for the updater tests, in two halves. One half builds input: a
 * temporary root and a separate HOME, a settings database from SQL text or from SystemDB, and
 * event databases made by FileEventDB and then reshaped by plain SQL. The other half reads back
 * what an upgrade left, through the sqlite3 shell, lstat and digests. SetUp must run before any
 * Stage method, because it fills in the paths they write to, and TearDown restores HOME and
 * removes the tree. A failed ASSERT in a helper leaves that helper only, so its caller runs on.
 */
#include "updater_fixture.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "FileEventDB.h"
#include "SystemDB.h"
#include "remove_tree.h"
#include "shell_output.h"
#include "test_paths.h"

namespace updtest {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

std::string Sql(const std::string& db, const std::string& sql, int* status)
{
    return ShellOutput("sqlite3 -batch " + ShellQuote(db) + " " + ShellQuote(sql) + " 2>&1", status);
}

// sqlite3_exec stops at the first failing statement, and earlier ones stay committed unless the
// text opens its own transaction.
bool Exec(const std::string& db, const std::string& sql)
{
    sqlite3* h = nullptr;
    int rc = sqlite3_open(db.c_str(), &h);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    // A failed open can still yield a handle, so the message is read from it before the close;
    // sqlite3_close accepts null.
    if (rc != SQLITE_OK)
        ADD_FAILURE() << db << ": " << (h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
    sqlite3_close(h);
    return rc == SQLITE_OK;
}

std::string DataText(const std::string& name)
{
    std::ifstream in(LOFTRA_TEST_DATA_DIR + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    // Reading through rdbuf leaves the state of `in` as the open set it, so a file that could not
    // be opened still shows here.
    EXPECT_TRUE(in.good()) << name;
    return text.str();
}

// Feeding the file through stdin keeps its path out of the output, so equal bytes at two paths
// give equal results.
std::string Sha256(const std::string& path)
{
    return ShellOutput("sha256sum < " + ShellQuote(path));
}

int Mode(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// lstat looks at the link itself, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    EXPECT_TRUE(out.good()) << path;
}

std::string Schema(const std::string& db)
{
    return Sql(db,
               "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
               "FROM sqlite_master m, pragma_table_info(m.name) p "
               "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid;"
               "SELECT m.name, i.name, i.\"unique\", i.origin, i.partial "
               "FROM sqlite_master m, pragma_index_list(m.name) i WHERE m.type = 'table' ORDER BY m.name, i.name;"
               "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name;");
}

namespace {

int RunWriter(const char* script, const std::string& db, const std::string& statements)
{
    int status = -1;
    ShellOutput(ShellQuote(loftra_test::Python()) + " " + ShellQuote(LOFTRA_TEST_DATA_DIR + "/" + script) + " " +
                    ShellQuote(db) + " " + ShellQuote(statements),
                &status);
    return status;
}

}  // namespace

int HotWalWrite(const std::string& db, const std::string& statements)
{
    return RunWriter("hot_wal_writer.py", db, statements);
}

int HotJournalWrite(const std::string& db, const std::string& statements)
{
    return RunWriter("hot_journal_writer.py", db, statements);
}

void MakeEventDB(const std::string& path, const EventForm& form, int recycleRows)
{
    // The path needs a slash: without one rfind gives npos and the whole path would be taken as
    // the folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    // A fresh file: nothing of an earlier one at this place replays.
    ShellOutput("mkdir -p " + ShellQuote(folder) + " && rm -f " + ShellQuote(path) + " " + ShellQuote(path + "-wal") +
                " " + ShellQuote(path + "-shm") + " " + ShellQuote(path + "-journal"));
    {
        // The block ends the engine's lifetime before the SQL below edits the same file.
        FileEventDB engine;
        ASSERT_EQ(engine.initialize(ustring(path.c_str())), 0);
        for (const char* p : {"/docs", "/docs/a.txt", "/b.txt"}) {
            DBFileInfo r;
            r.path = p;
            r.fileType = std::string(p) == "/docs" ? DBFileInfo::TYPE_DIR : DBFileInfo::TYPE_FILE;
            r.syncID = r.maxSyncID = 10;
            r.fileSize = 100;
            r.fileCheckSum = "sum";
            r.fileModTime = r.localFileModTime = 111;
            ASSERT_EQ(engine.setEventInfo(r), 0);
        }
        for (int i = 0; i < recycleRows; ++i) {
            const std::string name = "/recycle/" + std::to_string(i);
            ASSERT_EQ(engine.addFileToRecycleBin(ustring(name.c_str()), ustring(("/old/" + std::to_string(i)).c_str()),
                                                 10, ustring("sum"), ustring("")),
                      0);
        }
        ASSERT_EQ(engine.setSyncId(5), 0);
    }
    // One transaction, so a failing statement leaves the file as the engine made it. The default
    // form drops scan_path_table and puts back sync_id '5'; rootRow counts only when scanTable is
    // set. The form's texts are pasted in unescaped and must hold no single quote.
    std::string sql = "BEGIN;DELETE FROM scan_path_table;";
    if (!form.scanTable)
        sql += "DROP TABLE scan_path_table;";
    else if (form.rootRow)
        sql += "INSERT INTO scan_path_table (path, ref_cnt) VALUES ('/', 1);";
    sql += "DELETE FROM config_table WHERE key = 'sync_id';";
    if (form.syncId)
        sql += std::string("INSERT INTO config_table VALUES ('sync_id', '") + form.syncId + "');";
    if (form.flag)
        sql += std::string("INSERT INTO config_table VALUES ('do_three_way_merge', '") + form.flag + "');";
    sql += "COMMIT;";
    ASSERT_TRUE(Exec(path, sql));
}

void StagedRoot::SetUp()
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/client_updater_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    root_ = tmp_ + "/root";
    data_ = root_ + "/data";
    home_ = tmp_ + "/home";
    sys_ = data_ + "/db/sys.sqlite";
    ShellOutput("mkdir -p " + ShellQuote(data_ + "/db") + " " + ShellQuote(root_ + "/Loftra.app/Contents/MacOS") +
                " " + ShellQuote(home_ + "/.LoftraBackup/data/db") + " " + ShellQuote(home_ + "/.Loftra/db"));
    // Files under HOME that the upgrade must leave untouched.
    WriteFile(home_ + "/.LoftraBackup/data/db/sys.sqlite", "not to be touched");
    WriteFile(home_ + "/.LoftraBackup/certs.pem", "not to be touched");
    // An old tree's folder without a settings database or sessions: the
    // legacy ladder finds no tree and touches nothing.
    WriteFile(home_ + "/.Loftra/db/notes", "not to be touched");
    const char* home = getenv("HOME");
    hadHome_ = home != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    oldHome_ = home ? home : "";
    setenv("HOME", home_.c_str(), 1);
}

void StagedRoot::TearDown()
{
    // Runs before the tree that holds the settings database is removed.
    SystemDB::destroy();
    // Tells a HOME that was unset from one that was empty, so either is restored exactly.
    if (hadHome_)
        setenv("HOME", oldHome_.c_str(), 1);
    else
        unsetenv("HOME");
    testsupport::RemoveTree(tmp_);
}

void StagedRoot::StageSystemDB(const std::string& sqlFile, int level)
{
    ASSERT_TRUE(Exec(sys_, DataText(sqlFile)));
    // UPDATE changes an existing row only, so the SQL text must already contain release_version
    // for a level to take effect.
    ASSERT_TRUE(Exec(sys_, level < 0 ? std::string("DELETE FROM system_table WHERE key = 'release_version';")
                                     : "UPDATE system_table SET value = '" + std::to_string(level) +
                                           "' WHERE key = 'release_version';"));
    // Gives the file known permission bits whatever the umask was.
    chmod(sys_.c_str(), 0600);
}

void StagedRoot::StageCurrentSystemDB(int level)
{
    // SystemDB creates the schema and is destroyed before Exec opens its own connection to add the
    // rows. Unlike in StageSystemDB, a negative level is stored as a value here.
    ASSERT_EQ(SystemDB::initialize(ustring(sys_.c_str())), 0);
    SystemDB::destroy();
    ASSERT_TRUE(Exec(sys_, DataText("sys-rows-20.sql") + "UPDATE system_table SET value = '" +
                               std::to_string(level) + "' WHERE key = 'release_version';"));
}

void StagedRoot::StageSession(const std::string& name, const EventForm* form, const char* filter)
{
    const std::string folder = data_ + "/session/" + name;
    ShellOutput("mkdir -p " + ShellQuote(folder + "/db") + " " + ShellQuote(folder + "/sign/01") + " " +
                ShellQuote(folder + "/conf"));
    WriteFile(folder + "/sign/01/.70", "signature");
    if (form)
        MakeEventDB(folder + "/db/event-db.sqlite", *form);
    // An empty string still creates the filter file; only null leaves it out.
    if (filter)
        WriteFile(folder + "/conf/blacklist.filter", filter);
}

namespace {

// One line per entry below `root` (itself included, as "."): what `ls -ld`
// shows of it (type and mode, links, owner, size, modification time to the
// nanosecond, link target) and the SHA-256 of a regular file's bytes.
void DescribeTree(const std::string& root, const std::string& rel, std::vector<std::string>* lines)
{
    // Drops the leading "./", so "./.Loftra/db" becomes root + "/.Loftra/db".
    const std::string path = rel == "." ? root : root + "/" + rel.substr(2);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        lines->push_back(rel + " unreadable");
        return;
    }
    char head[160];
    // At their widest these fields take about 110 characters, so 160 leaves room. Access time is
    // left out because reading the files here could change it.
    snprintf(head, sizeof(head), "%o %lu %u %u %lld %lld.%09ld ", static_cast<unsigned>(st.st_mode),
             static_cast<unsigned long>(st.st_nlink), st.st_uid, st.st_gid, static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    std::string line = head + rel;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof(target));
        // readlink adds no terminator, so the length comes from n; a failure (-1) gives an empty
        // target.
        line += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
        line += " sha256 ";
        for (unsigned int i = 0; i < size; ++i) {
            char hex[3];
            // Two digits and the terminator fill the three bytes: 0x0a becomes "0a".
            snprintf(hex, sizeof(hex), "%02x", digest[i]);
            line += hex;
        }
    }
    lines->push_back(line);
    // The mode comes from lstat, so a link to a folder ends here and cannot lead the walk out of
    // the tree or into a loop.
    if (!S_ISDIR(st.st_mode))
        return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        lines->push_back(rel + " unlistable");
        return;
    }
    // Names are gathered and the folder closed before descending, so one directory stream is open
    // at a time however deep the tree.
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(dir);
    for (const std::string& name : names)
        DescribeTree(root, rel + "/" + name, lines);
}

}  // namespace

std::string StagedRoot::HomeState() const
{
    // In this process: the fault loops take hundreds of these, and seven
    // shell tools a time made most of the suite's run.
    std::vector<std::string> lines;
    DescribeTree(home_, ".", &lines);
    // readdir promises no order; sorting makes two listings of an unchanged tree equal as strings.
    std::sort(lines.begin(), lines.end());
    std::string state;
    for (const std::string& line : lines)
        state += line + "\n";
    return state;
}

std::string StagedRoot::Level() const
{
    // If the query fails, sqlite3's error text comes back in place of the level.
    return Sql(sys_, "SELECT value FROM system_table WHERE key = 'release_version';");
}

}  // namespace updtest
