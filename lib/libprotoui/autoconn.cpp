// Connection test workers and the race between them.
#include "autoconn.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "IPCSender.h"
#include "Logger.h"
#include "PObject.h"
#include "conn-finder.h"
#include "io_socket.h"
#include "proto-ui.h"

namespace {

// Tries several ways to reach a server at once, each on its own thread, and picks the working one
// with the lowest priority number. The manager sorts and starts the workers, then sleeps until one
// ends and checks whether the race is decided. It then raises the stop flags, joins the threads
// and takes the first stored result in priority order. One kind of worker tests an address
// directly, the other asks a local daemon to punch a hole and tests the resulting port. Each
// worker's mutex guards its result and state, while the manager's guards the count of ended
// workers.
const char* const kLog = "autoconn_debug";
const char* const kPunchedAddress = "127.0.0.1";

void SleepOneSecond()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

// ---- AutoConnectWorker

AutoConnectWorker::AutoConnectWorker() : m_stopFlag(0), m_running(false), m_started(false), m_priority(0), m_manager(nullptr) {}

AutoConnectWorker::~AutoConnectWorker()
{
    // The manager joins before it deletes; this only guards misuse.
    Stop();
    Join();
}

void AutoConnectWorker::Stop()
{
    // Relaxed order is enough because the flag publishes no other data; results travel under the
    // mutex.
    __atomic_store_n(&m_stopFlag, 1, __ATOMIC_RELAXED);
}

bool AutoConnectWorker::IsStopped() const
{
    return qor::AbortFlagSet(&m_stopFlag);
}

void AutoConnectWorker::SetSuccess(const AutoConnectResult& result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
}

AutoConnectResult AutoConnectWorker::GetResult() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

bool AutoConnectWorker::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

// There is no separate success flag: a worker has succeeded once its stored result is not empty.
bool AutoConnectWorker::IsSuccess() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_result.IsEmpty();
}

bool AutoConnectWorker::StartAndWait()
{
    // The lock is taken before the thread exists, so the new thread cannot report its start until
    // the wait below releases it. On return the running flag has been set, and the manager cannot
    // mistake a slow starter for a finished worker.
    std::unique_lock<std::mutex> lock(m_mutex);
    try {
        m_thread = std::thread(&AutoConnectWorker::TaskFunction, this);
    } catch (const std::system_error& e) {
        LF_ERROR(kLog, "failed to start a test thread: %s", e.what());
        return false;
    }
    LF_DEBUG(kLog, "waiting thread creation");
    m_condition.wait(lock, [this] { return m_started; });
    return true;
}

void AutoConnectWorker::Join()
{
    // A thread that never started or was already joined is not joinable, which makes repeated
    // calls harmless.
    if (m_thread.joinable()) {
        LF_DEBUG(kLog, "join thread %p (%zu)", static_cast<void*>(this),
                 std::hash<std::thread::id>()(m_thread.get_id()));
        m_thread.join();
    }
}

void AutoConnectWorker::TaskFunction()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_started = true;
        m_condition.notify_all();
    }
    // The task runs without the lock, since SetSuccess takes it and the manager queries this
    // worker meanwhile.
    DoTask();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    // After this worker's own lock is released: the manager takes its lock
    // before the workers' ones.
    if (m_manager != nullptr)
        m_manager->WorkerEnded();
    LF_DEBUG(kLog, "thread %p (%lu) exit", static_cast<void*>(this),
             static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id())));
}

// ---- AutoConnectManager

AutoConnectManager::~AutoConnectManager()
{
    // All workers are told to stop before the first join, so they wind down together instead of
    // one after another.
    StopRunningTasks();
    Join();
}

void AutoConnectManager::AddTest(AutoConnectWorker* worker)
{
    // The manager takes ownership of the pointer. The back link must be set before the thread
    // starts, because the thread uses it to report its end.
    worker->m_manager = this;
    m_workers.emplace_back(worker);
}

void AutoConnectManager::StopRunningTasks()
{
    for (auto& worker : m_workers) {
        worker->Stop();
    }
}

