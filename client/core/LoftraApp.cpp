// LoftraApp: the control queue, the application thread and the action table.
#include "LoftraApp.h"

#include <signal.h>
#include <string.h>

#include "Logger.h"
#include "Registry.h"
#include "Settings.h"

namespace {

const char* const kComponent = "client_debug";

}  // namespace

// Tested in this order by exact, case-sensitive comparison; the first match
// runs and no other.
const LoftraApp::Action LoftraApp::kActions[] = {
    {"stop", &LoftraApp::do_stop},
    {"link", &LoftraApp::do_link},
    {"unlink", &LoftraApp::do_unlink_action},
    {"pause", &LoftraApp::pause_session},
    {"resume", &LoftraApp::resume_session},
    {"link_connection", &LoftraApp::add_connection},
    {"reload_connection", &LoftraApp::reload_connection},
    {"unlink_connection", &LoftraApp::remove_connection},
    {"reload_session", &LoftraApp::reload_session},
    {"add_session", &LoftraApp::add_session},
    {"remove_session", &LoftraApp::remove_session},
    {"get_status", &LoftraApp::get_status},
    {"add_event", &LoftraApp::add_event},
    {"remove_watch_session", &LoftraApp::remove_watch_session},
    {"add_watch_session", &LoftraApp::add_watch_session},
    {"dump_event", &LoftraApp::dump_event},
};

LoftraApp::LoftraApp() : m_started(0), m_joinable(false), m_thread() {}

LoftraApp::~LoftraApp()
{
    // main joins through kill() first; a thread left running would use a
    // destroyed queue.
    if (m_joinable) {
        kill();
    }
}

bool LoftraApp::is_started() { return m_started.load() != 0; }

void* LoftraApp::thread_entry(void* self)
{
    static_cast<LoftraApp*>(self)->do_main_loop();
    return nullptr;
}

int LoftraApp::run()
{
    if (m_joinable || m_started.load() != 0) {
        return -1;
    }
    m_started = 1;
    // The stop signals go to main, which waits in the control listener and
    // so notices them at once; the application thread (and every thread it
    // starts) keeps them blocked.
    sigset_t stops;
    sigset_t old;
    sigemptyset(&stops);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        sigaddset(&stops, sig);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    int rc = pthread_create(&m_thread, nullptr, &LoftraApp::thread_entry, this);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        m_started = 0;
        LF_ERROR(kComponent, "pthread_create: %s (%d)", strerror(rc), rc);
        return -1;
    }
    m_joinable = true;
    return 0;
}

int LoftraApp::send_message(PObject& request, PObject& reply)
{
    std::mutex mutex;
    std::condition_variable cond;
    bool answered = false;
    // Held from before the request is queued until the wait, and taken by
    // the application thread before it signals: the answer cannot be lost.
    std::unique_lock<std::mutex> waiter(mutex);
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        m_queue.push_back(msg_t{&request, &reply, &mutex, &cond, &answered});
    }
    m_queue_cond.notify_one();
    cond.wait(waiter, [&answered] { return answered; });
    return 0;
}

void LoftraApp::kill()
{
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        m_kill_request.clear();
        m_kill_request["action"] = "stop";
        m_queue.push_back(msg_t{&m_kill_request, nullptr, nullptr, nullptr, nullptr});
    }
    m_queue_cond.notify_one();
    if (m_joinable) {
        pthread_join(m_thread, nullptr);
        m_joinable = false;
    }
}

void LoftraApp::do_main_loop()
{
    LF_INFO(kComponent, "main thread starts receiving messages");
    while (m_started.load() != 0) {
        msg_t msg;
        {
            std::unique_lock<std::mutex> lock(m_queue_mutex);
            while (m_queue.empty()) {
                LF_DEBUG(kComponent, "waiting for instructions");
                m_queue_cond.wait(lock);
            }
            msg = m_queue.front();
            m_queue.pop_front();
        }
        PObject unread;  // the reply of a request nobody waits for
        handle_control(*msg.request, msg.reply != nullptr ? *msg.reply : unread);
        if (msg.reply != nullptr && msg.mutex != nullptr && msg.cond != nullptr) {
            (*msg.reply)["ack"] = "ok";
            std::lock_guard<std::mutex> lock(*msg.mutex);
            *msg.answered = true;
            msg.cond->notify_one();
        }
    }
    LF_INFO(kComponent, "main thread down");
}

