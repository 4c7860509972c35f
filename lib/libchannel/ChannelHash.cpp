// Running digests of channel traffic over OpenSSL's EVP interface.
#include "ChannelHash.h"

#include <openssl/evp.h>

HashHandler* HashHandler::Create(const ustring& name) {
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    if (md == nullptr) {
        return nullptr;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) {
        return nullptr;
    }
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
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