int AutoConnectManager::TestConnection(AutoConnectResult& result)
{
    // Cleared first, so a failed test never leaves the caller with an older result.
    result = AutoConnectResult();
    if (m_workers.empty()) {
        return -1;
    }
    // Equal priorities keep the order in which they were added.
    std::stable_sort(m_workers.begin(), m_workers.end(),
                     [](const std::unique_ptr<AutoConnectWorker>& a, const std::unique_ptr<AutoConnectWorker>& b) {
                         // A lower number means preferred. IsTestCompleted and Cleanup both rely
                         // on this order.
                         return a->GetPriority() < b->GetPriority();
                     });
    Run();
    for (;;) {
        // The lock is held from reading the count until the wait. A worker that ends during the
        // check blocks in WorkerEnded until the wait releases the lock, and then changes the
        // count, so its wakeup is not lost.
        std::unique_lock<std::mutex> lock(m_endMutex);
        const unsigned seen = m_ended;
        if (IsTestCompleted())
            break;
        // An abort ends only the waiting: a result stored by then is still collected below and
        // gives a return of 0.
        if (m_aborter != nullptr && m_aborter->ShouldAbort()) {
            break;
        }
        // Woken by the next worker's end, and once a second for the aborter.
        m_endCondition.wait_for(lock, std::chrono::seconds(1), [&] { return m_ended != seen; });
    }
    StopRunningTasks();
    // Joining before collecting lets a preferred worker that succeeds at the last moment still
    // win, and no thread touches a worker when it is deleted.
    Join();
    Cleanup(result);
    return result.IsEmpty() ? -1 : 0;
}

void AutoConnectManager::WorkerEnded()
{
    std::lock_guard<std::mutex> lock(m_endMutex);
    ++m_ended;
    m_endCondition.notify_all();
}

void AutoConnectManager::Run()
{
    for (auto& worker : m_workers) {
        // A worker whose thread did not start counts as finished without
        // success: its running flag stays false and nobody joins it.
        worker->StartAndWait();
    }
    LF_DEBUG(kLog, "all threads are running");
}

bool AutoConnectManager::IsTestCompleted() const
{
    bool stillRunning = false;
    bool first = true;
    int previous = 0;
    for (const auto& worker : m_workers) {
        // At each change of priority, a worker still running in an earlier group holds up the
        // decision. With priorities 0, 0, 1 and one of the first two running, a success of the
        // third does not count yet; once both have failed, it does. Within one group, a success
        // decides at once even if a neighbour is still running.
        if (!first && worker->GetPriority() != previous && stillRunning) {
            LF_DEBUG(kLog, "higher priority thread is still running, not yet complete");
            return false;
        }
        first = false;
        previous = worker->GetPriority();
        // The result is read before the running flag: a worker stores its
        // result before it clears the flag, so a finished worker is never
        // taken for one that ended without success.
        if (worker->IsSuccess()) {
            LF_DEBUG(kLog, "higher priority thread is successfully stopped, test complete");
            return true;
        }
        // A worker can store its result and end between the check above and this one, so one found
        // not running is asked for its result a second time.
        if (worker->IsRunning()) {
            stillRunning = true;
        } else if (worker->IsSuccess()) {
            LF_DEBUG(kLog, "higher priority thread is successfully stopped, test complete");
            return true;
        } else {
            LF_DEBUG(kLog, "higher priority thread is stopped by not succeeded");
        }
    }
    // Earlier groups would have returned above, so a worker still running here belongs to the last
    // group.
    if (stillRunning) {
        LF_DEBUG(kLog, "lowest priority thread is still running, not yet complete");
        return false;
    }
    LF_DEBUG(kLog, "all threads are stopped, test complete");
    return true;
}

void AutoConnectManager::Join()
{
    for (auto& worker : m_workers) {
        worker->Join();
    }
}

void AutoConnectManager::Cleanup(AutoConnectResult& result)
{
    for (auto& worker : m_workers) {
        if (result.IsEmpty()) {
            const AutoConnectResult r = worker->GetResult();
            if (!r.IsEmpty()) {
                result = r;
            }
        }
    }
    // Workers must be joined by now, since a subclass's fields die before the base destructor
    // could wait for its thread. The manager is left empty, and another test needs new workers.
    m_workers.clear();
}

// ---- TestConnectionWorker

TestConnectionWorker::TestConnectionWorker(const std::string& ip, unsigned port, const std::string& expectedServerId,
                                           const ProxyInfo* proxy, const TunnelInfo* tunnel,
                                           AutoConnectResult::ConnectMethod method)
    : m_ip(ip), m_port(port), m_expectedServerId(expectedServerId), m_method(method)
{
    // The settings are copied because the thread uses them later, when the caller's objects may be
    // gone. A null pointer means no proxy, and likewise no tunnel below.
    if (proxy != nullptr) {
        m_proxy.reset(new ProxyInfo(*proxy));
    }
    if (tunnel != nullptr) {
        m_tunnel.reset(new TunnelInfo(*tunnel));
    }
}

