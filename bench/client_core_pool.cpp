// Requests per second on the connection's pooled channels against a fresh
// channel per request (TCP connect, encrypt_channel, TLS handshake and the
// "connect" announcement every time), both against the test storage server
// on loopback in the same run. Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Connection.h"
#include "ProtocolClient.h"
#include "ProtocolFactory.h"
#include "bench_util.h"

namespace {

std::string SourceDir()
{
    const std::string file = __FILE__;
    return file.substr(0, file.rfind("/bench/"));
}

}  // namespace

#define LOFTRA_SOURCE_DIR SourceDir()
#include "../client/core/tests/support/server_link_support.cpp"

namespace {

// A linked connection with its route found, on a server of its own.
struct Linked {
    std::unique_ptr<linktest::StorageServer> server;
    unsigned long long id = 0;
    bool ok = false;

    Linked(unsigned long long connId, const std::string& scenario) : id(connId)
    {
        server.reset(linktest::StartTlsServer(scenario));
        if (!server || server->port() == 0) {
            return;
        }
        ConnectionManager* m = ConnectionManager::getInstance();
        m->add(linktest::LinkedInfo(id, server->port()), ProxyInfo(), TunnelInfo());
        Connection c;
        ConnectionInfo info;
        ProxyInfo proxy;
        TunnelInfo tunnel;
        ok = m->get(id, c) == 0 && m->findConnection(c, info, proxy, tunnel, nullptr, true) == 0;
    }
    ~Linked() { ConnectionManager::getInstance()->remove(id); }
};

void RunRequests(benchmark::State& state, Linked& linked)
{
    if (!linked.ok) {
        state.SkipWithError("storage server not reachable");
        return;
    }
    ProtocolFactory factory;
    factory.SetSession(ustring(linktest::kSession));
    PObject request;
    factory.BuildProtocol("query_server_info", request);
    for (auto _ : state) {
        Connection c;
        ConnectionManager::getInstance()->get(linked.id, c);
        PStream stream;
        ProtocolClient client(&stream, c);
        PObject reply;
        if (client.Request(request, reply, 90) != 0) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PooledRequests(benchmark::State& state)
{
    static Linked linked(9101, linktest::Scenario("\"alive\": 30"));
    RunRequests(state, linked);
}
BENCHMARK(BM_PooledRequests)->UseRealTime()->MinTime(2.0);

void BM_FreshTlsConnectPerRequest(benchmark::State& state)
{
    // The channel is announced with a keep-alive but every reply closes it.
    static Linked linked(9102, linktest::Scenario("\"actions\": {\"connect\": {\"alive\": 30}, "
                                                  "\"query_server_info\": {\"alive\": 0}}"));
    RunRequests(state, linked);
}
BENCHMARK(BM_FreshTlsConnectPerRequest)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pooled = reporter.Time("BM_PooledRequests");
    const double fresh = reporter.Time("BM_FreshTlsConnectPerRequest");
    if (pooled > 0 && fresh > 0) {
        std::printf("pooled requests/s / fresh TLS + connect requests/s = %.1f\n", fresh / pooled);
    }
    benchmark::Shutdown();
    return 0;
}
