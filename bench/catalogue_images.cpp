// Image and style catalogue: what the windows ask for on every paint and
// every restyle, at pixel ratio 2 (QT_SCALE_FACTOR 2, font dpi 72):
//  - getScaledPixmap of a large image (9, 620 x 420 design) and a small one
//    (26, 20 x 20), against the same image read, decoded and scaled by Qt on
//    every call (what a catalogue without its per-number cache costs);
//  - 1000 getFileTypePixmap calls over twenty extensions, against reading and
//    scaling the icon files each time;
//  - getScaledStyleSheet on a 10 KB sheet made of the templates.
// Goal: a repeated image call under 20 us. Runs from a bundle of its own
// (bench/catalogue-bundle), where it finds the staged pictures.
#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "DPIinfo.h"
#include "bench_catalogue.h"
#include "image_table.h"

namespace {

void ScaledPixmap(benchmark::State& state) {
    DPIinfo* info = DPIinfo::getInstance();
    const int id = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(info->getScaledPixmap(id));
    const QPixmap p = info->getScaledPixmap(id);
    state.SetLabel(QStringLiteral("%1x%2").arg(p.width()).arg(p.height()).toStdString());
}
BENCHMARK(ScaledPixmap)->Arg(9)->Arg(26)->Unit(benchmark::kMicrosecond);

// The uncached way: read, decode, scale and tag at every call.
void ReadDecodeScale(benchmark::State& state) {
    DPIinfo* info = DPIinfo::getInstance();
    const CatalogueImage& image = kCatalogueImages[state.range(0)];
    const QString path = DPIinfo::imageFolder() + image.file;
    const int w = qRound(qRound(image.width * info->getDPI()) * info->getDPR());
    const int h = qRound(qRound(image.height * info->getDPI()) * info->getDPR());
    for (auto _ : state) {
        QPixmap p(path);
        p = p.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.setDevicePixelRatio(info->getDPR());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(ReadDecodeScale)->Arg(9)->Arg(26)->Unit(benchmark::kMicrosecond);

const char* const kExtensions[] = {"jpg", "html", "mkv", "flac", "iso", "docx", "xlsx", "pptx", "mdb", "swf",
                                   "otf", "cpp", "ai",  "exe",  "fla", "idn",  "psd",  "pdf",  "txt", "docm"};

void FileTypePixmap1000(benchmark::State& state) {
    DPIinfo* info = DPIinfo::getInstance();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(info->getFileTypePixmap(kExtensions[i % 20], i & 1));
    }
}
BENCHMARK(FileTypePixmap1000)->Unit(benchmark::kMicrosecond);

void FileTypeReadDecodeScale1000(benchmark::State& state) {
    DPIinfo* info = DPIinfo::getInstance();
    const int side = qRound(qRound(24 * info->getDPI()) * info->getDPR());
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const auto found = info->getExtensionMap().find(kExtensions[i % 20]);
            const QString key = found == info->getExtensionMap().end() ? QString("xxx") : found->second;
            QPixmap p(DPIinfo::fileTypeIconFolder() + key + ((i & 1) ? "_removed.png" : ".png"));
            benchmark::DoNotOptimize(p.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
}
BENCHMARK(FileTypeReadDecodeScale1000)->Unit(benchmark::kMicrosecond);

void ScaledStyleSheet10KB(benchmark::State& state) {
    DPIinfo* info = DPIinfo::getInstance();
    QString sheet;
    for (int n = 0; sheet.size() < 10 * 1024; n = (n + 1) % 32) sheet += info->getOrigStyleSheet(n, 4);
    sheet.truncate(10 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(info->getScaledStyleSheet(sheet));
    state.SetBytesProcessed(state.iterations() * sheet.size());
}
BENCHMARK(ScaledStyleSheet10KB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "72");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    return bench_qt::RunWithCatalogue(argc, argv, 9);
}
