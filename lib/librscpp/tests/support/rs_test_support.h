// Helpers for the delta engine tests: a scratch folder per test, file
// contents as byte strings, seeded random content, and the engine's and
// rdiff's operations on files.
#ifndef LOFTRA_RS_TEST_SUPPORT_H
#define LOFTRA_RS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using Bytes = std::string;

// A fresh folder under the build tree, removed after the test.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& data);
Bytes randomBytes(size_t n, uint32_t seed);

// Runs a shell command; its exit status (-1 if it could not run).
int runShell(const std::string& command);
std::string quote(const std::string& path);

// The engine's one-pass operations; each returns the reader's result.
int ourSignature(const std::string& file, const std::string& sig, uint32_t block, uint32_t strong);
int ourDelta(const std::string& sig, const std::string& file, const std::string& delta);
int ourPatch(const std::string& basis, const std::string& delta, const std::string& out,
             const std::string& reverse = std::string());

// Delta bytes from commands, for hand-made deltas.
Bytes be(uint64_t v, unsigned width);
Bytes deltaMagic();
Bytes literalCmd(const Bytes& data);   // smallest form
Bytes copyCmd(uint64_t offset, uint64_t length);  // smallest widths

#endif  // LOFTRA_RS_TEST_SUPPORT_H
