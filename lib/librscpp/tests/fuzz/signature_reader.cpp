// Fuzzes the signature reader: the input is an untrusted signature file; a
// delta of a fixed content (partly the basis the seeds were signed from,
// partly the input itself) is made against it in one pass with a new
// signature, whose strong sums the delta may reuse.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "RsFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sig = fuzzPath("sig");
    fuzzWrite(sig, data, size);
    std::string target = fuzzBasis(6000);
    target.insert(3000, reinterpret_cast<const char*>(data), size < 500 ? size : 500);
    fuzzWrite(fuzzPath("target"), reinterpret_cast<const uint8_t*>(target.data()), target.size());

    ustring md4;
    SimpleFileReader reader;
    reader.setFile(fuzzPath("target").c_str());
    reader.setHashString(md4);
    reader.setSignature(fuzzPath("new.sig").c_str(), 64, 8);
    reader.setDelta(fuzzPath("delta").c_str(), sig.c_str());
    reader.readFile();
    return 0;
}
