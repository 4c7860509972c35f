// A TLS client connection from nothing to an ended session against openssl
// s_server on loopback, trusting the system's authorities as the engine does
// for each request: ours (one store shared by every socket) against the same
// steps in plain OpenSSL with the system's bundle read for each connection
// (what every socket did before the store was shared), and against `openssl
// s_time -new`, which makes one context for all its connections.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "bench_util.h"
#include "io_socket.h"
#include "io_ssl.h"

namespace {

std::string g_dir;
int g_port = 0;

using bench_util::Capture;
using bench_util::Run;

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int Connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(g_port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void BM_Ours(benchmark::State& state) {
    for (auto _ : state) {
        int fd = Connect();
        qor::SslClientSocket client;
        client.setTimeout(30);
        client.setVerify(false);
        client.setVerifySystemCa();
        qor::Socket sock(fd);
        if (fd < 0 || client.load(sock) != 0) {
            state.SkipWithError("handshake failed");
        }
        client.unload();
        close(fd);
    }
}
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BundlePerConnection(benchmark::State& state) {
    for (auto _ : state) {
        int fd = Connect();
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_default_verify_paths(ctx);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (fd < 0 || SSL_connect(ssl) != 1) {
            state.SkipWithError("handshake failed");
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        close(fd);
    }
}
BENCHMARK(BM_BundlePerConnection)->Unit(benchmark::kMillisecond)->MinTime(3);

// Seconds per connection of `openssl s_time -new` over `seconds`, from its
// line "N connections in T real seconds, ...".
double STime(int seconds) {
    const std::string out = Capture("openssl s_time -connect 127.0.0.1:" + std::to_string(g_port) + " -new -time " +
                                    std::to_string(seconds) + " 2>&1");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("([0-9]+) connections in ([0-9.]+) real seconds"))) {
        return 0;
    }
    const double connections = std::stod(m[1]);
    return connections > 0 ? std::stod(m[2]) / connections : 0;
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/bench_tls_connect.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        return 1;
    }
    g_dir = tmpl;
    if (Run("cd " + g_dir +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=bench.test -keyout key.pem -out cert.pem >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "bench_davurorozi_tls_connect: openssl could not make a certificate\n");
        return 1;
    }
    g_port = FreePort();
    pid_t server = fork();
    if (server == 0) {
        const std::string accept = "127.0.0.1:" + std::to_string(g_port);
        const std::string cert = g_dir + "/cert.pem";
        const std::string key = g_dir + "/key.pem";
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
               key.c_str(), "-naccept", "1000000", static_cast<char*>(nullptr));
        _exit(127);
    }
    int fd = -1;
    for (int i = 0; i < 100 && (fd = Connect()) < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
        std::fprintf(stderr, "bench_davurorozi_tls_connect: openssl s_server did not listen\n");
        kill(server, SIGTERM);
        return 1;
    }
    close(fd);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double s_time = STime(5);
    std::printf("openssl s_time -new: %.3f ms per connection\n", s_time * 1e3);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    Run("rm -rf " + g_dir);
    return s_time > 0 ? 0 : 1;
}
