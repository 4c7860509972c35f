// Notifications to the desktop application, one connection per message,
// sent in order from one thread.
#include "UI_IPC.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "IPCSender.h"
#include "Logger.h"
#include "qor_abort.h"
#include "Settings.h"

namespace {

const char* const kComponent = "channel_ui_debug";

int Queue(PObject message, int* abort);

int SendFile(const char* notify, const Event& event, int* abort)
{
    return Queue(UI_IPC::BuildFileMessage(notify, event), abort);
}

PObject ErrorMessage(const char* id_key, uint64_t id, uint64_t conn_id, uint64_t sess_id, int code)
{
    PObject message;
    message["notify"] = "error";
    message[id_key] = static_cast<unsigned long long>(id);
    message["error_type"] = code;
    message["sess_id"] = static_cast<unsigned long long>(sess_id);
    message["conn_id"] = static_cast<unsigned long long>(conn_id);
    return message;
}

// Room for the burst of notices a merge queues before the workers start.
const size_t kQueueLimit = 4096;
// How long the sending thread, having emptied the queue, waits for more
// before it sleeps until woken: a stream of notices then wakes it once in
// this time instead of once a notice, each wake costing two system calls
// and a switch of threads. The desktop application sees a notice this much
// later at most.
const auto kGather = std::chrono::milliseconds(10);

// The queue and its sending thread. Never destroyed: a thread may queue
// while the process ends, and the sender waits on this state.
class Outbox {
public:
    static Outbox& Get()
    {
        static Outbox* outbox = new Outbox;
        return *outbox;
    }

    int Queue(PObject message, int* abort)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!StartLocked()) {
            lock.unlock();
            return UI_IPC::SendNow(message, abort);
        }
        // As long as one send may take: a stuck listener holds a caller no
        // longer than it did when each caller sent its own.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::seconds(UI_IPC::kSendTimeoutSeconds) +
                              std::chrono::milliseconds(IPCSender::kCloseWaitMs);
        while (!closed_ && queue_.size() >= limit_ && !qor::AbortFlagSet(abort) &&
               std::chrono::steady_clock::now() < deadline)
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (closed_ || queue_.size() >= limit_) {
            lock.unlock();
            LF_ERROR(kComponent, "%s: message (%s) is not sent",
                     closed_ ? "the engine is stopping" : "the notification queue is full", message.toString().c_str());
            return -1;
        }
        queue_.push_back(std::move(message));
        if (asleep_ || queue_.size() >= limit_)
            changed_.notify_all();
        return 0;
    }

    bool Drain(int limit_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        if (changed_.wait_until(lock, deadline, [this] { return queue_.empty() && !sending_; }))
            return true;
        closed_ = true;
        __atomic_store_n(&stop_, 1, __ATOMIC_RELEASE);
        const size_t dropped = queue_.size() + (sending_ ? 1 : 0);
        queue_.clear();
        changed_.notify_all();
        // The send in progress ends at the raised flag, within a poll.
        changed_.wait_for(lock, std::chrono::seconds(1), [this] { return !sending_; });
        lock.unlock();
        LF_ERROR(kComponent, "%zu notification(s) not sent: the desktop application did not take them in time",
                 dropped);
        return false;
    }

    void SetLimit(size_t limit)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = limit > 0 ? limit : 1;
    }

private:
    Outbox() = default;

    bool StartLocked()
    {
        if (started_)
            return true;
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error& e) {
            LF_ERROR(kComponent, "cannot start the notification thread (%s); sending on the caller's", e.what());
            return false;
        }
        started_ = true;
        return true;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            if (queue_.empty()) {
                changed_.wait_for(lock, kGather, [this] { return queue_.size() >= limit_; });
                asleep_ = queue_.empty();
                changed_.wait(lock, [this] { return !queue_.empty(); });
                asleep_ = false;
            }
            PObject message = std::move(queue_.front());
            queue_.pop_front();
            sending_ = true;
            changed_.notify_all();  // room for a waiting caller
            lock.unlock();
            UI_IPC::SendNow(message, &stop_);
            lock.lock();
            sending_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PObject> queue_;
    size_t limit_ = kQueueLimit;
    bool started_ = false;
    bool sending_ = false;
    bool asleep_ = false;  // the sending thread waits to be woken
    bool closed_ = false;  // a drain ran out of time: the engine is stopping
    int stop_ = 0;         // the sending thread's abort flag
};

