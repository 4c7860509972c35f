// Temporary log file for tests.
#include "log_capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Logger.h"

// Points the process-wide Logger at a file in a fresh temporary directory, reads that file back on
// request and deletes it at the end. Because the Logger is shared, captures must not overlap. The
// destructor shuts the Logger down before it unlinks the files, and the directory goes last
// because rmdir needs it empty.
LogCapture::LogCapture(const std::string& levels) {
    const char* tmp_base = getenv("TMPDIR");
    std::string tmpl = std::string(tmp_base != nullptr && *tmp_base != '\0' ? tmp_base : "/tmp") + "/loftra-log-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer.
    dir_ = mkdtemp(&tmpl[0]);
    std::string level_file;
    if (!levels.empty()) {
        level_file = dir_ + "/levels.conf";
        std::ofstream(level_file) << levels;
    }
    Logger::Initialize(Logger::TYPE_FILE, ustring(dir_ + "/test.log"), ustring(level_file), 1);
}

LogCapture::~LogCapture() {
    Logger::Destroy();
    unlink((dir_ + "/test.log").c_str());
    unlink((dir_ + "/levels.conf").c_str());
    rmdir(dir_.c_str());
}

std::string LogCapture::Text() const {
    std::ifstream in(dir_ + "/test.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}
