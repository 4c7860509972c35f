// Sends the process log to a temporary file for one test and reads it back.
#ifndef VAZE_TEST_LOG_CAPTURE_H
#define VAZE_TEST_LOG_CAPTURE_H

#include <string>

class LogCapture {
public:
    // `levels`: lines of a level file, e.g. "eventloop_debug=7\n".
    explicit LogCapture(const std::string& levels = "");
    ~LogCapture();
    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    std::string dir_;
};

#endif