void TestConnectionWorker::DoTask()
{
    LF_DEBUG(kLog, "test connection to %s port:%u", m_ip.c_str(), m_port);
    Loftra client;
    client.SetServer(m_ip, m_port);
    // This task does not check the stop flag itself, so Stop can reach a test in progress only
    // through the client.
    client.SetAbortFlag(StopFlag());
    // A proxy needs both its switch and an address, while the tunnel below is used on its switch
    // alone.
    if (m_proxy && m_proxy->use_proxy && !m_proxy->proxy_ip.empty()) {
        LF_DEBUG(kLog, "through proxy: %s@%s port:%u", m_proxy->user_name.c_str(), m_proxy->proxy_ip.c_str(),
                 static_cast<unsigned>(m_proxy->proxy_port));
        client.SetProxy(*m_proxy);
    }
    if (m_tunnel && m_tunnel->use_tunnel) {
        LF_DEBUG(kLog, "through tunnel at %s port:%u", m_tunnel->tunnel_ip.c_str(),
                 static_cast<unsigned>(m_tunnel->tunnel_port));
        client.SetTunnel(*m_tunnel);
    }
    AutoConnectResult result;
    if (client.TestConnection(result.proto_version, result.database_id, result.server_id) < 0) {
        LF_ERROR(kLog, "TestConnect: error code %d, error message: '%s'", static_cast<int>(client.GetLastError()),
                 client.GetLastErrorMessage().c_str());
        return;
    }
    // An empty expected id accepts whichever server answers.
    if (!m_expectedServerId.empty() && m_expectedServerId != result.server_id) {
        LF_ERROR(kLog, "TestConnect: connect to a different server: '%s' != '%s'", m_expectedServerId.c_str(),
                 result.server_id.c_str());
        return;
    }
    result.ip = m_ip;
    result.port = m_port;
    result.method = m_method;
    LF_DEBUG(kLog, "test connection to %s via port %u is successful", m_ip.c_str(), m_port);
    // The result is stored last and in one piece, because the manager may act on it as soon as it
    // is not empty.
    SetSuccess(result);
}

// ---- HolePunchingWorker

HolePunchingWorker::HolePunchingWorker(const std::string& serverId, const std::string& externalIp,
                                       unsigned short udpPunchPort, int bridgePort,
                                       AutoConnectResult::ConnectMethod method)
    : m_serverId(serverId),
      m_externalIp(externalIp),
      m_udpPunchPort(udpPunchPort),
      m_method(method),
      m_bridgePort(bridgePort)
{
}

// Sends one request on a connection of its own and returns the daemon's "ret" value. Failures to
// connect, send or receive, and a reply without that field, all become -4, so a daemon answering
// -4 looks the same to callers. The isConnect argument changes only the wording of a log line.
int HolePunchingWorker::Exchange(const PObject& request, PObject& reply, bool isConnect)
{
    const std::string text = request.toString().c_str();
    IPCSender sender;
    sender.setAbortFlag(StopFlag());
    // A port outside 1..65535 (none known) cannot be connected to.
    if (m_bridgePort <= 0 || m_bridgePort > 65535 || sender.connect(m_bridgePort) != 0) {
        if (isConnect) {
            LF_ERROR(kLog, "Failed to connect to pontd via port '%d'", m_bridgePort);
        } else {
            LF_ERROR(kLog, "Failed to connect to pontd via port %d", m_bridgePort);
        }
        return -4;
    }
    LF_DEBUG(kLog, "Sending '%s'", text.c_str());
    if (sender.send(request) != 0) {
        LF_ERROR(kLog, "Failed to send message to pontd '%s' via port %d", text.c_str(), m_bridgePort);
        sender.close();
        return -4;
    }
    if (sender.recv(reply) != 0) {
        LF_ERROR(kLog, "Failed to receive message from pontd '%s'", text.c_str());
        sender.close();
        return -4;
    }
    sender.close();
    LF_DEBUG(kLog, "Received '%s'", reply.toString().c_str());
    if (!reply.hasMember("ret")) {
        LF_ERROR(kLog, "Failed to parse received message: missing field 'ret'");
        return -4;
    }
    return reply["ret"].asInt32();
}

// Returns 0 when the daemon accepts the request and -2 when it already holds a connection for this
// server, which DoTask treats separately. The server id goes under "serverId" here, but under
// "server_id" in the other two requests.
int HolePunchingWorker::Connect()
{
    PObject request;
    request["action"] = "Connect";
    request["serverId"] = ustring(m_serverId);
    request["hbExternalIp"] = ustring(m_externalIp);
    request["udpPunchPort"] = static_cast<unsigned int>(m_udpPunchPort);
    PObject reply;
    return Exchange(request, reply, true);
}

