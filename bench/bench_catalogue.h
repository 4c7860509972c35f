// Shared by the desktop benchmarks that draw with the catalogue's pictures:
// after the application is made, the screen factor printed, the catalogue
// found (image `imageId` loads), then the benchmarks run. Header-only.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

#include "DPIinfo.h"

namespace bench_qt {

// 1 when the catalogue's images are not found, 2 for an unknown argument.
inline int RunWithCatalogue(int argc, char** argv, int imageId)
{
    DPIinfo* info = DPIinfo::getInstance();
    std::printf("dpi %g, dpr %g\n", info->getDPI(), info->getDPR());
    if (info->getScaledPixmap(imageId).isNull()) {
        std::fprintf(stderr, "catalogue images not found under %s\n", qPrintable(DPIinfo::imageFolder()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_qt
