// Helpers shared by the protocol tests.
#include "ProtoTestUtil.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Logger.h"
#include "remove_tree.h"

namespace prototest {

// Converts bytes to and from hex text, makes temporary folders, reads and writes whole files,
// generates repeatable data and runs shell commands. A file that cannot be read or a command that
// cannot be started gives an empty string, while a folder that cannot be made throws. The log
// capture builds on these helpers: its file lives in a temporary folder of its own and is read
// back whole on request.
std::string Hex(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        // Where char is signed, a byte such as 0xE9 would be negative and index before the table;
        // unsigned, it gives "E9".
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Pairs are taken after the spaces are gone, so "0A F" yields the single byte 0x0A and the odd
    // last digit is dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string Str(const ustring& s) { return std::string(s.c_str(), s.length()); }

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/loftra-proto-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    testsupport::RemoveTree(path_);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string Pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

CapturedLog::CapturedLog(const char* component) : path_(dir_.file("test.log"))
{
    Logger::Initialize(Logger::TYPE_FILE, ustring(path_), ustring(), 2);
    Logger::SetThreshold(ustring(component), Logger::LV_DEBUG);
}

CapturedLog::~CapturedLog()
{
    // The logger goes first; the folder holding its file is removed afterwards, when the members
    // are destroyed.
    Logger::ClearThresholds();
    Logger::Destroy();
}

std::string CapturedLog::text() const { return ReadFile(path_); }

}  // namespace prototest
