// Temporary names: form, encoding and uniqueness across threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TmpNameGen.h"

namespace {

// strchr also finds the NUL that ends kAlphabet, so without the second test a NUL inside a name
// would pass as a member. An empty name returns true, so its length has to be checked separately.
bool InAlphabet(const ustring& name) {
    for (size_t i = 0; i < name.length(); ++i)
        if (!std::strchr(TmpNameGen::kAlphabet, name[i]) || name[i] == '\0') return false;
    return true;
}

TEST(TmpNameGen, EncodesSixBytesAsEightCharacters) {
    // The last row splits 0x2a 0x39 0x3e into 001010 100011 100100 111110, that is indexes 10, 35,
    // 36 and 62.
    struct Case {
        unsigned char bytes[6];
        const char* name;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, "00000000"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "________"},
        // 0x04 0x20 0xc4 -> 000001 000010 000011 000100 -> "1234"
        {{0x04, 0x20, 0xc4, 0x00, 0x00, 0x3f}, "1234000_"},
        // index 10 'a', 35 'z', 36 'A', 62 '-'
        {{0x2a, 0x39, 0x3e, 0x00, 0x00, 0x00}, "azA-0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(TmpNameGen::EncodeName(c.bytes), ustring(c.name));
}

TEST(TmpNameGen, NamesAreEightAlphabetCharactersAndDiffer) {
    TmpNameGen* gen = TmpNameGen::getInstance();
    ASSERT_EQ(gen, TmpNameGen::getInstance());
    ustring a = gen->getTmpName();
    ustring b = gen->getTmpName();
    EXPECT_EQ(a.length(), 8u);
    EXPECT_TRUE(InAlphabet(a)) << a;
    EXPECT_TRUE(InAlphabet(b)) << b;
    EXPECT_NE(a, b);
}

TEST(TmpNameGen, PathJoinsFolderAndName) {
    ustring empty = TmpNameGen::getInstance()->getTmpPath("");
    // An empty folder still gets the slash, so the length is 1 + 8.
    ASSERT_EQ(empty.length(), 9u);
    EXPECT_EQ(empty[0], '/');
    EXPECT_TRUE(InAlphabet(empty.substr(1)));

    ustring p = TmpNameGen::getInstance()->getTmpPath("/tmp/x");
    ASSERT_EQ(p.length(), 6u + 1 + 8);
    EXPECT_EQ(p.substr(0, 7), ustring("/tmp/x/"));
}

// 48 random bits per name: 8 threads x 2000 names must not collide.
TEST(TmpNameGen, ThreadsGetDistinctNames) {
    // 16000 names make about 1.3e8 pairs over 2^48 values, a chance of less than one in two
    // million that a run fails by accident.
    const int kThreads = 8, kEach = 2000;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            // Each thread appends only to its own got[t], and the outer vector is never resized,
            // so no lock is needed.
            for (int i = 0; i < kEach; ++i) got[t].push_back(TmpNameGen::getInstance()->getTmpName().c_str());
        });
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (auto& v : got) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(TmpNameGen, EveryCharacterOfTheAlphabetTurnsUp) {
    std::set<char> seen;
    // A second generator still draws from the same pool under the same lock, since both are shared
    // by the process.
    TmpNameGen gen;
    // 2000 names hold 16000 characters, about 250 for each of the 64.
    for (int i = 0; i < 2000 && seen.size() < 64; ++i) {
        ustring n = gen.getTmpName();
        for (size_t k = 0; k < n.length(); ++k) seen.insert(n[k]);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
