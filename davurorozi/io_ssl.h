// TLS devices: buffered devices that run TLS 1.2 or newer over a Socket with
// OpenSSL, and the trust rules that decide whether a server is accepted.
//
// Client trust rules, applied after the handshake (verification is on unless
// a caller turns it off):
//  - verify on: the chain must verify against the CA bundle and, when a host
//    name is set, the certificate must carry it (OpenSSL's host check);
//    rejection is error -101;
//  - verify off: a non-empty pinned signature must equal the peer's
//    signature text (-102); an empty one accepts the certificate (the first
//    contact, which the user confirms and pins);
//  - a peer without a certificate is always refused (-101).
//
// Thread safety: none; one thread uses a device at a time. Waits poll the
// controller's abort decision every 3 s slice.
#ifndef DAVURUROZI_IO_SSL_H
#define DAVURUROZI_IO_SSL_H

#include <memory>
#include <string>

#include "io_buffered.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace qor {

// TLS errors kept in error() besides those of io_buffered.h.
enum SslIOError {
    kSslErrNotSocket = -100,      // the device to load is not a Socket
    kSslErrVerify = -101,         // chain, host name or missing certificate
    kSslErrSignature = -102,      // pinned signature differs
};

class SslSocket : public BufferedIOBase {
public:
    ~SslSocket() override;  // unloads, frees the context

    void unload() override;  // sends close_notify once, frees session and socket clone
    // Reads smaller than a TLS record are served from one decrypted record
    // taken ahead: a reply parsed a few bytes at a time costs one SSL_read
    // per record, not one per field.
    int read(void* buf, size_t n) override;
    // Refused (-1) while bytes taken ahead, decrypted or not, are unread:
    // they would be lost.
    int handoverTo(BufferedIOBase& other) override;
    // Writes below kPendingLimit wait here, as the plain device's do, and
    // leave together at the next flush, read or larger write: a request of
    // many small members costs one TLS record and one send, not one each.
    int write(const void* buf, size_t n) override;
    int flush() override;  // 0, or -1 (also without a session)
    bool holds(size_t n) const override { return ssl_ != nullptr && pending_.size() + n <= kPendingLimit; }
    SSL* getSsl() const { return ssl_; }
    bool isLoaded() const { return ssl_ != nullptr; }
    // For sessions loaded from now on: the session takes from the socket all
    // that has arrived, not a record's header and then its body, so a reply
    // costs one receive instead of two or three. Only for a session that
    // stays on its socket to the end: handoverTo refuses while the session
    // holds bytes it has not decrypted yet.
    void setReadAhead(bool on) { read_ahead_ = on; }

protected:
    explicit SslSocket(SSL_CTX* ctx);
    // Creates the session on a clone of the socket and runs the handshake.
    int loadAndHandshake(IOBase& device, bool client);
    // Before the handshake: session settings of a subclass. 0 or -1.
    virtual int prepareSession();
    // The session has completed its handshake; a subclass may reject the peer.
    virtual int afterHandshake() { return 0; }
    void freeSession();

    SSL_CTX* ctx_;
    SSL* ssl_ = nullptr;

    static const size_t kPendingLimit = 16384;  // one full TLS record

private:
    // Through the session now, in abortable waits; the count written.
    int writeNow(const char* buf, size_t n);
    // Sends what waits in pending_: 0, or -1 with the unsent rest kept.
    int flushPending();

    std::string pending_;
    bool read_ahead_ = false;
    std::unique_ptr<char[]> ahead_;  // decrypted, not yet read: [ahead_pos_, ahead_end_)
    size_t ahead_pos_ = 0;
    size_t ahead_end_ = 0;

    enum Action { kDone, kWaitRead, kWaitWrite, kWaitCurrent, kClosed, kFailed };
    Action classify(int ret);
    // After a read or write that did not move bytes: waits for the direction
    // the session asked for. False when the transfer should stop.
    bool waitForAction(Action action, time_t since);
};

class SslClientSocket : public SslSocket {
public:
    // Cipher list of the client context: AES-GCM/CBC with and without ECDHE.
    static const char* const kCipherList;

    SslClientSocket();
    int load(IOBase& device) override;

    void setVerify(bool verify) { verify_ = verify; }
    bool verify() const { return verify_; }
    int setVerifyCa(const std::string& path);  // PEM bundle; 0 or -1
    // The system's trusted authorities, where OpenSSL keeps them
    // (/etc/ssl/certs, or SSL_CERT_DIR and SSL_CERT_FILE when set); 0 or -1.
    int setVerifySystemCa();
    // Installs a certificate callback with OpenSSL's mode set to none (the
    // handshake then never fails on certificate problems; the rules above
    // still apply after it).
    void setVerifyCallback(int (*callback)(int, X509_STORE_CTX*));
    void setVerifyHostname(const std::string& host) { host_ = host; }
    void setVerifySignature(const std::string& signature) { signature_ = signature; }
    // The peer certificate's signature as lower-case hex bytes joined by
    // colons (what X509_signature_dump prints, line breaks removed). Always
    // 0; `out` is left untouched when there is no peer certificate.
    int getPeerSSLSignature(std::string& out) const;
    // Checks of the established session: 0 or -1.
    int verifySignature() const;
    int verifyResult() const;
    int verifyHostname() const;
    // Whether the expected host name is named by the certificate's first
    // subject common name, by one of its DNS alternative names, or by a name
    // pattern. Matching is OpenSSL's own (case-insensitive; a wildcard only
    // as the whole left-most label, standing for exactly one label).
    bool matchSubjectCommonName(X509* cert) const;
    bool matchSubjectAlternativeName(X509* cert) const;
    bool matchHostname(const std::string& pattern) const;

protected:
    int prepareSession() override;
    int afterHandshake() override;

private:
    bool verify_ = true;
    std::string host_;
    std::string signature_;
};

class SslServerSocket : public SslSocket {
public:
    SslServerSocket();
    int load(IOBase& device) override;

    int setCipherList(const std::string& list);  // RC4 is always excluded
    int setCertificate(const std::string& path);  // PEM chain file
    int setPrivateKey(const std::string& path);   // PEM key file
};

}  // namespace qor

#endif
