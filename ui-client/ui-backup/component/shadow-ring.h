// ShadowRing: the soft shadow around the kit's white cards (the sheets, the
// wizard's help overlay), eight catalogue tiles: four corners drawn whole,
// four edges stretched to their place. The stretched edges are kept per
// target size, so a repaint at the same size and screen factor scales
// nothing. One ring per widget; GUI thread only.
#ifndef LOFTRA_COMPONENT_SHADOW_RING_H
#define LOFTRA_COMPONENT_SHADOW_RING_H

#include <QPixmap>
#include <QRectF>

#include <array>

class QPainter;

class ShadowRing {
public:
    enum Piece { TopLeft, TopRight, BottomLeft, BottomRight, Left, Right, Top, Bottom, PieceCount };
    using Targets = std::array<QRectF, PieceCount>;

    // Paints the pieces into `targets` (indexed by Piece), in Piece order.
    // A tile the catalogue could not load, or an empty edge, is left out.
    void paint(QPainter& painter, const Targets& targets);

private:
    struct Edge {
        qint64 tileKey = 0;
        QSize size;
        QPixmap pixmap;
    };
    std::array<Edge, 4> edges;
};

#endif
