// Settings database: the reads the desktop application makes on every status
// refresh (the connection list, the session list of one connection, one
// system key), with 100 connections and 1000 sessions stored. Each
// operation's time per call with its 50th and 99th percentile and its
// slowest call, against the same query in the sqlite3 shell (1000 queries in
// one shell run, its start-up subtracted), in the same run on the same file.
// Goal: no operation above 1 ms at p99.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "SystemDB.h"
#include <benchmark/benchmark.h>

namespace {

const int kConnections = 100;
const int kSessionsPerConnection = 10;

std::string g_dir;
std::string g_file;

void SetUp()
{
    if (!g_dir.empty())
        return;
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/sysdb_bench_XXXXXX";
    if (!mkdtemp(&g_dir[0]))
        abort();
    g_file = g_dir + "/sys.sqlite";
    if (SystemDB::initialize(ustring(g_file)) != 0)
        abort();
    for (int c = 0; c < kConnections; ++c) {
        ConnectionInfo info;
        info.hb_id = ustring("hb-" + std::to_string(c));
        info.server_name = ustring("nas" + std::to_string(c) + ".example");
        info.session = "session-token";
        ProxyInfo proxy;
        proxy.password = "proxy password";
        if (SystemDB::setConnectionEntry(info, proxy, TunnelInfo()) != 0)
            abort();
        for (int s = 0; s < kSessionsPerConnection; ++s) {
            SessionInfo session;
            session.conn_id = info.conn_id;
            session.view_id = static_cast<uint64_t>(s + 1);
            session.share_name = "home";
            session.remote_path = ustring("/backup/" + std::to_string(s));
            session.sync_folder = ustring("/Users/me/folder" + std::to_string(c) + "_" + std::to_string(s));
            if (SystemDB::addNewSessionInfo(session) != 0)
                abort();
        }
    }
    if (SystemDB::setBackupRemotePath("home/backups") != 0)
        abort();
}

// Times every call; reports p50, p99 and the slowest call in microseconds.
template <typename Call>
void Timed(benchmark::State& state, Call call)
{
    SetUp();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (call() != 0)
            state.SkipWithError("operation failed");
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

void BM_ConnectionList(benchmark::State& state)
{
    Timed(state, [] {
        std::list<ConnectionEntry> list;
        const int rc = SystemDB::getConnectionEntryList(list);
        return rc == 0 && list.size() == kConnections ? 0 : -1;
    });
}

void BM_SessionListOfConnection(benchmark::State& state)
{
    uint64_t conn = 0;
    Timed(state, [&conn] {
        std::list<SessionInfo> list;
        conn = conn % kConnections + 1;
        const int rc = SystemDB::getSessionListByConnectionID(list, conn);
        return rc == 0 && list.size() == kSessionsPerConnection ? 0 : -1;
    });
}

void BM_SystemKey(benchmark::State& state)
{
    Timed(state, [] {
        ustring path;
        return SystemDB::getBackupRemotePath(path);
    });
}

// The same query in the sqlite3 shell: one shell run with `count` copies of
// it, minus a run with none; the time per query.
double ShellSecondsPerQuery(const std::string& query, int count)
{
    const std::string script = g_dir + "/queries.sql";
    auto run = [&](int n) {
        FILE* f = fopen(script.c_str(), "w");
        if (!f)
            abort();
        for (int i = 0; i < n; ++i)
            fprintf(f, "%s\n", query.c_str());
        fclose(f);
        const auto t0 = std::chrono::steady_clock::now();
        if (system(("sqlite3 -batch " + g_file + " < " + script + " > /dev/null").c_str()) != 0)
            abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    return (run(count) - run(0)) / count;
}

void Shell(benchmark::State& state, const std::string& query)
{
    SetUp();
    const int kQueries = 1000;
    for (auto _ : state)
        state.SetIterationTime(ShellSecondsPerQuery(query, kQueries));
}

void BM_Shell_ConnectionList(benchmark::State& state)
{
    Shell(state,
          "SELECT id, conn_mode, server_name, server_ip, server_port, linkw_mode, username, hb_id, session, "
          "protocol_version, computer_name, use_ssl, use_proxy, use_system_proxy, proxy_ip, proxy_port, "
          "proxy_username, proxy_password, proxy_domain, proxy_host, use_tunnel, tunnel_ip, tunnel_port, linked, "
          "status, error, package_version, major, minor, ssl_allow_untrust, user_uid, user_gid, user_is_admin, "
          "ssl_signature FROM connection_table;");
}

void BM_Shell_SessionListOfConnection(benchmark::State& state)
{
    Shell(state,
          "SELECT id, conn_id, share_name, ctime, view_id, status, error, share_version, sync_folder, perm_mode, "
          "is_read_only, is_daemon_enable, node_id, sync_direction, ignore_local_remove, conflict_policy, "
          "rename_conflict, remote_path, is_encryption, is_mounted, attribute_check_strength FROM session_table "
          "WHERE conn_id = 42;");
}

void BM_Shell_SystemKey(benchmark::State& state)
{
    Shell(state, "SELECT value FROM system_table WHERE key = 'backup_remote_path';");
}

}  // namespace

BENCHMARK(BM_ConnectionList);
BENCHMARK(BM_SessionListOfConnection);
BENCHMARK(BM_SystemKey);
BENCHMARK(BM_Shell_ConnectionList)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Shell_SessionListOfConnection)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Shell_SystemKey)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SystemDB::destroy();
    if (!g_dir.empty() && system(("rm -rf " + g_dir).c_str()) != 0)
        return 1;
    return 0;
}
