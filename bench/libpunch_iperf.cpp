// The relayed link against plain TCP, measured by iperf3 between two network
// namespaces of our own in the same run: once clean, once with 2 % of the
// datagrams (and of the direct TCP segments) dropped by nftables and 20 ms
// added each way to the relayed path by the relay end's forwarder. Five runs
// of each, best and spread; the bridge's CPU seconds per GB carried. Needs
// root, nft and iperf3; says so and ends otherwise. Last, the bridge's
// resident memory while a local reader takes nothing for 30 s of a 256 MiB
// download (loopback).
#include <sys/resource.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay-daemon.h"
#include "support/relay_world.h"
#include "shell_output.h"

using namespace punchtest;

namespace {

const int kRuns = 5;
// Five runs of 4 s on two paths make 40 s of transfer in each round, pauses not counted.
const int kSeconds = 4;
const int kIperfPort = 5201;

// User and system time of this process with all its threads. Child processes such as iperf3 are
// left out, so the difference between two calls does not include their work.
double CpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Stays at zero when a run gives no usable result.
struct Sample {
    double mbitPerSecond = 0;
    double cpuPerGB = 0;
};

// One iperf3 run from namespace `from` to host:port; the rate received.
Sample Iperf(const std::string& from, const std::string& host, int port)
{
    const double cpu = CpuSeconds();
    // Standard error is dropped so that the parser below gets only the JSON report.
    const std::string json = testsupport::ShellOutput("ip netns exec " + from + " iperf3 -J -t " +
                                                      std::to_string(kSeconds) + " -c " + host + " -p " +
                                                      std::to_string(port) + " 2>/dev/null");
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Sample s;
    // An unreadable report counts as a run at 0 Mbit/s: it widens the spread but leaves the best
    // unchanged.
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
        return s;
    // Looking up a missing member yields a null value, which asDouble turns into 0, so a report
    // without these totals also ends as zeros.
    const Json::Value& received = root["end"]["sum_received"];
    s.mbitPerSecond = received["bits_per_second"].asDouble() / 1e6;
    const double gb = received["bytes"].asDouble() / 1e9;
    // Skips the division when nothing arrived. For example, 2 CPU seconds over 500 MB are 4 s/GB.
    if (gb > 0)
        s.cpuPerGB = (CpuSeconds() - cpu) / gb;
    return s;
}

// Needs at least one sample. It sorts its own copy, fastest first, so rates of 900, 850 and 700
// print best 900 and spread 200. The CPU figure is that of the fastest run, not the lowest one
// seen.
void Report(const char* name, std::vector<Sample> samples)
{
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.mbitPerSecond > b.mbitPerSecond; });
    printf("%-34s best %8.1f Mbit/s  spread %7.1f  bridge CPU %.2f s/GB\n", name, samples.front().mbitPerSecond,
           samples.front().mbitPerSecond - samples.back().mbitPerSecond, samples.front().cpuPerGB);
}

double Best(const std::vector<Sample>& samples)
{
    double best = 0;
    for (const Sample& s : samples)
        best = std::max(best, s.mbitPerSecond);
    return best;
}

// Puts the relay world and the iperf3 server in namespace b and the daemon in namespace a, then
// measures both paths from a. The two results are written only on success; on false they keep
// their old values.
bool Round(NetnsPair& pair, bool lossy, double* relayed, double* direct)
{
    WorldOptions options;
    options.netns = pair.b();
    options.address = "10.77.0.2";
    options.relayMode = "connect";
    options.delayMs = lossy ? 20 : 0;
    RelayWorld world(options);
    if (!world.ok())
        return false;
    if (lossy) {
        // The direct path loses the same share of its segments.
        const std::string rules = "table inet lfpbench {\n chain in { type filter hook input priority 0; tcp sport " +
                                  std::to_string(kIperfPort) + " numgen random mod 100 < 2 drop; tcp dport " +
                                  std::to_string(kIperfPort) + " numgen random mod 100 < 2 drop; }\n}\n";
        // The rules go to nft through standard input. They are an argument to printf '%s' rather
        // than its format, so they arrive unchanged. If either kind of loss can't be set up, the
        // round fails instead of measuring a clean link.
        if (!pair.DropUdp(2, world.echoPort()) ||
            system(("printf '%s' " + testsupport::ShellQuote(rules) + " | ip netns exec " + pair.b() + " nft -f -")
                       .c_str()) != 0)
            return false;
    }
    ChildProcess server({"ip", "netns", "exec", pair.b(), "iperf3", "-s", "-p", std::to_string(kIperfPort)});
    world.Forward(kIperfPort);
    LibPunch::RELAYDAEMON_CONFIG config;
    config.allow_plain_http = true;
    RunningDaemon session(config, world.Options(), pair.a());
    LibPunch::RELAYDAEMON_INFO info;
    // A report alone is not enough: it must also carry the success code before its tcp_port is
    // used.
    if (!session.WaitReport(35000, &info) || info.code != LibPunch::RELAYDAEMON_CODE_SUCCESS)
        return false;
    usleep(300 * 1000);
    std::vector<Sample> through, plain;
    // Relayed and direct runs alternate, so a change in the machine's load during the round falls
    // on both.
    for (int i = 0; i < kRuns; ++i) {
        // The iperf3 server takes one test at a time.
        usleep(500 * 1000);
        // The relayed run dials the daemon's local port inside namespace a; the direct one dials
        // the server's address in b.
        through.push_back(Iperf(pair.a(), "127.0.0.1", info.tcp_port));
        usleep(500 * 1000);
        plain.push_back(Iperf(pair.a(), "10.77.0.2", kIperfPort));
    }
    Report(lossy ? "relayed, 2 % loss + 20 ms" : "relayed, clean", through);
    Report(lossy ? "direct TCP, 2 % loss (no delay)" : "direct TCP, clean", plain);
    *relayed = Best(through);
    *direct = Best(plain);
    return true;
}

