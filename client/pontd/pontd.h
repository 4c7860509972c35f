// PontDaemon: the connection bridge's control daemon. It carries out the
// control messages the bridge receives (Connect, GetStatus, Disconnect,
// stop) one at a time on its own worker thread and keeps one punch task per
// storage server.
//
// Thread safety: send_message from any thread; run and kill from the owner.
#ifndef LOFTRA_PONTD_PONTD_H
#define LOFTRA_PONTD_PONTD_H

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControlWorker.h"
#include "PObject.h"
#include "PunchStatus.h"
#include "punch-task.h"

class PontDaemon {
public:
    typedef PunchStatus StatusCode;

    explicit PontDaemon(const PunchSettings& settings = PunchSettings());
    // Stops every punch task still registered.
    ~PontDaemon();
    PontDaemon(const PontDaemon&) = delete;
    PontDaemon& operator=(const PontDaemon&) = delete;

    // 0; -2 when already running; -1 when the worker cannot start.
    int run();
    // Returns 0 once the worker has answered (the reply holds "ack": "ok"),
    // -1 at once when no worker runs.
    int send_message(PObject& request, PObject& reply);
    int send_message(PObject& request);
    // Ends the worker and waits for the tasks being disconnected.
    void kill();

    static const char* GetStatusMessage(int code) { return PunchStatusText(code); }

private:
    // On the worker thread; false after "stop".
    bool handle_control(PObject& request, PObject& reply);
    void do_connect(const PObject& request, PObject& reply);
    void do_get_status(const PObject& request, PObject& reply);
    void do_disconnect(const PObject& request, PObject& reply);
    // Stops and deletes a task on a thread of its own.
    void Retire(PunchTask* task);
    // Joins the retiring threads that have ended (all of them with `all`).
    void JoinRetired(bool all);

    const PunchSettings m_settings;
    std::mutex m_mapMutex;  // guards m_tasks
    std::map<std::string, std::unique_ptr<PunchTask>> m_tasks;
    // Disconnected tasks end on threads of their own (a relay session can
    // take seconds to stop), so the worker answers other servers meanwhile.
    struct Retiring {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Retiring> m_retiring;
    ControlWorker m_worker;
};

#endif  // LOFTRA_PONTD_PONTD_H
