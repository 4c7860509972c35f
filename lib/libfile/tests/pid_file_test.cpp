// The pid file lock two daemons share: one holder at a time, the second told
// who holds it, and a file replaced under a holder taken again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "PidFile.h"
#include "support/file_test_support.h"

using filetest::ReadFile;
using filetest::TempDir;

TEST(PidFile, OneHolderAtATimeAndTheSecondIsToldWhoHoldsIt)
{
    TempDir dir;
    const std::string path = dir / "d.pid";
    std::string error;
    const int first = LockPidFile(path, "engine", error);
    ASSERT_GE(first, 0) << error;
    EXPECT_EQ(ReadFile(path), std::to_string(getpid()) + "\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A lock is per open file: a second open in this process is refused like
    // another daemon, and the file is left as the holder wrote it.
    EXPECT_EQ(LockPidFile(path, "engine", error), -1);
    EXPECT_EQ(error, "another engine (pid " + std::to_string(getpid()) + ") is running with the pid file " + path);
    EXPECT_EQ(ReadFile(path), std::to_string(getpid()) + "\n");

    // The holder ends and removes its file: the next one starts afresh.
    unlink(path.c_str());
    close(first);
    const int next = LockPidFile(path, "engine", error);
    ASSERT_GE(next, 0) << error;
    close(next);
}

TEST(PidFile, AStaleFileIsTakenOverAndRefusalsSayWhy)
{
    TempDir dir;
    std::string error;
    // A stale file of another content is taken over and rewritten.
    const std::string path = dir / "stale.pid";
    filetest::WriteFile(path, "99999999\nleft over\n");
    const int fd = LockPidFile(path, "bridge", error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(ReadFile(path), std::to_string(getpid()) + "\n");
    close(fd);

    EXPECT_EQ(LockPidFile(dir / "missing/x.pid", "bridge", error), -1);
    EXPECT_EQ(error.rfind("cannot create the pid file " + dir / "missing/x.pid" + ": ", 0), 0u) << error;
    // A symbolic link is never followed: a pid file cannot be aimed elsewhere.
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link.pid").c_str()), 0);
    EXPECT_EQ(LockPidFile(dir / "link.pid", "bridge", error), -1);
    EXPECT_NE(error.find("cannot create the pid file"), std::string::npos) << error;
    EXPECT_NE(access((dir / "elsewhere").c_str(), F_OK), 0);
}

TEST(PidFile, AnotherProgramsPidIsTakenOnlyAsPlainPositiveDigits)
{
    struct Case {
        const char* text;
        pid_t pid;
    } cases[] = {
        {"12", 12},     {"1", 1},     {"0", 0},       {"-5", 0},        {"", 0},   {" 12", 0},
        {"12 ", 0},     {"12abc", 0}, {"+12", 0},     {"0012", 12},     {"9999999999", 0},
        {"1234567890123456", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePidDigits(c.text), c.pid) << "'" << c.text << "'";
}

TEST(PidFile, OwnProcessIsKnownByPathOrName)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string path(exe, static_cast<size_t>(n));
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_TRUE(IsOwnProcessOf(getpid(), path));
    EXPECT_TRUE(IsOwnProcessOf(getpid(), name));
    EXPECT_FALSE(IsOwnProcessOf(getpid(), "/usr/bin/" + name));
    EXPECT_FALSE(IsOwnProcessOf(getpid(), "loftra-engine"));
    // The machine's first process runs another program.
    EXPECT_FALSE(IsOwnProcessOf(1, name));
}

namespace {

// A child running `program` (a copy of sleep), ignoring SIGTERM when asked;
// its pid once it has exec'ed the program.
pid_t StartSleeper(const std::string& program, bool ignore_term)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignore_term)
            signal(SIGTERM, SIG_IGN);
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the exec: until then the child is still this test program.
    for (int i = 0; i < 2000 && !IsOwnProcessOf(pid, program); ++i)
        usleep(5000);
    return pid;
}

}  // namespace

TEST(PidFile, OnlyThisUsersProgramIsStoppedAndKilledWhenAsked)
{
    TempDir dir;
    const std::string program = dir / "loftra-test-sleeper";
    ASSERT_EQ(0, system(("cp /bin/sleep '" + program + "'").c_str()));
    struct Case {
        const char* name;
        const char* asked_for;  // the program the caller expects
        bool ignore_term, kill_after;
        OwnProcessStop result;
        int signal;  // what ended the child; 0: still running
    } cases[] = {
        {"ends on SIGTERM", "loftra-test-sleeper", false, false, OwnProcessStop::kEnded, SIGTERM},
        {"another program", "loftra-engine", false, true, OwnProcessStop::kNotOurs, 0},
        {"outlives the wait", "loftra-test-sleeper", true, false, OwnProcessStop::kStillRunning, 0},
        {"killed after the wait", "loftra-test-sleeper", true, true, OwnProcessStop::kKilled, SIGKILL},
    };
    for (const Case& c : cases) {
        const pid_t pid = StartSleeper(program, c.ignore_term);
        ASSERT_GT(pid, 0) << c.name;
        int error = -1;
        EXPECT_EQ(StopOwnProcess(pid, c.asked_for, 300, c.kill_after, &error), c.result) << c.name;
        int status = 0;
        if (c.signal == 0) {
            EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << c.name;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else {
            ASSERT_EQ(waitpid(pid, &status, 0), pid) << c.name;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name;
        }
    }
    int error = -1;
    const pid_t gone = StartSleeper(program, false);
    kill(gone, SIGKILL);
    int status = 0;
    waitpid(gone, &status, 0);
    EXPECT_EQ(StopOwnProcess(gone, "loftra-test-sleeper", 300, true, &error), OwnProcessStop::kGone);
}
