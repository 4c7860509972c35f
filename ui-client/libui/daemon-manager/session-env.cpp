// DaemonManager: each session's folder under the data folder, prepared
// before the engine gets the session and removed with it.
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include "DBIntegrityCheck.h"
#include "FileOp.h"
#include "FilterDBUtil.h"
#include "Logger.h"
#include "SystemDB.h"
#include "daemon-manager.h"
#include "hb-manager.h"
#include "ipc.h"
#include "pause-cache.h"
#include "sh-api.h"

namespace {

const char kComponent[] = "daemon_mgr_debug";

ustring Utf8(const QString& path) { return ustring(path.toUtf8().constData()); }

// The paths of one session below the data root R.
struct SessionPaths {
    SessionPaths(const QString& root, uint64_t sess_id)
    {
        data = QDir::cleanPath(root + "/data");
        sessions = data + "/session";
        folder = sessions + "/" + QString::number(sess_id);
        db = folder + "/db";
        conf = folder + "/conf";
        event_db = db + "/event-db.sqlite";
        filter_db = Utf8(data + "/db/filter.sqlite");
        resources = QDir::cleanPath(root + "/Loftra.app") + "/Contents/Resources";
    }

    QString data;
    QString sessions;
    QString folder;
    QString db;
    QString conf;
    QString event_db;
    ustring filter_db;
    QString resources;
};

// Removes `folder` (no error when missing) after moving it aside in one
// rename: a removal cut short never leaves part of it in place, such as an
// event database's -wal without its database, which SQLite would replay
// over the engine's next database of that name. 0, or -1 when something of
// it is left (logged).
int RemoveFolderMovedAside(const QString& folder)
{
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) return 0;
    const QFileInfo info(folder);
    const QString aside = info.path() + "/." + info.fileName() + ".removing";
    // What an earlier removal cut short left aside.
    if (FSRemove(Utf8(aside)) != 0) {
        LF_ERROR(kComponent, "Cannot remove [%s]", aside.toUtf8().constData());
        return -1;
    }
    if (::rename(folder.toUtf8().constData(), aside.toUtf8().constData()) != 0) {
        LF_ERROR(kComponent, "Cannot move [%s] aside: %s", folder.toUtf8().constData(), std::strerror(errno));
        return -1;
    }
    if (FSRemove(Utf8(aside)) != 0) {
        LF_ERROR(kComponent, "Cannot remove [%s]", aside.toUtf8().constData());
        return -1;
    }
    return 0;
}

void MakeFolder(const QString& path)
{
    // Made one level at a time: the data folder itself is the start-up's.
    if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
        LF_ERROR(kComponent, "Cannot make the folder [%s]", path.toUtf8().constData());
}

}  // namespace

void DaemonManager::prepareSessionEnv(SessionInfo& info, bool set_icon)
{
    const unsigned long long id = info.id;
    const QString root = dataRoot();
    if (root.isEmpty()) {
        LF_ERROR(kComponent, "No data root: the folder of session %llu is not prepared", id);
        return;
    }
    const SessionPaths paths(root, info.id);
    // A session without a db folder has nothing of the engine's yet.
    if (QFile::exists(paths.db)) {
        switch (DBIntegrityCheck(paths.event_db.toUtf8().toStdString())) {
        case DBIntegrity::kOk:
            break;
        case DBIntegrity::kNotChecked:
            // Only a database known to be broken is thrown away.
            LF_ERROR(kComponent, "prepareSessionEnv: the event-db of session %llu could not be checked; kept", id);
            break;
        case DBIntegrity::kBroken:
            LF_ERROR(kComponent, "prepareSessionEnv: DBIntegrityCheck found event-db broken, remove event-db");
            // The filter rows go with the events they belong to, and only
            // then.
            if (RemoveFolderMovedAside(paths.db) == 0 && CleanUpFilterDBBySession(paths.filter_db, info.id) < 0)
                LF_ERROR(kComponent, "Failed to clean filter db for session %llu", id);
            break;
        }
    }
    SHAPIGetRealPath(info.sync_folder);
    if (set_icon) SHAPIChangeFolderIcon(QString::fromUtf8(info.sync_folder.c_str()));

    for (const QString& folder : {paths.sessions, paths.folder, paths.conf, paths.db}) MakeFolder(folder);
    // The shipped defaults fill only what is missing: a filter the user's
    // rules wrote stays.
    for (const char* name : {"/blacklist.filter", "/whitelist.filter", "/force-hash-check-list.filter"}) {
        const QString source = paths.resources + "/conf" + name;
        const QString target = paths.conf + name;
        if (!QFile::exists(source) || QFileInfo::exists(target)) continue;
        if (!QFile::copy(source, target))
            LF_ERROR(kComponent, "Cannot copy [%s] to [%s]", source.toUtf8().constData(), target.toUtf8().constData());
    }
    if (InsertWhiteListDBDefaultValue(paths.filter_db, info.id) < 0)
        LF_ERROR(kComponent, "Failed to InsertWhiteListDBDefaultValue for session '%llu'", id);
}

int DaemonManager::removeSessionEnv(uint64_t sess_id)
{
    const unsigned long long id = sess_id;
    const QString root = dataRoot();
    if (root.isEmpty()) {
        LF_ERROR(kComponent, "No data root: the folder of session %llu is not removed", id);
        return -1;
    }
    const SessionPaths paths(root, sess_id);
    SystemDB::deleteSession(sess_id);
    LF_INFO(kComponent, "session path to remove:[%s]", paths.folder.toUtf8().constData());
    if (CleanUpFilterDBBySession(paths.filter_db, sess_id) < 0)
        LF_ERROR(kComponent, "Failed to clean filter db for session %llu", id);
    if (RemoveFolderMovedAside(paths.folder) != 0) {
        LF_ERROR(kComponent, "Failed to delete share repositry of session:[%llu]", id);
        return -1;
    }
    PauseCache::getInstance()->removeSession(sess_id);
    return 0;
}

void DaemonManager::removeConnectionEnv(uint64_t conn_id, const QVector<unsigned long long>& sess_ids)
{
    // Id 0 means "all" to the engine: never sent for a record.
    if (conn_id == 0) {
        LF_ERROR(kComponent, "removeConnectionEnv: no connection id; nothing is removed");
        return;
    }
    PObject remove;
    remove["connection_id"] = static_cast<unsigned long long>(conn_id);
    remove["action"] = "remove_session";
    PObject unlink;
    unlink["connection_id"] = static_cast<unsigned long long>(conn_id);
    for (const unsigned long long id : sess_ids) {
        if (id == 0) continue;
        remove["session_id"] = id;
        sendCommand(remove);
        LF_INFO(kComponent, "remove session %llu from session_table", id);
        removeSessionEnv(id);
    }
    unlink["action"] = "unlink_connection";
    sendCommand(unlink);
    SystemDB::deleteConnection(conn_id);
    SystemDB::removeServerViewList(conn_id);
}

int DaemonManager::handleSessionRemove(uint64_t sess_id)
{
    HBManager* hb = HBManager::getInstance();
    SessionInfo info;
    if (hb->getSessionInfoBySessId(sess_id, info) != 0) return 0;
    hb->deleteSessionMember(sess_id);
    QVector<SessionInfo> rest;
    if (hb->getSessionListByConnId(info.conn_id, rest) == 0 && rest.isEmpty()) {
        LF_INFO(kComponent, "Unlink connection: Remove the last one session");
        disableConnectionById(info.conn_id);
    }
    return 0;
}