// On -4 the outputs stay untouched. On other return values both are filled, with 0 for a field the
// reply lacks, so the caller must still check the return value.
int HolePunchingWorker::GetStatus(PunchStatus& status, unsigned& port)
{
    PObject request;
    request["action"] = "GetStatus";
    request["server_id"] = ustring(m_serverId);
    PObject reply;
    const int ret = Exchange(request, reply, false);
    if (ret == -4) {
        return ret;
    }
    const PObject& constReply = reply;
    status = static_cast<PunchStatus>(
        constReply.hasMember("status_code") ? constReply["status_code"].asInt32() : 0);
    port = constReply.hasMember("port") ? constReply["port"].asUInt32() : 0;
    return ret;
}

int HolePunchingWorker::Disconnect()
{
    PObject request;
    request["action"] = "Disconnect";
    request["server_id"] = ustring(m_serverId);
    PObject reply;
    return Exchange(request, reply, false);
}

// True means that a result has been stored. False covers a failed query, a hole not yet punched, a
// failed test and a stop alike, so DoTask checks IsStopped afterwards to tell a stop apart.
bool HolePunchingWorker::CheckPunched()
{
    PunchStatus status = PUNCH_DISCONNECTED;
    unsigned port = 0;
    if (GetStatus(status, port) != 0) {
        return false;
    }
    LF_DEBUG(kLog, "Pontd response with status [%d]", static_cast<int>(status));
    // Stop may have been called during the exchange, and a new connection test would then be
    // wasted.
    if (IsStopped() || status != PUNCH_PUNCHED) {
        return false;
    }
    return TestConnection(port);
}

// The punched connection is reached through a port on this machine, which is why the loopback
// address is tested and also reported in the result. The server id is compared as well, since the
// port could lead to another server.
bool HolePunchingWorker::TestConnection(unsigned port)
{
    LF_DEBUG(kLog, "test connection to %s:%u", kPunchedAddress, port);
    Loftra client;
    client.SetServer(kPunchedAddress, port);
    client.SetAbortFlag(StopFlag());
    AutoConnectResult result;
    if (client.TestConnection(result.proto_version, result.database_id, result.server_id) < 0) {
        LF_ERROR(kLog, "TestConnection: error code %d, error message: '%s'", static_cast<int>(client.GetLastError()),
                 client.GetLastErrorMessage().c_str());
        return false;
    }
    if (!m_serverId.empty() && m_serverId != result.server_id) {
        LF_ERROR(kLog, "HolePunch TestConnect: connect to a different server: '%s' != '%s'", m_serverId.c_str(),
                 result.server_id.c_str());
        return false;
    }
    LF_DEBUG(kLog, "test connection to %s:%u is successful", kPunchedAddress, port);
    result.ip = kPunchedAddress;
    result.port = port;
    result.method = m_method;
    SetSuccess(result);
    return true;
}

// Asks for a connection, reuses an existing one if it works, and otherwise replaces it once before
// polling for the new hole. A success is reported only through the stored result; the early
// returns leave it empty, which the manager reads as failure.
void HolePunchingWorker::DoTask()
{
    int ret = Connect();
    if (ret == -2) {
        LF_DEBUG(kLog, "Connection exists in pont daemon, checking if it is good to use...");
        if (CheckPunched()) {
            LF_INFO(kLog, "Old punched connection is working; use it.");
            return;
        }
        if (IsStopped()) {
            return;
        }
        LF_INFO(kLog, "Old hole punch connection seems to be broken, reconnect a new one...");
        // The old connection has to be dropped first, as a Connect while it exists is what
        // produced -2.
        if (Disconnect() != 0 || IsStopped()) {
            return;
        }
        ret = Connect();
        if (ret != 0 || IsStopped()) {
            return;
        }
    }
    // Catches a first Connect that failed with something other than -2, including -4 when the
    // daemon could not be reached.
    if (ret != 0) {
        return;
    }
    // The limit counts attempts, not seconds: a round also takes as long as its status query and
    // connection test.
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        if (CheckPunched()) {
            return;
        }
        if (IsStopped()) {
            LF_INFO(kLog, "HolePunchingWorker aborted by abort flag");
            return;
        }
        // The pause does not watch the stop flag, so a stop raised here is noticed only after the
        // second has passed, and Join waits that long.
        SleepOneSecond();
    }
    LF_ERROR(kLog, "Failed to punch hole (timed out)");
}
