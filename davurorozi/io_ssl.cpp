// TLS devices over OpenSSL 3: handshake and transfers in abortable 3 s wait
// slices, and the client's trust rules.
#include "io_ssl.h"

#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include "io_net.h"
#include "io_socket.h"

namespace qor {

namespace {

// A socket BIO that sends with MSG_NOSIGNAL, so a peer that went away is an
// error return rather than a SIGPIPE that kills the process.
int SocketBioWrite(BIO* bio, const char* buf, int len) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t r = ::send(fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (r < 0 && BIO_sock_should_retry(-1)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(r);
}

int SocketBioRead(BIO* bio, char* buf, int len) {
    if (buf == nullptr || len <= 0) {
        return 0;
    }
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t r = ::recv(fd, buf, static_cast<size_t>(len), 0);
    if (r < 0 && BIO_sock_should_retry(-1)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(r);
}

int SocketBioPuts(BIO* bio, const char* text) {
    return SocketBioWrite(bio, text, static_cast<int>(strlen(text)));
}

long SocketBioCtrl(BIO* bio, int cmd, long, void* ptr) {
    switch (cmd) {
        case BIO_C_GET_FD: {
            int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
            if (ptr != nullptr) {
                *static_cast<int*>(ptr) = fd;
            }
            return fd;
        }
        case BIO_CTRL_FLUSH:
        case BIO_CTRL_DUP:
            return 1;
        case BIO_CTRL_GET_CLOSE:
            return BIO_NOCLOSE;  // the descriptor belongs to the channel
        case BIO_CTRL_SET_CLOSE:
            return 1;
        default:
            return 0;
    }
}

BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "qor socket");
        BIO_meth_set_write(m, SocketBioWrite);
        BIO_meth_set_read(m, SocketBioRead);
        BIO_meth_set_puts(m, SocketBioPuts);
        BIO_meth_set_ctrl(m, SocketBioCtrl);
        return m;
    }();
    return method;
}

SSL_CTX* NewContext(const SSL_METHOD* method) {
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (ctx != nullptr) {
        // Nothing below TLS 1.2 is offered or accepted.
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    }
    return ctx;
}

// Reading a bundle of authorities decodes every certificate in it, which
// costs far more than a connection's handshake (the system's bundle holds
// about 150). Every socket of the process shares one store per bundle,
// read again only when the file itself changed.
class TrustStores {
public:
    // The store for `file` (with the directory `dir` behind it for the
    // system's), a new reference, or nullptr when it cannot be read.
    X509_STORE* get(const std::string& file, const std::string& dir, bool system) {
        const std::string key = stamp(file);
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& entry = system ? system_ : named_;
        if (entry.store == nullptr || entry.file != file || entry.dir != dir || entry.stamp != key) {
            X509_STORE* fresh = load(file, system);
            if (fresh == nullptr) {
                return nullptr;
            }
            X509_STORE_free(entry.store);
            entry = Entry{file, dir, key, fresh};
        }
        X509_STORE_up_ref(entry.store);
        return entry.store;
    }

private:
    struct Entry {
        std::string file, dir, stamp;
        X509_STORE* store = nullptr;
    };

    // What tells one version of a file from the next.
    static std::string stamp(const std::string& file) {
        struct stat st;
        if (file.empty() || ::stat(file.c_str(), &st) != 0) {
            return "-";
        }
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
               ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
               std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    }

    static X509_STORE* load(const std::string& file, bool system) {
        X509_STORE* store = X509_STORE_new();
        if (store == nullptr) {
            return nullptr;
        }
        bool ok;
        if (system) {
            // As OpenSSL's own default paths: the bundle when there is one,
            // the hashed folder looked up on demand; a missing bundle is no
            // error.
            ok = X509_STORE_set_default_paths(store) == 1;
            ERR_clear_error();
        } else {
            ok = X509_STORE_load_file(store, file.c_str()) == 1;
        }
        if (!ok) {
            X509_STORE_free(store);
            return nullptr;
        }
        return store;
    }

