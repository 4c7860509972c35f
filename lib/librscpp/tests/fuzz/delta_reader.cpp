// Fuzzes the delta reader: the input is an untrusted delta applied to a
// fixed basis (with a copy, MD4, new signature and reverse delta), then
// merged with itself as a chain of two. Any result code is fine; a crash, a
// hang or a read outside a buffer is not.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "RsDeltaMerger.h"
#include "RsFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string basis = [] {
        std::string b = fuzzBasis(20000);
        fuzzWrite(fuzzPath("basis"), reinterpret_cast<const uint8_t*>(b.data()), b.size());
        return b;
    }();
    (void)basis;
    const std::string delta = fuzzPath("delta");
    fuzzWrite(delta, data, size);

    ustring md4;
    DeltaFileReader reader;
    reader.setFile(delta.c_str(), fuzzPath("basis").c_str());
    reader.pushCopyFile(fuzzPath("out").c_str());
    reader.setHashString(md4);
    reader.setSignature(fuzzPath("out.sig").c_str(), 64, 8);
    reader.setReverseDeltaFile(fuzzPath("reverse").c_str());
    int rc = reader.readFile();
    if (rc == 0) {
        // A reverse delta we wrote must itself apply cleanly.
        DeltaFileReader back;
        back.setFile(fuzzPath("reverse").c_str(), fuzzPath("out").c_str());
        back.pushCopyFile(fuzzPath("back").c_str());
        if (back.readFile() != 0)
            abort();
    }

    DeltaMerger merger;
    merger.pushDelta(delta.c_str());
    merger.pushDelta(delta.c_str());
    merger.setMergedDelta(fuzzPath("merged").c_str());
    merger.mergeDeltas();
    return 0;
}
