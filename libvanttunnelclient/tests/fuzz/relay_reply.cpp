// Fuzzes what a relay may send back: reply lines and token envelopes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "VantTunnelClient.h"

// Hands each input to three parsers in turn: as a status line cut to 1023 bytes, as an envelope
// and as Base64 text, and aborts on an impossible output length.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size < 1023 ? size : 1023);
    int status = 0;
    (void)VANTTunnelParseStatusLine(line.c_str(), &status);

    unsigned char out[1024];
    int n = VANTCryptoDecrypt(out, sizeof(out), data, size);
    if (n < 0 || n > static_cast<int>(sizeof(out)))
        std::abort();
    // A refusal of -1 is normal here, so just the upper bound is checked.
    int m = VANTCryptoBase64Decode(out, sizeof(out), reinterpret_cast<const char*>(data), size);
    if (m > static_cast<int>(sizeof(out)))
        std::abort();
    return 0;
}