    std::mutex mutex_;
    Entry system_;
    Entry named_;  // the last bundle named by path: a process uses one
};

TrustStores& Trust() {
    static TrustStores* stores = new TrustStores;  // lives as long as the sockets that share it
    return *stores;
}

// Where OpenSSL's default paths point, the environment's overrides included.
std::string DefaultPath(const char* env_name, const char* built_in) {
    const char* value = std::getenv(env_name);
    return value != nullptr ? value : built_in;
}

int UseStore(SSL_CTX* ctx, X509_STORE* store) {
    if (store == nullptr) {
        return -1;
    }
    SSL_CTX_set_cert_store(ctx, store);  // takes the reference
    return 0;
}

const size_t kMaxSslChunk = INT_MAX;
// The largest TLS record's payload: a read-ahead never needs more.
const size_t kAheadSize = 16384;

// Host names match whole labels only: "*.b.c", never "a*.b.c".
const unsigned kHostFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;

}  // namespace

// ---- SslSocket ----

SslSocket::SslSocket(SSL_CTX* ctx) : ctx_(ctx) {}

SslSocket::~SslSocket() {
    unload();
    SSL_CTX_free(ctx_);
}

void SslSocket::freeSession() {
    pending_.clear();
    ahead_pos_ = ahead_end_ = 0;
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    delete io_;
    io_ = nullptr;
}

void SslSocket::unload() {
    if (ssl_ != nullptr && SSL_is_init_finished(ssl_) && error_ == 0 && flags_ == 0) {
        // What was written goes before the end, as it did unbuffered.
        flushPending();
        // One close_notify, without waiting for the peer's, so the peer can
        // tell an orderly end from a cut connection.
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    freeSession();
    clear();
}

SslSocket::Action SslSocket::classify(int ret) {
    int e = SSL_get_error(ssl_, ret);
    switch (e) {
        case SSL_ERROR_NONE:
            return kDone;
        case SSL_ERROR_WANT_READ:
            return kWaitRead;
        case SSL_ERROR_WANT_WRITE:
            return kWaitWrite;
        case SSL_ERROR_WANT_X509_LOOKUP:
        case SSL_ERROR_WANT_CONNECT:
        case SSL_ERROR_WANT_ACCEPT:
            return kWaitCurrent;
        case SSL_ERROR_ZERO_RETURN:
            // The peer ended the session in order: a short transfer, no error.
            flags_ |= kNoRead | kNoWrite;
            return kClosed;
        case SSL_ERROR_SYSCALL: {
            bool queue_empty = ERR_peek_error() == 0;
            ERR_clear_error();
            if (ret == 0 && queue_empty) {
                flags_ |= kNoRead | kNoWrite;
            }
            error_ = kIOErrIO;
            return kFailed;
        }
        default: {
            unsigned long last = ERR_peek_last_error();
            // OpenSSL 3 reports a connection cut without close_notify this way.
            if (ERR_GET_LIB(last) == ERR_LIB_SSL && ERR_GET_REASON(last) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                flags_ |= kNoRead | kNoWrite;
            }
            ERR_clear_error();
            error_ = kIOErrIO;
            return kFailed;
        }
    }
}

int SslSocket::loadAndHandshake(IOBase& device, bool client) {
    Socket* sock = dynamic_cast<Socket*>(&device);
    if (sock == nullptr) {
        error_ = kSslErrNotSocket;
        return -1;
    }
    freeSession();
    clear();
    if (ctx_ == nullptr) {
        error_ = kIOErrIO;
        return -1;
    }
    io_ = device.clone();
    ssl_ = SSL_new(ctx_);
    BIO* bio = ssl_ != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) {
        error_ = kIOErrIO;
        freeSession();
        return -1;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(sock->fd())));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_, bio, bio);
    if (read_ahead_) {
        SSL_set_read_ahead(ssl_, 1);
    }
    if (client) {
        SSL_set_connect_state(ssl_);
    } else {
        SSL_set_accept_state(ssl_);
    }
    if (prepareSession() != 0) {
        error_ = kIOErrIO;
        freeSession();
        return -1;
    }

    IOBase::Mode direction = IOBase::MODE_READ_WRITE;
    time_t started = Now();
    for (;;) {
        if (functionAbort()) {
            error_ = kIOErrAborted;
            break;
        }
        ERR_clear_error();
        int r = SSL_do_handshake(ssl_);
        if (r == 1) {
            if (afterHandshake() != 0) {
                break;
            }
            return 0;
        }
        Action action = classify(r);
        if (action == kWaitRead) {
            direction = IOBase::MODE_READ;
        } else if (action == kWaitWrite) {
            direction = IOBase::MODE_WRITE;
        } else if (action != kWaitCurrent) {
            break;
        }
        if (!waitReady(direction, started)) {
            break;
        }
    }
    freeSession();
    return -1;
}

