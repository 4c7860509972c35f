// Writing a link: the wizard's finalisation (registration on the server,
// the connection row, the backup destination, one session per source, the
// server views) and the creation of one backup session, which the
// preferences' backup folders page uses as well.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>
#include <vector>

#include "Logger.h"
#include "backup-chooser.h"
#include "str-table.h"
#include "wizard.h"

namespace {

const char kComponent[] = "wizard_debug";

constexpr int kTextDatabaseError = 159;
constexpr int kTextTesting = 252;

ustring Utf8(const QString& text) { return ustring(text.toUtf8().constData()); }

}  // namespace

QString Wizard::composeServerPath(const QString& remote, const QString& localPath)
{
    static const QRegularExpression separators(QStringLiteral("[:/\\\\]"));
    const QStringList pieces = localPath.split(separators, Qt::SkipEmptyParts);
    // A whole share ("/") joins with one "/", never "//".
    QString base = remote;
    while (base.endsWith('/')) base.chop(1);
    return base + "/" + pieces.join('/');
}

namespace {

// What a source's session is made from, read on the window's thread: the
// composed server path and the local folder's real path.
struct PreparedSource {
    ustring remote;
    QByteArray local;
};

// Steps on the window's thread: the server path from the path as chosen,
// the local folder made when missing (one level: the parent must be
// there), its real path.
PreparedSource Prepare(const SessionInfo& session, const BackupSessionInfo& source)
{
    QString local = source.path;
    PreparedSource p;
    p.remote = Utf8(Wizard::composeServerPath(QString::fromUtf8(session.remote_path.c_str()), local));
    if (!QFileInfo(local).isDir()) QDir().mkdir(local);
    SHAPIGetRealPath(local);
    p.local = local.toUtf8();
    return p;
}

// Steps on a worker: the server folder (up to a minute), the row and the
// filter file. 0, or -1 with no row left behind.
int MakeSession(const ConnectionEntry& connection, SessionInfo& session, const BackupSessionInfo& source,
                const PreparedSource& p)
{
    uint64_t node = 0;
    const int rc = ProHBUploadEmptyFolder(&node, connection, session.view_id, p.remote);
    if (rc != 0 || node == 0) {
        LF_ERROR(kComponent, "Fail to UploadEmptyFolder for %s.", p.remote.c_str());
        return -1;
    }
    session.remote_path = p.remote;
    session.conn_id = connection.conn_info.conn_id;
    session.sync_folder = ustring(p.local.constData());
    session.node_id = node;
    session.sync_direction = SYNC_DIRECTION_ONE_WAY_UPLOAD;
    session.ignore_local_remove = SystemDB::getIgnoreLocalRemove();
    session.conflict_policy = "overwrite_server";
    if (SystemDB::addNewSessionInfo(session) < 0) {
        LF_ERROR(kComponent, "Fail to addNewSessionInfo for %s.", p.local.constData());
        return -1;
    }
    if (session.id == 0) {
        LF_ERROR(kComponent, "Invalid session id 0 for connection %llu.",
                 static_cast<unsigned long long>(connection.conn_info.conn_id));
        return -1;
    }
    if (Wizard::updateSessionFilter(session.id, source) < 0) {
        LF_ERROR(kComponent, "failed to updateSessionFilter for session %llu",
                 static_cast<unsigned long long>(session.id));
        // Without its filter the engine would back up the sub-folders the
        // user excluded: the session goes, and the source counts as failed.
        if (SystemDB::deleteSession(session.id) < 0)
            LF_ERROR(kComponent, "The session %llu without a filter could not be removed.",
                     static_cast<unsigned long long>(session.id));
        session.id = 0;
        return -1;
    }
    LF_INFO(kComponent, "Add backup sync path %s (session %llu, connection %llu) success", p.local.constData(),
            static_cast<unsigned long long>(session.id), static_cast<unsigned long long>(session.conn_id));
    return 0;
}

}  // namespace

int Wizard::enableSession(ConnectionEntry connection, SessionInfo& session, const BackupSessionInfo& source,
                          QWidget* parent)
{
    const PreparedSource p = Prepare(session, source);
    return runBehindSheet(StrTable::LoadStr(kTextTesting), parent,
                          [&connection, &session, &source, &p] { return MakeSession(connection, session, source, p); });
}

