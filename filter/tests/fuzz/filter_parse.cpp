// Fuzzes the filter file reader with all three schemas. Whatever parses must
// print, parse back and print to the same text, and the path tests must take
// the result without faults.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "lf_filter.h"

namespace {

std::string Print(const Filter& f) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    if (filter_print(&f, stream) != 0) abort();
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

int Parse(const std::string& text, const parser_schema* schema, void* target) {
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (stream == nullptr) return PARSE_FAILED;
    int rc = parse_stream(stream, schema, target);
    fclose(stream);
    return rc;
}

}  // namespace

// The reader prints a line per error or unknown key; keep the target's own
// output quiet (libFuzzer keeps its reports and sanitizer output).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=3");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);

    Filter f;
    filter_init(&f);
    if (Parse(text, &lf_filter_schema, &f) != PARSE_FAILED) {
        std::string first = Print(f);
        Filter again;
        filter_init(&again);
        if (Parse(first, &lf_filter_schema, &again) != PARSE_OK) abort();
        if (Print(again) != first) abort();
        filter_destroy(&again);

        static const char* const paths[] = {"/a/b.txt", "/Photos/x/Thumbs.db", "/.git/config", "rel/path",
                                            "/x/.bashrc", "/tmp/~$doc.docx", "//a//b.", "/"};
        for (const char* path : paths) {
            filter_test_path(&f, 0, path);
            filter_test_path(&f, 1, path);
        }
        filter_test_file_size(&f, 12345);
        filter_test_ea(&f, "com.apple.quarantine");
        for (uint32_t i = 0; i < f.file.black_glob.count; ++i) filter_glob("Thumbs.db", f.file.black_glob.items[i]);
    }
    filter_destroy(&f);

    WhiteList white;
    white_list_init(&white);
    if (Parse(text, &white_list_schema, &white) != PARSE_FAILED) white_list_test(&white, "/a/b.jpg");
    white_list_destroy(&white);

    ForceHashCheckList force;
    force_hash_check_list_init(&force);
    if (Parse(text, &force_hash_check_list_schema, &force) != PARSE_FAILED) {
        static const char* const names[] = {"/a/b.psd", "/a/b", "/.hidden", "/a.b/c"};
        for (const char* name : names)
            if (force_hash_extension_test(&force, name) < 0) abort();
    }
    force_hash_check_list_destroy(&force);
    return 0;
}
