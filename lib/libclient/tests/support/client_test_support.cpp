// Test helpers of the client utilities.
#include "client_test_support.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "remove_tree.h"

namespace clienttest {

// Gives tests scratch folders, tmpfs mounts, shell commands and whole-file reads and writes. A
// TmpfsMount holds a TempDir as its mount point, so its destructor detaches the mount first and
// the member's destructor then removes the bare folder. Failures show in different ways: a folder
// that cannot be made aborts the process, a refused mount is kept as text for the test to read,
// and Capture returns an empty string when popen fails.
TempDir::TempDir(const std::string& base) {
    const char* tmp = getenv("TMPDIR");
    std::string templ = (base.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : base) + "/loftra-client-XXXXXX";
    // mkdtemp replaces the X's inside templ itself, so path_ can only be taken after the call.
    if (!mkdtemp(&templ[0])) {
        perror("mkdtemp");
        abort();
    }
    path_ = templ;
}

TempDir::~TempDir() { testsupport::RemoveTree(path_); }

TmpfsMount::TmpfsMount(const std::string& size) {
    std::string opts = "size=" + size + ",mode=0755";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0)
        mounted_ = true;
    else
        error_ = std::string("mount of a tmpfs was refused: ") + strerror(errno);
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

int Run(const std::string& command) {
    int rc = system(command.c_str());
    // A shell that could not be started and one killed by a signal both give -1, which no exit
    // status (0 to 255) can equal.
    if (rc == -1 || !WIFEXITED(rc)) return -1;
    return WEXITSTATUS(rc);
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string Quote(const std::string& text) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Hex(const std::string& bytes) {
    static const char k[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        // High half first: byte 0x2f gives "2", then "f". The unsigned loop variable keeps bytes
        // from 0x80 up from becoming negative indexes.
        h += k[c >> 4];
        h += k[c & 15];
    }
    return h;
}

}  // namespace clienttest
