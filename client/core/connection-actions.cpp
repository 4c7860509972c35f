// Connection actions: register, change and drop a linked storage server, and
// detach and attach its sessions' pools around a change.
#include "Connection.h"
#include "EventScheduler.h"
#include "LoftraApp.h"
#include "Logger.h"
#include "LongPollManager.h"
#include "Registry.h"
#include "SessionFolderGuard.h"

namespace {

// Handles the requests that add, reload and remove a storage server link, and moves its sessions'
// jobs out of the way while the link changes. A request is checked for required keys and port
// ranges, read into three settings records, logged and passed to ConnectionManager. A reload first
// detaches the link's running sessions and stops its long poll, then swaps the settings, then
// attaches and resumes in the opposite order. The session helpers find a link's sessions in the
// Registry and pass each one to the EventScheduler if there is one.
const char* const kComponent = "client_debug";

// Tests presence alone: an empty server_ip or a connection_id of 0 passes. PortsInRange() looks at
// the port values afterwards.
bool HasRequiredKeys(const PObject& request)
{
    for (const char* key : {"connection_id", "server_ip", "server_port", "session"}) {
        if (!request.hasMember(key)) {
            return false;
        }
    }
    return true;
}

// A port that is present must be an integer from 0 to 65535: cut to 16 or
// 32 bits, 65536 + 443 would reach port 443. False, with a log line naming
// the key and the value, for the first one that is not.
bool PortsInRange(const PObject& request)
{
    for (const char* key : {"server_port", "proxy_port", "tunnel_port"}) {
        // The proxy and tunnel ports are optional, so an absent one is skipped; server_port has
        // already been demanded by HasRequiredKeys().
        if (!request.hasMember(key))
            continue;
        const PObject& value = request[key];
        // The type is tested before the value is converted, and the comparison is made at 64 bits,
        // before the narrower reads in ReadConnectionSettings(). Port 65535 passes and 65536 is
        // refused; 0 passes as well.
        if (!value.isInteger() || value.asUInt64() > 65535) {
            LF_ERROR(kComponent, "invalid parameters: '%s' is no port from 0 to 65535: %s", key,
                     value.toString().c_str());
            return false;
        }
    }
    return true;
}

// Absent keys read as the empty value of their kind; "find_connection"
// alone defaults to true.
void ReadConnectionSettings(const PObject& request, ConnectionInfo& info, ProxyInfo& proxy, TunnelInfo& tunnel)
{
    // Nothing is checked from here on: callers must have run HasRequiredKeys() and PortsInRange()
    // on the same request, since the ports below are read at 32 and 16 bits.
    info.conn_id = request["connection_id"].asUInt64();
    info.server_name = request["server_name"].asString();
    info.mode = request["connection_mode"].asInt32();
    info.server_ip = request["server_ip"].asString();
    info.server_port = request["server_port"].asInt32();
    info.hb_id = request["hb_id"].asString();
    info.protocol_ver = request["protocol_version"].asInt32();
    // This choice decides how ConnectionManager::findConnection() works later: true searches for a
    // route by server_name, false tests the address given here and no other.
    info.find_connection = request.hasMember("find_connection") ? request["find_connection"].asBool() : true;
    info.use_ssl = request["use_ssl"].asBool();
    info.ssl_allow_untrust = request["ssl_allow_untrust"].asBool();
    info.ssl_signature = request["ssl_signature"].asString();
    proxy.use_proxy = request["use_proxy"].asBool();
    proxy.use_sys_proxy = request["use_sys_proxy"].asBool();
    proxy.proxy_ip = request["proxy_ip"].asString().c_str();
    proxy.proxy_port = request["proxy_port"].asUInt16();
    proxy.user_name = request["proxy_username"].asString().c_str();
    proxy.password = request["proxy_password"].asString().c_str();
    proxy.domain = request["proxy_domain"].asString().c_str();
    proxy.host = request["proxy_host"].asString().c_str();
    tunnel.tunnel_ip = request["tunnel_ip"].asString().c_str();
    tunnel.tunnel_port = request["tunnel_port"].asUInt16();
    info.session = request["session"].asString();
    info.username = request["username"].asString();
    info.computer_name = request["computer_name"].asString();
    // Read at 64 bits and then narrowed, so the build number has to fit a signed 32-bit integer to
    // arrive unchanged.
    info.version_info.build_number = static_cast<int32_t>(request["package_version"].asInt64());
    info.version_info.major = request["package_major"].asInt32();
    info.version_info.minor = request["package_minor"].asInt32();
}

}  // namespace