void LoftraApp::handle_control(PObject& request, PObject& reply)
{
    // toString masks the values of secret keys (passwords, sessions).
    LF_DEBUG(kComponent, ">>> %s", request.toString().c_str());
    if (!request.hasMember("action")) {
        return;
    }
    const ustring action = request["action"].asString();
    const Action* found = nullptr;
    for (const Action& entry : kActions) {
        if (action == ustring(entry.name)) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr) {
        LF_ERROR(kComponent, "<<< Unknown IPC action: %s", action.c_str());
    } else {
        (this->*found->operation)(request, reply);
        if (found->operation == &LoftraApp::do_stop) {
            return;
        }
    }
    LF_DEBUG(kComponent, "<<< %s", reply.toString().c_str());
}

void LoftraApp::print_settings()
{
    Settings* settings = Settings::getInstance();
    LF_DEBUG(kComponent, "======= Settings =======");
    LF_DEBUG(kComponent, "pid_file_path: %s", settings->getPidFilePath().c_str());
    LF_DEBUG(kComponent, "log_file_path: %s", settings->getLogFilePath().c_str());
    LF_DEBUG(kComponent, "log_level_file_path: %s", settings->getLogLevelFilePath().c_str());
    LF_DEBUG(kComponent, "worker_count: %d", settings->getWorkerCount());
    LF_DEBUG(kComponent, "socket_path: %s", settings->getSocketPath().c_str());
    LF_DEBUG(kComponent, "is_foreground: %s", settings->isForeground() ? "true" : "false");
    LF_DEBUG(kComponent, "fstat_db_path: %s", settings->getFStatDbPath().c_str());
    LF_DEBUG(kComponent, "filter_db_path: %s", settings->getFilterDbPath().c_str());
    LF_DEBUG(kComponent, "cert_path: %s", settings->getCertPath().c_str());
    LF_DEBUG(kComponent, "pontd_port: %d", settings->getPontdPort());
}

int LoftraApp::do_stop(PObject&, PObject&)
{
    // Cleared first: the application thread ends after this request.
    m_started = 0;
    return do_unlink();
}

int LoftraApp::do_unlink_action(PObject&, PObject&) { return do_unlink(); }

int LoftraApp::do_unlink()
{
    LF_INFO(kComponent, "unlink daemon");
    // Sessions exist only while linked.
    Registry::getInstance()->Clear();
    return 0;
}

int LoftraApp::get_status(PObject&, PObject& reply)
{
    // Each list stays a null value when it has no element.
    get_session_status(reply["session_list"]);
    get_current_connection_status(reply["connection_list"]);
    get_worker_status(reply["worker_list"]);
    return 0;
}

void LoftraApp::get_session_status(PObject& list)
{
    std::vector<Registry::Entry> entries;
    Registry::getInstance()->GetAll(entries);
    for (const Registry::Entry& entry : entries) {
        // Syncing paths are counted by the event manager's pools; without
        // them in this engine no path of any session is queued.
        const uint32_t unfinished = 0;
        PObject element;
        element["connection_id"] = static_cast<unsigned long long>(entry.conn_id);
        element["session_id"] = static_cast<unsigned long long>(entry.sess_id);
        element["unfinished_files"] = unfinished;
        element["status"] = entry.paused ? "pause" : (unfinished == 0 ? "uptodate" : "syncing");
        list.asArray().push_back(element);
    }
}

// No connection can be registered and no worker runs before a link, which
// this engine cannot make yet: both lists stay null.
void LoftraApp::get_current_connection_status(PObject&) {}

void LoftraApp::get_worker_status(PObject&) {}

int LoftraApp::not_available(PObject& request, PObject& reply)
{
    const ustring action = request["action"].asString();
    LF_ERROR(kComponent, "action '%s' is not available in this engine", action.c_str());
    reply["error"] = "Not supported";
    return -1;
}

int LoftraApp::do_link(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::pause_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::resume_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::add_connection(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::reload_connection(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::remove_connection(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::reload_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::add_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::remove_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::add_event(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::remove_watch_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::add_watch_session(PObject& request, PObject& reply) { return not_available(request, reply); }
int LoftraApp::dump_event(PObject& request, PObject& reply) { return not_available(request, reply); }
