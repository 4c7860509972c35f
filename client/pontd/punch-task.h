// PunchTask: the thread that runs one relay session to one storage server
// and records how it went: the status the bridge reports for the server and
// the local TCP port through which the engine reaches it.
#ifndef LOFTRA_PONTD_PUNCH_TASK_H
#define LOFTRA_PONTD_PUNCH_TASK_H

#include <string>
#include <vector>

#include "PunchStatus.h"
#include "qor_mutex.h"
#include "qor_thread.h"
#include "relay-daemon.h"

// How every relay session of the bridge is set up: the echo-list address
// (empty: the relay service's default) and the session's limits.
struct PunchSettings {
    std::string serv_url;
    LibPunch::RELAYDAEMON_CONFIG config;
};

// Reads the bridge's optional settings file (key-value lines):
//   relay_service_url            the echo-list URL
//   relay_service_ca_file        trusted roots for its certificate
//   relay_service_plain_http     true: an http:// URL is allowed
//   relay_allow_loopback_server  true: a relay world on this one machine
// A missing file leaves the defaults. 0; -1 with `error` set for a file
// that cannot be read or a bad value. Unknown keys go to `warnings`.
int LoadPunchSettings(const std::string& path, PunchSettings& settings, std::string& error,
                      std::vector<std::string>& warnings);

class PunchTask : public qor::Thread {
public:
    PunchTask(const std::string& serverId, const std::string& externalIp, int punchPort,
              const PunchSettings& settings = PunchSettings());
    // Stops the session and joins the thread.
    ~PunchTask() override;

    void Run() override;
    // The session's result, on the task's thread: the link is up (code 0,
    // port set) or its set-up failed.
    static void punch_callback(LibPunch::RELAYDAEMON_INFO info, void* task);
    void GetInfo(PunchStatus& status, int& port);
    // Asks the session to end and returns once the task's thread has.
    void Stop();

private:
    qor::ThreadMutex m_mutex;  // guards m_status and m_port
    LibPunch::UdtRelayDaemon m_relay;
    const std::string m_serverId;
    const std::string m_externalIp;
    const int m_punchPort;
    const std::string m_servUrl;
    PunchStatus m_status = PUNCH_WAITING;
    int m_port = -1;
};

#endif  // LOFTRA_PONTD_PUNCH_TASK_H
