// The restore job: one server node back to its local path.
#include <fcntl.h>
#include <sys/stat.h>

#include <QList>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ConflictRename.h"
#include "ErrorCodes.h"
#include "FileOp.h"
#include "Logger.h"
#include "MacAttribute.h"
#include "Places.h"
#include "PStream.h"
#include "ServerRequest.h"
#include "SymlinkUtil.h"
#include "local-checksum.h"
#include "local-placing.h"
#include "mac-umount-notifyer.h"
#include "protocol-runner.h"
#include "protocol-ui.h"
#include "qt-text.h"

namespace {
const char* const kLog = "default_component";

// The volume the engine recorded for a session when it first ran it, from
// the session's event database: 0 with `volume` (empty: none recorded
// yet), 1 when the database is not there, -1 when it cannot be read.
int RecordedVolume(const std::string& db_path, std::string* volume) {
    struct stat st;
    if (::stat(db_path.c_str(), &st) != 0 && errno == ENOENT) return 1;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, 10000);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "SELECT value FROM config_table WHERE key = 'sync_folder_volume'", -1, &stmt,
                                nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            *volume = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_DONE;
        } else if (rc == SQLITE_DONE) {
            volume->clear();
        }
    }
    if (rc != SQLITE_DONE) LF_ERROR(kLog, "cannot read '%s': %s", db_path.c_str(), db ? sqlite3_errmsg(db) : "no memory");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rc == SQLITE_DONE ? 0 : -1;
}

bool SameHash(const std::string& a, const QString& b) {
    return !b.isEmpty() && QString::fromStdString(a).compare(b, Qt::CaseInsensitive) == 0;
}
}  // namespace

RestoreRunner::RestoreRunner(uint64_t view_id, uint64_t sync_id, uint64_t node_id, QString location,
                             ConnectionEntry entry)
    : ProtocolRunner(entry),
      view_id(view_id),
      sync_id(sync_id),
      node_id(node_id),
      location(std::move(location)),
      entry(std::move(entry)) {}

void RestoreRunner::makeRequest() {
    buildRequest("restore", view_id);
    PObject& r = *request;
    r["node_id"] = static_cast<unsigned long long>(node_id);
    r["view_id"] = static_cast<unsigned long long>(view_id);
    r["sync_id"] = static_cast<unsigned long long>(sync_id);
    r["direct_download"] = true;
    LF_DEBUG(kLog, "makeRequest done\n");
}

int RestoreRunner::runProtocol(PObject& reply) {
    if (!makeStream()) return ERR_SYSTEM;
    const int rc = ProtoRestore(*channel, *stream(), *request, reply);
    if (rc < 0) {
        LF_ERROR(kLog, "ProtoRestore: Error code %d\n", rc);
        return rc;
    }
    // toString masks the login session and every other secret member.
    LF_DEBUG(kLog, ">>> %s\n", reply.toString().c_str());
    return ReplyError(reply);
}

RestoreRunner::Kind RestoreRunner::KindOf(const PObject& reply) {
    // The engine backs up a symbolic link as "symlink", its content being
    // the link file.
    const ustring type = reply["file_type"].asString();
    if (type == ustring("file")) return Kind::kFile;
    if (type == ustring("symlink")) return Kind::kLink;
    if (type == ustring("dir")) return Kind::kFolder;
    return Kind::kUnknown;
}

int RestoreRunner::keepLocalChange(const placing::Folder& folder, const std::string& name, const PObject& reply,
                                   QString* kept) {
    const std::string here = folder.pathTo(name);
    ustring local_hash;
    if (placing::LocalChecksum(ustring(here), &local_hash) != 0) local_hash = ustring();
    const std::string hash = local_hash.c_str();
    bool on_server = !hash.empty() && SameHash(hash, QString::fromUtf8(reply["file"]["hash"].asString().c_str()));
    if (!on_server && !hash.empty()) {
        // The latest version the server holds for the node; a listing that
        // fails leaves the question open, and the local item is kept.
        QList<VersionData> versions;
        if (ProHBGetListVersionBySessionAndNodeId(&versions, entry, node_id, view_id) < 0) {
            LF_ERROR(kLog, "the versions of node %llu cannot be listed: the local %s is kept aside",
                     static_cast<unsigned long long>(node_id), Utf8(location).c_str());
        } else {
            const VersionData* latest = nullptr;
            for (const VersionData& v : versions)
                if (latest == nullptr || v.sync_id > latest->sync_id) latest = &v;
            on_server = latest != nullptr && !latest->is_removed && !latest->is_dir && SameHash(hash, latest->hash);
        }
    }
    if (on_server) return 0;
    // The engine's own naming, by the path as the user knows it (its
    // spelling checks read the folder by name); the rename never replaces.
    ustring copy;
    const int rc =
        ConflictRename(Utf8(location), entry.conn_info.computer_name, ustring(CONFLICT_REASON_CONFLICT), &copy);
    if (rc != 0) {
        LF_ERROR(kLog, "the local change of %s cannot be moved aside (%d): not restored", Utf8(location).c_str(), rc);
        return ERR_SYSTEM;
    }
    *kept = QString::fromUtf8(copy.c_str());
    LF_INFO(kLog, "the local %s is not on the server: kept as %s", Utf8(location).c_str(), copy.c_str());
    return 0;
}