int LoftraApp::add_connection(PObject& request_in, PObject& reply)
{
    // Indexing through the const reference selects the const operator[], so reading an optional
    // key does not go through the overload meant for writing.
    const PObject& request = request_in;
    if (!HasRequiredKeys(request)) {
        LF_ERROR(kComponent, "invalid parameters.");
        reply["error"] = "Invalid parameters";
        return -1;
    }
    if (!PortsInRange(request)) {
        reply["error"] = "Invalid parameters";
        return -1;
    }
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ReadConnectionSettings(request, info, proxy, tunnel);
    // The mode tells which of the optional records the route uses; the proxy and tunnel addresses
    // are logged just for the modes that go through them.
    const auto method = static_cast<AutoConnectResult::ConnectMethod>(info.mode);
    LF_INFO(kComponent, "connection #%llu is added:", static_cast<unsigned long long>(info.conn_id));
    LF_INFO(kComponent, "server = %s, port = %u", info.server_ip.c_str(), static_cast<unsigned>(info.server_port));
    LF_INFO(kComponent, "ssl = %u, allow untrust = %u", info.use_ssl ? 1u : 0u, info.ssl_allow_untrust ? 1u : 0u);
    if (AutoConnectResult::IsProxyConnect(method)) {
        LF_INFO(kComponent, "proxy: %s, port = %u", proxy.proxy_ip.c_str(), static_cast<unsigned>(proxy.proxy_port));
    }
    if (AutoConnectResult::IsTunnelConnect(method)) {
        LF_INFO(kComponent, "tunnel: %s, port = %u", tunnel.tunnel_ip.c_str(),
                static_cast<unsigned>(tunnel.tunnel_port));
    }
    // The manager refuses an ID it already holds and leaves that connection as it was; changing an
    // existing link is the work of reload_connection(). A new connection has settings but no
    // current route until a search has found one.
    if (ConnectionManager::getInstance()->add(info, proxy, tunnel) != 0) {
        LF_WARNING(kComponent, "connection #%llu (%s:%d) is not added", static_cast<unsigned long long>(info.conn_id),
                info.server_ip.c_str(), info.server_port);
    }
    return 0;
}

int LoftraApp::reload_connection(PObject& request_in, PObject& reply)
{
    const PObject& request = request_in;
    if (!HasRequiredKeys(request)) {
        LF_ERROR(kComponent, "invalid parameters.");
        reply["error"] = "Invalid parameters";
        return -1;
    }
    if (!PortsInRange(request)) {
        reply["error"] = "Invalid parameters";
        return -1;
    }
    ConnectionInfo info;
    ProxyInfo proxy;
    TunnelInfo tunnel;
    ReadConnectionSettings(request, info, proxy, tunnel);
    const uint64_t id = info.conn_id;
    // Sessions are detached before the settings change, so their jobs do not go on borrowing
    // channels of a link that is being reset. This needs the Registry's entries for the ID and
    // works whether or not the manager knows it.
    remove_all_session_process(id);
    // Pause comes before Interrupt, so the poll is already held back when the running one is
    // broken off. ConnectionManager::reload() waits until the lent channels are back, and a long
    // poll left running would make it wait for the poll's full length.
    LongPollManager::GetInstance()->Pause(id);
    LongPollManager::GetInstance()->Interrupt(id);
    LF_INFO(kComponent, "connection #%llu is reloaded:", static_cast<unsigned long long>(id));
    LF_INFO(kComponent, "server = %s:%u", info.server_ip.c_str(), static_cast<unsigned>(info.server_port));
    LF_INFO(kComponent, "ssl = %u:%u", info.use_ssl ? 1u : 0u, info.ssl_allow_untrust ? 1u : 0u);
    LF_INFO(kComponent, "use_proxy: '%d', proxy: %s, port = %u", proxy.use_proxy ? 1 : 0, proxy.proxy_ip.c_str(),
            static_cast<unsigned>(proxy.proxy_port));
    if (AutoConnectResult::IsTunnelConnect(static_cast<AutoConnectResult::ConnectMethod>(info.mode))) {
        LF_INFO(kComponent, "tunnel: %s, port = %u", tunnel.tunnel_ip.c_str(),
                static_cast<unsigned>(tunnel.tunnel_port));
    }
    // The null change ID makes the reload unconditional: new settings from a request win over
    // whatever route update happened before. It still fails for an ID the manager does not hold.
    if (ConnectionManager::getInstance()->reload(info, proxy, tunnel, nullptr) != 0) {
        LF_WARNING(kComponent, "connection #%llu (%s:%d) is not reloaded", static_cast<unsigned long long>(id),
                info.server_ip.c_str(), info.server_port);
    }
    // Runs after a failed reload too; otherwise the sessions would stay detached and the long poll
    // paused. Attaching comes first and Resume last, the reverse of the steps above.
    add_all_session_process(id);
    LongPollManager::GetInstance()->Resume(id);
    return 0;
}

