// Removes a test's scratch folder and everything in it from this process:
// a shell and rm forked from a sanitized test cost more than most tests'
// own work, and a teardown runs once per case.
#ifndef LOFTRA_TESTS_REMOVE_TREE_H
#define LOFTRA_TESTS_REMOVE_TREE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// False, with the reason on standard error, when something is left; a
// missing folder is not a failure.
inline bool RemoveTree(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::remove_all(path, error) == static_cast<std::uintmax_t>(-1)) {
        std::fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace testsupport

#endif
