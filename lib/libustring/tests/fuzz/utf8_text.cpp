// Fuzzes UTF-8 validation, UTF-16 conversion and normalisation of arbitrary
// bytes: no crash, and valid text survives the round trip through UTF-16.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static bool quiet = [] { return std::freopen("/dev/null", "w", stderr) != nullptr; }();
    (void)quiet;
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
