/*
 * Runs shell commands and file helpers for the tests, and gives each test its own temporary folder
 * holding an open database. Queries made through the fixture start a separate sqlite3 process on
 * the database file, so they show what another process can read, not what the open connection
 * holds. Both the path and the SQL pass through the quoting helper before they reach the shell.
 */
#include "support/event_db_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "remove_tree.h"

namespace evdbtest {

std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    // A command ended by a signal has no exit code and reports -1, the same as a pipe that could
    // not be opened.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string quote(const std::string& text)
{
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void SessionDB::SetUp()
{
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/evdb_XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable string. dir_ is set only once this
    // succeeds; otherwise it stays empty and TearDown removes nothing.
    ASSERT_NE(mkdtemp(&templ[0]), nullptr);
    dir_ = templ;
    ASSERT_EQ(mkdir((dir_ + "/db").c_str(), 0755), 0);
    dbPath_ = dir_ + "/db/event-db.sqlite";
    db_.reset(new FileEventDB);
    ASSERT_EQ(db_->initialize(dbPath_.c_str()), 0);
}

void SessionDB::TearDown()
{
    // Closes the database before its folder is deleted.
    db_.reset();
    if (!dir_.empty())
        testsupport::RemoveTree(dir_);
}

std::string SessionDB::shell(const std::string& sql, int* status) const
{
    return run("sqlite3 " + quote(dbPath_) + " " + quote(sql) + " 2>&1", status);
}

DBFileInfo SessionDB::record(const std::string& path, int type, uint64_t maxSyncID)
{
    DBFileInfo r;
    r.path = path.c_str();
    r.fileType = DBFileInfo::FileType(type);
    r.syncID = maxSyncID;
    r.maxSyncID = maxSyncID;
    // Varies with the path length: "/a/f1" gives 1005, a folder 0.
    r.fileSize = type == 1 ? 0 : 1000 + path.size();
    r.fileCheckSum = ("sum" + path).c_str();
    r.fileModTime = 111;
    r.localFileModTime = 222;
    r.execBit = 1;
    r.serverExecBit = 0;
    r.macHash = ("mac" + path).c_str();
    r.unixUid = 501;
    r.unixGid = 20;
    r.unixMode = 0644;
    r.serverUnixUid = 1026;
    r.serverUnixGid = 100;
    r.serverUnixMode = 0600;
    r.aclAttribute = "acl";
    r.aclHash = ("aclh" + path).c_str();
    r.serverAclAttribute = "sacl";
    r.serverAclHash = "saclh";
    r.sharePrivDisabled = 1;
    r.sharePrivDenyList = "deny";
    r.sharePrivRoList = "ro";
    r.sharePrivRwList = "rw";
    r.sharePrivHash = ("sph" + path).c_str();
    r.serverSharePrivRwList = "srw";
    return r;
}

int64_t SessionDB::rowId(const std::string& path) const
{
    std::string sql = "SELECT id FROM event_table WHERE path = '";
    // Doubles quotes for SQL; shell() then quotes the whole statement again for the command line.
    for (char c : path)
        sql += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string out = shell(sql + "';");
    return out.empty() ? -1 : std::stoll(out);
}

std::string SessionDB::paths() const
{
    std::string out = shell("SELECT path FROM event_table ORDER BY path;");
    // run() has already dropped the final newline, so no trailing space appears.
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

}  // namespace evdbtest