// Takes the number from a line such as "VmRSS:   12345 kB": parsing starts at the first digit and
// stops at the space, giving 12345.
long ResidentKiB()
{
    const std::string status = testsupport::ShellOutput("grep VmRSS /proc/" + std::to_string(getpid()) + "/status");
    return atol(status.c_str() + status.find_first_of("0123456789"));
}

// Runs without namespaces, everything over loopback, which is why the configuration also allows a
// loopback server.
bool StalledReader()
{
    RelayWorld world;
    if (!world.ok())
        return false;
    const std::string dir = TempDir();
    const std::string file = dir + "/served";
    if (!MakeFile(file, 256u << 20, 7))
        return false;
    FarEnd far({">" + file});
    world.Forward(far.port());
    LibPunch::RELAYDAEMON_CONFIG config;
    config.allow_plain_http = true;
    config.allow_loopback_server = true;
    RunningDaemon session(config, world.Options());
    LibPunch::RELAYDAEMON_INFO info;
    if (!session.WaitReport(15000, &info) || info.code != LibPunch::RELAYDAEMON_CODE_SUCCESS)
        return false;
    // Read once the session is up, so the memory for setting it up is not counted as growth.
    const long before = ResidentKiB();
    // Bash opens the connection as descriptor 3 and holds it through the sleep without reading
    // from it. /dev/tcp is a feature of bash, hence the explicit bash -c below.
    const std::string reader = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(info.tcp_port) + "; sleep 30";
    // The command lasts 30 s, so it gets its own thread while this one samples the memory. The
    // thread uses the local string by reference and must be joined before that goes away.
    std::thread stalled([&] { testsupport::ShellOutput("bash -c " + testsupport::ShellQuote(reader)); });
    long peak = before;
    for (int i = 0; i < 30; ++i) {
        sleep(1);
        // Sampled once a second, so a peak between two samples is not seen.
        peak = std::max(peak, ResidentKiB());
    }
    stalled.join();
    printf("stalled local reader, 30 s: resident %ld KiB before, peak %ld KiB (+%ld), %.1f MiB taken from the link\n",
           before, peak, peak - before, session.daemon().GetRelayInfo().rx_bytes / 1048576.0);
    testsupport::ShellOutput("rm -rf " + testsupport::ShellQuote(dir));
    return true;
}

}  // namespace

int main()
{
    // Ends with status 0, so a machine that can't run the measurement does not count as a failure.
    if (geteuid() != 0 || system("command -v nft iperf3 >/dev/null 2>&1") != 0) {
        printf("libpunch_iperf: needs root, nft and iperf3; nothing measured\n");
        return 0;
    }
    double relayed = 0;
    double direct = 0;
    {
        // The scope ends this pair of namespaces before the lossy round makes its own, so the
        // rounds don't share them.
        NetnsPair pair;
        if (!pair.ok() || !Round(pair, false, &relayed, &direct)) {
            fprintf(stderr, "libpunch_iperf: clean round failed %s\n", pair.error().c_str());
            return 1;
        }
        // Relayed 300 against direct 1000 Mbit/s prints 0.300; a direct rate of 0 prints 0 instead
        // of dividing by it.
        printf("relayed / direct, clean: %.3f (goal >= 0.3)\n", direct > 0 ? relayed / direct : 0);
    }
    {
        NetnsPair pair;
        if (!pair.ok() || !Round(pair, true, &relayed, &direct)) {
            fprintf(stderr, "libpunch_iperf: lossy round failed %s\n", pair.error().c_str());
            return 1;
        }
        printf("relayed / direct, lossy: %.3f (goal >= 1)\n", direct > 0 ? relayed / direct : 0);
    }
    if (!StalledReader()) {
        fprintf(stderr, "libpunch_iperf: stalled-reader round failed\n");
        return 1;
    }
    return 0;
}
