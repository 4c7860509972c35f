// Where a test finds the source tree, its library's data and what the build
// staged (the bundle, helper programs). The folders are compiled into one
// small generated object of the build (loftra_test_paths), never into the
// tests' own objects, so a compiler cache serves a clone in any folder.
#ifndef LOFTRA_TESTS_TEST_PATHS_H
#define LOFTRA_TESTS_TEST_PATHS_H

#include <string>

namespace loftra_test {
// The top of the source tree and of the build tree, without a trailing '/'.
const char* SourceDir();
const char* BuildDir();
inline std::string InBuild(const char* relative) { return std::string(BuildDir()) + "/" + relative; }
// The interpreter the Python peers and reference scripts run under.
const char* Python();
}  // namespace loftra_test

// A benchmark that compiles a test helper may name the source folder itself.
#ifndef LOFTRA_SOURCE_DIR
#define LOFTRA_SOURCE_DIR (std::string(::loftra_test::SourceDir()))
#endif
// LOFTRA_TEST_DATA_SUBDIR is the library's tests/data below the source tree.
#ifdef LOFTRA_TEST_DATA_SUBDIR
#define LOFTRA_TEST_DATA_DIR (LOFTRA_SOURCE_DIR + "/" LOFTRA_TEST_DATA_SUBDIR)
#endif
// The staged bundle's Contents folder.
#define LOFTRA_BUNDLE_CONTENTS (::loftra_test::InBuild("bundle/Loftra.app/Contents"))

#endif
