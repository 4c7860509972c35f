// Fuzzes UTF-8 validation, UTF-16 conversion and normalisation of arbitrary
// bytes: no crash, and valid text survives the round trip through UTF-16.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "ustring.h"

// Invalid input makes the conversions warn on standard error, a line per
// input. The target's standard error goes to /dev/null for the whole run;
// libFuzzer keeps a copy of the real one, so its own reports (a crash, a
// time-out, a leak, the name of the crash file) and the sanitizers' reports
// are seen.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzscratch::PrependFlag(argc, argv, "-close_fd_mask=2");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ustring s(bytes);
    bool valid = ustring::is_valid(s);
    ustring nfc = s.normalize(ustring::NFC);
    ustring nfd = s.normalize(ustring::NFD);
    if (valid && !s.empty()) {
        ustring back(s.c_str_utf16());
        if (back != s)
            std::abort();
        if (nfc.normalize(ustring::NFC) != nfc || nfd.normalize(ustring::NFD) != nfd)
            std::abort();
        if (nfc.normalize(ustring::NFD) != nfd)
            std::abort();
    }
    if (!valid && (!nfc.empty() || !nfd.empty()))
        std::abort();
    s.append(s.c_str() + s.length() / 2);
    s.trim(" \t");
    (void)s.find(bytes.c_str(), 0);
    (void)s.rfind(bytes.c_str(), ustring::npos);
    return 0;
}
