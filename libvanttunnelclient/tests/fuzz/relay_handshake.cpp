// Fuzzes the relay's reply as the handshake reads it: an in-process TLS
// relay on a socket pair takes the Upgrade request and answers with the
// input's bytes, then closes.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "VantTunnelClient.h"

namespace {

// A server context with a fresh self-signed key, made once.
SSL_CTX* ServerContext()
{
    static SSL_CTX* ctx = [] {
        signal(SIGPIPE, SIG_IGN);  // the client may leave before the reply ends
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("relay.fuzz"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        if (!c || SSL_CTX_use_certificate(c, cert) != 1 || SSL_CTX_use_PrivateKey(c, key) != 1)
            std::abort();
        X509_free(cert);
        EVP_PKEY_free(key);
        return c;
    }();
    return ctx;
}

SSL_CTX* ClientContext()
{
    static SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    return ctx;
}

void Relay(int fd, const std::string& reply)
{
    SSL* ssl = SSL_new(ServerContext());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[1024];
        int n;
        while (request.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof(buf))) > 0)
            request.append(buf, static_cast<size_t>(n));
        if (!reply.empty())
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    }
    SSL_free(ssl);
    shutdown(fd, SHUT_RDWR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > 16384)
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    std::thread relay(Relay, fds[1], std::string(reinterpret_cast<const char*>(data), size));
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL, 0) | O_NONBLOCK);
    SSL* ssl = SSL_new(ClientContext());
    SSL_set_fd(ssl, fds[0]);
    SSL_set_connect_state(ssl);
    const struct timeval slice = {0, 200000};
    // Any status the relay sends is passed on; only crashes and reads past
    // a buffer count here.
    (void)VANTTunnelClientHandshake(ssl, fds[0], "127.0.0.1", 9, slice, 5);
    SSL_free(ssl);
    shutdown(fds[0], SHUT_RDWR);
    relay.join();
    close(fds[0]);
    close(fds[1]);
    return 0;
}
