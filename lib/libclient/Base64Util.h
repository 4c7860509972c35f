// Base64 (standard alphabet, "=" padding, no line breaks) for byte buffers,
// used by the stored-password scrambling and the programs' settings.
#ifndef LOFTRA_BASE64UTIL_H
#define LOFTRA_BASE64UTIL_H

// Size of the buffers the encoders return: input of up to 2301 bytes fits
// with its terminating NUL. Longer input gets a buffer just large enough.
const int kBase64EncBufferSize = 3072;

// A new NUL-terminated buffer (release with free()) holding the Base64 text
// of length bytes; null when data is null; an empty text for length <= 0.
// With stopAtNul, encoding ends before a group whose first byte is 0.
char* SzBase64EncBuf(const unsigned char* data, int length, bool stopAtNul);
char* SzBase64EncBuffer(const unsigned char* data, int length);
char* SzBase64EncOneLine(const unsigned char* data, int length);

// Decodes length characters of text into out; *outLength is the room on entry
// and the bytes written on return (also on failure). True exactly when the
// whole text decoded; false on a character outside the alphabet, "=" other
// than as the final one or two characters of a full group, a trailing group
// of two or three characters, no room left, or a null pointer.
bool EncBase64Dec(const char* text, int length, unsigned char* out, int* outLength);

#endif  // LOFTRA_BASE64UTIL_H
