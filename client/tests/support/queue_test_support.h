// Helpers of the engine queue tests (header only, so the core tests can
// include it too): a notification listener standing in for the desktop
// application, the engine settings pointed at it, sessions in the Registry,
// and the process log captured to a file.
#ifndef LOFTRA_CLIENT_QUEUE_TEST_SUPPORT_H
#define LOFTRA_CLIENT_QUEUE_TEST_SUPPORT_H

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IPCInbox.h"
#include "IPCListener.h"
#include "IPCSender.h"
#include "Logger.h"
#include "PObject.h"
#include "Registry.h"
#include "Settings.h"
#include "UI_IPC.h"
#include "remove_tree.h"

namespace queue_test {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/queue-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr)
            path_ = buf.data();
    }
    ~TempDir()
    {
        if (!path_.empty())
            testsupport::RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Loads engine settings from `text` (key=value lines).
inline void LoadSettings(const std::string& text)
{
    TempDir dir;
    WriteText(dir.file("engine.conf"), text);
    Settings::getInstance()->loadConfigSettings(ustring(dir.file("engine.conf").c_str()));
}

// The desktop application's notification port: 127.0.0.1 on a port the
// kernel picks, or a unix socket. Every message received is kept.
class NoticeListener {
public:
    explicit NoticeListener(const std::string& socket_path = std::string()) : stop_(false)
    {
        timeval wait = {0, 100000};
        listener_.setTimeout(wait);
        port_ = socket_path.empty() ? listener_.prepare(0) : (listener_.prepare(socket_path) == 0 ? 0 : -1);
        thread_ = std::thread([this] { Run(); });
    }
    ~NoticeListener()
    {
        stop_ = true;
        thread_.join();
        listener_.close();
    }
    NoticeListener(const NoticeListener&) = delete;
    NoticeListener& operator=(const NoticeListener&) = delete;

    int port() const { return port_; }

    // Waits (generously) until `count` messages have arrived; all so far.
    std::vector<PObject> WaitFor(size_t count, int seconds = 30)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, std::chrono::seconds(seconds), [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::vector<PObject> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    void Run()
    {
        std::vector<std::unique_ptr<IPCInbox>> peers;
        while (!stop_) {
            std::vector<pollfd> waits(1 + peers.size(), pollfd());
            waits[0].fd = listener_.fd();
            waits[0].events = POLLIN;
            for (size_t i = 0; i < peers.size(); ++i) {
                waits[1 + i].fd = peers[i]->fd();
                waits[1 + i].events = POLLIN;
            }
            if (poll(waits.data(), waits.size(), 100) <= 0)
                continue;
            size_t kept = 0;
            for (size_t i = 0; i < peers.size(); ++i) {
                if (waits[1 + i].revents == 0 || Take(*peers[i]))
                    peers[kept++] = std::move(peers[i]);
            }
            peers.resize(kept);
            if ((waits[0].revents & POLLIN) != 0) {
                const int fd = listener_.accept();
                if (fd >= 0)
                    peers.emplace_back(new IPCInbox(fd));
            }
        }
    }

    // As the desktop application's listener: values in order, confirmed
    // once kept.
    bool Take(IPCInbox& peer)
    {
        std::vector<PObject> got;
        const IPCInbox::ReadResult result = peer.read(got);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.insert(messages_.end(), got.begin(), got.end());
            cond_.notify_all();
        }
        return peer.confirm() == 0 && result == IPCInbox::kOpen;
    }

    IPCListener listener_;
    int port_;
    std::atomic<bool> stop_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<PObject> messages_;
};

// A port with nothing listening (bound, then closed).
inline int ClosedPort()
{
    IPCListener probe;
    const int port = probe.prepare(0);
    probe.close();
    return port;
}

inline Registry::Entry AddSession(uint64_t session, const std::string& local_path, uint64_t conn = 1)
{
    Registry::Entry entry;
    entry.sess_id = session;
    entry.conn_id = conn;
    entry.local_path = ustring(local_path.c_str());
    entry.sync_mode = true;
    Registry::getInstance()->Set(entry);
    return entry;
}

// Sends the process log to a file, the queue components at debug level.
class LogCapture {
public:
    LogCapture()
    {
        WriteText(dir_.file("levels"),
                  "event_mgr_debug=7\nworker_debug=7\nchannel_ui_debug=7\nfile_status_tracker_debug=7\n"
                  "working_tracker_debug=7\n");
        // The logger is replaced under the notice thread: let it finish first.
        UI_IPC::Drain(30000);
        Logger::Initialize(Logger::TYPE_FILE, ustring(dir_.file("log").c_str()), ustring(dir_.file("levels").c_str()),
                           1);
    }
    ~LogCapture()
    {
        UI_IPC::Drain(30000);
        Logger::Destroy();
    }
    std::string text() const { return ReadText(dir_.file("log")); }
    size_t Count(const std::string& needle) const
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    TempDir dir_;
};

// A pool's readable tokens (its channel's signals); -1 when its pipe does
// not hold exactly one byte while any remain.
template <typename Channel>
int PendingTokens(Channel& channel)
{
    int bytes = 0;
    const uint64_t signals = channel.PendingSignals();
    if (ioctl(channel.GetSelectKey().GetNativeKey(), FIONREAD, &bytes) != 0 || bytes != (signals > 0 ? 1 : 0))
        return -1;
    return static_cast<int>(signals);
}

}  // namespace queue_test

#endif  // LOFTRA_CLIENT_QUEUE_TEST_SUPPORT_H
