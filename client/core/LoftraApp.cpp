// LoftraApp: the control queue, the application thread and the action table.
#include "LoftraApp.h"

#include <string>

#include "Connection.h"
#include "EventGenerator.h"
#include "EventManager.h"
#include "EventScheduler.h"
#include "Logger.h"
#include "Registry.h"
#include "Settings.h"
#include "Task.h"
#include "detector-mac.h"
#include "detector-sink.h"
#include "mac-umount-notifyer.h"

namespace {

const char* const kComponent = "client_debug";

}  // namespace

// Tested in this order by exact, case-sensitive comparison; the first match
// runs and no other.
const LoftraApp::Action LoftraApp::kActions[] = {
    {"stop", &LoftraApp::do_stop},
    {"link", &LoftraApp::do_link},
    {"unlink", &LoftraApp::do_unlink_action},
    {"pause", &LoftraApp::pause_session},
    {"resume", &LoftraApp::resume_session},
    {"link_connection", &LoftraApp::add_connection},
    {"reload_connection", &LoftraApp::reload_connection},
    {"unlink_connection", &LoftraApp::remove_connection},
    {"reload_session", &LoftraApp::reload_session},
    {"add_session", &LoftraApp::add_session},
    {"remove_session", &LoftraApp::remove_session},
    {"get_status", &LoftraApp::get_status},
    {"add_event", &LoftraApp::add_event},
    {"remove_watch_session", &LoftraApp::remove_watch_session},
    {"add_watch_session", &LoftraApp::add_watch_session},
    {"dump_event", &LoftraApp::dump_event},
};

LoftraApp::LoftraApp()
    : m_started(0),
      m_worker(
          kComponent,
          [this](PObject& request, PObject& reply) {
              // The sender of an add_event (the desktop application) need
              // not wait while the event's "syncing_file" notice goes out to
              // that same application. Only there: an action that waits for
              // the workers must not hold a notice a worker waits for.
              if (request.hasMember("action") && request["action"].asString() == ustring("add_event"))
                  m_notices.emplace();
              handle_control(request, reply);
              return m_started.load() != 0;
          },
          [this] { m_notices.reset(); })
{
}

LoftraApp::~LoftraApp()
{
    // main joins through kill() first; a thread left running would use a
    // destroyed object.
    kill();
    // kill() unlinked through "stop"; an object never run may still hold tasks.
    if (!m_tasks.empty()) {
        do_unlink();
    }
    if (m_sink) {
        MacUmountNotifyer::GetInstance()->SetReporter(nullptr);
    }
}

bool LoftraApp::is_started() { return m_started.load() != 0; }

int LoftraApp::run()
{
    if (m_started.exchange(1) != 0) {
        return -1;
    }
    // The worker keeps the stop signals blocked, so they reach main, which
    // waits in the control listener and notices them at once.
    if (m_worker.run() != 0) {
        m_started = 0;
        return -1;
    }
    return 0;
}

int LoftraApp::send_message(PObject& request, PObject& reply) { return m_worker.send_message(request, reply); }

void LoftraApp::kill() { m_worker.kill(); }

void LoftraApp::handle_control(PObject& request, PObject& reply)
{
    // The control listener logs the whole request as it arrives ("recieve
    // msg >>>"); this line names what the application thread takes up, so
    // the request is written once and the order of the queue still shows.
    const ustring action = request.hasMember("action") ? request["action"].asString() : ustring();
    LF_DEBUG(kComponent, ">>> %s", request.hasMember("action") ? action.c_str() : "(no action)");
    // Every request with a waiter is acknowledged: one that names no action
    // the engine has says why nothing was done.
    if (!request.hasMember("action")) {
        reply["error"] = "The request has no action.";
        return;
    }
    const Action* found = nullptr;
    for (const Action& entry : kActions) {
        if (action == ustring(entry.name)) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        LF_ERROR(kComponent, "<<< Unknown IPC action: %s", action.c_str());
        reply["error"] = ustring("Unknown action '") + action + "'.";
    } else {
        (this->*found->operation)(request, reply);
        if (found->operation == &LoftraApp::do_stop) {
            return;
        }
    }
    LF_DEBUG(kComponent, "<<< %s", reply.toString().c_str());
}

void LoftraApp::print_settings()
{
    Settings* settings = Settings::getInstance();
    LF_DEBUG(kComponent, "======= Settings =======");
    LF_DEBUG(kComponent, "pid_file_path: %s", settings->getPidFilePath().c_str());
    LF_DEBUG(kComponent, "log_file_path: %s", settings->getLogFilePath().c_str());
    LF_DEBUG(kComponent, "log_level_file_path: %s", settings->getLogLevelFilePath().c_str());
    LF_DEBUG(kComponent, "worker_count: %d", settings->getWorkerCount());
    LF_DEBUG(kComponent, "socket_path: %s", settings->getSocketPath().c_str());
    LF_DEBUG(kComponent, "is_foreground: %s", settings->isForeground() ? "true" : "false");
    LF_DEBUG(kComponent, "fstat_db_path: %s", settings->getFStatDbPath().c_str());
    LF_DEBUG(kComponent, "filter_db_path: %s", settings->getFilterDbPath().c_str());
    LF_DEBUG(kComponent, "cert_path: %s", settings->getCertPath().c_str());
    LF_DEBUG(kComponent, "pontd_port: %d", settings->getPontdPort());
}

int LoftraApp::do_stop(PObject&, PObject&)
{
    // Cleared first: the application thread ends after this request.
    m_started = 0;
    return do_unlink();
}

