// The race of test connections that picks a route to a storage server: each
// candidate is tried by an AutoConnectWorker on its own thread; the
// AutoConnectManager starts them in order of priority (lower is better),
// polls once a second, ends the race as soon as a success can no longer be
// beaten by a better-priority worker, stops and joins every worker and hands
// back the best success.
//
// TestConnectionWorker test-connects one address (directly, through a proxy
// or through the relay tunnel) with the server client API and checks that
// the expected server answered. HolePunchingWorker asks the connection
// bridge's control port on 127.0.0.1 to punch a UDP path to the server and
// test-connects the local port the bridge offers.
//
// Thread safety: a manager and its workers belong to the thread that runs
// the race; a worker's running flag and result are read under its mutex and
// its stop flag is set atomically.
#ifndef LOFTRA_AUTOCONN_H
#define LOFTRA_AUTOCONN_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionInfo.h"
#include "PunchStatus.h"
#include "linkwell.h"

class PObject;
class AutoConnectManager;


class AutoConnectWorker {
public:
    AutoConnectWorker();
    virtual ~AutoConnectWorker();
    // Owns a thread.
    AutoConnectWorker(const AutoConnectWorker&) = delete;
    AutoConnectWorker& operator=(const AutoConnectWorker&) = delete;

    // Asks the test to end soon; safe from any thread.
    void Stop();
    bool IsStopped() const;
    void SetPriority(int priority) { m_priority = priority; }
    int GetPriority() const { return m_priority; }
    void SetSuccess(const AutoConnectResult& result);
    AutoConnectResult GetResult() const;
    bool IsRunning() const;
    bool IsSuccess() const;

protected:
    // The test itself; reports success only through SetSuccess.
    virtual void DoTask() {}
    // Given to the test's server client as its abort flag.
    int* StopFlag() { return &m_stopFlag; }

private:
    friend class AutoConnectManager;
    // Starts the thread and waits until it has marked itself running; false
    // when no thread could be started.
    bool StartAndWait();
    void Join();
    void TaskFunction();

    int m_stopFlag;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_running;
    bool m_started;  // the thread has begun; a fast test may end before the manager looks
    int m_priority;
    AutoConnectResult m_result;
    AutoConnectManager* m_manager;
};

class AutoConnectManager {
public:
    AutoConnectManager() = default;
    ~AutoConnectManager();
    AutoConnectManager(const AutoConnectManager&) = delete;
    AutoConnectManager& operator=(const AutoConnectManager&) = delete;

    // The manager owns the worker from now on.
    void AddTest(AutoConnectWorker* worker);
    void AddTask(AutoConnectWorker* worker) { AddTest(worker); }
    // Not owned; asked once a second while a race runs.
    void SetAborter(Aborter* aborter) { m_aborter = aborter; }
    // Runs the race: 0 with the winner in `result`, -1 without one. Returns
    // only after every worker thread has ended; the manager is empty again.
    int TestConnection(AutoConnectResult& result);
    void StopRunningTasks();

private:
    friend class AutoConnectWorker;

    bool IsTestCompleted() const;
    void Run();
    void Join();
    void Cleanup(AutoConnectResult& result);
    // Called by a worker's thread as it ends: the race is looked at again at
    // once instead of at the next second.
    void WorkerEnded();

    std::vector<std::unique_ptr<AutoConnectWorker>> m_workers;
    Aborter* m_aborter = nullptr;
    std::mutex m_endMutex;
    std::condition_variable m_endCondition;
    unsigned m_ended = 0;  // workers ended so far, under m_endMutex
};

class TestConnectionWorker : public AutoConnectWorker {
public:
    // Copies everything; proxy and tunnel only when not null. An empty
    // expected server id accepts any server.
    TestConnectionWorker(const std::string& ip, unsigned port, const std::string& expectedServerId,
                         const ProxyInfo* proxy, const TunnelInfo* tunnel, AutoConnectResult::ConnectMethod method);

    const ProxyInfo* proxy() const { return m_proxy.get(); }
    const TunnelInfo* tunnel() const { return m_tunnel.get(); }
    const std::string& ip() const { return m_ip; }
    unsigned port() const { return m_port; }
    AutoConnectResult::ConnectMethod method() const { return m_method; }

protected:
    void DoTask() override;

private:
    std::string m_ip;
    unsigned m_port;
    std::string m_expectedServerId;
    AutoConnectResult::ConnectMethod m_method;
    std::unique_ptr<ProxyInfo> m_proxy;
    std::unique_ptr<TunnelInfo> m_tunnel;
};

class HolePunchingWorker : public AutoConnectWorker {
public:
    HolePunchingWorker(const std::string& serverId, const std::string& externalIp, unsigned short udpPunchPort,
                       int bridgePort, AutoConnectResult::ConnectMethod method);

    // Bridge exchanges: the bridge's "ret", or -4 when it could not be asked.
    int Connect();
    int GetStatus(PunchStatus& status, unsigned& port);
    int Disconnect();
    bool CheckPunched();
    bool TestConnection(unsigned port);

    // Polls after a connect before giving up, one interval apart.
    static constexpr int kMaxPolls = 10;

protected:
    void DoTask() override;

private:
    // One request to the control port and its reply; -4 on any failure.
    int Exchange(const PObject& request, PObject& reply, bool isConnect);

    std::string m_serverId;
    std::string m_externalIp;
    unsigned short m_udpPunchPort;
    AutoConnectResult::ConnectMethod m_method;
    int m_bridgePort;
};

#endif  // LOFTRA_AUTOCONN_H
