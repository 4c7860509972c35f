// Helpers shared by the filter tests.
#include "support/filter_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives the filter tests their scratch folder and their bridges between strings and the stream
// functions. A TempDir makes a uniquely named folder under TMPDIR, or /tmp when that is unset or
// empty, and removes it with its contents on destruction. ParseText and PrintFilter use in-memory
// streams, so they need no file on disk.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/lf-filter-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string full = path_ + "/" + name;
    std::ofstream out(full, std::ios::binary);
    out << content;
    // Closing flushes the buffer, so the check below also catches a late write error.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int ParseText(const std::string& text, const parser_schema* schema, void* target) {
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (stream == nullptr) {
        // fmemopen refuses a zero-sized buffer; an empty file reads as nothing.
        stream = fopen("/dev/null", "r");
    }
    int rc = parse_stream(stream, schema, target);
    fclose(stream);
    return rc;
}

std::string PrintFilter(const Filter& f, bool* ok) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    int rc = filter_print(&f, stream);
    // Buffer and size are final only after the stream is closed, so the string is built
    // afterwards.
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    if (ok != nullptr) *ok = rc == 0;
    return text;
}
