// The registry of connections and sessions: the overall code the status
// window asks for on every refresh, with 100 connections and 1000 sessions
// registered (p50, p99 and the slowest call; goal: p99 under 1 ms), and one
// engine status reply that changes the status of all 1000 sessions, each
// change stored in the settings database, against the sqlite3 shell running
// the same 1000 updates one statement at a time on the same file (one shell
// run, less a run with none; goal: at most 1.5 times the shell).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "SystemDB.h"
#include "hb-manager.h"
#include "pause-cache.h"
#include <benchmark/benchmark.h>

namespace {

const int kConnections = 100;
const int kSessionsPerConnection = 10;

std::string g_dir;
std::string g_file;
std::vector<uint64_t> g_sessions;

// Stored and registered as the engine supervision does at start: every
// connection with its sessions, the sessions up to date but one syncing per
// ten connections, and one connection paused.
void SetUp()
{
    if (!g_dir.empty())
        return;
    const char* tmp = getenv("TMPDIR");
    g_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/registry_bench_XXXXXX";
    if (!mkdtemp(&g_dir[0]))
        abort();
    g_file = g_dir + "/sys.sqlite";
    if (SystemDB::initialize(ustring(g_file)) != 0)
        abort();
    HBManager* hb = HBManager::getInstance();
    for (int c = 0; c < kConnections; ++c) {
        ConnectionEntry entry;
        entry.conn_info.hb_id = ustring("hb-" + std::to_string(c));
        entry.conn_info.server_name = ustring("nas" + std::to_string(c) + ".example");
        if (SystemDB::setConnectionEntry(entry.conn_info, entry.proxy_info, entry.tunnel_info) != 0)
            abort();
        hb->addConnectionMember(entry);
        for (int s = 0; s < kSessionsPerConnection; ++s) {
            SessionInfo session;
            session.conn_id = entry.conn_info.conn_id;
            session.view_id = static_cast<uint64_t>(s + 1);
            session.share_name = "home";
            session.remote_path = ustring("/backup/" + std::to_string(s));
            session.sync_folder = ustring("/home/me/folder" + std::to_string(c) + "_" + std::to_string(s));
            if (SystemDB::addNewSessionInfo(session) != 0)
                abort();
            hb->addSessionMember(session);
            PauseCache::getInstance()->addSession(session.conn_id, session.id);
            hb->setSessionStatus(session.id, c % 10 == 0 && s == 0 ? SessionObj::kSyncing : SessionObj::kUpToDate);
            g_sessions.push_back(session.id);
        }
    }
    hb->pauseByConnectionId(kConnections / 2);
}

void BM_SystemStatus(benchmark::State& state)
{
    SetUp();
    HBManager* hb = HBManager::getInstance();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int code = hb->getSystemStatus();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (code != HBManager::kSystemSyncing)
            state.SkipWithError("unexpected overall code");
    }
    std::sort(us.begin(), us.end());
    if (us.empty())
        return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

// One status reply that turns every session from up to date to syncing, or
// back: 1000 changed statuses, each stored.
void BM_ReplyOf1000Changes(benchmark::State& state)
{
    SetUp();
    HBManager* hb = HBManager::getInstance();
    int round = 0;
    for (auto _ : state) {
        const auto status = ++round % 2 ? SessionObj::kPaused : SessionObj::kUpToDate;
        for (uint64_t id : g_sessions) {
            bool changed = false;
            if (hb->handleSessionStatusChanged(id, status, changed) != 0 || !changed)
                state.SkipWithError("status not changed");
        }
    }
}

// The same 1000 updates in one sqlite3 shell run, less a run with none. Each
// run changes every row, as the reply does (an update to the value a row
// already holds writes nothing).
void BM_Shell_1000Updates(benchmark::State& state)
{
    SetUp();
    const std::string script = g_dir + "/updates.sql";
    const auto run = [&](int status) {
        FILE* f = fopen(script.c_str(), "w");
        if (!f)
            abort();
        if (status >= 0)
            for (uint64_t id : g_sessions)
                fprintf(f, "update session_table SET status = %d WHERE id = %llu;\n", status,
                        static_cast<unsigned long long>(id));
        fclose(f);
        const auto t0 = std::chrono::steady_clock::now();
        if (system(("sqlite3 -batch " + g_file + " < " + script + " > /dev/null").c_str()) != 0)
            abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    int round = 0;
    for (auto _ : state) {
        const int status = ++round % 2 ? SessionObj::kSyncing : SessionObj::kUpToDate;
        state.SetIterationTime(run(status) - run(-1));
    }
}

}  // namespace

BENCHMARK(BM_SystemStatus);
BENCHMARK(BM_ReplyOf1000Changes)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Shell_1000Updates)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    HBManager::getInstance()->clearHBPools();
    SystemDB::destroy();
    if (!g_dir.empty() && system(("rm -rf " + g_dir).c_str()) != 0)
        return 1;
    return 0;
}
