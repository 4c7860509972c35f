// Helpers of the engine core tests: a private temporary folder and a log
// file the tests can read back.
#ifndef LOFTRA_CORE_TEST_SUPPORT_H
#define LOFTRA_CORE_TEST_SUPPORT_H

#include <string>

#include "PObject.h"

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `text` to `path`, replacing it.
void WriteFile(const std::string& path, const std::string& text);
// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The value's text as PObject::toString writes it, but without masking
// secret-named members (session_id is one): for comparing replies exactly.
std::string Dump(const PObject& value);

// Sends the process log to a file in its own folder, every component of the
// engine core at debug level; the previous destination is not restored.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    // Everything logged so far.
    std::string text() const;

private:
    TempFolder folder_;
};

#endif  // LOFTRA_CORE_TEST_SUPPORT_H
