// Copying, replacing and removing an SQLite database with its side files.
#include "DatabaseFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "FileOp.h"
#include "Logger.h"

// Settles an SQLite database into its one main file, then copies, renames or removes that file, so
// that no side file is lost or left beside the wrong database. MakeWorkingCopy gives the caller a
// private copy to change, and ReplaceWithCopy puts the finished copy over the target. MoveDatabase
// does the same settling before a plain rename, while ReplaceFileWithCopy works on a single file
// and leaves side files alone. The functions share no state beyond the disk and return 0 on
// success or -1 on failure.
#define CLIENT_UPDATER_CORE "client_updater_core"

namespace dbfiles {

namespace {

const char* const kSideSuffixes[] = {"-wal", "-shm", "-journal"};

// A side file that is not there counts as removed, so the call can be repeated. It stops at the
// first file that cannot be unlinked, which may leave the later ones in place.
int RemoveSideFiles(const std::string& path)
{
    for (const char* suffix : kSideSuffixes) {
        const std::string side = path + suffix;
        if (unlink(side.c_str()) != 0 && errno != ENOENT) {
            LF_ERROR(CLIENT_UPDATER_CORE, "Cannot remove '%s': %s", side.c_str(), strerror(errno));
            return -1;
        }
    }
    return 0;
}

// Opens the database (never creating it) so that SQLite recovers a hot WAL
// or undoes a hot journal, and moves every committed page of the WAL into the
// file. A checkpoint that another connection keeps from completing fails:
// the file alone would then miss transactions.
int Settle(const std::string& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    int busy = 0;
    // Opening alone reads nothing from the file; this query forces the first read, and with it the
    // recovery.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE);", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                busy = sqlite3_column_int(st, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(st);
    }
    if (rc != SQLITE_OK) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Cannot open db '%s': %s", path.c_str(),
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return -1;
    }
    if (sqlite3_close(db) != SQLITE_OK) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Cannot close db '%s': %s", path.c_str(), sqlite3_errmsg(db));
        return -1;
    }
    if (busy) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Cannot checkpoint db '%s': another program has it open", path.c_str());
        return -1;
    }
    return 0;
}

// A rename is only sure to survive a power loss once the folder that holds the name is synced.
// "/a/b.db" syncs "/a", "/b.db" syncs "/" and a bare "b.db" syncs ".".
int SyncFolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Cannot sync folder '%s': %s", folder.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return close(fd) == 0 ? 0 : -1;
}

int CopyPrivate(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Fail to copy '%s' -> '%s': %s", from.c_str(), to.c_str(), strerror(errno));
        return -1;
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = 0;
    // Keeps the first error only, so that later clean-up cannot hide the cause; EIO stands in when
    // errno is 0. The && chain below stops at the first step that fails.
    const auto failed = [&error](bool bad) {
        if (bad && !error)
            error = errno ? errno : EIO;
        return bad;
    };
    // A copy left by an earlier attempt keeps the mode it had: fchmod.
    if (!failed(out < 0) && !failed(fchmod(out, 0600) != 0) && !failed(FSCopyDescriptor(in, out, nullptr) != 0))
        failed(fsync(out) != 0);
    close(in);
    if (out >= 0)
        failed(close(out) != 0);
    if (error) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Fail to copy '%s' -> '%s': %s", from.c_str(), to.c_str(), strerror(error));
        // Only a target that was opened here is removed; if open refused it, for example because
        // it is a symbolic link, it stays.
        if (out >= 0)
            unlink(to.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int MakeWorkingCopy(const std::string& source, const std::string& copy)
{
    // Old side files of the copy go first: SQLite would otherwise apply a stale WAL or journal to
    // the new copy. Settle must precede the copy, which reads the main file alone.
    if (RemoveSideFiles(copy) != 0 || Settle(source) != 0 || CopyPrivate(source, copy) != 0)
        return -1;
    return 0;
}

int ReplaceWithCopy(const std::string& copy, const std::string& target)
{
    struct stat st;
    const std::string wal = copy + "-wal";
    // A missing or empty WAL passes; one with content may hold commits that the main file lacks,
    // and the removal below would lose them.
    if (lstat(wal.c_str(), &st) == 0 && st.st_size > 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "'%s' still has changes in its WAL", copy.c_str());
        return -1;
    }
    if (RemoveSideFiles(copy) != 0 || RemoveSideFiles(target) != 0)
        return -1;
    if (FSRename(ustring(copy.c_str()), ustring(target.c_str()), false) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "rename from %s to %s failed.", copy.c_str(), target.c_str());
        return -1;
    }
    // A failure here comes after the rename, so the target is already the new file although -1 is
    // returned.
    return SyncFolderOf(target);
}

int MoveDatabase(const std::string& source, const std::string& target)
{
    if (Settle(source) != 0 || RemoveSideFiles(source) != 0 || RemoveSideFiles(target) != 0)
        return -1;
    if (rename(source.c_str(), target.c_str()) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "rename from %s to %s failed: %s", source.c_str(), target.c_str(),
                 strerror(errno));
        return -1;
    }
    return SyncFolderOf(target);
}

int ReplaceFileWithCopy(const std::string& source, const std::string& target)
{
    // The copy is written and synced under a name in the target's own folder, so the rename stays
    // on one file system and readers see either the old file or the complete new one.
    const std::string part = target + ".part";
    if (CopyPrivate(source, part) != 0)
        return -1;
    if (rename(part.c_str(), target.c_str()) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "rename from %s to %s failed: %s", part.c_str(), target.c_str(),
                 strerror(errno));
        unlink(part.c_str());
        return -1;
    }
    return SyncFolderOf(target);
}

int RemoveDatabase(const std::string& path)
{
    if (RemoveSideFiles(path) != 0)
        return -1;
    if (FSRemove(ustring(path.c_str())) != 0) {
        LF_ERROR(CLIENT_UPDATER_CORE, "Cannot remove '%s'", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace dbfiles
