// LoftraApp: the engine's application object. It owns the control queue and
// the one application thread that takes control requests off the queue and
// carries them out, one at a time, through the action table.
//
// A control request is a map with an "action" and the keys that action
// needs; the operation writes its results into the reply, and "error" when
// it fails. Every request that has a waiter gets "ack" = "ok" afterwards,
// whether the operation succeeded or not.
//
// One object per process, owned by main and destroyed after kill() has
// joined the thread. Copying is deleted: the object owns a thread.
//
// Thread safety: send_message and kill may be called from any thread (main
// uses them); handle_control and the operations run only on the application
// thread.
#ifndef LOFTRA_CORE_LOFTRAAPP_H
#define LOFTRA_CORE_LOFTRAAPP_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "PObject.h"

class LoftraApp {
public:
    // One queued control request. All four are borrowed from the caller;
    // reply, mutex and cond are null when nobody waits for the answer.
    struct msg_t {
        PObject* request;
        PObject* reply;
        std::mutex* mutex;
        std::condition_variable* cond;
        // Set by the application thread once the reply is complete (the
        // waiter's guard against spurious wake-ups).
        bool* answered;
    };

    LoftraApp();
    ~LoftraApp();
    LoftraApp(const LoftraApp&) = delete;
    LoftraApp& operator=(const LoftraApp&) = delete;

    // Starts the application thread: 0, or -1 when already started or the
    // thread cannot be made (logged).
    int run();
    // Queues the request and blocks until the application thread answered
    // it into `reply`. Always 0.
    int send_message(PObject& request, PObject& reply);
    // Queues {"action": "stop"} with no waiter, wakes the thread and joins
    // it. Returns at once when a "stop" already ended the thread.
    void kill();

    // The dispatcher; application thread only.
    void handle_control(PObject& request, PObject& reply);

    // Debug lines of the settings, written at every link.
    static void print_settings();

    // True while the application thread runs requests.
    bool is_started();

private:
    typedef int (LoftraApp::*Operation)(PObject& request, PObject& reply);
    struct Action {
        const char* name;
        Operation operation;
    };
    // The actions in the order they are tested.
    static const Action kActions[];

    static void* thread_entry(void* self);
    void do_main_loop();

    // Operations of the action table.
    int do_stop(PObject& request, PObject& reply);
    int do_link(PObject& request, PObject& reply);
    int do_unlink_action(PObject& request, PObject& reply);
    int pause_session(PObject& request, PObject& reply);
    int resume_session(PObject& request, PObject& reply);
    int add_connection(PObject& request, PObject& reply);
    int reload_connection(PObject& request, PObject& reply);
    int remove_connection(PObject& request, PObject& reply);
    int reload_session(PObject& request, PObject& reply);
    int add_session(PObject& request, PObject& reply);
    int remove_session(PObject& request, PObject& reply);
    int get_status(PObject& request, PObject& reply);
    int add_event(PObject& request, PObject& reply);
    int remove_watch_session(PObject& request, PObject& reply);
    int add_watch_session(PObject& request, PObject& reply);
    int dump_event(PObject& request, PObject& reply);

    // Unlink: tears down what the engine opened for the link.
    int do_unlink();
    // The parts of the status reply, each under its list key.
    void get_session_status(PObject& list);
    void get_current_connection_status(PObject& list);
    void get_worker_status(PObject& list);
    // Answer of an action whose operation this build cannot carry out:
    // logged, and reported through "error" so that nobody takes it for done.
    int not_available(PObject& request, PObject& reply);

    // Set by run, cleared by the "stop" action; the thread runs while set.
    std::atomic<int> m_started;
    // A thread was made and not yet joined (run and kill, one caller).
    bool m_joinable;
    pthread_t m_thread;

    std::mutex m_queue_mutex;
    std::condition_variable m_queue_cond;
    std::deque<msg_t> m_queue;
    // The "stop" that kill() queues; lives as long as the object.
    PObject m_kill_request;
};

#endif  // LOFTRA_CORE_LOFTRAAPP_H
