// Fuzzes the AppleDouble reader with files as the server could send them:
// a file is read or refused, never read past; what is read writes back and
// reads again to the same metadata.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "AppleDouble.h"
#include "AppleDoubleFile.h"

namespace {

std::string& Dir() {
    static std::string dir;
    return dir;
}

void RemoveDir() {
    unlink((Dir() + "/in").c_str());
    unlink((Dir() + "/out").c_str());
    rmdir(Dir().c_str());
}

std::string TempPath(const char* name) {
    if (Dir().empty()) {
        char tmpl[] = "/tmp/adouble-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        Dir() = tmpl;
        atexit(RemoveDir);
    }
    return Dir() + "/" + name;
}

bool SameBytes(const uint8_t* a, uint32_t alen, const uint8_t* b, uint32_t blen) {
    return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = TempPath("in"), out = TempPath("out");
    int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
    close(fd);

    AppleDouble ad;
    if (FileConverter().Read(in, ad) != 0) return 0;

    // Names beyond the format's 127 bytes are not written back.
    for (const ExtendedAttribute& a : ad.GetExtendedAttributes())
        if (a.GetName().size() > adouble::kMaxNameLength) return 0;
    if (FileConverter().Write(out, ad) != 0) abort();
    AppleDouble back;
    if (FileConverter().Read(out, back) != 0) abort();

    const auto& x = ad.GetExtendedAttributes();
    const auto& y = back.GetExtendedAttributes();
    if (x.size() != y.size()) abort();
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].GetName() != y[i].GetName()) abort();
        if (!SameBytes(x[i].GetValue(), x[i].GetValueLength(), y[i].GetValue(), y[i].GetValueLength())) abort();
    }
    if (!SameBytes(ad.GetFinderInfo().GetValue(), ad.GetFinderInfo().GetValueLength(), back.GetFinderInfo().GetValue(),
                   back.GetFinderInfo().GetValueLength()))
        abort();
    if (!SameBytes(ad.GetResourceFork().GetValue(), ad.GetResourceFork().GetValueLength(),
                   back.GetResourceFork().GetValue(), back.GetResourceFork().GetValueLength()))
        abort();
    return 0;
}
