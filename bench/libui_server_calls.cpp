// The desktop's own server calls over loopback TLS against the test storage
// server: each call pays for TCP, TLS and the session check on the server.
// Measured:
//  - ListViewBySession: one share listing, wall time per call;
//  - ServerReply: the same request and reply on a channel already open and
//    switched to TLS: the server's own reply time (and the loopback);
//  - ListNodes: a folder of 10^4 entries listed, wall time, with the
//    calling thread's CPU time ("client_cpu_ms": the client's own work).
// Against them, a bare TLS handshake to an `openssl s_server` with the same
// certificate and key, measured by `openssl s_time -new` in the same run
// (the storage server itself switches to TLS only after its
// "encrypt_channel" request, so s_time cannot shake hands with it).
// Goals: a listing at most 1.5x the handshake plus the server's reply time;
// 10^4 entries in under 300 ms of client time.
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <regex>
#include <string>

#include "Channel.h"
#include "PStream.h"
#include "ProtoCommon.h"
#include "ProtocolFactory.h"
#include "bench_util.h"
#include "io_peers.h"
#include "protocol-ui.h"
#include "server_peers.h"
#include "support/StorageServer.h"

namespace {

constexpr int kEntries = 10000;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct World {
    std::unique_ptr<prototest::StorageServer> server;
    ConnectionEntry entry;
};

World& TheWorld()
{
    static World w;
    if (w.server) return w;
    const iotest::Certs* certs = iotest::TestCerts();
    std::string tree;
    char name[32];
    for (int i = 0; i < kEntries; ++i) {
        std::snprintf(name, sizeof name, "\"/big/e%05d\"", i);
        tree += std::string(", ") + name + ": {\"file_type\": \"dir\"}";
    }
    w.server.reset(new prototest::StorageServer(R"({"sessions": ["bench"], "tree": {"2": {"/big": {"file_type": "dir"})" +
                                                    tree + "}}}",
                                                certs->self_cert, certs->self_key));
    w.entry = desktest::PinnedEntry(w.server->port(), "bench", certs->self_cert, 4350);
    w.entry.conn_info.protocol_ver = 70;
    return w;
}

void ListViewBySession(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        std::list<View> views;
        if (ProHBGetListViewBySession(&views, w.entry.conn_info, ProxyInfo(), TunnelInfo(), nullptr) != 0 ||
            views.size() != 1) {
            state.SkipWithError("listing failed");
            return;
        }
    }
}
BENCHMARK(ListViewBySession)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The request the listing sends, timed from its first byte out to the
// reply's last byte in, on a channel that is already TLS.
void ServerReply(benchmark::State& state)
{
    World& w = TheWorld();
    ProtocolFactory factory;
    factory.SetVersionBuilderNumber(4350);
    PObject request;
    factory.BuildProtocol("query_user_info", request);
    request["session"] = ustring("bench");
    request["get_view"] = true;
    for (auto _ : state) {
        Channel channel;
        if (channel.Open("127.0.0.1", w.server->port()) != 0 || ConvertChannelToSSL(channel, w.entry.conn_info) != 0) {
            state.SkipWithError("no TLS channel");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        PStream stream;
        PObject reply;
        if (Loftra::SendHeader(channel, 70, SCMD_LIST_VIEW) != 0 || stream.Send(channel, request) != 0 ||
            stream.Recv(channel, reply) != 0 || !reply.hasMember("view_list")) {
            state.SkipWithError("no reply");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        channel.Close();
    }
}
BENCHMARK(ServerReply)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void ListNodes(benchmark::State& state)
{
    World& w = TheWorld();
    double cpu = 0;
    for (auto _ : state) {
        std::vector<Loftra::Node> nodes;
        const double before = ThreadCpuSeconds();
        const int rc = ProHBGetNodeListBySession(&nodes, w.entry, 2, "/big", false);
        cpu += ThreadCpuSeconds() - before;
        if (rc != 0 || nodes.size() != static_cast<size_t>(kEntries)) {
            state.SkipWithError("listing failed");
            return;
        }
    }
    state.counters["client_cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(ListNodes)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5);

// Milliseconds of wall time per new TLS handshake by `openssl s_time -new`
// against an `openssl s_server` with the same certificate and key; 0 when
// it could not be measured.
double HandshakeMs()
{
    const iotest::Certs* certs = iotest::TestCerts();
    iotest::TempDir dir;
    int port = 0;
    close(iotest::ListenLoopback(&port));
    iotest::Peer server("openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
                            certs->self_cert + " -key " + certs->self_key,
                        dir.file("s_server.log"), iotest::kOpenStdin);
    for (int i = 0; i < 100 && iotest::Run("openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                            " </dev/null >/dev/null 2>&1") != 0;
         ++i)
        usleep(50000);
    const auto start = std::chrono::steady_clock::now();
    const std::string out =
        iotest::Capture("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time 5 2>&1");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("(\\d+) connections in [0-9.]+s")) || std::stoi(m[1]) == 0) {
        std::fprintf(stderr, "s_time: %s\n", out.c_str());
        return 0;
    }
    return wall * 1e3 / std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (iotest::TestCerts() == nullptr || TheWorld().server->port() == 0) {
        std::fprintf(stderr, "no test storage server\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double handshake = HandshakeMs();
    const double listing = reporter.Time("ListViewBySession");
    const double reply = reporter.Time("ServerReply");
    std::printf("bare TLS handshake (openssl s_time -new): %.3f ms\n", handshake);
    std::printf("server reply on an open TLS channel: %.3f ms\n", reply);
    if (handshake > 0 && listing > 0)
        std::printf("listing %.3f ms = %.2f x handshake + reply (goal <= 1.5)\n", listing,
                    (listing - reply) / handshake);
    return 0;
}