bool SslSocket::waitForAction(Action action, time_t since) {
    IOBase::Mode mode;
    if (action == kWaitRead) {
        mode = IOBase::MODE_READ;
    } else if (action == kWaitWrite) {
        mode = IOBase::MODE_WRITE;
    } else if (action == kWaitCurrent) {
        mode = IOBase::MODE_READ_WRITE;
    } else {
        return false;
    }
    return waitReady(mode, since);
}

int SslSocket::read(void* buf, size_t n) {
    // A reply is never awaited while the request still waits here.
    if (!pending_.empty() && flushPending() != 0) {
        return 0;
    }
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    time_t last = Now();
    while (done < n) {
        if (ahead_pos_ < ahead_end_) {
            size_t take = std::min(n - done, ahead_end_ - ahead_pos_);
            memcpy(out + done, ahead_.get() + ahead_pos_, take);
            ahead_pos_ += take;
            done += take;
            continue;
        }
        if (ssl_ == nullptr || !isGoodToRead() || error_ != 0) {
            break;
        }
        // A large rest goes straight to the caller; a small one takes the
        // whole next record (SSL_read never returns more than one).
        const bool direct = n - done >= kAheadSize;
        size_t chunk = direct ? std::min(n - done, kMaxSslChunk) : kAheadSize;
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlReadSize(chunk));
        }
        if (!direct && !ahead_) {
            ahead_.reset(new char[kAheadSize]);
        }
        ERR_clear_error();
        int r = SSL_read(ssl_, direct ? out + done : ahead_.get(), static_cast<int>(chunk));
        if (r > 0) {
            if (direct) {
                done += static_cast<size_t>(r);
            } else {
                ahead_pos_ = 0;
                ahead_end_ = static_cast<size_t>(r);
            }
            if (controller_ != nullptr) {
                controller_->handleAfterRead(static_cast<size_t>(r));
            }
            last = Now();
            continue;
        }
        if (!waitForAction(classify(r), last)) {
            break;
        }
    }
    return static_cast<int>(done);
}

int SslSocket::handoverTo(BufferedIOBase& other) {
    if (ahead_pos_ < ahead_end_ || (ssl_ != nullptr && SSL_has_pending(ssl_) == 1)) {
        return -1;
    }
    return BufferedIOBase::handoverTo(other);
}

int SslSocket::write(const void* buf, size_t n) {
    if (ssl_ == nullptr || !isGoodToWrite() || error_ != 0) {
        return 0;
    }
    const char* in = static_cast<const char*>(buf);
    if (pending_.size() + n > kPendingLimit && flushPending() != 0) {
        return 0;
    }
    if (n <= kPendingLimit) {
        pending_.append(in, n);
        return static_cast<int>(n);
    }
    return writeNow(in, n);
}

int SslSocket::flushPending() {
    if (pending_.empty()) {
        return 0;
    }
    size_t done = static_cast<size_t>(writeNow(pending_.data(), pending_.size()));
    pending_.erase(0, done);
    return pending_.empty() ? 0 : -1;
}

