#include "PidFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int LockPidFile(const std::string& path, const std::string& program, std::string& error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = "cannot create the pid file " + path + ": " + std::strerror(errno);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            char text[32] = {0};
            const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
            close(fd);
            if (err == EWOULDBLOCK) {
                // The running one may not have written its pid yet.
                const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
                error = "another " + program + " " + (pid > 0 ? "(pid " + std::to_string(pid) + ") " : std::string()) +
                        "is running with the pid file " + path;
            } else {
                error = "cannot lock the pid file " + path + ": " + std::strerror(err);
            }
            return -1;
        }
        // The one before us may have removed the file between our open and
        // our lock: then the lock is on a name nobody sees. Try again.
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        const std::string text = std::to_string(getpid()) + "\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
            fchmod(fd, 0644) != 0) {
            error = "cannot write the pid file " + path + ": " + std::strerror(errno);
            unlink(path.c_str());
            close(fd);
            return -1;
        }
        return fd;
    }
    error = "the pid file " + path + " keeps being replaced";
    return -1;
}
