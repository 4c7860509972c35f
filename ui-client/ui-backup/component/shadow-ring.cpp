#include "shadow-ring.h"

#include <QPainter>

#include "DPIinfo.h"

namespace {

// Catalogue images of the pieces, in Piece order.
constexpr int kTiles[ShadowRing::PieceCount] = {1, 3, 7, 5, 8, 4, 2, 6};

}  // namespace

void ShadowRing::paint(QPainter& painter, const Targets& targets) {
    const DPIinfo* info = DPIinfo::getInstance();
    for (int piece = TopLeft; piece <= BottomRight; ++piece)
        painter.drawPixmap(targets[piece], info->getScaledPixmap(kTiles[piece]), QRectF());
    for (int piece = Left; piece < PieceCount; ++piece) {
        const QRectF& target = targets[piece];
        if (target.width() <= 0 || target.height() <= 0) continue;
        // The catalogue keeps one pixmap per image and screen factor; a
        // new one (another factor) has another key.
        const QPixmap tile = info->getScaledPixmap(kTiles[piece]);
        if (tile.isNull()) continue;
        Edge& edge = edges[static_cast<size_t>(piece - Left)];
        const QSize size = target.size().toSize();
        if (edge.pixmap.isNull() || edge.tileKey != tile.cacheKey() || edge.size != size) {
            edge.pixmap = tile.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            edge.tileKey = tile.cacheKey();
            edge.size = size;
        }
        painter.drawPixmap(target, edge.pixmap, QRectF());
    }
}
