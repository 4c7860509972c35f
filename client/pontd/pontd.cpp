// The bridge's control messages and its punch tasks.
#include "pontd.h"

#include "Logger.h"

namespace {
const char* const kComponent = "pontd";

// The codes tell the cases apart: -1 for a missing parameter or unknown action, -2 for an existing
// connection, -3 for one not found, -4 for a task that did not start.
void Fail(PObject& reply, int ret, const char* msg)
{
    reply["ret"] = ret;
    reply["msg"] = msg;
}
}  // namespace

// The worker's callback uses this object. m_worker is declared last, so it is built after the map,
// the mutex and the retiring list, and destroyed before them.
PontDaemon::PontDaemon(const PunchSettings& settings)
    : m_settings(settings),
      m_worker(kComponent, [this](PObject& request, PObject& reply) { return handle_control(request, reply); })
{
}

PontDaemon::~PontDaemon()
{
    // The worker has to end first: it could otherwise add or retire tasks while the rest is being
    // taken apart.
    kill();
    // Tasks still registered end with the bridge: stop them all at once, so
    // the stop takes as long as the slowest session, not their sum.
    std::map<std::string, std::unique_ptr<PunchTask>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        tasks.swap(m_tasks);
    }
    for (auto& entry : tasks) {
        Retire(entry.second.release());
    }
    // A std::thread destroyed while still joinable terminates the process, so each one is joined
    // before the list goes.
    JoinRetired(true);
}

int PontDaemon::run() { return m_worker.run(); }

int PontDaemon::send_message(PObject& request, PObject& reply) { return m_worker.send_message(request, reply); }

int PontDaemon::send_message(PObject& request) { return m_worker.send_message(request); }

void PontDaemon::kill()
{
    // m_retiring has no mutex. The worker thread changes it in do_disconnect, so it may be touched
    // here only once the worker has ended. A second kill finds the list empty.
    m_worker.kill();
    JoinRetired(true);
}

void PontDaemon::Retire(PunchTask* task)
{
    // The flag is shared by the thread and the list entry, so it stays valid when the vector moves
    // or erases entries. It is set after the delete, so joining a thread marked done hardly waits.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_retiring.push_back(Retiring{std::thread([task, done] {
                                      delete task;
                                      done->store(true);
                                  }),
                                  done});
}

void PontDaemon::JoinRetired(bool all)
{
    for (auto it = m_retiring.begin(); it != m_retiring.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_retiring.erase(it);
        } else {
            ++it;
        }
    }
}

// The result tells the worker whether to go on: only "stop" gives false, and a failed request is
// answered like any other.
bool PontDaemon::handle_control(PObject& request, PObject& reply)
{
    LF_DEBUG(kComponent, ">>> %s", request.toString().c_str());
    // A request that names no action the bridge has is answered as a
    // failure: nothing was done.
    if (!request.hasMember("action")) {
        Fail(reply, -1, "Missing parameter: action");
        LF_DEBUG(kComponent, "<<< %s", reply.toString().c_str());
        return true;
    }
    const ustring action = request["action"].asString();
    bool go_on = true;
    if (action == ustring("stop")) {
        go_on = false;
    } else if (action == ustring("Connect")) {
        do_connect(request, reply);
    } else if (action == ustring("GetStatus")) {
        do_get_status(request, reply);
    } else if (action == ustring("Disconnect")) {
        do_disconnect(request, reply);
    } else {
        LF_ERROR(kComponent, "<<< Unknown action: %s", action.c_str());
        Fail(reply, -1, (std::string("Unknown action: ") + action.c_str()).c_str());
    }
    LF_DEBUG(kComponent, "<<< %s", reply.toString().c_str());
    return go_on;
}

void PontDaemon::do_connect(const PObject& request, PObject& reply)
{
    for (const char* key : {"serverId", "hbExternalIp", "udpPunchPort"}) {
        if (!request.hasMember(key)) {
            Fail(reply, -1, (std::string("Missing parameter: ") + key).c_str());
            return;
        }
    }
    const std::string serverId = request["serverId"].asString().c_str();
    const std::string externalIp = request["hbExternalIp"].asString().c_str();
    const int punchPort = request["udpPunchPort"].asUInt16();
    LF_INFO(kComponent, "Trying punch to serverId='%s' hbExternalIp='%s' udpPunchPort='%d'", serverId.c_str(),
            externalIp.c_str(), punchPort);
    {
        // The lock is released between this check and the emplace below. That holds because
        // requests run one at a time on the worker, so no second Connect can slip in. A task that
        // failed stays in the map too, and its server gets -2 until a Disconnect.
        std::lock_guard<std::mutex> lock(m_mapMutex);
        if (m_tasks.count(serverId) != 0) {
            Fail(reply, -2, "Connection exists; please disconnect first.");
            return;
        }
    }
    auto task = std::make_unique<PunchTask>(serverId, externalIp, punchPort, m_settings);
    if (task->Start() != 0) {
        LF_ERROR(kComponent, "Failed in punch_task.Start()");
        Fail(reply, -4, "punch_task.Start() failed");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mapMutex);
    m_tasks.emplace(serverId, std::move(task));
    // 0 means only that the task was started. Whether the link came up is learned through
    // GetStatus.
    reply["ret"] = 0;
}

void PontDaemon::do_get_status(const PObject& request, PObject& reply)
{
    // The key is "server_id" here and in Disconnect, but "serverId" in Connect.
    if (!request.hasMember("server_id")) {
        Fail(reply, -1, "Missing parameter: server_id");
        return;
    }
    const std::string serverId = request["server_id"].asString().c_str();
    std::lock_guard<std::mutex> lock(m_mapMutex);
    auto it = m_tasks.find(serverId);
    // A server without a task is a valid answer, "disconnected" with ret 0, whereas Disconnect
    // answers it with -3.
    reply["ret"] = 0;
    if (it == m_tasks.end()) {
        reply["status_code"] = static_cast<int>(PUNCH_DISCONNECTED);
        reply["status_msg"] = GetStatusMessage(PUNCH_DISCONNECTED);
        return;
    }
    PunchStatus status;
    int port;
    // Takes the task's own mutex while the map's is held. punch_callback takes only the task's, so
    // the two cannot block each other.
    it->second->GetInfo(status, port);
    reply["status_code"] = static_cast<int>(status);
    reply["status_msg"] = GetStatusMessage(status);
    // Only a punched link has a port to connect to.
    if (status == PUNCH_PUNCHED) {
        reply["port"] = port;
    }
}

void PontDaemon::do_disconnect(const PObject& request, PObject& reply)
{
    if (!request.hasMember("server_id")) {
        Fail(reply, -1, "Missing parameter: server_id");
        return;
    }
    const std::string serverId = request["server_id"].asString().c_str();
    std::unique_ptr<PunchTask> task;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        auto it = m_tasks.find(serverId);
        if (it == m_tasks.end()) {
            Fail(reply, -3, "Connection not found");
            return;
        }
        // Once out of the map, the server can be connected again at once, even while its old
        // session is still stopping.
        task = std::move(it->second);
        m_tasks.erase(it);
    }
    // Collects the threads that ended since the last Disconnect without waiting for the others, so
    // the list does not grow with every one.
    JoinRetired(false);
    Retire(task.release());
    reply["ret"] = 0;
}
