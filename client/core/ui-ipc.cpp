// Notifications to the desktop application, in order from one thread over
// one kept connection, in batches.
#include "UI_IPC.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "IPCInbox.h"
#include "IPCSender.h"
#include "Logger.h"
#include "PStream.h"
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

// How long a batch may go without a confirmation before what is left of
// it is dropped: long enough for the desktop application to restart its
// listener, short enough that an engine whose desktop application is gone
// does not hold its notices (and, through the full queue, its threads).
const auto kGiveUp = std::chrono::seconds(5);
// The pause between attempts to reach the listener again.
const auto kRetryPause = std::chrono::milliseconds(100);
// Longest wait for the listener to take a batch (no progress at all).
constexpr unsigned kConfirmSeconds = UI_IPC::kSendTimeoutSeconds + IPCSender::kCloseWaitMs / 1000;

// The one connection to the desktop application's notification listener,
// kept open between batches: a connection and its owner check per notice
// cost as much as a small file's upload. The listener confirms by count
// what it has taken; what it has not confirmed when the connection ends is
// sent again on the next one, before anything newer, so a listener restart
// loses and reorders nothing. A listener that took a notice and ended
// before confirming it gets that notice twice: the desktop application's
// lists hold a path once.
class Link {
public:
    // Sends `batch` in order and returns once the listener has confirmed
    // all of it, or what is left has been dropped (logged): the listener
    // could not be reached or took nothing for kGiveUp, or `abort` was
    // raised.
    void Deliver(std::deque<PObject>& batch, int* abort)
    {
        std::string bytes;
        std::vector<size_t> ends;  // where each message's bytes end
        ends.reserve(batch.size());
        for (auto it = batch.begin(); it != batch.end();) {
            PStream stream;
            if (stream.Encode(*it, bytes) != 0) {
                LF_ERROR(kComponent, "message (%s) cannot be encoded: not sent", it->toString().c_str());
                it = batch.erase(it);
                continue;
            }
            ends.push_back(bytes.size());
            ++it;
        }
        size_t done = 0;  // messages of the batch confirmed
        auto give_up = std::chrono::steady_clock::now() + kGiveUp;
        while (done < batch.size()) {
            if (qor::AbortFlagSet(abort)) {
                break;
            }
            const size_t before = done;
            if (Connect(abort) == 0) {
                Send(bytes, ends, done, abort);
            }
            if (done == batch.size()) {
                break;
            }
            if (done > before) {
                give_up = std::chrono::steady_clock::now() + kGiveUp;
            }
            if (unreachable_ || std::chrono::steady_clock::now() >= give_up) {
                // Known unreachable since an earlier batch: one attempt each,
                // as a desktop application that is not running takes nothing.
                unreachable_ = true;
                break;
            }
            Pause(abort);
        }
        for (size_t i = done; i < batch.size(); ++i) {
            LF_ERROR(kComponent, "message (%s) is not sent", batch[i].toString().c_str());
        }
    }

private:
    int Connect(int* abort)
    {
        if (open_) {
            return 0;
        }
        Settings* settings = Settings::getInstance();
        const ustring socket_path = settings->getUISocketPath();
        sender_.reset(new IPCSender);
        sender_->setAbortFlag(abort);
        sender_->setTimeout(kConfirmSeconds);
        int rc;
        if (socket_path.empty()) {
            const int port = settings->getUIPort();
            rc = sender_->connect(port);
            if (rc != 0 && !outage_) {
                LF_ERROR(kComponent, "failed to connect to local port %d", port);
            }
        } else {
            rc = sender_->connect(std::string(socket_path.c_str()));
            if (rc != 0 && !outage_) {
                LF_ERROR(kComponent, "failed to connect to domain socket %s", socket_path.c_str());
            }
        }
        if (rc != 0) {
            outage_ = true;  // one line an outage, not one an attempt
            sender_.reset();
            return -1;
        }
        open_ = true;
        taken_ = 0;
        return 0;
    }

    // Writes the messages from `done` on and waits for their confirmation,
    // advancing `done` as confirmations come; on any failure the connection
    // is closed for the next attempt.
    void Send(const std::string& bytes, const std::vector<size_t>& ends, size_t& done, int* abort)
    {
        const size_t from = done == 0 ? 0 : ends[done - 1];
        const uint64_t base = taken_;  // confirmed on this connection before this write
        const size_t first = done;
        if (sender_->sendEncoded(bytes.data() + from, bytes.size() - from) != 0) {
            Reset("failed to send message to IPC");
            return;
        }
        while (done < ends.size()) {
            PObject reply;
            uint64_t taken = 0;
            if (sender_->recv(reply) != 0) {
                Reset(qor::AbortFlagSet(abort) ? nullptr : "the desktop application did not confirm its notices");
                return;
            }
            if (!IPCInbox::TakenCount(reply, taken) || taken < taken_ || taken - base > ends.size() - first) {
                Reset("the desktop application answered something other than a count of notices taken");
                return;
            }
            taken_ = taken;
            done = first + static_cast<size_t>(taken - base);
        }
        unreachable_ = false;
        outage_ = false;
    }

    void Reset(const char* why)
    {
        if (why != nullptr) {
            LF_WARNING(kComponent, "%s; what it did not confirm is sent again", why);
        }
        sender_.reset();
        open_ = false;
    }

    static void Pause(int* abort)
    {
        const auto end = std::chrono::steady_clock::now() + kRetryPause;
        while (!qor::AbortFlagSet(abort) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::unique_ptr<IPCSender> sender_;
    bool open_ = false;
    uint64_t taken_ = 0;        // the listener's count on this connection
    bool outage_ = false;       // the last connect failed (logged once)
    bool unreachable_ = false;  // a batch was dropped: no waiting until one is taken
};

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
            // Everything queued leaves in one write.
            std::deque<PObject> batch;
            batch.swap(queue_);
            sending_ = true;
            changed_.notify_all();  // room for waiting callers
            lock.unlock();
            link_.Deliver(batch, &stop_);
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
    Link link_;            // the sending thread's only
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
    if (sender.close() != 0) {
        // Reset, or no orderly end within the wait: it may not have been taken.
        LF_ERROR(kComponent, "the desktop application did not take message (%s)", message.toString().c_str());
        return -1;
    }
    return 0;
}
