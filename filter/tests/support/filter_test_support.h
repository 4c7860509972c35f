// Helpers shared by the filter tests: a fresh temporary folder per test, and
// parsing a filter from text.
#ifndef LOFTRA_FILTER_TEST_SUPPORT_H
#define LOFTRA_FILTER_TEST_SUPPORT_H

#include <string>

#include "lf_filter.h"

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes content to name inside the folder; returns the full path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string ReadWholeFile(const std::string& path);

// Parses text with the schema into target; what parse() returns.
int ParseText(const std::string& text, const parser_schema* schema, void* target);

// filter_print into a string; "" with a failure flagged by ok.
std::string PrintFilter(const Filter& f, bool* ok = nullptr);

// A Filter that is initialised on construction and destroyed with the scope.
struct ScopedFilter {
    Filter f;
    ScopedFilter() { filter_init(&f); }
    ~ScopedFilter() { filter_destroy(&f); }
    ScopedFilter(const ScopedFilter&) = delete;
    ScopedFilter& operator=(const ScopedFilter&) = delete;
};

#endif  // LOFTRA_FILTER_TEST_SUPPORT_H
