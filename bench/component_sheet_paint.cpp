// Widget kit: painting a 480 x 240 sheet (shadow tiles and card) into an
// image, at factor 1 and at factor 4/3 with pixel ratio 1, the way a window
// repaints it on every expose. The frame keeps its four stretched edges
// between paints (the corners are the catalogue's); the goal is a repaint
// under 0.2 ms at factor 1. Against it: the card alone (one white rectangle),
// what the shadow costs on top. Runs from a bundle of its own.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_catalogue.h"
#include "bench_qt.h"
#include "DPIinfo.h"
#include "vant-sheet.h"

namespace {

QWidget* g_parent = nullptr;

void SheetPaint(benchmark::State& state) {
    VantSheet sheet(g_parent);
    sheet.resize(480, 240);
    QImage image(sheet.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        sheet.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(SheetPaint)->Unit(benchmark::kMicrosecond);

void CardOnly(benchmark::State& state) {
    QImage image(480, 240, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(22, 22, 436, 196);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(CardOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    QWidget parent;
    g_parent = &parent;
    return bench_qt::RunWithCatalogue(argc, argv, 1);
}
