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

    // Guards the drawing and encoding of every generator's names.
    static pthread_mutex_t m_lock;
};

#endif  // LOFTRA_TMPNAMEGEN_H