int SslSocket::writeNow(const char* in, size_t n) {
    size_t done = 0;
    time_t last = Now();
    while (done < n && ssl_ != nullptr && isGoodToWrite() && error_ == 0) {
        size_t chunk = std::min(n - done, kMaxSslChunk);
        if (controller_ != nullptr) {
            chunk = std::max<size_t>(1, controller_->controlWriteSize(chunk));
        }
        ERR_clear_error();
        int r = SSL_write(ssl_, in + done, static_cast<int>(chunk));
        if (r > 0) {
            done += static_cast<size_t>(r);
            if (controller_ != nullptr) {
                controller_->handleAfterWrite(static_cast<size_t>(r));
            }
            last = Now();
            continue;
        }
        if (!waitForAction(classify(r), last)) {
            break;
        }
    }
    return static_cast<int>(done);
}

int SslSocket::flush() {
    if (ssl_ == nullptr || flushPending() != 0) {
        return -1;
    }
    BIO* wbio = SSL_get_wbio(ssl_);
    return wbio != nullptr && BIO_flush(wbio) == 1 ? 0 : -1;
}

// ---- SslClientSocket ----

// RC4 is gone from the list: it is broken and OpenSSL 3 no longer offers it.
const char* const SslClientSocket::kCipherList =
    "AES128-GCM-SHA256:AES128-SHA256:AES128-SHA:AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA";

SslClientSocket::SslClientSocket() : SslSocket(NewContext(TLS_client_method())) {
    if (ctx_ != nullptr) {
        SSL_CTX_set_cipher_list(ctx_, kCipherList);
        // The handshake never fails on the certificate; the trust rules run
        // after it so that their outcome has its own error.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    }
}

int SslClientSocket::setVerifyCa(const std::string& path) {
    if (ctx_ == nullptr || path.empty()) {
        return -1;
    }
    return UseStore(ctx_, Trust().get(path, std::string(), false));
}

int SslClientSocket::setVerifySystemCa() {
    if (ctx_ == nullptr) {
        return -1;
    }
    return UseStore(ctx_, Trust().get(DefaultPath(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
                                      DefaultPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()),
                                      true));
}

void SslClientSocket::setVerifyCallback(int (*callback)(int, X509_STORE_CTX*)) {
    if (ctx_ != nullptr) {
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, callback);
    }
}

int SslClientSocket::load(IOBase& device) { return loadAndHandshake(device, true); }

int SslSocket::prepareSession() { return 0; }

int SslClientSocket::prepareSession() {
    if (!verify_ || host_.empty()) {
        return 0;
    }
    // OpenSSL's own host check, as part of the chain verification.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (Net::IsIPv4(host_.c_str()) || Net::IsIPv6(host_.c_str())) {
        return X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) == 1 ? 0 : -1;
    }
    SSL_set_hostflags(ssl_, kHostFlags);
    return SSL_set1_host(ssl_, host_.c_str()) == 1 ? 0 : -1;
}

int SslClientSocket::afterHandshake() {
    X509* cert = SSL_get0_peer_certificate(ssl_);
    if (cert == nullptr) {
        error_ = kSslErrVerify;
        return -1;
    }
    if (verify_) {
        if (verifyResult() != 0) {
            error_ = kSslErrVerify;
            return -1;
        }
        return 0;
    }
    if (!signature_.empty() && verifySignature() != 0) {
        error_ = kSslErrSignature;
        return -1;
    }
    return 0;
}

int SslClientSocket::getPeerSSLSignature(std::string& out) const {
    X509* cert = ssl_ != nullptr ? SSL_get0_peer_certificate(ssl_) : nullptr;
    if (cert == nullptr) {
        return 0;
    }
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* alg = nullptr;
    X509_get0_signature(&sig, &alg, cert);
    BIO* mem = BIO_new(BIO_s_mem());
    if (mem == nullptr || sig == nullptr) {
        BIO_free(mem);
        return 0;
    }
    if (X509_signature_dump(mem, sig, 0) == 1) {
        char* data = nullptr;
        long len = BIO_get_mem_data(mem, &data);
        std::string text;
        text.reserve(static_cast<size_t>(len));
        for (long i = 0; i < len; ++i) {
            if (data[i] != '\n' && data[i] != '\r') {
                text.push_back(data[i]);
            }
        }
        out = text;
    }
    BIO_free(mem);
    return 0;
}

