// File bodies over loopback channels against the outside tools moving the
// same bytes in the same run: plain TCP (kernel send, pwrite receive and its
// final fsync) against socat with the same 512 KiB buffer and an fsync of
// what it stored (its receiver listening before the clock), TLS against openssl s_server/s_client, and hashed bodies
// against `openssl speed` of the digest alone. Each figure is the best of
// its iterations; ratios are printed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Channel.h"
#include "bench_util.h"

namespace {

const uint64_t kBodySize = 256ULL * 1048576;

std::string g_dir;
std::string g_signature;
std::map<std::string, double> g_rate;  // bytes per second of each measurement

using bench_util::Capture;
using bench_util::Run;

int Listen(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A free loopback port for tools that cannot report the one they got.
int FreePort() {
    int port = 0;
    close(Listen(&port));
    return port;
}

void Setup() {
    if (!g_dir.empty()) {
        return;
    }
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/loftra-bench-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        return;
    }
    g_dir = name.data();
    std::string d = g_dir;
    Run("head -c " + std::to_string(kBodySize) + " /dev/urandom > " + d + "/body");
    Run("(cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 2 -keyout key.pem -out cert.pem"
        " -subj /CN=bench.test -addext subjectAltName=DNS:bench.test) >/dev/null 2>&1");
    Channel::SetCERTPath(d + "/cert.pem");
    Channel::SetPriKeyPath(d + "/key.pem");
    std::string text = Capture("openssl x509 -noout -text -in " + d + "/cert.pem");
    size_t at = text.rfind("Signature Value:");
    for (size_t i = at == std::string::npos ? text.size() : text.find('\n', at); i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\n') {
            g_signature += text[i];
        }
    }
}

