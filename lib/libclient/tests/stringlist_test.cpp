// String-list files and their lock files: merging, the exact compact form
// (checked with Python's json), replacement that never loses the stored list,
// and writers in several processes that lose no update.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <list>
#include <set>
#include <string>
#include <thread>

#include "LockFile.h"
#include "StringListFile.h"
#include "other_user_folder.h"
#include "support/client_test_support.h"
#include "test_paths.h"

using clienttest::Capture;
using clienttest::Quote;
using clienttest::ReadFile;
using clienttest::TempDir;
using clienttest::WriteFile;

namespace {

std::list<ustring> L(std::initializer_list<const char*> items) {
    std::list<ustring> l;
    for (const char* s : items) l.push_back(s);
    return l;
}

TEST(StringList, WritesMergeWithTheStoredList) {
    TempDir t;
    std::string lock = t / "list.lock", path = t / "list.json";
    std::list<ustring> l = L({"a"});
    ASSERT_EQ(WriteStringListToFile(lock.c_str(), path.c_str(), l), 0);  // no file yet
    EXPECT_EQ(ReadFile(path), "[\"a\"]\n");
    l = L({"b"});
    ASSERT_EQ(WriteStringListToFile(lock.c_str(), path.c_str(), l), 0);
    EXPECT_EQ(l, L({"a", "b"}));
    EXPECT_EQ(ReadFile(path), "[\"a\",\"b\"]\n");
    l = L({"a"});
    ASSERT_EQ(WriteStringListToFile(lock.c_str(), path.c_str(), l), 0);
    EXPECT_EQ(ReadFile(path), "[\"a\",\"b\",\"a\"]\n");

    std::list<ustring> got = L({"x"});
    ASSERT_EQ(ReadStringListFromFile(lock.c_str(), path.c_str(), got, false), 0);
    EXPECT_EQ(got, L({"a", "b", "a", "x"}));
    ASSERT_EQ(ReadStringListFromFileNoLock(path.c_str(), got, true), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(ReadStringListFromFileNoLock(path.c_str(), got, false), -1);
    // The lock file exists only while the list is in use.
    EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

// A list named without a folder lives in the working folder; its replacement
// is written there too, never in "/". Run as a user who may not write "/".
TEST(StringList, BareNamesLiveInTheWorkingFolder) {
    std::string base;  // TMPDIR
    if (getuid() == 0) {
        // The writer runs as nobody, who must reach the folder.
        base = testsupport::TempBaseForOtherUsers();
        if (base.empty()) GTEST_SKIP() << testsupport::NoFolderForOtherUsers();
    }
    TempDir t(base);
    if (getuid() == 0) {
        ASSERT_EQ(chown(t.path().c_str(), 65534, 65534), 0);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        if (chdir(t.path().c_str()) != 0) _exit(11);
        std::list<ustring> l = L({"a"});
        if (WriteStringListToFile("list.lock", "list.json", l) != 0) _exit(12);
        l = L({"b"});
        if (WriteStringListToFile("list.lock", "list.json", l) != 0) _exit(13);
        std::list<ustring> got;
        if (ReadStringListFromFile("list.lock", "list.json", got, false) != 0 || got != L({"a", "b"})) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(t / "list.json"), "[\"a\",\"b\"]\n");
    EXPECT_EQ(Capture("ls -A " + Quote(t.path())), "list.json\n");
}

TEST(StringList, ReaderTakesStringsOnly) {
    TempDir t;
    // Nesting past the JSON reader's stack limit, where it throws.
    const std::string deep(5000, '[');
    struct {
        const char* text;
        std::list<ustring> want;
    } cases[] = {
        {deep.c_str(), L({})},
        {"[\"a\",1,null,\"b\",[\"c\"]]", L({"a", "b"})},
        {"{\"a\":\"b\"}", L({})},
        {"not json", L({})},
        {"", L({})},
        {"[\"caf\\u00e9\"]", L({"caf\xC3\xA9"})},
    };
    for (const auto& c : cases) {
        WriteFile(t / "f", c.text);
        std::list<ustring> got;
        EXPECT_EQ(ReadStringListFromFileNoLock((t / "f").c_str(), got, false), 0) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// Python writes the same bytes for the same list and reads ours back.
TEST(StringList, PythonJsonAgrees) {
    TempDir t;
    std::list<ustring> l = L({"plain", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "q\"uote", "back\\slash", "tab\t",
                              "ctl\x01\x1f", "del\x7f", "/path/with spaces", ""});
    ASSERT_EQ(WriteStringListToFile((t / "lock").c_str(), (t / "list.json").c_str(), l), 0);
    WriteFile(t / "check.py",
              "import json,sys\n"
              "raw=open(sys.argv[1],'rb').read()\n"
              "items=json.loads(raw)\n"
              "mine=json.dumps(items,separators=(',',':'),ensure_ascii=False).encode()+b'\\n'\n"
              "sys.stdout.write('same' if mine==raw else 'differ:'+repr(raw)+' '+repr(mine))\n");
    EXPECT_EQ(Capture(std::string(::loftra_test::Python()) + " " + Quote(t / "check.py") + " " + Quote(t / "list.json")), "same");

    WriteFile(t / "write.py",
              "import json,sys\n"
              "open(sys.argv[1],'w',encoding='utf-8').write(json.dumps(['x','\\u00e9\\u65e5','a\"b'],ensure_ascii=False))\n");
    ASSERT_EQ(clienttest::Run(std::string(::loftra_test::Python()) + " " + Quote(t / "write.py") + " " + Quote(t / "py.json")), 0);
    std::list<ustring> got;
    ASSERT_EQ(ReadStringListFromFileNoLock((t / "py.json").c_str(), got, false), 0);
    EXPECT_EQ(got, L({"x", "\xC3\xA9\xE6\x97\xA5", "a\"b"}));
}

// On a full volume the rewrite fails and the stored list is still whole.
TEST(StringList, FailedRewriteKeepsTheStoredList) {
    clienttest::TmpfsMount vol("64k");
    if (!vol.ok()) GTEST_SKIP() << vol.error();
    std::string path = vol / "list.json", lock = vol / "lock";
    std::list<ustring> l = L({"keep-me"});
    ASSERT_EQ(WriteStringListToFile(lock.c_str(), path.c_str(), l), 0);
    const std::string before = ReadFile(path);
    WriteFile(vol / "filler", std::string(200 * 1024, 'f'));  // fills the volume

    std::list<ustring> big;
    for (int i = 0; i < 200; ++i) big.push_back(ustring(std::string(512, static_cast<char>('a' + i % 26))));
    EXPECT_EQ(WriteStringListToFile(lock.c_str(), path.c_str(), big), -1);
    EXPECT_EQ(ReadFile(path), before);
    // No temporary file, and no lock file, is left behind.
    EXPECT_EQ(Capture("ls -A " + Quote(vol.path())), "filler\nlist.json\n");
}

// Writers in four processes, each appending its own entries, lose nothing.
TEST(StringList, WritersInSeveralProcessesLoseNoUpdate) {
    TempDir t;
    std::string lock = t / "lock", path = t / "list.json";
    const int kProcs = 4, kEach = 15;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) {
                std::list<ustring> l;
                l.push_back(ustring(("p" + std::to_string(p) + "-" + std::to_string(i)).c_str()));
                if (WriteStringListToFile(lock.c_str(), path.c_str(), l) != 0) _exit(1);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::list<ustring> got;
    ASSERT_EQ(ReadStringListFromFileNoLock(path.c_str(), got, false), 0);
    std::set<std::string> names;
    for (const ustring& s : got) names.insert(s.c_str());
    EXPECT_EQ(got.size(), static_cast<size_t>(kProcs * kEach));
    EXPECT_EQ(names.size(), static_cast<size_t>(kProcs * kEach));
}

// A holder that waited on a lock file which was then removed and made anew
// must not hold the lock together with the new file's holder.
TEST(LockFile, NeverTwoHoldersAfterTheFileIsReplaced) {
    TempDir t;
    std::string path = t / "lock";
    CreateLockFilePlatform first(path.c_str());
    ASSERT_EQ(first.status(), 0);
    first.LockFile();
    CreateLockFilePlatform waiter(path.c_str());  // opens the same file
    std::atomic<bool> held{false};
    std::thread th([&] {
        waiter.LockFile();
        held = true;
        waiter.UnLockFile();
    });
    ASSERT_EQ(unlink(path.c_str()), 0);
    CreateLockFilePlatform second(path.c_str());  // a new file at the path
    second.LockFile();
    first.UnLockFile();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(held) << "the waiter holds the old file's lock while another holds the new one";
    second.UnLockFile();
    th.join();
    EXPECT_TRUE(held);
}

// A waiter on a file that its holder removed ends up holding the file that
// is at the path, so the next comer has to wait for it.
TEST(LockFile, WaiterOfARemovedFileHoldsTheOneAtThePath) {
    TempDir t;
    std::string path = t / "lock";
    CreateLockFilePlatform first(path.c_str());
    first.LockFile();
    CreateLockFilePlatform waiter(path.c_str());
    std::thread th([&] { waiter.LockFile(); });
    first.UnlockAndRemove();
    EXPECT_EQ(first.status(), -1);
    th.join();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the waiter made no file at the path";
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);
    waiter.UnlockAndRemove();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(LockFile, UnopenableLockFileLocksNothing) {
    TempDir t;
    CreateLockFilePlatform lock((t / "no/such/dir/lock").c_str());
    EXPECT_EQ(lock.status(), -1);
    lock.LockFile();
    lock.UnLockFile();
    EXPECT_EQ(lock.closeLockFile(), 0);
    std::list<ustring> l;
    EXPECT_EQ(ReadStringListFromFile((t / "no/such/dir/lock").c_str(), (t / "missing").c_str(), l, false), -1);
}

TEST(CriticalSection, EntersOnceAndLeavesOnDestruction) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    {
        CriticalSection cs(&m);
        EXPECT_EQ(cs.end(), 0);  // not entered
        cs.start();
        cs.start();  // no second lock
        EXPECT_TRUE(cs.entered());
        EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY);
    }
    EXPECT_EQ(pthread_mutex_trylock(&m), 0);
    pthread_mutex_unlock(&m);
}

}  // namespace