int LoftraApp::do_unlink_action(PObject&, PObject&) { return do_unlink(); }

int LoftraApp::get_status(PObject&, PObject& reply)
{
    // Each list stays a null value when it has no element.
    get_session_status(reply["session_list"]);
    get_current_connection_status(reply["connection_list"]);
    get_worker_status(reply["worker_list"]);
    return 0;
}

void LoftraApp::get_session_status(PObject& list)
{
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->GetAll(entries);
    // Without a link to the event daemon local changes go unseen: a session
    // with nothing queued is not known to be up to date, and is reported as
    // still syncing (the rescan that the link brings back is its work).
    Detector* watcher = detector();
    const bool blind = watcher != nullptr && !watcher->IsLinked();
    for (const Registry::Entry& entry : entries) {
        const int count = EventManager::getInstance()->GetSyncingPathCount(entry.sess_id);
        const uint32_t unfinished = count > 0 ? static_cast<uint32_t>(count) : 0;
        PObject element;
        element["connection_id"] = static_cast<unsigned long long>(entry.conn_id);
        element["session_id"] = static_cast<unsigned long long>(entry.sess_id);
        element["unfinished_files"] = unfinished;
        element["status"] = entry.paused ? "pause" : (unfinished == 0 && !blind ? "uptodate" : "syncing");
        list.asArray().push_back(element);
    }
}

void LoftraApp::get_current_connection_status(PObject& list)
{
    std::vector<Connection> connections;
    ConnectionManager::getInstance()->get(connections);
    for (const Connection& connection : connections) {
        const ConnectionInfo& current = connection.getCurrentConnectionInfo();
        const TunnelInfo& tunnel = connection.getCurrentTunnelInfo();
        PObject element;
        element["connection_id"] = static_cast<unsigned long long>(connection.getConnectionInfo().conn_id);
        element["status"] = connection.isConnected2() ? "connected" : "disconnected";
        element["connection_mode"] = static_cast<int>(current.mode);
        element["server_ip"] = current.server_ip;
        element["server_port"] = static_cast<int>(current.server_port);
        element["tunnel_ip"] = ustring(tunnel.tunnel_ip);
        element["tunnel_port"] = static_cast<unsigned int>(tunnel.tunnel_port);
        element["hb_id"] = current.hb_id;
        element["package_major"] = static_cast<int>(current.version_info.major);
        element["package_minor"] = static_cast<int>(current.version_info.minor);
        element["package_version"] = static_cast<int>(current.version_info.build_number);
        element["protocol_version"] = static_cast<int>(current.protocol_ver);
        // The configured proxy does not work: the route in use goes without it.
        const auto search = connection.getFindConnectionInfo();
        element["proxy_failed"] = search && search->ProxyBypassed() ? 1 : 0;
        list.asArray().push_back(element);
    }
}

void LoftraApp::get_worker_status(PObject& list)
{
    EventScheduler* running = scheduler();
    if (running == nullptr) {
        return;
    }
    for (const auto& status : running->GetWorkingStatus()) {
        if (status.Get() == nullptr || status->GetWorkingType() == 0) {
            continue;
        }
        PObject element;
        element["session_id"] = static_cast<unsigned long long>(status->GetSessionId());
        element["path"] = status->GetPath();
        element["status"] = status->GetWorkingType() == 1 ? "uploading" : "downloading";
        element["progress"] = static_cast<unsigned long long>(status->GetSentBytes());
        element["total_size"] = static_cast<unsigned long long>(status->GetTotalSize());
        list.asArray().push_back(element);
    }
}

namespace {

// "file_type" as text ("file" 0, "dir" 1, "symlink" 2), else "is_dir";
// -1 when neither says.
SupportedFileType FileTypeOf(const PObject& request)
{
    if (request.hasMember("file_type")) {
        const ustring type = request["file_type"].asString();
        if (type == ustring("file")) return 0;
        if (type == ustring("dir")) return 1;
        if (type == ustring("symlink")) return 2;
        return -1;
    }
    if (request.hasMember("is_dir")) {
        return request["is_dir"].asBool() ? 1 : 0;
    }
    return -1;
}

}  // namespace

int LoftraApp::add_event(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    const uint64_t id = request["session_id"].asUInt64();
    const ustring type = request["type"].asString();
    const ustring path = request["path"].asString();
    const SupportedFileType file_type = FileTypeOf(request);
    Registry::Entry entry;
    if (Registry::getInstance()->Find(id, entry) != 1) {
        LF_ERROR(kComponent, "invalid session id %llu", static_cast<unsigned long long>(id));
        reply["error"] = ustring("Invalid session ") + ustring(std::to_string(id)) + ".";
        return -1;
    }
    if (type == ustring("upload")) {
        LF_INFO(kComponent, "add upload event '%s'", path.c_str());
        PushUploadEvent(entry, path, file_type);
    } else if (type == ustring("remove")) {
        LF_INFO(kComponent, "add remove event '%s'", path.c_str());
        PushLocalRemoveEvent(entry, path, file_type);
    } else if (type == ustring("rescan")) {
        LF_INFO(kComponent, "add rescan event '%s'", path.c_str());
        IssueRescanEvent(id, path, !entry.sync_mode);
    } else {
        LF_ERROR(kComponent, "unknown event type '%s'", type.c_str());
        reply["error"] = ustring("Unknown event type '") + type + "'.";
        return -1;
    }
    return 0;
}

int LoftraApp::dump_event(PObject& request_in, PObject&)
{
    const PObject& request = request_in;
    EventManager::getInstance()->Print(request["session_id"].asUInt64());
    return 0;
}