// One body from a sending channel to a receiving channel in another thread.
bool ChannelTransfer(bool tls, const char* digest) {
    int port = 0;
    int listener = Listen(&port);
    bool received_ok = false;
    std::thread receiver([&] {
        int fd = accept(listener, nullptr, nullptr);
        Channel ch;
        ch.Open(fd, true);
        if (tls && ch.ConvertToSSLChannel(true) != 0) {
            return;
        }
        if (digest != nullptr) {
            ch.EnableHash(true, digest);
        }
        int out = open((g_dir + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        uint64_t got = 0;
        received_ok = ch.Recvfile(out, 0, kBodySize, nullptr, got) == 0;
        close(out);
        ch.Close();
    });
    Channel ch;
    bool sent_ok = ch.Open("127.0.0.1", port) == 0;
    if (sent_ok && tls) {
        // Pinned to the bench's own certificate, as a user's first contact would be.
        ch.SetAllowUntrust(true);
        ch.SetSSLSignature(g_signature.c_str());
        sent_ok = ch.ConvertToSSLChannel(false) == 0;
    }
    if (sent_ok && digest != nullptr) {
        ch.EnableHash(true, digest);
    }
    int in = open((g_dir + "/body").c_str(), O_RDONLY);
    sent_ok = sent_ok && ch.Sendfile(in, 0, kBodySize, nullptr) == 0 && ch.FlushWrite(0) == 0;
    close(in);
    ch.Close();
    receiver.join();
    close(listener);
    return sent_ok && received_ok;
}

// The best iteration counts: the machine is shared, and disk write-back of an
// earlier run can land in any later one.
void Record(benchmark::State& state, const std::string& name, double best_seconds) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
    if (best_seconds > 0) {
        g_rate[name] = static_cast<double>(kBodySize) / best_seconds;
    }
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// `timed` returns the seconds its measured part took, or a negative number
// when the transfer failed.
template <typename F>
void MeasureTimed(benchmark::State& state, const std::string& name, F timed) {
    Setup();
    if (g_dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double best = 0;
    for (auto _ : state) {
        double seconds = timed();
        if (seconds < 0) {
            state.SkipWithError("transfer failed");
            return;
        }
        state.SetIterationTime(seconds);
        if (best == 0 || seconds < best) {
            best = seconds;
        }
    }
    Record(state, name, best);
}

// Times the whole of `body`.
template <typename F>
void Measure(benchmark::State& state, const std::string& name, F body) {
    MeasureTimed(state, name, [&body] {
        Clock::time_point start = Clock::now();
        return body() ? Since(start) : -1.0;
    });
}

void BM_ChannelPlain(benchmark::State& state) {
    Measure(state, "channel plain", [] { return ChannelTransfer(false, nullptr); });
}

// Whether something listens on 127.0.0.1:port (read from the kernel's table,
// so that asking takes no connection from the listener).
bool Listening(int port) {
    char local[32];
    snprintf(local, sizeof(local), "0100007F:%04X", port);
    std::string table = Capture("cat /proc/net/tcp");
    for (size_t at = table.find(local); at != std::string::npos; at = table.find(local, at + 1)) {
        // "local remote st": the state follows the remote address.
        size_t st = table.find(' ', table.find(' ', at) + 1);
        if (st != std::string::npos && table.compare(st + 1, 2, "0A") == 0) {
            return true;
        }
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

bool Succeeded(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One socat transfer of `source` into `out`: the receiver starts and listens
// before the clock; the clock runs from the sender's start (one process
// start, no retries) to the receiver's synced end, as the channel's runs
// from its listener to its receiver's synced end. Seconds, or -1.
double SocatTransfer(const std::string& source, const std::string& out) {
    const std::string p = std::to_string(FreePort());
    pid_t receiver = Spawn({"sh", "-c", "socat -u -b 524288 TCP-LISTEN:" + p + ",bind=127.0.0.1 CREATE:" + out +
                                            " && sync " + out});
    for (int i = 0; i < 2500 && !Listening(std::stoi(p)); ++i) {
        usleep(2000);
    }
    Clock::time_point start = Clock::now();
    bool sent = Succeeded(Spawn({"socat", "-u", "-b", "524288", "OPEN:" + source, "TCP:127.0.0.1:" + p}));
    if (!sent) {
        kill(receiver, SIGTERM);
    }
    bool received = Succeeded(receiver);
    double seconds = Since(start);
    return sent && received ? seconds : -1.0;
}

// socat with the receive path's own 512 KiB buffer (not its 8 KiB default);
// the channel syncs a received body, so socat's output is synced too.
void BM_SocatPlain(benchmark::State& state) {
    MeasureTimed(state, "socat plain", [] { return SocatTransfer(g_dir + "/body", g_dir + "/out"); });
}

// The same with an empty body: what the socat runs cost besides the bytes.
void BM_SocatEmpty(benchmark::State& state) {
    MeasureTimed(state, "socat empty", [] { return SocatTransfer("/dev/null", g_dir + "/empty-out"); });
}

void BM_ChannelTls(benchmark::State& state) {
    Measure(state, "channel tls", [] { return ChannelTransfer(true, nullptr); });
}

void BM_OpensslTls(benchmark::State& state) {
    Measure(state, "openssl tls", [] {
        std::string d = g_dir;
        std::string p = std::to_string(FreePort());
        // s_server -WWW serves the file; s_client stores the reply.
        return Run("cd " + d + " && (openssl s_server -quiet -accept 127.0.0.1:" + p +
                   " -naccept 1 -WWW -cert cert.pem -key key.pem >/dev/null 2>&1 & S=$!;"
                   " while ! printf 'GET /body HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -connect 127.0.0.1:" +
                   p + " > out 2>/dev/null; do sleep 0.01; done; wait $S)") == 0;
    });
}

void BM_ChannelHashed(benchmark::State& state, const char* digest) {
    Measure(state, std::string("channel ") + digest, [digest] { return ChannelTransfer(false, digest); });
}

BENCHMARK(BM_ChannelPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SocatPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SocatEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ChannelTls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpensslTls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ChannelHashed, md5, "md5")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ChannelHashed, sha1, "sha1")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Digest throughput of `openssl speed` on 80 KiB blocks (the channel's chunk).
double OpensslSpeed(const char* digest) {
    std::string out = Capture(std::string("openssl speed -mr -seconds 2 -bytes 81920 -evp ") + digest + " 2>/dev/null");
    size_t at = out.find("+F:");
    if (at == std::string::npos) {
        return 0;
    }
    size_t colon = out.rfind(':', out.find('\n', at));
    return atof(out.c_str() + colon + 1);
}

void PrintRatio(const char* what, double ours, double theirs, double goal) {
    if (ours <= 0 || theirs <= 0) {
        printf("%-38s not measured\n", what);
        return;
    }
    printf("%-38s %8.1f MB/s vs %8.1f MB/s  ratio %.2f", what, ours / 1e6, theirs / 1e6, ours / theirs);
    if (goal > 0) {
        printf(" (goal %.1f)", goal);
    }
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n");
    PrintRatio("plain TCP body vs socat -b 524288 + fsync", g_rate["channel plain"], g_rate["socat plain"], 0.9);
    if (g_rate["socat empty"] > 0) {
        printf("%-38s %8.1f ms (in socat's figure above)\n", "socat's runs with an empty body",
               1e3 * kBodySize / g_rate["socat empty"]);
    }
    PrintRatio("TLS body vs openssl s_server/s_client", g_rate["channel tls"], g_rate["openssl tls"], 0.8);
    PrintRatio("MD5 hashed body vs openssl speed", g_rate["channel md5"], OpensslSpeed("md5"), 0);
    PrintRatio("SHA-1 hashed body vs openssl speed", g_rate["channel sha1"], OpensslSpeed("sha1"), 0);
    if (!g_dir.empty()) {
        Run("rm -rf " + g_dir);
    }
    return 0;
}
