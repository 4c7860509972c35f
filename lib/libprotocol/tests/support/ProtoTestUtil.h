// Helpers shared by the protocol tests: hex text, temporary folders, files
// and a log file to inspect.
#ifndef LOFTRA_PROTOTESTUTIL_H
#define LOFTRA_PROTOTESTUTIL_H

#include <string>

#include "ustring.h"

namespace prototest {

std::string Hex(const std::string& bytes);
std::string FromHex(const std::string& hex);
std::string Str(const ustring& s);

// A fresh folder removed with its content at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Deterministic pseudo-random bytes.
std::string Pattern(size_t n, unsigned seed = 1);
// Lines of the command's standard output (run through /bin/sh).
std::string RunCommand(const std::string& command);

// Sends the process log to a file with `component` at debug level while alive.
class CapturedLog {
public:
    explicit CapturedLog(const char* component);
    ~CapturedLog();
    std::string text() const;

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace prototest

#endif  // LOFTRA_PROTOTESTUTIL_H
