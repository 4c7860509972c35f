// Wizard: painting the welcome page's help-overlay card (620 x 380 design
// pixels: the eight-piece shadow and the white card) into an image, the way
// the window repaints it on every expose. Run at factor 1 (QT_FONT_DPI=72,
// the default here) and 1.5 (QT_FONT_DPI=108 QT_ENABLE_HIGHDPI_SCALING=0:
// Qt would otherwise take 108 dpi as pixel ratio 1.125 at factor 4/3). The
// card keeps its four stretched shadow edges; against it, the same paint
// scaling the edges anew each time (a fresh ring per paint). Goal: a repaint
// under 0.2 ms once the shadow is kept. Runs from a bundle of its own.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "DPIinfo.h"
#include "bench_catalogue.h"
#include "bench_qt.h"
#include "page-mask.h"
#include "shadow-ring.h"

namespace {

void OverlayPaint(benchmark::State& state) {
    PageMaskPanel panel(nullptr);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        panel.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(OverlayPaint)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The shadow and card with nothing kept: every paint stretches the edges.
void OverlayPaintUnkept(benchmark::State& state) {
    PageMaskPanel panel(nullptr);
    const double f = DPIinfo::getInstance()->getDPI();
    const qreal s = static_cast<int>(22 * f);
    const qreal w = panel.width(), h = panel.height();
    const qreal right = static_cast<int>(w - 22 * f), bottom = static_cast<int>(h - 22 * f);
    const qreal across = static_cast<int>(w - 44 * f), down = static_cast<int>(h - 44 * f);
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        ShadowRing fresh;
        fresh.paint(painter, {QRectF(0, 0, s, s), QRectF(right, 0, s, s), QRectF(0, bottom, s, s),
                              QRectF(right, bottom, s, s), QRectF(0, s, s, down), QRectF(right, s, s, down),
                              QRectF(s, 0, across, s), QRectF(s, bottom, across, s)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(s, s, across, down));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(OverlayPaintUnkept)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    return bench_qt::RunWithCatalogue(argc, argv, 1);
}
