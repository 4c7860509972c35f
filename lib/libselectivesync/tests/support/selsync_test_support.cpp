// Helpers shared by the selective-sync tests.
#include "support/selsync_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests a private folder and an independent MD5. TempDir creates its folder under TMPDIR, or
// /tmp when that is unset or empty, and deletes it with its contents on destruction. mkdtemp fills
// in the X characters in place, so pattern holds the final path.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/lf-selsync-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string full = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    // Closing flushes the buffer, so the check below also catches a write that fails late.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Md5sumOfFile(const std::string& path) {
    // Paths here come from mkdtemp and fixed names: no quoting issues.
    std::string command = "md5sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::string();
    char line[256] = {0};
    bool got = fgets(line, sizeof line, pipe) != nullptr;
    int status = pclose(pipe);
    // md5sum exits non-zero for an unreadable file, which gives "".
    if (!got || status != 0) return std::string();
    return std::string(line).substr(0, 32);
}
