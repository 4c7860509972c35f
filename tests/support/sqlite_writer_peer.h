// A second process holding the write lock of an SQLite file
// (tests/peers/sqlite_writer.py): a test starts it, waits until it holds the
// lock, then shows what its own code does while another program writes.
#ifndef LOFTRA_TESTS_SQLITE_WRITER_PEER_H
#define LOFTRA_TESTS_SQLITE_WRITER_PEER_H

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_paths.h"

namespace testsupport {

class SqliteWriterPeer {
public:
    // Holds the lock of `database` for `seconds` after running `statement`
    // in its transaction, then commits.
    SqliteWriterPeer(const std::string& database, double seconds, const std::string& statement)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string script = std::string(loftra_test::SourceDir()) + "/tests/peers/sqlite_writer.py";
        const std::string hold = std::to_string(seconds);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl(loftra_test::Python(), loftra_test::Python(), script.c_str(), database.c_str(), hold.c_str(),
                  statement.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~SqliteWriterPeer()
    {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_)
            fclose(out_);
    }
    SqliteWriterPeer(const SqliteWriterPeer&) = delete;
    SqliteWriterPeer& operator=(const SqliteWriterPeer&) = delete;

    // True once the peer holds the lock; false when it ended without.
    bool Locked()
    {
        char line[64];
        return out_ && fgets(line, sizeof(line), out_) && std::string(line) == "locked\n";
    }
    // The peer's exit status after it committed (-1: it did not exit).
    int Wait()
    {
        if (pid_ <= 0)
            return -1;
        if (status_ < 0) {
            int st = 0;
            if (waitpid(pid_, &st, 0) == pid_)
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000;
        }
        return status_ == 1000 ? -1 : status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    FILE* out_ = nullptr;
};

}  // namespace testsupport

#endif  // LOFTRA_TESTS_SQLITE_WRITER_PEER_H
