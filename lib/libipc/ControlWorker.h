// ControlWorker: one thread that carries out local control requests one at
// a time, in the order they arrive, while each sender waits for its own
// answer. A program's control loop receives a request, hands it over with
// send_message and sends back the reply it gets.
//
// Thread safety: send_message may be called from any thread; run and kill
// from the owning thread only.
#ifndef LOFTRA_CONTROLWORKER_H
#define LOFTRA_CONTROLWORKER_H

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "PObject.h"

class ControlWorker {
public:
    // Carries out one request on the worker thread and fills its reply;
    // returning false ends the worker once this request is answered.
    using Handler = std::function<bool(PObject& request, PObject& reply)>;

    // Runs on the worker thread once a request's sender has its answer,
    // before the worker takes the next request: work the sender need not
    // wait for (notices to the desktop application), in request order.
    using AfterAnswer = std::function<void()>;

    // `component` names the worker's log lines; `after` may be empty.
    ControlWorker(const char* component, Handler handler, AfterAnswer after = AfterAnswer());
    // Stops and joins a worker still running.
    ~ControlWorker();
    ControlWorker(const ControlWorker&) = delete;
    ControlWorker& operator=(const ControlWorker&) = delete;

    // Starts the thread, with the stop signals blocked so that they reach
    // the control loop: 0; -2 when already running; -1 (logged) when the
    // thread cannot be made.
    int run();
    // Queues the request and returns 0 once the worker has answered it (the
    // reply then holds "ack": "ok"); -1 at once, with the reply untouched,
    // when no worker runs or it ended before reaching this request.
    int send_message(PObject& request, PObject& reply);
    int send_message(PObject& request);
    // Sends {"action": "stop"} when the worker still runs, then joins it.
    void kill();
    bool running() const;

private:
    struct Pending {
        PObject* request;
        PObject* reply;
        bool answered;
        bool handled;
    };
    static void* ThreadEntry(void* self);
    void Loop();

    const std::string m_component;
    Handler m_handler;
    AfterAnswer m_after;
    mutable std::mutex m_mutex;
    std::condition_variable m_queue_cond;   // wakes the worker
    std::condition_variable m_answer_cond;  // wakes the senders
    std::deque<Pending*> m_queue;
    bool m_running = false;
    bool m_joinable = false;
    pthread_t m_thread;
};

#endif  // LOFTRA_CONTROLWORKER_H