int LoftraApp::remove_connection(PObject& request_in, PObject&)
{
    const PObject& request = request_in;
    const uint64_t id = request["connection_id"].asUInt64();
    // An ID of 0 stands for all connections, so a caller that means a single link must pass its
    // real ID.
    if (id != 0) {
        // The long poll goes first because it uses the link's channels: dropping the last
        // reference to a connection destroys its pool, and that waits for the lent channels.
        LongPollManager::GetInstance()->Remove(id, 0);
        ConnectionManager::getInstance()->remove(id);
    } else {
        LongPollManager::GetInstance()->RemoveAll();
        ConnectionManager::getInstance()->clear();
    }
    LF_INFO(kComponent, "connection #%llu is removed", static_cast<unsigned long long>(id));
    return 0;
}

void LoftraApp::remove_all_session_process(uint64_t connection_id)
{
    Registry::SearchCriteria criteria;
    criteria.conn_id = connection_id;
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->Find(criteria, entries);
    for (const Registry::Entry& entry : entries) {
        // A session its folder check stopped still has its jobs attached.
        if (!entry.paused || SessionFolderGuard::Forget(entry.sess_id)) {
            remove_session_sync_process(entry.sess_id);
            remove_session_background_process(entry.sess_id);
        }
    }
}

void LoftraApp::add_all_session_process(uint64_t connection_id)
{
    Registry::SearchCriteria criteria;
    criteria.conn_id = connection_id;
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->Find(criteria, entries);
    for (const Registry::Entry& entry : entries) {
        // Paused sessions stay detached, including one that remove_all_session_process() has just
        // detached through Forget().
        if (!entry.paused) {
            // Background jobs are attached before sync jobs, mirroring the detach order, where
            // sync goes first.
            add_session_background_process(entry.sess_id);
            add_session_sync_process(entry.sess_id);
        }
    }
}

// Before a link there is no scheduler and no session to attach: nothing to do.
void LoftraApp::remove_session_sync_process(uint64_t session_id)
{
    // The pointer is fetched once and used for both the test and the call, so the two cannot see
    // different values.
    if (EventScheduler* s = scheduler()) {
        s->RemoveSessionSyncProcess(session_id);
    }
}

void LoftraApp::remove_session_background_process(uint64_t session_id)
{
    if (EventScheduler* s = scheduler()) {
        s->RemoveSessionBackgroundProcess(session_id);
    }
}

void LoftraApp::add_session_sync_process(uint64_t session_id)
{
    if (EventScheduler* s = scheduler()) {
        s->AddSessionSyncProcess(session_id);
    }
}

void LoftraApp::add_session_background_process(uint64_t session_id)
{
    if (EventScheduler* s = scheduler()) {
        s->AddSessionBackgroundProcess(session_id);
    }
}
