// The export of the trusted certificates that every start of the desktop
// waits for: the system's list (/etc/ssl/certs/ca-certificates.crt) and the
// administrator's and user's CA folders of this machine, written to a file in
// a temporary folder. Goal: under 150 ms.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "Logger.h"
#include "certificate-loader.h"

namespace {

void CertificateExport(benchmark::State& state)
{
    QTemporaryDir dir;
    CertificateLoader loader(dir.filePath("certs.pem"));
    for (auto _ : state)
        loader.syncNow();
}
BENCHMARK(CertificateExport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Logger::Destroy();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