int RestoreRunner::checkVolume() const {
    if (backup_folder.isEmpty() || session == 0) return 0;
    const std::string data = DataFolderPath();
    if (data.empty()) return 0;
    const std::string db = data + "/session/" + std::to_string(session) + "/db/event-db.sqlite";
    std::string recorded;
    const int rc = RecordedVolume(db, &recorded);
    if (rc < 0) return ERR_SYSTEM;
    // Nothing recorded: the engine has not run the session yet, and records
    // the volume (and checks it) itself when it does.
    if (rc > 0 || recorded.empty()) return 0;
    const std::string now = VolumeOfFolder(Utf8(backup_folder), "/proc/self/mountinfo");
    if (now == recorded) return 0;
    // Its disk not mounted, the folder is the empty mount point on another
    // volume: a restore would fill that one.
    LF_ERROR(kLog, "the backup folder '%s' is on volume [%s], not on its own [%s]: nothing restored",
             Utf8(backup_folder).c_str(), now.c_str(), recorded.c_str());
    return ERR_SYNC_FOLDER_UNMOUNTED;
}

int RestoreRunner::place(const PObject& reply) {
    const Kind kind = KindOf(reply);
    const ustring target = Utf8(location);
    if (kind == Kind::kUnknown) {
        LF_ERROR(kLog, "%s: an item of the kind '%s' cannot be restored\n", target.c_str(),
                 reply["file_type"].asString().c_str());
        return ERR_INCOMPATIBLE;
    }
    const ustring temp = reply["file"]["data"].asBinary().path;
    if (kind != Kind::kFolder && temp.empty()) {
        LF_ERROR(kLog, "the reply for %s carries no file data\n", target.c_str());
        return ERR_PROTOCOL;
    }
    placing::Folder folder;
    std::string name;
    int rc = placing::OpenParent(Utf8(backup_folder).c_str(), target.c_str(), &folder, &name);
    if (rc == 0) rc = checkVolume();
    if (rc != 0) return rc;

    if (kind == Kind::kFolder) {
        // A new folder gets 0755 under the umask whatever the server's exec
        // bit says (a folder without x cannot be entered); one already there
        // keeps its mode, a private one stays private.
        rc = placing::PlaceFolder(folder, name);
        if (rc != 0) LF_ERROR(kLog, "FSMKDir failed for %s\n", target.c_str());
    } else {
        struct stat old;
        const bool had =
            ::fstatat(folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode);
        QString kept;
        if (had && (rc = keepLocalChange(folder, name, reply, &kept)) != 0) return rc;
        rc = kind == Kind::kLink ? placeLink(folder, name, temp)
                                 : placeFile(folder, name, temp, had ? &old : nullptr, reply);
        if (rc != 0 && !kept.isEmpty()) {
            // Nothing was restored: the user's file goes back to its name.
            if (::renameat2(AT_FDCWD, Utf8(kept).c_str(), folder.fd(), name.c_str(), RENAME_NOREPLACE) != 0) {
                LF_ERROR(kLog, "the local %s stays kept as %s: %s", target.c_str(), Utf8(kept).c_str(),
                         std::strerror(errno));
                emit sigLocalCopyKept(kept);
            }
        } else if (!kept.isEmpty()) {
            emit sigLocalCopyKept(kept);
        }
    }
    if (rc != 0) return rc;

    // The time goes to the item just placed, in the folder held.
    const time_t mtime = static_cast<time_t>(reply["mtime"]["mtime"].asUInt32());
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    if (::utimensat(folder.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        LF_ERROR(kLog, "failed to set mtime for %s: %s\n", target.c_str(), std::strerror(errno));
    // A link carries no extended attributes of its own on Linux.
    if (kind == Kind::kLink) return 0;
    if (reply["mac_attribute"]["size"].asUInt64() != 0) {
        const ustring adouble = reply["mac_attribute"]["data"].asBinary().path;
        if (adouble.empty() || MacAttributeUnpack(adouble, target) != 0) {
            LF_ERROR(kLog, "Failed to restore mac attribute for %s\n", target.c_str());
            return ERR_SYSTEM;
        }
    } else if (MacAttributeRemove(target) != 0) {
        LF_ERROR(kLog, "Failed to remove mac attribute for %s\n", target.c_str());
        return ERR_SYSTEM;
    }
    return 0;
}

int RestoreRunner::placeLink(const placing::Folder& folder, const std::string& name, const ustring& link_file) {
    ustring link_target;
    if (getSymlinkFromFile(link_file, link_target) != 0 || link_target.empty()) {
        LF_ERROR(kLog, "the link file received for %s cannot be read\n", Utf8(location).c_str());
        return ERR_PROTOCOL;
    }
    const int rc = placing::PlaceLink(folder, name, link_target.c_str());
    if (rc != 0) LF_ERROR(kLog, "the link %s cannot be made\n", Utf8(location).c_str());
    return rc;
}

int RestoreRunner::placeFile(const placing::Folder& folder, const std::string& name, const ustring& received,
                             const struct stat* old, const PObject& reply) {
    // Over an existing file its permission bits stay (a private file stays
    // private); a new file gets the server's, under the umask.
    const mode_t mode = old != nullptr && S_ISREG(old->st_mode)
                            ? (old->st_mode & 0777)
                            : (reply["exec_bit"]["exec_bit"].asBool() ? 0755 : 0644) & ~placing::ProcessUmask();
    bool copied = false;
    const int rc = placing::PlaceFile(folder, name, received, mode, &copied);
    const ustring target = Utf8(location);
    if (copied) LF_INFO(kLog, "FSRename from %s to %s fail.\n", received.c_str(), target.c_str());
    if (rc != 0) LF_ERROR(kLog, "FSCopy from %s to %s fail.\n", received.c_str(), target.c_str());
    return rc;
}

void RestoreRunner::handleJobDone(int code, const PObject& reply) {
    int result = code;
    // An abort that came after the last byte still means "do not place".
    if (result == 0 && abortRequested()) result = ERR_INTERRUPTED;
    if (result == 0) result = place(reply);
    removeReceived();
    emit sigJobDone(result);
}
