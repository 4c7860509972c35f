// Helpers of the engine core tests.
#include "support/core_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Logger.h"
#include "UI_IPC.h"
#include "remove_tree.h"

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
