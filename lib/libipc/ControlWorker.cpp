// The control worker: a queue of waiting requests served by one thread.
#include "ControlWorker.h"

#include <signal.h>
#include <string.h>

#include "Logger.h"

// Passes requests from many senders to one thread and holds each sender until its own request is
// done. send_message queues a pointer to a record on its own stack and sleeps; Loop takes it out,
// runs the handler without the lock, marks it answered and wakes the senders. m_mutex guards the
// queue, the marks and m_running.
ControlWorker::ControlWorker(const char* component, Handler handler, AfterAnswer after)
    : m_component(component), m_handler(std::move(handler)), m_after(std::move(after))
{
}

ControlWorker::~ControlWorker() { kill(); }

bool ControlWorker::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void* ControlWorker::ThreadEntry(void* self)
{
    static_cast<ControlWorker*>(self)->Loop();
    return nullptr;
}

int ControlWorker::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A worker that ended by itself still has to be joined: starting another would overwrite
        // the handle in m_thread. After kill, run works again.
        if (m_running || m_joinable) {
            return -2;
        }
        m_running = true;
    }
    sigset_t stops;
    sigset_t old;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&stops, sig);
    }
    // A new thread inherits its creator's signal mask, so the block has to surround
    // pthread_create.
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    const int rc = pthread_create(&m_thread, nullptr, &ControlWorker::ThreadEntry, this);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        LF_ERROR(m_component.c_str(), "pthread_create: %s (%d)", strerror(rc), rc);
        return -1;
    }
    m_joinable = true;
    return 0;
}

int ControlWorker::send_message(PObject& request, PObject& reply)
{
    Pending pending{&request, &reply, false, false};
    std::unique_lock<std::mutex> lock(m_mutex);
    // Nobody would answer: a sender must never wait for ever.
    if (!m_running) {
        return -1;
    }
    m_queue.push_back(&pending);
    m_queue_cond.notify_one();
    // Every answer wakes all senders; the condition lets only the one whose request is done go on.
    m_answer_cond.wait(lock, [&pending] { return pending.answered; });
    return pending.handled ? 0 : -1;
}

int ControlWorker::send_message(PObject& request)
{
    PObject scratch;
    return send_message(request, scratch);
}

void ControlWorker::kill()
{
    if (running()) {
        // The handler must return false for this request, or the join below never ends.
        PObject stop;
        stop["action"] = "stop";
        send_message(stop);
    }
    if (m_joinable) {
        pthread_join(m_thread, nullptr);
        m_joinable = false;
    }
}

void ControlWorker::Loop()
{
    LF_INFO(m_component.c_str(), "main thread starts receiving messages");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        while (m_queue.empty()) {
            LF_DEBUG(m_component.c_str(), "waiting for instructions");
            m_queue_cond.wait(lock);
        }
        Pending* pending = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        const bool go_on = m_handler(*pending->request, *pending->reply);
        (*pending->reply)["ack"] = "ok";
        lock.lock();
        pending->handled = true;
        pending->answered = true;
        if (!go_on) {
            m_running = false;
        }
        // Once the lock is released the sender may return, so pending must not be touched after
        // this.
        m_answer_cond.notify_all();
        if (m_after) {
            lock.unlock();
            m_after();
            lock.lock();
        }
    }
    // Requests that came after the last one are answered unhandled, so
    // their senders go on.
    for (Pending* late : m_queue) {
        late->answered = true;
    }
    m_queue.clear();
    m_answer_cond.notify_all();
    lock.unlock();
    LF_INFO(m_component.c_str(), "main thread down");
}
