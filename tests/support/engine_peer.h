// Helpers of the desktop engine link's tests: temporary folders, the engine (real or
// the fake one of tests/peers) and the peer scripts as child processes, and
// the log captured in a file.
#ifndef LOFTRA_TESTS_ENGINE_PEER_H
#define LOFTRA_TESTS_ENGINE_PEER_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Logger.h"
#include "test_paths.h"

extern char** environ;

namespace enginepeer {

class TempDir {
public:
    explicit TempDir(const std::string& base = "")
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = (base.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : base) + "/libui-link-XXXXXX";
        path_ = mkdtemp(&pattern[0]);
    }
    ~TempDir()
    {
        if (system(("rm -rf '" + path_ + "'").c_str()) != 0) {
            fprintf(stderr, "cannot remove %s\n", path_.c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Polls `done` until it holds or `seconds` pass.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The link's log components, at debug level, in a file while alive.
class CapturedLog {
public:
    CapturedLog() : path_(dir_.file("ui.log"))
    {
        Logger::Initialize(Logger::TYPE_FILE, ustring(path_), ustring(), 2);
        for (const char* c : {"proto_ui_debug", "msg_mgr_debug", "ipc"}) {
            Logger::SetThreshold(ustring(c), Logger::LV_DEBUG);
        }
    }
    ~CapturedLog()
    {
        Logger::ClearThresholds();
        Logger::Destroy();
    }
    std::string text() const { return ReadFile(path_); }
    bool has(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    bool waitFor(const std::string& needle, double seconds = 30) const
    {
        return WaitFor([&] { return has(needle); }, seconds);
    }

private:
    TempDir dir_;
    std::string path_;
};

// A child process, ended (SIGTERM, then SIGKILL) and reaped when destroyed.
// Its standard output goes to `out` when given.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, const std::string& out = "")
    {
        std::vector<std::string> envs;
        for (char** e = environ; *e != nullptr; ++e) {
            envs.push_back(*e);
        }
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : envs) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!out.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Whether it ended within `seconds`; its status is then in status().
    bool waitExit(double seconds)
    {
        return WaitFor(
            [this] {
                if (pid_ <= 0) {
                    return true;
                }
                int st = 0;
                if (waitpid(pid_, &st, WNOHANG) == pid_) {
                    status_ = st;
                    pid_ = -1;
                    return true;
                }
                return false;
            },
            seconds);
    }
    int status() const { return status_; }
    void stop()
    {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        if (!waitExit(10)) {
            kill(pid_, SIGKILL);
            waitExit(10);
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

inline std::string Peer(const char* name) { return std::string(loftra_test::SourceDir()) + "/tests/peers/" + name; }

inline std::string EnginePath() { return loftra_test::InBuild("client/core/main/loftra-engine"); }

inline bool HaveEngine() { return access(EnginePath().c_str(), X_OK) == 0; }

// The options file the engine (or the fake one) starts with, in `dir`: it
// reports to the desktop application's port `ui_port`.
inline std::string WriteOptions(const TempDir& dir, int ui_port)
{
    const std::string options = dir.file("client.conf");
    WriteFile(dir.file("levels"), "client_debug=7\nipc=7\n");
    // The data an engine needs to link: its databases and the system filter.
    mkdir(dir.file("data").c_str(), 0700);
    const std::string filter = "[Version]\nmajor = 1\nminor = 0\n";
    WriteFile(dir.file("data/filter"), filter);
    WriteFile(dir.file("data/filter-v4150"), filter);
    std::string text;
    for (const auto& kv : std::vector<std::pair<const char*, std::string>>{
             {"ui_port", std::to_string(ui_port)},
             {"pid_file_path", dir.file("engine.pid")},
             {"log_file_path", dir.file("engine.log")},
             {"log_level_file_path", dir.file("levels")},
             {"watcher_socket_path", dir.file("no-watcher.sock")},
             {"fstat_db_path", dir.file("data/file-status.sqlite")},
             {"filter_db_path", dir.file("data/filter.sqlite")},
             {"system_filter_path", dir.file("data/filter")}}) {
        text += std::string(kv.first) + "=\"" + kv.second + "\"\n";
    }
    WriteFile(options, text);
    return options;
}

// The real engine, reporting to the desktop application's port `ui_port`.
inline Child StartEngine(const TempDir& dir, int ui_port)
{
    mkdir(dir.file("home").c_str(), 0700);
    const std::string options = WriteOptions(dir, ui_port);
    return Child({EnginePath(), options, std::to_string(ui_port)}, {"HOME=" + dir.file("home")},
                 dir.file("engine.out"));
}

// The fake engine of tests/peers playing `script` (JSON), reporting to `ui_port`.
inline Child StartFakeEngine(const TempDir& dir, int ui_port, const std::string& script)
{
    WriteFile(dir.file("script.json"), script);
    const std::string options = WriteOptions(dir, ui_port);
    return Child({loftra_test::Python(), Peer("fake_engine.py"), options, std::to_string(ui_port)},
                 {"LOFTRA_FAKE_ENGINE_SCRIPT=" + dir.file("script.json")}, dir.file("engine.out"));
}

}  // namespace enginepeer

#endif
