// Helpers of the engine core tests.
#include "support/core_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Logger.h"
#include "Settings.h"
#include "UI_IPC.h"
#include "remove_tree.h"

namespace {

// The notices of the code under test go to a port of this process that
// refuses every connection (bound, never listening), as nobody listening
// on the engine's default port did. That port (1024) may be a running
// desktop application's, or another test's notification listener.
struct NoticesRefusedHere {
    NoticesRefusedHere()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no port to hold for the notices");
        }
        TempFolder folder;
        WriteFile(folder.file("options"), "ui_port=" + std::to_string(ntohs(address.sin_port)) + "\n");
        if (Settings::getInstance()->loadConfigSettings(ustring(folder.file("options").c_str())) != 0) {
            throw std::runtime_error("the notice port was not taken");
        }
        // Kept open for the process's life: the port stays this process's.
    }
};
const NoticesRefusedHere kNoticesRefusedHere;

}  // namespace

TempFolder::TempFolder()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/core-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    testsupport::RemoveTree(path_);
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

CapturedLog::CapturedLog()
{
    WriteFile(folder_.file("levels"), "client_debug=7\nworker_debug=7\nsyncer_debug=7\n");
    // The logger is replaced under the notice thread: let it finish first.
    UI_IPC::Drain(30000);
    Logger::Initialize(Logger::TYPE_FILE, ustring(folder_.file("log").c_str()), ustring(folder_.file("levels").c_str()),
                       1);
}

CapturedLog::~CapturedLog()
{
    UI_IPC::Drain(30000);
    Logger::Destroy();
}

std::string Dump(const PObject& value)
{
    if (value.isMap()) {
        std::string out = "{";
        for (const auto& member : value.asMap()) {
            out += (out.size() > 1 ? ", \"" : "\"") + std::string(member.first.c_str()) + "\": " + Dump(member.second);
        }
        return out + "}";
    }
    if (value.isArray()) {
        std::string out = "[";
        for (const PObject& element : value.asArray()) {
            out += (out.size() > 1 ? ", " : "") + Dump(element);
        }
        return out + "]";
    }
    return std::string(value.toString().c_str());
}

std::string CapturedLog::text() const { return ReadFile(folder_.file("log")); }
