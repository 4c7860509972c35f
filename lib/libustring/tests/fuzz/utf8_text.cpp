// Fuzzes UTF-8 validation, UTF-16 conversion and normalisation of arbitrary
// bytes: no crash, and valid text survives the round trip through UTF-16.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ustring.h"

namespace {

// The conversion warnings of invalid input go to /dev/null while one input
// runs; the sanitizer's reports and the fuzzer's own output keep the real
// standard error.
class QuietStderr {
public:
    QuietStderr()
    {
        static const int real = [] {
            int fd = dup(2);
            if (fd >= 0)
                __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
            return fd;
        }();
        static const int null = open("/dev/null", O_WRONLY);
        real_ = real;
        if (real_ >= 0 && null >= 0)
            dup2(null, 2);
    }
    ~QuietStderr() { Restore(); }
    void Restore()
    {
        if (real_ >= 0)
            dup2(real_, 2);
    }

private:
    int real_;
};

// A broken property: the real standard error back first, so that the
// fuzzer's report and the name of the crash file are seen.
[[noreturn]] void Fail(QuietStderr& quiet)
{
    quiet.Restore();
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    QuietStderr quiet;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ustring s(bytes);
    bool valid = ustring::is_valid(s);
    ustring nfc = s.normalize(ustring::NFC);
    ustring nfd = s.normalize(ustring::NFD);
    if (valid && !s.empty()) {
        ustring back(s.c_str_utf16());
        if (back != s)
            Fail(quiet);
        if (nfc.normalize(ustring::NFC) != nfc || nfd.normalize(ustring::NFD) != nfd)
            Fail(quiet);
        if (nfc.normalize(ustring::NFD) != nfd)
            Fail(quiet);
    }
    if (!valid && (!nfc.empty() || !nfd.empty()))
        Fail(quiet);
    s.append(s.c_str() + s.length() / 2);
    s.trim(" \t");
    (void)s.find(bytes.c_str(), 0);
    (void)s.rfind(bytes.c_str(), ustring::npos);
    return 0;
}
