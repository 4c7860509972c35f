// Helpers for the delta engine tests: see rs_test_support.h.
#include "support/rs_test_support.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "RsFileReader.h"
#include "RsFormat.h"
#include "remove_tree.h"

// Gives each test a folder of its own, moves whole files in and out of memory as byte strings, and
// runs the readers under test. Each of the our* helpers sets up a fresh reader first and then
// calls readFile once, passing its result back unchanged for the caller to check. The last few
// helpers build delta bytes in memory for hand-made inputs.
void ScratchDir::SetUp() {
    char templ[] = "rs_test_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    char* real = realpath(templ, nullptr);
    // The template is relative to the working directory; the resolved absolute path keeps path()
    // valid if that directory changes.
    dir_ = real;
    free(real);
}

void ScratchDir::TearDown() {
    // dir_ is still empty when mkdtemp failed, since the assertion leaves SetUp early.
    if (!dir_.empty())
        testsupport::RemoveTree(dir_);
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

Bytes randomBytes(size_t n, uint32_t seed) {
    // The standard fixes the mt19937 sequence, so equal n and seed give equal bytes on every
    // platform.
    std::mt19937 gen(seed);
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = char(gen() & 0xff);
    return b;
}

int runShell(const std::string& command) {
    int st = std::system(command.c_str());
    // A shell ended by a signal has no exit status, so it also counts as -1.
    if (st == -1 || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

// The path must not contain a single quote itself, as nothing is escaped.
std::string quote(const std::string& path) { return "'" + path + "'"; }

int ourSignature(const std::string& file, const std::string& sig, uint32_t block, uint32_t strong) {
    SimpleFileReader r;
    r.setFile(file.c_str());
    r.setSignature(sig.c_str(), block, strong);
    return r.readFile();
}

int ourDelta(const std::string& sig, const std::string& file, const std::string& delta) {
    SimpleFileReader r;
    r.setFile(file.c_str());
    r.setDelta(delta.c_str(), sig.c_str());
    return r.readFile();
}

int ourPatch(const std::string& basis, const std::string& delta, const std::string& out,
             const std::string& reverse) {
    DeltaFileReader r;
    r.setFile(delta.c_str(), basis.c_str());
    r.pushCopyFile(out.c_str());
    if (!reverse.empty())
        r.setReverseDeltaFile(reverse.c_str());
    return r.readFile();
}

Bytes be(uint64_t v, unsigned width) {
    Bytes b(width, '\0');
    // Fills from the last byte backwards: be(0x1234, 4) gives 00 00 12 34. Bits beyond the width
    // are dropped.
    for (unsigned i = width; i-- > 0;) {
        b[i] = char(v & 0xff);
        v >>= 8;
    }
    return b;
}

Bytes deltaMagic() { return be(RS_DELTA_MAGIC, 4); }

Bytes literalCmd(const Bytes& data) {
    uint8_t h[RS_MAX_COMMAND];
    size_t n = rsEncodeLiteral(h, data.size());
    return Bytes(reinterpret_cast<char*>(h), n) + data;
}

Bytes copyCmd(uint64_t offset, uint64_t length) {
    uint8_t h[RS_MAX_COMMAND];
    size_t n = rsEncodeCopy(h, offset, length);
    return Bytes(reinterpret_cast<char*>(h), n);
}
