// What a shell command prints, for tests that check results with a real
// tool (the sqlite3 shell, rdiff, openssl): trailing newlines cut, inner
// ones turned into blanks so one comparison reads a whole answer.
#ifndef LOFTRA_TESTS_SHELL_OUTPUT_H
#define LOFTRA_TESTS_SHELL_OUTPUT_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace testsupport {

// Runs `command` through the shell; `status`, when given, gets its exit
// status (-1 when it did not exit).
inline std::string ShellOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    for (char& c : out)
        if (c == '\n')
            c = ' ';
    return out;
}

// `text` as one single-quoted shell word.
inline std::string ShellQuote(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testsupport

#endif  // LOFTRA_TESTS_SHELL_OUTPUT_H
