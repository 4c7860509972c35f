// HashHandler: the running digest a Channel keeps over the bytes it reads and
// writes while hashing is enabled.
#ifndef LIBCHANNEL_CHANNEL_HASH_H
#define LIBCHANNEL_CHANNEL_HASH_H

#include <cstddef>

#include "ustring.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

class HashHandler {
public:
    // A handler for the OpenSSL digest named `name`, or null when the name is
    // unknown or the digest cannot start.
    static HashHandler* Create(const ustring& name);
    ~HashHandler();
    HashHandler(const HashHandler&) = delete;
    HashHandler& operator=(const HashHandler&) = delete;

    void Update(const void* data, size_t n);
    // Lower-case hex of the bytes so far (the digest goes on), or "" on failure.
    ustring GetHash() const;
    const ustring& Algorithm() const { return algorithm_; }

private:
    HashHandler(EVP_MD_CTX* ctx, const ustring& algorithm) : ctx_(ctx), algorithm_(algorithm) {}

    EVP_MD_CTX* ctx_;
    ustring algorithm_;
};

#endif