int SslClientSocket::verifySignature() const {
    std::string peer;
    getPeerSSLSignature(peer);
    return !peer.empty() && peer == signature_ ? 0 : -1;
}

int SslClientSocket::verifyResult() const {
    if (ssl_ == nullptr || SSL_get0_peer_certificate(ssl_) == nullptr) {
        return -1;
    }
    return SSL_get_verify_result(ssl_) == X509_V_OK ? 0 : -1;
}

int SslClientSocket::verifyHostname() const {
    X509* cert = ssl_ != nullptr ? SSL_get0_peer_certificate(ssl_) : nullptr;
    if (cert == nullptr) {
        return -1;
    }
    if (host_.empty()) {
        return 0;
    }
    if (Net::IsIPv4(host_.c_str()) || Net::IsIPv6(host_.c_str())) {
        return X509_check_ip_asc(cert, host_.c_str(), 0) == 1 ? 0 : -1;
    }
    return X509_check_host(cert, host_.c_str(), host_.size(), kHostFlags, nullptr) == 1 ? 0 : -1;
}

bool SslClientSocket::matchSubjectCommonName(X509* cert) const {
    X509_NAME* subject = cert != nullptr ? X509_get_subject_name(cert) : nullptr;
    int at = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (at < 0) {
        return false;
    }
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (len < 0) {
        return false;
    }
    std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    // A name with a NUL inside would match as its shorter prefix.
    return name.find('\0') == std::string::npos && matchHostname(name);
}

bool SslClientSocket::matchSubjectAlternativeName(X509* cert) const {
    if (cert == nullptr || host_.empty()) {
        return false;
    }
    return X509_check_host(cert, host_.c_str(), host_.size(), kHostFlags | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT,
                           nullptr) == 1;
}

bool SslClientSocket::matchHostname(const std::string& pattern) const {
    if (host_.empty() || pattern.empty()) {
        return false;
    }
    // OpenSSL matches names of certificates only: the pattern becomes the
    // sole name of a scratch one.
    X509* scratch = X509_new();
    bool match = false;
    if (scratch != nullptr &&
        X509_NAME_add_entry_by_txt(X509_get_subject_name(scratch), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(pattern.data()),
                                   static_cast<int>(pattern.size()), -1, 0) == 1) {
        match = X509_check_host(scratch, host_.c_str(), host_.size(), kHostFlags, nullptr) == 1;
    }
    X509_free(scratch);
    return match;
}

// ---- SslServerSocket ----

SslServerSocket::SslServerSocket() : SslSocket(NewContext(TLS_server_method())) {
    if (ctx_ != nullptr) {
        // Ephemeral ECDH on P-256 (and the usual faster curves for TLS 1.3).
        SSL_CTX_set1_groups_list(ctx_, "P-256:X25519:P-384");
    }
}

int SslServerSocket::load(IOBase& device) { return loadAndHandshake(device, false); }

int SslServerSocket::setCipherList(const std::string& list) {
    if (ctx_ == nullptr) {
        return -1;
    }
    std::string safe = list + ":!RC4";
    return SSL_CTX_set_cipher_list(ctx_, safe.c_str()) == 1 ? 0 : -1;
}

int SslServerSocket::setCertificate(const std::string& path) {
    if (ctx_ == nullptr) {
        return -1;
    }
    return SSL_CTX_use_certificate_chain_file(ctx_, path.c_str()) == 1 ? 0 : -1;
}

int SslServerSocket::setPrivateKey(const std::string& path) {
    if (ctx_ == nullptr) {
        return -1;
    }
    return SSL_CTX_use_PrivateKey_file(ctx_, path.c_str(), SSL_FILETYPE_PEM) == 1 ? 0 : -1;
}

}  // namespace qor