// A message built here is handed to the queue, not copied into it.
int Queue(PObject message, int* abort) { return Outbox::Get().Queue(std::move(message), abort); }

}  // namespace

void UI_IPC::appendNotifyEventInfo(PObject& message, const Event& event)
{
    message["session_id"] = static_cast<unsigned long long>(event.session_id);
    message["path"] = event.path;
    message["opt"] = event.opt;
    message["is_dir"] = event.file_type == 1;
    message["event_type"] = event.kind;
    message["is_server"] = event.IsServer();
    message["report_time"] = static_cast<uint32_t>(std::time(nullptr));
}

PObject UI_IPC::BuildFileMessage(const char* notify, const Event& event)
{
    PObject message;
    message["notify"] = notify;
    appendNotifyEventInfo(message, event);
    return message;
}

int UI_IPC::ReportFileSyncingEventToUI(const Event& event, int* abort) { return SendFile("syncing_file", event, abort); }
int UI_IPC::ReportFileEventToUI(const Event& event, int* abort) { return SendFile("recent_file", event, abort); }
int UI_IPC::ReportNoopFileEventToUI(const Event& event, int* abort) { return SendFile("noop_file", event, abort); }
int UI_IPC::ReportFileROToUI(const Event& event, int* abort) { return SendFile("readonly_file", event, abort); }
int UI_IPC::ReportFileNoPermToUI(const Event& event, int* abort) { return SendFile("no_perm_file", event, abort); }

int UI_IPC::ReportFileLockedEventToUI(const Event& event, int code, int* abort)
{
    PObject message = BuildFileMessage("locked_file", event);
    PObject& error = message["error"];
    error["reason"] = "file locked";
    error["code"] = code;
    return Queue(std::move(message), abort);
}

int UI_IPC::ReportSessionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort)
{
    return Queue(ErrorMessage("session_id", sess_id, conn_id, sess_id, code), abort);
}

int UI_IPC::ReportConnectionErrorToUI(uint64_t conn_id, uint64_t sess_id, int code, int* abort)
{
    return Queue(ErrorMessage("connection_id", conn_id, conn_id, sess_id, code), abort);
}

int UI_IPC::SendMessage(const PObject& message, int* abort) { return Queue(message, abort); }

bool UI_IPC::Drain(int limit_ms) { return Outbox::Get().Drain(limit_ms); }

void UI_IPC::SetQueueLimit(size_t limit) { Outbox::Get().SetLimit(limit); }

int UI_IPC::SendNow(const PObject& message, int* abort)
{
    Settings* settings = Settings::getInstance();
    const ustring socket_path = settings->getUISocketPath();
    IPCSender sender;
    if (abort != nullptr)
        sender.setAbortFlag(abort);
    sender.setTimeout(kSendTimeoutSeconds);
    if (socket_path.empty()) {
        const int port = settings->getUIPort();
        if (sender.connect(port) != 0) {
            LF_ERROR(kComponent, "failed to connect to local port %d", port);
            LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
            return -1;
        }
    } else if (sender.connect(std::string(socket_path.c_str())) != 0) {
        LF_ERROR(kComponent, "failed to connect to domain socket %s", socket_path.c_str());
        LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
        return -1;
    }
    if (sender.send(message) != 0) {
        LF_ERROR(kComponent, "failed to send message to IPC");
        LF_ERROR(kComponent, "message (%s) is not sent", message.toString().c_str());
        return -1;
    }
    sender.close();
    return 0;
}
