// TmpNameGen: the process-wide source of random 8-character names for
// temporary files (downloads, recycle-bin moves, received byte buffers).
// Names are random so that many temporary files in one folder, made by
// several threads, do not collide; nothing checks that a name is free.
//
// A name is six random bytes from OpenSSL's generator written as eight
// characters of the 64-character alphabet "0-9a-zA-Z-_", three bytes to four
// characters, most significant bits first.
//
// Thread safety: getInstance, getTmpName and getTmpPath may be called from any
// thread; names are drawn under TmpNameGen::m_lock.
#ifndef LOFTRA_TMPNAMEGEN_H
#define LOFTRA_TMPNAMEGEN_H

#include <pthread.h>

#include <cstddef>

#include "ustring.h"

class TmpNameGen {
public:
    // Bytes drawn for one name and characters in a name.
    static const size_t kRandomBytes = 6;
    static const size_t kNameLength = 8;
    // Index 0..63 -> character of a name.
    static const char kAlphabet[65];

    // The process's generator; made on first use (thread-safe), never destroyed.
    static TmpNameGen* getInstance();

    TmpNameGen();
    TmpNameGen(const TmpNameGen&) = delete;
    TmpNameGen& operator=(const TmpNameGen&) = delete;

    // A new random name of kNameLength characters of kAlphabet.
    ustring getTmpName();
    // folder + "/" + getTmpName(); whether folder exists is the caller's business.
    ustring getTmpPath(const ustring& folder);

    // Writes the name of six bytes: b0..b5 -> 8 characters, 3 bytes to 4.
    static ustring EncodeName(const unsigned char bytes[kRandomBytes]);

    // RC4 key schedule and keystream over a 256-byte state. Names do not come
    // from them: a keystream keyed by the time of day is guessable, so names
    // are drawn from OpenSSL's generator.
    // get_key writes the time of day as "<seconds>-<microseconds>" into buffer
    // (at most size bytes, NUL-terminated when size > 0).
    static void get_key(char* buffer, size_t size);
    // state becomes 0..255 mixed by all 256 bytes of key (text and the zeros
    // after it). A key whose first byte is 0 is first filled from the C
    // library generator seeded with the time.
    static void rc4_init(unsigned char* state, unsigned char* key);
    // count keystream bytes into out, stepping state (i from 1, j from 0).
    static void rc4_randomize(unsigned char* state, unsigned char* out, size_t count);

    // Guards the drawing and encoding of every generator's names.
    static pthread_mutex_t m_lock;

private:
    // The six random bytes of the last name (under m_lock).
    unsigned char m_output[kRandomBytes];
};

#endif  // LOFTRA_TMPNAMEGEN_H
