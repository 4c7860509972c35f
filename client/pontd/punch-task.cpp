// One relay session per server, run on its own thread.
#include "punch-task.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Config.h"
#include "IPCPeer.h"
#include "Logger.h"

namespace {
const char* const kComponent = "pontd";
// The service the relay carries for the engine's server requests.
const LibPunch::SERVICE_ID kServiceId = 7;

// The punched port carries the user's server session: like the control
// port, it serves only the user the bridge runs as.
LibPunch::RELAYDAEMON_CONFIG WithSameUserPeers(LibPunch::RELAYDAEMON_CONFIG config)
{
    // The hook goes into a copy of the configuration, so the caller's settings stay as they were
    // loaded.
    config.accept_peer = [](int fd) { return IPCPeerIsSameUser(fd); };
    return config;
}
}  // namespace

PunchTask::PunchTask(const std::string& serverId, const std::string& externalIp, int punchPort,
                     const PunchSettings& settings)
    : m_relay(WithSameUserPeers(settings.config)),
      m_serverId(serverId),
      m_externalIp(externalIp),
      m_punchPort(punchPort),
      m_servUrl(settings.serv_url)
{
}

PunchTask::~PunchTask()
{
    // The thread uses this object's members: end it before they go.
    if (Joinable() && GetState() != kNew) {
        Stop();
        Join();
    }
}

// The status goes to punching, then punch_callback makes it punched or failed, and the end of a
// punched session makes it disconnected.
void PunchTask::Run()
{
    LF_INFO(kComponent, "Punch to serverId='%s' hbExternalIp='%s' udpPunchPort='%d'", m_serverId.c_str(), m_externalIp.c_str(), m_punchPort);
    {
        // The lock must be free again before Start: punch_callback and GetInfo take the same mutex
        // and would be blocked for the whole session.
        qor::LockGuard lock(m_mutex);
        m_status = PUNCH_PUNCHING;
    }
    LibPunch::RELAYDAEMON_OPTIONS options;
    // With no URL configured, the option keeps its own default.
    if (!m_servUrl.empty()) {
        options.serv_url = m_servUrl;
    }
    options.server_id = m_serverId;
    options.service_id = kServiceId;
    options.external_ip = m_externalIp;
    options.punch_port = static_cast<uint16_t>(m_punchPort);
    m_relay.Start(options, &PunchTask::punch_callback, this);

    qor::LockGuard lock(m_mutex);
    // A failure is left standing, so GetStatus can still report it after the thread has ended.
    if (m_status == PUNCH_PUNCHED) {
        m_status = PUNCH_DISCONNECTED;
    }
}

void PunchTask::punch_callback(LibPunch::RELAYDAEMON_INFO info, void* user)
{
    // The pointer is the `this` that Run handed to Start.
    PunchTask* task = static_cast<PunchTask*>(user);
    {
        qor::LockGuard lock(task->m_mutex);
        if (info.code != LibPunch::RELAYDAEMON_CODE_SUCCESS) {
            task->m_status = PUNCH_FAILED;
        } else {
            // Port and status change under one lock, so whoever reads "punched" also gets the port
            // that belongs to it.
            task->m_port = info.tcp_port;
            task->m_status = PUNCH_PUNCHED;
        }
    }
    LF_INFO(kComponent,
            "Punch to id serverId='%s' hbExternalIp='%s' udpPunchPort='%d with result [code: %d] [port: %d]",
            task->m_serverId.c_str(), task->m_externalIp.c_str(), task->m_punchPort,
            static_cast<int>(info.code), info.tcp_port);
}

void PunchTask::GetInfo(PunchStatus& status, int& port)
{
    qor::LockGuard lock(m_mutex);
    status = m_status;
    port = m_port;
}

// Called from another thread than Run's. It only ends the relay session; waiting for the thread is
// left to Join.
void PunchTask::Stop()
{
    m_relay.Stop();
}

int LoadPunchSettings(const std::string& path, PunchSettings& settings, std::string& error,
                      std::vector<std::string>& warnings)
{
    struct stat st;
    // Only a missing file means "use the defaults". Any other stat error goes on to the read
    // below.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return 0;
    }
    Config config;
    if (config.read(ustring(path.c_str())) != 0) {
        error = path + ": cannot be read, or a line is not of the form key = value";
        return -1;
    }
    // Only the exact words count: "True" or "1" is an error, and `out` keeps its value.
    auto flag = [&](const ustring& key, bool& out) {
        const std::string value = config[key].c_str();
        if (value != "true" && value != "false") {
            error = path + ": " + key.c_str() + " = '" + value + "': must be true or false";
            return false;
        }
        out = value == "true";
        return true;
    };
    // Entries are stored as they are met, so after -1 the settings may be partly filled and must
    // not be used.
    for (const auto& entry : config) {
        const ustring& key = entry.first;
        if (key == ustring("relay_service_url")) {
            settings.serv_url = entry.second.c_str();
        } else if (key == ustring("relay_service_ca_file")) {
            settings.config.ca_file = entry.second.c_str();
        } else if (key == ustring("relay_service_plain_http")) {
            if (!flag(key, settings.config.allow_plain_http)) return -1;
        } else if (key == ustring("relay_allow_loopback_server")) {
            if (!flag(key, settings.config.allow_loopback_server)) return -1;
        } else {
            // An unknown key only warns, while a bad flag value fails the whole load.
            warnings.push_back(path + ": unknown key '" + key.c_str() + "' is ignored");
        }
    }
    return 0;
}
