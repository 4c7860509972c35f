// Fuzzes the Base64 decoder and checks it against the encoder: whatever
// decodes completely encodes to a text of the same length that decodes to the
// same bytes (unused low bits may differ), and the decoder never writes past
// the room it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base64Util.h"
#include "SyncPass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    int room = static_cast<int>(size % 7 == 0 ? size / 2 : size);
    std::vector<unsigned char> out(static_cast<size_t>(room) + 1);
    int len = room;
    bool ok = EncBase64Dec(text, static_cast<int>(size), out.data(), &len);
    if (len < 0 || len > room) abort();
    if (ok) {
        char* back = SzBase64EncBuffer(out.data(), len);
        if (!back || strlen(back) != size) abort();
        std::vector<unsigned char> again(static_cast<size_t>(len) + 1);
        int len2 = len;
        if (!EncBase64Dec(back, static_cast<int>(size), again.data(), &len2) || len2 != len ||
            memcmp(again.data(), out.data(), static_cast<size_t>(len)) != 0)
            abort();
        free(back);
    }
    ustring password;
    SyncPassDec(ustring(std::string(text, strnlen(text, size))), password);
    return 0;
}
