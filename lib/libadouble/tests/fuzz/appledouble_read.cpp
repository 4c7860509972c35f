// Fuzzes the AppleDouble reader with files as the server could send them:
// a file is read or refused, never read past; what is read writes back and
// reads again to the same metadata.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "AppleDouble.h"
#include "AppleDoubleFile.h"
#include "Logger.h"
#include "fuzz_input_file.h"

namespace {

using namespace fuzzinput;

const char* const kNames[] = {"in", "out"};

bool SameBytes(const uint8_t* a, uint32_t alen, const uint8_t* b, uint32_t blen) {
    return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = [] {
        // Refused inputs log a line each: silence the logger for the run.
        Logger::Destroy();
        return FuzzPath(kNames[0]);
    }();
    static const std::string out = FuzzPath(kNames[1]);
    WriteInput(in, data, size);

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
