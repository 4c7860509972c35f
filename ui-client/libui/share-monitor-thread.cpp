// The share monitor of a linked connection.
#include "share-monitor-thread.h"

#include <algorithm>
#include <list>

#include "Logger.h"
#include "connection-obj.h"

namespace {

const char* const kLog = "proto_ui_debug";

// The backup destination path is the share's name, then the folder inside
// it from the first "/" on (nothing when the share's root is the destination).
ustring SharePart(const ustring& path)
{
    const size_t slash = path.find('/');
    return slash == ustring::npos ? path : path.substr(0, slash);
}

ustring RestOfPath(const ustring& path)
{
    const size_t slash = path.find('/');
    return slash == ustring::npos ? ustring() : path.substr(slash);
}

// The session's share `old_name` became `new_name`. The destination path
// follows only when it pointed into the old share, as it was when the pass
// began and still is: renaming another share must not move the backup.
void FollowRename(const ustring& old_name, const ustring& new_name, const ustring& destination_share)
{
    if (destination_share.empty() || old_name != destination_share)
        return;
    ustring path;
    if (SystemDB::getBackupRemotePath(path) != 0) {
        LF_ERROR(kLog, "getBackupRemotePath failed");
        return;
    }
    if (SharePart(path) != old_name)
        return;
    ustring renamed = new_name;
    renamed += RestOfPath(path);
    if (SystemDB::setBackupRemotePath(renamed) != 0)
        LF_ERROR(kLog, "setBackupRemotePath to %s failed", renamed.c_str());
}

}  // namespace

MonitorThread::MonitorThread(ConnectionObj* connection, const QString& name, int freq)
    : connection(connection), loop(kLog, name.toStdString(), freq)
{
}

void MonitorThread::startThread()
{
    if (isRunning())
        return;
    loop.prepareStart();
    start(QThread::InheritPriority);
}

void MonitorThread::stopThread()
{
    if (isRunning())
        loop.requestStop();
}

void MonitorThread::wakeUp()
{
    if (isRunning())
        loop.wakeUp();
}

void MonitorThread::forceStartThread()
{
    if (isRunning()) {
        loop.wakeUp();
        return;
    }
    loop.setRunOnce();
    startThread();
}

bool MonitorThread::isSleeping() const
{
    return isRunning() && loop.isSleeping();
}

void MonitorThread::setFreq(int seconds)
{
    loop.setFreq(seconds);
}

void MonitorThread::setWaitStep(std::chrono::milliseconds step)
{
    loop.setStep(step);
}

void MonitorThread::run()
{
    loop.run([this] { doTask(); });
}

SharePass ApplyShareViews(uint64_t conn_id, std::vector<View> views, const ustring& destination_share)
{
    SharePass pass;
    const auto byId = [](const View& a, const View& b) { return a.view_id < b.view_id; };
    std::sort(views.begin(), views.end(), byId);

    std::list<SessionInfo> sessions;
    if (SystemDB::getSessionListByConnectionID(sessions, conn_id) != 0) {
        LF_ERROR(kLog, "get Session list for conn_id %llu failed ", static_cast<unsigned long long>(conn_id));
        pass.result = -1;
        return pass;
    }
    // The settings database refuses an empty list and keeps the stored views.
    if (!views.empty()) {
        std::list<ServerView> rows;
        for (const View& view : views)
            rows.push_back(convertView(view));
        SystemDB::setServerViewList(conn_id, rows);
    }
    LF_DEBUG(kLog, "run share monitor");

    for (SessionInfo& session : sessions) {
        View key;
        key.view_id = session.view_id;
        const auto it = std::lower_bound(views.begin(), views.end(), key, byId);
        if (it == views.end() || it->view_id != session.view_id)
            continue;
        const View& view = *it;
        if (view.is_no_privilege)
            continue;
        if (view.is_encryption) {
            // An encrypted share that is not mounted tells nothing about the
            // session: its name and privilege are not known until it is.
            if (!view.is_mounted)
                continue;
            pass.mounted.push_back(session.id);
        }
        bool changed = false;
        if (view.is_read_only != session.is_read_only) {
            session.is_read_only = view.is_read_only;
            changed = true;
        }
        if (session.share_name != view.name) {
            FollowRename(session.share_name, view.name, destination_share);
            session.share_name = view.name;
            changed = true;
        }
        if (changed) {
            SystemDB::updateSessionInfo(session);
            pass.changed.push_back(session);
        }
    }
    return pass;
}

ShareMonitorThread::ShareMonitorThread(ConnectionObj* connection) : MonitorThread(connection, "ShareMonitor", 60)
{
    connect(this, &ShareMonitorThread::sigListViewDone, LibUIConnecter::getInstance(),
            &LibUIConnecter::sigListViewDone);
    connect(this, &ShareMonitorThread::sigPropChangeSessions_StartToConnectionObj, connection,
            &ConnectionObj::sigPropChangeSessions_StartToHBManager);
    connect(this, &ShareMonitorThread::sigResumeSessionForMounted_StartToConnectionObj, connection,
            &ConnectionObj::sigResumeSessionForMounted_StartToHBManager);
}

void ShareMonitorThread::doTask()
{
    // One consistent copy of the settings for the whole pass.
    const ConnectionEntry entry = connection->getEntry();
    const ConnectionInfo& info = entry.conn_info;

    ustring destination_share;
    ustring path;
    if (SystemDB::getBackupRemotePath(path) == 0)
        destination_share = SharePart(path);
    else
        LF_ERROR(kLog, "getBackupRemotePath failed ");

    std::list<View> listed;
    if (ProHBGetListViewBySession(&listed, info, entry.proxy_info, entry.tunnel_info, loop.abortFlag()) < 0) {
        if (loop.aborted())
            LF_DEBUG(kLog, "abort share monitor");
        emit sigListViewDone();
        return;
    }
    const SharePass pass =
        ApplyShareViews(info.conn_id, std::vector<View>(listed.begin(), listed.end()), destination_share);
    if (pass.result != 0)
        return;
    for (const quint64 id : pass.mounted)
        emit sigResumeSessionForMounted_StartToConnectionObj(id);
    if (!pass.changed.isEmpty())
        emit sigPropChangeSessions_StartToConnectionObj(pass.changed);
    emit sigListViewDone();
}

void InstallShareMonitorThreads()
{
    SetShareMonitorFactory([](ConnectionObj* connection) -> std::unique_ptr<ShareMonitor> {
        return std::make_unique<ShareMonitorThread>(connection);
    });
}
