// Running digests of channel traffic over OpenSSL's EVP interface.
#include "ChannelHash.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

// OpenSSL 3 keeps MD4 (which uploads with hash offload ask for) in its legacy
// provider. A library context of our own holds it beside the default one, so
// the rest of the process keeps OpenSSL's defaults.
OSSL_LIB_CTX* DigestLibrary() {
    static OSSL_LIB_CTX* library = [] {
        OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
        if (lib != nullptr) {
            OSSL_PROVIDER_load(lib, "default");
            OSSL_PROVIDER_load(lib, "legacy");  // absent: the legacy digests stay unknown
        }
        return lib;
    }();
    return library;
}

// The digest for an OpenSSL name; names only the old lookup knows (aliases
// such as "RSA-SHA1") go through their canonical name.
EVP_MD* FetchDigest(const char* name) {
    OSSL_LIB_CTX* lib = DigestLibrary();
    // A failed lookup leaves nothing in the thread's error queue for the
    // next TLS call to trip over.
    ERR_set_mark();
    EVP_MD* md = EVP_MD_fetch(lib, name, nullptr);
    if (md == nullptr) {
        const EVP_MD* known = EVP_get_digestbyname(name);
        if (known != nullptr) {
            md = EVP_MD_fetch(lib, EVP_MD_get0_name(known), nullptr);
        }
    }
    ERR_pop_to_mark();
    return md;
}

}  // namespace

HashHandler* HashHandler::Create(const ustring& name) {
    EVP_MD* md = FetchDigest(name.c_str());
    if (md == nullptr) {
        return nullptr;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The context keeps its own reference to the digest.
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    EVP_MD_free(md);
    if (!ok) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return new HashHandler(ctx, name);
}

HashHandler::~HashHandler() { EVP_MD_CTX_free(ctx_); }

void HashHandler::Update(const void* data, size_t n) {
    if (n > 0) {
        EVP_DigestUpdate(ctx_, data, n);
    }
}

ustring HashHandler::GetHash() const {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy == nullptr) {
        return ustring();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = EVP_MD_CTX_copy_ex(copy, ctx_) == 1 && EVP_DigestFinal_ex(copy, digest, &len) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok) {
        return ustring();
    }
    static const char kHex[] = "0123456789abcdef";
    char text[EVP_MAX_MD_SIZE * 2 + 1];
    for (unsigned int i = 0; i < len; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0xf];
    }
    text[2 * len] = '\0';
    return ustring(text);
}