int Wizard::finalized()
{
    m_finalizeFailure = StrTable::LoadStr(kTextDatabaseError);
    // Without a log-in or a source there is nothing to write, and the
    // service must not start on an empty link.
    if (m_entry.conn_info.session.empty() || getLoaclBackupInfos().isEmpty()) {
        LF_ERROR(kComponent, "No link to write: no log-in or no backup source chosen.");
        return -1;
    }
    const SessionInfo destination = getServerBackupInfo();
    const QString path = QString::fromUtf8(destination.remote_path.c_str());
    // A retry after a later step failed does not register the same
    // destination again.
    if (!m_registered || m_registeredView != destination.view_id || m_registeredPath != path) {
        m_registered = false;
        int code = 0;
        if (!registerSession(m_entry, destination.view_id, path, this, &code)) {
            LF_ERROR(kComponent, "Fail to register session table");
            // The server's refusal, not a database error.
            m_finalizeFailure = ErrCode2ErrMsg(code);
            return -1;
        }
        m_registered = true;
        m_registeredView = destination.view_id;
        m_registeredPath = path;
    }
    if (insertConnectionTable() < 0) {
        LF_ERROR(kComponent, "Fail to insert connection_table");
        return -1;
    }
    if (insertRemotePath() < 0) {
        LF_ERROR(kComponent, "Fail to set RemotePath to system db");
        return -1;
    }
    insertSessionTable();
    std::list<ServerView> views;
    for (const View& view : m_views) views.push_back(convertView(view));
    const uint64_t connId = m_entry.conn_info.conn_id;
    if (SystemDB::setServerViewList(connId, views) < 0) {
        LF_CRIT(kComponent, "SystemDB::setServerViewList Failed, conn_id = (%llu)",
                static_cast<unsigned long long>(connId));
        return -1;
    }
    return 0;
}

int Wizard::insertConnectionTable()
{
    ConnectionInfo& info = m_entry.conn_info;
    // The row an earlier try wrote is rewritten, never a second one added.
    const uint64_t kept = info.conn_id;
    const int rc = kept != 0 ? SystemDB::updateConnectionEntry(info, m_entry.proxy_info, m_entry.tunnel_info)
                             : SystemDB::setConnectionEntry(info, m_entry.proxy_info, m_entry.tunnel_info);
    if (rc < 0) {
        info.conn_id = kept;
        LF_ERROR(kComponent, "Fail to setConnectionInfo.");
        return -1;
    }
    LF_INFO(kComponent, "build= %d, major = %d, mionr = %d", static_cast<int>(info.version_info.build_number),
            static_cast<int>(info.version_info.major), static_cast<int>(info.version_info.minor));
    if (info.conn_id == 0) {
        LF_ERROR(kComponent, "Invalid connection id %llu.", static_cast<unsigned long long>(info.conn_id));
        return -1;
    }
    if (SystemDB::setLinkByConnection(info.conn_id, 1) < 0) {
        LF_ERROR(kComponent, "Fail to setLink.");
        return -1;
    }
    if (SystemDB::setComputername(info.computer_name, info.conn_id) < 0) {
        LF_ERROR(kComponent, "Fail to setComputername.");
        return -1;
    }
    return 0;
}

int Wizard::insertRemotePath()
{
    const SessionInfo destination = getServerBackupInfo();
    const std::string path = destination.remote_path == "/" ? std::string() : destination.remote_path.c_str();
    if (SystemDB::setBackupRemotePath(ustring((std::string(destination.share_name.c_str()) + path).c_str())) < 0) {
        LF_ERROR(kComponent, "Failed to setBackupRemotePath");
        return -1;
    }
    return 0;
}

int Wizard::insertSessionTable()
{
    const SessionInfo destination = getServerBackupInfo();
    // The local folders that have their session from an earlier try.
    std::set<std::string> done;
    std::list<SessionInfo> stored;
    if (SystemDB::getSessionListByConnectionID(stored, m_entry.conn_info.conn_id) == 0) {
        for (const SessionInfo& s : stored) done.insert(s.sync_folder.c_str());
    }
    struct Pending {
        BackupSessionInfo source;
        PreparedSource prepared;
        SessionInfo session;
        int result = -1;
    };
    std::vector<Pending> pending;
    for (const BackupSessionInfo& source : getLoaclBackupInfos()) {
        Pending one{source, Prepare(destination, source), destination};
        if (done.count(one.prepared.local.toStdString()) != 0) {
            LF_INFO(kComponent, "%s has its session already.", one.prepared.local.constData());
            continue;
        }
        pending.push_back(one);
    }
    // One sheet for all the sources: each is enableSession's work, in
    // order, on the pool.
    if (!pending.empty()) {
        const ConnectionEntry connection = m_entry;
        runBehindSheet(StrTable::LoadStr(kTextTesting), this, [&pending, &connection] {
            for (Pending& one : pending) one.result = MakeSession(connection, one.session, one.source, one.prepared);
            return 0;
        });
    }
    QVector<QString> failed;
    for (const Pending& one : pending) {
        if (one.result < 0) failed.append(one.source.path);
    }
    if (!failed.isEmpty()) showErrorSessionMsg(failed, this);
    return 0;
}
