// Base64 encoder and decoder.
#include "Base64Util.h"

#include <cstdlib>
#include <cstring>

namespace {

// Converts bytes to Base64 text and back, using this table and its inverse, Value. Both short
// encoders go through SzBase64EncBuf and differ only in whether a zero byte can end the input
// early. The encoder allocates its result, while the decoder fills the caller's buffer and reports
// how far it got. Neither keeps state between calls.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the 6-bit value of a character, or -1 for one outside the alphabet. That includes "=",
// so the decoder has to deal with padding before it calls this.
int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

char* SzBase64EncBuf(const unsigned char* data, int length, bool stopAtNul) {
    if (!data) return nullptr;
    // A negative length becomes 0 here, before the conversion to an unsigned type could make it
    // huge.
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    // The fixed buffer would cut long input short; a larger one loses nothing.
    size_t size = (n + 2) / 3 * 4 + 1;
    if (size < static_cast<size_t>(kBase64EncBufferSize)) size = kBase64EncBufferSize;
    // The zero fill supplies the terminating NUL wherever the loop stops.
    char* out = static_cast<char*>(calloc(size, 1));
    if (!out) return nullptr;
    size_t pos = 0;
    for (size_t i = 0; i < n; i += 3) {
        if (pos + 4 >= size) break;  // always room for the terminating NUL
        // Looks at the first byte of a group only; a zero in second or third place is encoded like
        // any other byte.
        if (stopAtNul && data[i] == 0) break;
        unsigned b0 = data[i];
        unsigned b1 = i + 1 < n ? data[i + 1] : 0;
        unsigned b2 = i + 2 < n ? data[i + 2] : 0;
        // Three bytes become four 6-bit indexes. "Man" is 77, 97, 110, giving 19, 22, 5, 46 and so
        // "TWFu"; "M" alone gives 19, 16 and two pads, "TQ==".
        out[pos++] = kAlphabet[b0 >> 2];
        out[pos++] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[pos++] = i + 1 < n ? kAlphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=';
        out[pos++] = i + 2 < n ? kAlphabet[b2 & 0x3f] : '=';
    }
    return out;
}

char* SzBase64EncBuffer(const unsigned char* data, int length) { return SzBase64EncBuf(data, length, false); }

char* SzBase64EncOneLine(const unsigned char* data, int length) { return SzBase64EncBuf(data, length, true); }

// A length of 0 or less skips the loop and succeeds with nothing written.
bool EncBase64Dec(const char* text, int length, unsigned char* out, int* outLength) {
    if (!text || !out || !outLength) return false;
    const int room = *outLength;
    int written = 0;
    unsigned acc = 0;
    int inGroup = 0;
    bool ok = true;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            // Padding completes a group: "xx==" or "xxx=" at the very end.
            bool last2 = inGroup == 2 && i + 2 == length && text[i + 1] == '=';
            bool last1 = inGroup == 3 && i + 1 == length;
            ok = last2 || last1;
            // The bytes of a padded group were written as its characters arrived, so clearing the
            // count just keeps the check after the loop from rejecting it.
            inGroup = 0;
            break;
        }
        int v = Value(c);
        if (v < 0) {
            ok = false;
            break;
        }
        // The mask keeps the last four characters, 24 bits, which is more than any one output byte
        // needs.
        acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xffffffu;
        if (inGroup > 0) {
            if (written >= room) {
                ok = false;
                inGroup = 0;
                break;
            }
            // Characters 2, 3 and 4 of a group each complete one byte.
            int shift = 2 * (3 - inGroup);
            // For "TWFu", the second character makes acc 19 * 64 + 22 = 1238, and shifting by 4
            // gives 77, "M". The third makes it 79237, and shifting by 2 and keeping the low byte
            // gives 97, "a".
            out[written++] = static_cast<unsigned char>((acc >> shift) & 0xff);
        }
        inGroup = (inGroup + 1) % 4;
    }
    if (inGroup != 0) ok = false;  // a trailing group of one to three characters
    *outLength = written;
    return ok;
}
