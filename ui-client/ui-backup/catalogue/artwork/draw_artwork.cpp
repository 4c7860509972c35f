// Draws the catalogue's pictures at twice their design size, so they stay
// sharp when the catalogue scales them down or up to 1.5: the numbered
// images, the sources of the scaled copies the style sheets name, the
// file-type icons, and the pictures compiled into the program's resources
// (written with their .qrc list). Run by the build:
//   loftra-draw-artwork <image folder> <resource folder>
// Flat shapes in the kit's palette; nothing is taken from elsewhere.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "image_table.h"

namespace {

// Render makes the image this many times the design size and scales the painter by the same
// factor, so the drawing functions work in design units throughout. A 22 by 22 picture becomes 44
// by 44 image pixels, and a pen of width 1 covers two of them.
constexpr int kOversample = 2;

// The kit's palette.
const QColor kText("#505A64");
const QColor kAccent("#0086E5");
const QColor kAccentDark("#0077CC");
const QColor kFrame("#C8D2DC");
const QColor kFrameHover("#B4BEC8");
const QColor kSeparator("#EBF0F5");
const QColor kDisabled("#96A0AA");
const QColor kRowHover("#F5FAFF");
const QColor kSelected("#E6F5FF");
const QColor kRed("#DF4848");
const QColor kGreen("#2FB36B");
const QColor kAmber("#F0A020");
const QColor kWhite("#FFFFFF");

// Selects both the ink of a glyph (Ink) and the look of the frame behind it (ButtonFrame). A new
// value needs a case in the first and an entry in the second.
enum class State { Normal, Hover, Press, Disable };

QColor Ink(State s) {
    switch (s) {
    case State::Normal: return kText;
    case State::Hover: return kAccent;
    case State::Press: return kAccentDark;
    case State::Disable: return kFrameHover;
    }
    // The switch handles the four enumerators; this return gives a defined colour for a value
    // outside them and ends the function on a return.
    return kText;
}

using Draw = std::function<void(QPainter&, const QRectF&)>;

// The round cap matters beyond looks: drawPoint with such a pen leaves a round dot as wide as the
// pen, which the error status picture uses for the dot of its exclamation mark.
QPen Stroke(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The frame of a square kit button in one state.
void ButtonFrame(QPainter& p, const QRectF& r, State s) {
    // Pairs of fill and frame colour, built once on the first call. The lookup below uses at(),
    // which throws for a state that has no entry, so the table has to cover the whole enum.
    static const std::map<State, std::pair<QColor, QColor>> look{
        {State::Normal, {kWhite, kFrame}},
        {State::Hover, {kRowHover, kFrameHover}},
        {State::Press, {kSeparator, kFrameHover}},
        {State::Disable, {QColor("#F6F8FA"), QColor("#DCE3EA")}}};
    const auto& [fill, frame] = look.at(s);
    p.setPen(QPen(frame, 1));
    p.setBrush(fill);
    // A stroke is centred on its path. Moving the path in by half a unit keeps the one-unit frame
    // inside r; on the edge itself, the outer half would be cut off by the image border. Pen and
    // brush stay set afterwards, so what is drawn on top has to choose its own.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// A chevron pointing `dir` degrees clockwise from right, in the middle of r.
void Chevron(QPainter& p, const QRectF& r, int dir, const QColor& c, double size, double width = 2) {
    p.save();
    // Only the centre of r is used; the extent comes from `size`. The origin is moved there first,
    // so the rotation turns the shape about its own middle. Qt's y axis points down, which makes
    // positive angles clockwise: 90 points down, 180 left and 270 up.
    p.translate(r.center());
    p.rotate(dir);
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    const double h = size / 2;
    // The shape is half as wide as it is high: size 10 gives h = 5 and the points (-2.5, -5),
    // (2.5, 0), (-2.5, 5).
    p.drawPolyline(QPolygonF{{-h / 2, -h}, {h / 2, 0}, {-h / 2, h}});
    p.restore();
}

// A solid triangle pointing `dir` degrees clockwise from right.
void Triangle(QPainter& p, const QRectF& r, int dir, const QColor& c, double size) {
    p.save();
    p.translate(r.center());
    p.rotate(dir);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double h = size / 2;
    // The tip lies slightly farther from the centre than the base does. Size 10 gives a base at
    // -3.5, a tip at 4 and a height of 10.
    p.drawPolygon(QPolygonF{{-h * 0.7, -h}, {h * 0.8, 0}, {-h * 0.7, h}});
    p.restore();
}

// A straight arrow pointing `dir` degrees clockwise from right.
void Arrow(QPainter& p, const QRectF& r, int dir, const QColor& c, double size, double width = 2) {
    p.save();
    p.translate(r.center());
    p.rotate(dir);
    p.setPen(Stroke(c, width));
    const double h = size / 2;
    p.drawLine(QPointF(-h, 0), QPointF(h, 0));
    // The head's two strokes run back from the tip by 35 percent of the size, along and across the
    // shaft. Size 10 has its tip at (5, 0) and the ends of the head at (1.5, -3.5) and (1.5, 3.5).
    // A polyline is not filled, so the brush needs no setting here.
    p.drawPolyline(QPolygonF{{h - size * 0.35, -size * 0.35}, {h, 0}, {h - size * 0.35, size * 0.35}});
    p.restore();
}

void Plus(QPainter& p, const QPointF& c, double size, const QColor& col, double width = 2) {
    // Unlike Chevron, Triangle and Arrow, this leaves its pen on the painter, as it needs no
    // transform to save and restore. Code that draws after it must set its own pen.
    p.setPen(Stroke(col, width));
    p.drawLine(c + QPointF(-size / 2, 0), c + QPointF(size / 2, 0));
    p.drawLine(c + QPointF(0, -size / 2), c + QPointF(0, size / 2));
}

void Cross(QPainter& p, const QPointF& c, double size, const QColor& col, double width = 2) {
    p.setPen(Stroke(col, width));
    const double h = size / 2;
    p.drawLine(c + QPointF(-h, -h), c + QPointF(h, h));
    p.drawLine(c + QPointF(-h, h), c + QPointF(h, -h));
}

void Check(QPainter& p, const QRectF& r, const QColor& c, double width) {
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    // The corners are fractions of r, so the mark scales with its box. In the 14-unit check box
    // they fall at about (3.1, 7.3), (5.9, 10.1) and (10.9, 4.5).
    p.drawPolyline(QPolygonF{{r.left() + r.width() * 0.22, r.top() + r.height() * 0.52},
                             {r.left() + r.width() * 0.42, r.top() + r.height() * 0.72},
                             {r.left() + r.width() * 0.78, r.top() + r.height() * 0.32}});
}

// Two arcs with heads: refresh, reload, backing up.
void CircleArrows(QPainter& p, const QRectF& r, const QColor& c, double width) {
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    // The inset by one pen width keeps the stroke, which reaches half a width outside its path,
    // within r and leaves some room for the heads.
    const QRectF a = r.adjusted(width, width, -width, -width);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The two arcs
    // cover 20 to 160 and 200 to 340 degrees, leaving gaps of 40 degrees at the left and right.
    p.drawArc(a, 20 * 16, 140 * 16);
    p.drawArc(a, 200 * 16, 140 * 16);
    // One radius serves both axes, so r has to be square: in an oblong one the arcs would be
    // elliptical and the heads would sit off their ends.
    const double rad = a.width() / 2;
    const QPointF centre = a.center();
    for (int start : {20, 200}) {
        const double t = qDegreesToRadians(double(start));
        // The heads sit at the start angles of the arcs, which are their clockwise ends. The sine
        // is negated because drawArc's angles turn counter-clockwise while y grows downwards.
        const QPointF tip = centre + QPointF(rad * std::cos(t), -rad * std::sin(t));
        const double s = width * 1.6;
        // The second head is the first turned by half a circle, which amounts to negating both
        // offsets. At 20 degrees the strokes go to (-s, -0.2s) and (0.2s, -s), at 200 degrees to
        // (s, 0.2s) and (-0.2s, s).
        const double sign = start == 20 ? 1 : -1;
        p.setPen(Stroke(c, width));
        p.drawLine(tip, tip + QPointF(-s * sign, -s * 0.2 * sign));
        p.drawLine(tip, tip + QPointF(s * 0.2 * sign, -s * sign));
    }
}

void Folder(QPainter& p, const QRectF& r, const QColor& back, const QColor& front) {
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 1.5, 1.5);
    p.drawPath(tab);
    // The back panel starts halfway down the tab and covers its lower rounded corners, so the two
    // join as one shape. The front panel then hides the rest of the back. At 18 by 14 the tab is
    // 4.2 high, the back starts at 2.1 and the front at about 4.5.
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85), 2, 2);
    p.setBrush(front);
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.32, r.width(), r.height() * 0.68), 2, 2);
}

void Calendar(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, 1.5));
    p.setBrush(kWhite);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.28));
    // The grid is spaced so that three cells with their gaps stay inside the frame. At 13 by 13 a
    // column step is 3.25 and a row step about 2.75: the cells end about 10.2 across and 11.7
    // down. They are drawn with the brush and without a pen, both set above for the header strip.
    const double cw = r.width() / 4, ch = (r.height() * 0.72) / 3.4;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            p.drawRect(QRectF(r.left() + cw * (col + 0.6), r.top() + r.height() * 0.36 + ch * row, cw * 0.55,
                              ch * 0.55));
        }
    }
}

void Magnifier(QPainter& p, const QRectF& r, const QColor& c, double width) {
    // The lens takes 62 percent of the shorter side to leave room for the handle. The handle
    // starts at 0.86 d, where the ring crosses its diagonal (0.5 + 0.354 = 0.854), and ends at
    // 1.45 d, which is 0.9 of the side. A 14-unit square gives d = 8.68 and a handle from about
    // 7.5 to 12.6.
    const double d = std::min(r.width(), r.height()) * 0.62;
    p.setPen(Stroke(c, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(r.left(), r.top(), d, d));
    p.drawLine(QPointF(r.left() + d * 0.86, r.top() + d * 0.86), QPointF(r.left() + d * 1.45, r.top() + d * 1.45));
}

void Globe(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    // The inner ellipse keeps the full height but 44 percent of the width, and so reads as a pair
    // of meridians.
    p.drawEllipse(r.adjusted(r.width() * 0.28, 0, -r.width() * 0.28, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

void Server(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Qt::NoPen);
    const double h = r.height() / 3;
    for (int i = 0; i < 3; ++i) {
        // Half a unit is left free above and below each box, which gives a gap of one unit between
        // neighbours. The height of r must be well above 3, or nothing is left of the boxes.
        const QRectF unit(r.left(), r.top() + h * i + 0.5, r.width(), h - 1);
        p.setBrush(c);
        p.drawRoundedRect(unit, 1.5, 1.5);
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(unit.right() - unit.height() * 0.6, unit.center().y()), unit.height() * 0.18,
                      unit.height() * 0.18);
    }
}

void Trash(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Stroke(c, 1.6));
    p.setBrush(Qt::NoBrush);
    const double w = r.width();
    p.drawLine(QPointF(r.left(), r.top() + 2), QPointF(r.right(), r.top() + 2));
    p.drawLine(QPointF(r.left() + w * 0.35, r.top()), QPointF(r.right() - w * 0.35, r.top()));
    // The widths are fractions of r but the vertical offsets are fixed units, so the shape does
    // not scale freely. It is laid out for about 14 by 15, where the middle rib runs from 6 to 13;
    // at a height of 8 or less no rib would be left.
    QPolygonF can{{r.left() + w * 0.1, r.top() + 4}, {r.left() + w * 0.2, r.bottom()}, {r.right() - w * 0.2, r.bottom()},
                  {r.right() - w * 0.1, r.top() + 4}};
    p.drawPolyline(can);
    p.drawLine(QPointF(r.center().x(), r.top() + 6), QPointF(r.center().x(), r.bottom() - 2));
}

void Clock(QPainter& p, const QRectF& r, const QColor& c) {
    p.setPen(Stroke(c, 1.6));
    // The face is filled, so whatever lies behind the clock does not show between the hands. The
    // long hand points up and the short one right: three o'clock.
    p.setBrush(kWhite);
    p.drawEllipse(r);
    p.drawLine(r.center(), r.center() + QPointF(0, -r.height() * 0.3));
    p.drawLine(r.center(), r.center() + QPointF(r.width() * 0.22, 0));
}

// Gives a rectangle of w by h around the centre of r. It isn't clipped to r, so a larger size
// reaches outside it. A 14-unit box in a 22-unit picture starts at 4.
QRectF Centred(const QRectF& r, double w, double h) {
    return QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
}

// A sheet of paper with a folded corner: the file-type icons.
void Page(QPainter& p, const QRectF& r, const QColor& band, const QString& label, bool removed) {
    // In a 24-unit square the sheet is about 17.8 by 22.1 and the fold about 5.3. The outline
    // skips the top right corner, and the triangle drawn after it fills in the folded part.
    const QRectF page = Centred(r, r.width() * 0.74, r.height() * 0.92);
    const double fold = page.width() * 0.3;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    const QColor colour = removed ? kDisabled : band;
    p.setPen(QPen(removed ? kFrame : kFrameHover, 0.8));
    p.setBrush(removed ? QColor("#F6F8FA") : kWhite);
    p.drawPath(outline);
    p.setPen(Qt::NoPen);
    // A factor of 100 leaves the colour as it is, so the fold of a removed file is plain grey,
    // while the usual fold is a lighter tint of the band's colour.
    p.setBrush(colour.lighter(removed ? 100 : 160));
    p.drawPolygon(QPolygonF{{page.right() - fold, page.top()}, {page.right() - fold, page.top() + fold},
                            {page.right(), page.top() + fold}});
    if (!label.isEmpty()) {
        // The strip starts 1.5 units left of the sheet and is 1.5 wider, so it sticks out on the
        // left and ends flush with the right edge.
        const QRectF strip(page.left() - 1.5, page.top() + page.height() * 0.5, page.width() + 1.5,
                           page.height() * 0.32);
        p.setBrush(colour);
        p.drawRoundedRect(strip, 1.2, 1.2);
        QFont f("DejaVu Sans");
        f.setBold(true);
        // The size is in design units like all other measures, since the painter's scale applies
        // to text too. Labels of one or two characters get the larger letters.
        f.setPixelSize(label.size() > 2 ? 5 : 6);
        p.setFont(f);
        p.setPen(kWhite);
        // A word longer than the strip is narrowed to fit, not cut: the
        // letters keep their height.
        const double room = strip.width() - 1.5;
        // Measured before any narrowing, in the same design units as `room`. A label 20 wide in a
        // room of 16 is drawn at a horizontal scale of 0.8.
        const double wide = QFontMetricsF(f).horizontalAdvance(label);
        p.save();
        // The origin goes to the middle of the strip before scaling, so the label shrinks evenly
        // from both sides. The save and restore around it keep the narrowing away from the stroke
        // drawn later.
        p.translate(strip.center());
        if (wide > room) p.scale(room / wide, 1);
        // The box is twice as wide as the text and centred on the origin, so rounding in the
        // measured width cannot make the text wrap or lose its last letter.
        p.drawText(QRectF(-wide, -strip.height() / 2, 2 * wide, strip.height()), Qt::AlignCenter, label);
        p.restore();
    } else {
        // An empty label gets no strip but three text lines, at 50, 64 and 78 percent of the
        // sheet's height.
        p.setPen(QPen(kFrame, 1));
        for (int i = 0; i < 3; ++i) {
            const double y = page.top() + page.height() * (0.5 + 0.14 * i);
            p.drawLine(QPointF(page.left() + 3, y), QPointF(page.right() - 3, y));
        }
    }
    if (removed) {
        // Drawn last, so the stroke crosses the label as well. It spans r, not the narrower sheet.
        p.setPen(Stroke(kRed, 1.6));
        p.drawLine(QPointF(r.left() + 2, r.bottom() - 2), QPointF(r.right() - 2, r.top() + 2));
    }
}

// Shadow around the sheet frame: `inner` is the corner or edge of the sheet
// within the 22-pixel piece, the dark side.
void ShadowCorner(QPainter& p, const QRectF& r, const QPointF& inner) {
    // The radius is the side of the piece, so the shadow fades out exactly at the neighbouring
    // corners. The opposite corner is farther away (about 31 units in a piece of 22) and takes the
    // gradient's last colour, which is fully transparent.
    QRadialGradient g(inner, r.width());
    g.setColorAt(0, QColor(0, 0, 0, 70));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, g);
}

// `from` is the dark side. The start and end colours must match those of ShadowCorner, or a step
// would show where an edge piece meets a corner piece.
void ShadowEdge(QPainter& p, const QRectF& r, const QPointF& from, const QPointF& to) {
    QLinearGradient g(from, to);
    g.setColorAt(0, QColor(0, 0, 0, 70));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, g);
}

void StatusDisc(QPainter& p, const QRectF& r, const QColor& c) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.lighter(115));
    g.setColorAt(1, c);
    // The painter is left without a pen. The pause and error pictures build on that differently:
    // the first draws its bars with no outline, the second sets a pen of its own.
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r.adjusted(4, 4, -4, -4));
}

// A big, calm picture for the wizard: this computer, an arrow, the server.
void WizardPicture(QPainter& p, const QRectF& r, bool withBackground) {
    if (withBackground) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, kRowHover);
        g.setColorAt(1, kSelected);
        p.fillRect(r, g);
    }
    // Positions and most sizes follow from a fifth of the height. Measured from the centre, the
    // computer starts 4.2 units to the left and the server ends 3.9 to the right, so r must be at
    // least 8.4 units wide, or 1.68 times its height, for both to fit.
    const double unit = r.height() / 5;
    const QRectF screen(r.center().x() - unit * 4.2, r.center().y() - unit * 1.3, unit * 2.4, unit * 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawRoundedRect(screen, 4, 4);
    p.setBrush(kAccent);
    // This margin is a fixed 5 and does not grow with the picture, so the screen must be clearly
    // larger than 10 in both directions for the blue area to remain.
    p.drawRect(screen.adjusted(5, 5, -5, -5));
    p.setBrush(kText);
    p.drawRect(QRectF(screen.center().x() - unit * 0.15, screen.bottom(), unit * 0.3, unit * 0.35));
    p.drawRoundedRect(QRectF(screen.center().x() - unit * 0.7, screen.bottom() + unit * 0.35, unit * 1.4, unit * 0.15),
                      2, 2);
    Server(p, QRectF(r.center().x() + unit * 1.9, r.center().y() - unit * 1.3, unit * 2.0, unit * 2.2), kText);
    // Set after Server, which leaves the painter without a pen.
    p.setPen(QPen(kAccent, unit * 0.12, Qt::DashLine, Qt::RoundCap));
    p.drawLine(QPointF(screen.right() + unit * 0.4, r.center().y() - unit * 0.3),
               QPointF(r.center().x() + unit * 1.4, r.center().y() - unit * 0.3));
    // The arrow is centred 1.1 units right of the middle and 0.3 above it, the height of the
    // dashed line. With a size of 0.7 its tip lies at 1.45, just past the line's end at 1.4.
    Arrow(p, QRectF(r.center().x() + unit * 0.6, r.center().y() - unit * 0.8, unit * 1.0, unit), 0, kAccent, unit * 0.7,
          unit * 0.14);
}

// The wizard pages' title band (112 of 420), dark enough for their white
// title and description to be read.
void TitleBand(QPainter& p, const QRectF& r) {
    // height() is a floating-point value, so the division keeps its fraction: a page 420 high gets
    // a band of 112, and one 210 high gets 56.
    const QRectF band(r.left(), r.top(), r.width(), r.height() * 112 / 420);
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    g.setColorAt(0, kAccentDark);
    g.setColorAt(1, QColor("#0068B3"));
    p.fillRect(band, g);
}

std::map<std::string, Draw> CatalogueDrawings() {
    // Maps a file name to its drawing; the size is kept in kCatalogueImages, and main joins the
    // two. The lookup is by exact text, so a key here must be spelled as the table spells it, odd
    // spellings included. A table entry without a drawing ends the run, and a drawing the table
    // does not name is not rendered.
    std::map<std::string, Draw> d;
    d["512.png"] = [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor("#25A4FF"));
        g.setColorAt(1, QColor("#0077CC"));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
        CircleArrows(p, r.adjusted(11, 11, -11, -11), kWhite, 3.2);
    };
    // Shadow ring, files numbered row by row: 1 2 3 / 4 . 5 / 6 7 8.
    d["bg_tutorial_1.png"] = [](QPainter& p, const QRectF& r) { ShadowCorner(p, r, r.bottomRight()); };
    // The gradient starts on the side that touches the sheet. This piece lies above the sheet, so
    // it is dark at the bottom; number 4 lies to its left and is dark at the right.
    d["bg_tutorial_2.png"] = [](QPainter& p, const QRectF& r) { ShadowEdge(p, r, r.bottomLeft(), r.topLeft()); };
    d["bg_tutorial_3.png"] = [](QPainter& p, const QRectF& r) { ShadowCorner(p, r, r.bottomLeft()); };
    d["bg_tutorial_4.png"] = [](QPainter& p, const QRectF& r) { ShadowEdge(p, r, r.topRight(), r.topLeft()); };
    d["bg_tutorial_5.png"] = [](QPainter& p, const QRectF& r) { ShadowEdge(p, r, r.topLeft(), r.topRight()); };
    d["bg_tutorial_6.png"] = [](QPainter& p, const QRectF& r) { ShadowCorner(p, r, r.topRight()); };
    d["bg_tutorial_7.png"] = [](QPainter& p, const QRectF& r) { ShadowEdge(p, r, r.topLeft(), r.bottomLeft()); };
    d["bg_tutorial_8.png"] = [](QPainter& p, const QRectF& r) { ShadowCorner(p, r, r.topLeft()); };
    d["wizerd_bg.png"] = [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kWhite);
        g.setColorAt(1, kSelected);
        p.fillRect(r, g);
        p.setPen(Qt::NoPen);
        // The alpha is 18 of 255, a faint tint. The circle is larger than the corner it sits in,
        // and the image border cuts off the rest.
        p.setBrush(QColor(0, 134, 229, 18));
        p.drawEllipse(QPointF(r.right() - 60, r.bottom() - 40), 220, 220);
        // The welcome page's greeting and description are white, as every
        // wizard page's title is: they need the same band.
        TitleBand(p, r);
    };
    d["wizard_bkg_h.png"] = [](QPainter& p, const QRectF& r) {
        p.fillRect(r, kWhite);
        TitleBand(p, r);
        p.fillRect(QRectF(r.left(), r.bottom() - 56, r.width(), 1), kSeparator);
    };
    d["icon_hb.png"] = [](QPainter& p, const QRectF& r) { Server(p, r.adjusted(2, 1, -2, -1), kAccent); };
    d["bt_create.png"] = [](QPainter& p, const QRectF& r) {
        ButtonFrame(p, r, State::Normal);
        Folder(p, Centred(r, 18, 14), QColor("#8CC8F2"), kAccent);
        // The plus is moved down by 2 to sit on the folder's front panel. That panel covers about
        // -2.5 to 7 around the centre, so its middle is near 2.2.
        Plus(p, r.center() + QPointF(0, 2), 6, kWhite, 1.6);
    };
    const std::pair<const char*, State> language[] = {
        {"normal", State::Normal}, {"hover", State::Hover}, {"press", State::Press}};
    for (const auto& [suffix, state] : language) {
        // The init-capture copies the state into the drawing. The drawing runs from main after
        // this function has returned, so it must own what it uses; besides, C++17 does not let a
        // lambda capture a structured binding by its bare name.
        d[std::string("bt_language_") + suffix + ".png"] = [state = state](QPainter& p, const QRectF& r) {
            // The normal state is left without a frame and stays transparent around the glyph. The
            // glyphs are placed from the left edge, the globe at 8 to 22 and the small triangle
            // around 29.
            if (state != State::Normal) ButtonFrame(p, r, state);
            Globe(p, QRectF(r.left() + 8, r.center().y() - 7, 14, 14), Ink(state));
            Triangle(p, QRectF(r.left() + 26, r.center().y() - 3, 6, 6), 90, Ink(state), 5);
        };
    }
    d["wizard.png"] = [](QPainter& p, const QRectF& r) { WizardPicture(p, r, true); };
    d["wizard2.png"] = [](QPainter& p, const QRectF& r) { WizardPicture(p, r, false); };
    const auto infoDisc = [](QPainter& p, const QRectF& r, const QColor& c, const QString& glyph) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        QFont f("DejaVu Sans");
        f.setBold(true);
        // The glyph takes 62 percent of the height, cut to whole units: a disc 20 high gets
        // letters of 12. Its height must be at least 2, as a pixel size has to be above zero.
        f.setPixelSize(int(r.height() * 0.62));
        p.setFont(f);
        p.setPen(kWhite);
        p.drawText(r, Qt::AlignCenter, glyph);
    };
    // The helper is captured by value for the same reason as the states: it is a local of this
    // function, and the drawing outlives it.
    d["icon_info.png"] = [infoDisc](QPainter& p, const QRectF& r) { infoDisc(p, r, kAccent, "i"); };
    d["icon_information.png"] = [infoDisc](QPainter& p, const QRectF& r) { infoDisc(p, r, kAccent, "i"); };
    d["icon_question.png"] = [infoDisc](QPainter& p, const QRectF& r) { infoDisc(p, r, kAmber, "?"); };
    d["status_m_backing_up.png"] = [](QPainter& p, const QRectF& r) {
        StatusDisc(p, r, kAccent);
        // The insets are fixed. After 26 on both sides and another pen width of 6 inside
        // CircleArrows, the arcs have a positive size only in a picture more than 64 units wide.
        CircleArrows(p, r.adjusted(26, 26, -26, -26), kWhite, 6);
    };
    d["status_m_done.png"] = [](QPainter& p, const QRectF& r) {
        StatusDisc(p, r, kGreen);
        Check(p, r.adjusted(20, 20, -20, -20), kWhite, 8);
    };
    d["status_m_pause.png"] = [](QPainter& p, const QRectF& r) {
        StatusDisc(p, r, kDisabled);
        // Only the brush changes here; the bars have no outline because StatusDisc left the
        // painter without a pen.
        p.setBrush(kWhite);
        p.drawRoundedRect(Centred(r, 10, 36).translated(-10, 0), 2, 2);
        p.drawRoundedRect(Centred(r, 10, 36).translated(10, 0), 2, 2);
    };
    d["status_m_error.png"] = [](QPainter& p, const QRectF& r) {
        StatusDisc(p, r, kRed);
        p.setPen(Stroke(kWhite, 9));
        p.drawLine(r.center() + QPointF(0, -20), r.center() + QPointF(0, 6));
        // A single point under a round-capped pen of width 9 comes out as a dot 9 wide, the lower
        // part of the exclamation mark.
        p.drawPoint(r.center() + QPointF(0, 21));
    };
    d["status_m_connect.png"] = [](QPainter& p, const QRectF& r) {
        StatusDisc(p, r, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        for (int i = -1; i <= 1; ++i) p.drawEllipse(r.center() + QPointF(i * 20, 0), 6, 6);
    };
    d["grid_arrow1.png"] = [](QPainter& p, const QRectF& r) { Chevron(p, r, 90, kText, 10); };
    d["grid_arrow2.png"] = [](QPainter& p, const QRectF& r) { Chevron(p, r, 0, kText, 10); };
    d["bt_del.png"] = [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        Cross(p, r.center(), 6, kWhite, 1.8);
    };
    d["bt_del_disable.png"] = [](QPainter& p, const QRectF& r) { Cross(p, r.center(), 7, kDisabled, 1.8); };
    d["bt_icon_create2.png"] = [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        Plus(p, r.center(), 8, kWhite, 1.8);
    };
    d["bt_download.png"] = [](QPainter& p, const QRectF& r) {
        // Subtracting the same amount from top and bottom moves the rectangle up without resizing
        // it. The arrow then clears the open tray drawn under it.
        Arrow(p, r.adjusted(0, -3, 0, -3), 90, kAccent, 10, 1.8);
        p.setPen(Stroke(kAccent, 1.8));
        p.drawPolyline(QPolygonF{{r.left() + 4, r.bottom() - 6}, {r.left() + 4, r.bottom() - 3},
                                 {r.right() - 4, r.bottom() - 3}, {r.right() - 4, r.bottom() - 6}});
    };
    d["timeline_calendar.png"] = [](QPainter& p, const QRectF& r) { Calendar(p, r.adjusted(6, 6, -6, -6), kText); };
    d["timeline_calendar_hover.png"] = [](QPainter& p, const QRectF& r) {
        Calendar(p, r.adjusted(6, 6, -6, -6), kAccent);
    };
    // Paging bar and arrows.
    d["bt_pagebar_next.png"] = [](QPainter& p, const QRectF& r) { Chevron(p, r, 0, kText, 11); };
    d["bt_pagebar_prev.png"] = [](QPainter& p, const QRectF& r) { Chevron(p, r, 180, kText, 11); };
    const std::pair<const char*, State> states[] = {
        {"", State::Normal}, {"_disable", State::Disable}, {"_hover", State::Hover}, {"_press", State::Press}};
    for (const auto& [suffix, state] : states) {
        const std::string s = suffix;
        // The plain next and previous arrows were set above without a frame. Without this test the
        // empty suffix would build the same file names and replace them with framed ones.
        if (!s.empty()) {
            d["bt_pagebar_next" + s + ".png"] = [state = state](QPainter& p, const QRectF& r) {
                ButtonFrame(p, r, state);
                Chevron(p, r, 0, Ink(state), 10);
            };
            d["bt_pagebar_prev" + s + ".png"] = [state = state](QPainter& p, const QRectF& r) {
                ButtonFrame(p, r, state);
                Chevron(p, r, 180, Ink(state), 10);
            };
        }
        d["bt_pagebar_first" + s + ".png"] = [state = state](QPainter& p, const QRectF& r) {
            ButtonFrame(p, r, state);
            // The chevron moves 1.5 to the right to make room for the bar. It then covers -1 to 4
            // around the centre with the bar at -4, so the pair as a whole stays centred. The
            // picture for the last page mirrors this.
            Chevron(p, r.translated(1.5, 0), 180, Ink(state), 10);
            p.setPen(Stroke(Ink(state), 2));
            p.drawLine(QPointF(r.center().x() - 4, r.center().y() - 5), QPointF(r.center().x() - 4, r.center().y() + 5));
        };
        d["bt_pagebar_last" + s + ".png"] = [state = state](QPainter& p, const QRectF& r) {
            ButtonFrame(p, r, state);
            Chevron(p, r.translated(-1.5, 0), 0, Ink(state), 10);
            p.setPen(Stroke(Ink(state), 2));
            p.drawLine(QPointF(r.center().x() + 4, r.center().y() - 5), QPointF(r.center().x() + 4, r.center().y() + 5));
        };
        // The loading button has no disabled form, so no file of that name is defined.
        if (state != State::Disable) {
            d["bt_pagebar_loading" + s + ".png"] = [state = state](QPainter& p, const QRectF& r) {
                ButtonFrame(p, r, state);
                CircleArrows(p, Centred(r, 16, 16), Ink(state), 1.8);
            };
        }
    }
    const std::pair<const char*, State> search[] = {{"", State::Normal}, {"_hover", State::Hover},
                                                    {"_press", State::Press}};
    for (const auto& [suffix, state] : search) {
        d[std::string("icon_advanced_search") + suffix + ".png"] = [state = state](QPainter& p, const QRectF& r) {
            if (state != State::Normal) ButtonFrame(p, r, state);
            Magnifier(p, QRectF(r.left() + 7, r.top() + 5, 14, 14), Ink(state), 1.8);
            Triangle(p, QRectF(r.right() - 11, r.center().y() - 3, 6, 6), 90, Ink(state), 5);
        };
    }
    d["pathbar_arrow.png"] = [](QPainter& p, const QRectF& r) { Chevron(p, r, 0, kDisabled, 7, 1.4); };
    d["bt_back_normal.png"] = [](QPainter& p, const QRectF& r) { Arrow(p, r, 180, kText, 12); };
    d["bt_back_disable.png"] = [](QPainter& p, const QRectF& r) { Arrow(p, r, 180, kFrame, 12); };
    d["bt_next_normal.png"] = [](QPainter& p, const QRectF& r) { Arrow(p, r, 0, kText, 12); };
    d["bt_next_disable.png"] = [](QPainter& p, const QRectF& r) { Arrow(p, r, 0, kFrame, 12); };
    d["folder.png"] = [](QPainter& p, const QRectF& r) {
        Folder(p, r.adjusted(2, 4, -2, -3), QColor("#8CC8F2"), QColor("#4AA8EC"));
    };
    d["folder_removed.png"] = [](QPainter& p, const QRectF& r) {
        Folder(p, r.adjusted(2, 4, -2, -3), kSeparator, kFrame);
        p.setPen(Stroke(kRed, 1.6));
        p.drawLine(QPointF(r.left() + 3, r.bottom() - 3), QPointF(r.right() - 3, r.top() + 4));
    };
    // The first pair spells out its type, and the list's element type is deduced from it; the
    // second is a bare brace list that takes the same type. As above, the colour is copied into
    // the drawings because the list is gone when they run.
    for (const auto& [suffix, colour] : {std::pair<const char*, QColor>{"", kText}, {"_hover", kAccent}}) {
        d[std::string("timeline_scroll_left") + suffix + ".png"] = [colour = colour](QPainter& p, const QRectF& r) {
            Triangle(p, r, 180, colour, 12);
        };
        d[std::string("timeline_scroll_right") + suffix + ".png"] = [colour = colour](QPainter& p, const QRectF& r) {
            Triangle(p, r, 0, colour, 12);
        };
        d[std::string("timeline_now") + suffix + ".png"] = [colour = colour](QPainter& p, const QRectF& r) {
            Clock(p, Centred(r, 18, 18), colour);
        };
    }
    // This picture and the next share one shape and differ in frame and ink: the pressed frame
    // with the accent colour here, the plain frame with the text colour there.
    d["bt_show_remove.png"] = [](QPainter& p, const QRectF& r) {
        ButtonFrame(p, r, State::Press);
        Trash(p, Centred(r, 14, 15), kAccent);
    };
    d["bt_hide_remove.png"] = [](QPainter& p, const QRectF& r) {
        ButtonFrame(p, r, State::Normal);
        Trash(p, Centred(r, 14, 15), kText);
    };
    d["bt_downloadq.png"] = [](QPainter& p, const QRectF& r) {
        ButtonFrame(p, r, State::Normal);
        Arrow(p, QRectF(r.left() + 5, r.top() + 6, 10, 12), 90, kAccent, 10, 1.8);
        p.setPen(Stroke(kText, 1.6));
        // Three list lines at 9, 14 and 19 from the top, starting at 17 to stay clear of the
        // arrow, which is centred at 10.
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(r.left() + 17, r.top() + 9 + i * 5), QPointF(r.right() - 5, r.top() + 9 + i * 5));
    };
    return d;
}

// The sources of the scaled copies the style sheets name, and the two header
// arrows of the image folder.
std::map<std::string, std::pair<QSize, Draw>> SheetDrawings() {
    // The sizes stand here because these files are not taken from the image table. For the files
    // DPIinfo copies, they should keep the proportions of its createTmpPngFile calls: it scales
    // with the aspect ratio kept, so other proportions would make a copy too small on one side.
    // With 10 by 30 and a factor of 1.5, the 20 by 60 image becomes 15 by 45.
    std::map<std::string, std::pair<QSize, Draw>> d;
    d["tab.png"] = {{16, 10}, [](QPainter& p, const QRectF& r) {
                        p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), kFrame);
                        // Drawn over the line, the white triangle opens a gap in it. Its centre is
                        // 2 above the bottom, so the tip is at 6 above and the base falls 1.5
                        // below the image, where it is cut off. At the line's upper edge the gap
                        // is about 6.7 wide.
                        Triangle(p, QRectF(r.center().x() - 5, r.bottom() - 7, 10, 10), 270, kWhite, 10);
                    }};
    d["tab2.png"] = {{16, 10}, [](QPainter& p, const QRectF& r) {
                         p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), kFrame);
                     }};
    // The tree's expand arrows, open (1-) and closed (2-), in the text's ink
    // on a plain row (-1) and white on the blue of a selected one (-2).
    d["tree_arrow1-1.png"] = {{16, 16}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 90, kText, 10); }};
    d["tree_arrow1-2.png"] = {{16, 16}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 90, kWhite, 10); }};
    d["tree_arrow2-1.png"] = {{16, 16}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 0, kText, 10); }};
    d["tree_arrow2-2.png"] = {{16, 16}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 0, kWhite, 10); }};
    d["bg_title.png"] = {{10, 30}, [](QPainter& p, const QRectF& r) {
                             QLinearGradient g(r.topLeft(), r.bottomLeft());
                             g.setColorAt(0, kWhite);
                             g.setColorAt(1, kSeparator);
                             p.fillRect(r, g);
                             p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), kFrame);
                         }};
    d["shadow_category.png"] = {{10, 20}, [](QPainter& p, const QRectF& r) {
                                    ShadowEdge(p, r, r.topRight(), r.topLeft());
                                }};
    // ResourceDrawings has a trigger_click too, a different picture. The two do not meet: this one
    // goes to the image folder, the other to the images folder below the resource folder.
    d["trigger_click.png"] = {{28, 28}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 90, kAccent, 8); }};
    d["trigger_click_reverse.png"] = {{28, 28}, [](QPainter& p, const QRectF& r) { Triangle(p, r, 270, kAccent, 8); }};
    return d;
}

// The pictures compiled into the program (":/images/<name>.png").
std::map<std::string, std::pair<QSize, Draw>> ResourceDrawings() {
    // These keys have no extension, unlike those of the other maps: main adds it, together with
    // the images/ folder, for both the file and its line in the resource list.
    std::map<std::string, std::pair<QSize, Draw>> d;
    const std::pair<const char*, State> states[] = {
        {"normal", State::Normal}, {"hover", State::Hover}, {"disable", State::Disable}};
    for (const auto& [suffix, state] : states) {
        const std::string s = suffix;
        // 1 unchecked, 2 checked, 3 partly checked.
        for (int kind = 1; kind <= 3; ++kind) {
            d["checkbox" + std::to_string(kind) + "_" + s] = {
                {22, 22}, [state = state, kind](QPainter& p, const QRectF& r) {
                    const QRectF box = Centred(r, 14, 14);
                    const bool filled = kind != 1;
                    // One colour serves as border and fill of a filled box. A disabled one turns
                    // grey but keeps its white mark, so its checked state can still be read.
                    const QColor accent = state == State::Disable ? kFrame : state == State::Hover ? kAccentDark : kAccent;
                    // An empty box shows hovering by its border alone, while its fill stays white;
                    // when disabled, it gets the pale fill of a disabled button.
                    p.setPen(QPen(filled ? accent : state == State::Hover ? kAccent : kFrame, 1));
                    p.setBrush(filled ? accent : state == State::Disable ? QColor("#F6F8FA") : kWhite);
                    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
                    if (kind == 2) Check(p, box, kWhite, 1.8);
                    if (kind == 3) {
                        p.setPen(Stroke(kWhite, 1.8));
                        p.drawLine(QPointF(box.left() + 3.5, box.center().y()), QPointF(box.right() - 3.5, box.center().y()));
                    }
                }};
        }
        for (int kind = 1; kind <= 2; ++kind) {
            d["radio_button" + std::to_string(kind) + "_" + s] = {
                {22, 22}, [state = state, kind](QPainter& p, const QRectF& r) {
                    const QRectF ring = Centred(r, 14, 14);
                    const QColor accent = state == State::Disable ? kFrame : state == State::Hover ? kAccentDark : kAccent;
                    // The ring keeps a light fill even when chosen. The choice shows in the border
                    // and the dot, which is 7 wide in a ring of 14.
                    p.setPen(QPen(kind == 2 ? accent : state == State::Hover ? kAccent : kFrame, 1));
                    p.setBrush(state == State::Disable ? QColor("#F6F8FA") : kWhite);
                    p.drawEllipse(ring.adjusted(0.5, 0.5, -0.5, -0.5));
                    if (kind == 2) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(accent);
                        p.drawEllipse(ring.center(), 3.5, 3.5);
                    }
                }};
        }
    }
    // The folder tree's mark over the box of a folder whose children are not
    // loaded yet but all chosen: a checked box with a dotted frame inside,
    // for the normal and the hovered row.
    for (State state : {State::Normal, State::Hover}) {
        d[state == State::Normal ? "checkbox4_normal" : "checkbox4_hover"] = {
            {22, 22}, [state](QPainter& p, const QRectF& r) {
                const QRectF box = Centred(r, 14, 14);
                const QColor accent = state == State::Hover ? kAccentDark : kAccent;
                p.setPen(QPen(accent, 1));
                p.setBrush(accent);
                p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
                p.setPen(QPen(kWhite, 0.8, Qt::DotLine));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 1.5, 1.5);
                // The mark comes after the dotted frame and so lies on top where the two cross.
                Check(p, box, kWhite, 1.8);
            }};
    }
    // The auto-updater's tray icon: an upward arrow in a ring, in colour and
    // in the black and the white of the black-and-white style.
    const std::pair<const char*, QColor> upgrade[] = {
        {"normal/icon_upgrade", kAccent}, {"mac-black/icon_upgrade", QColor("#000000")},
        {"mac-white/icon_upgrade", kWhite}};
    for (const auto& [name, colour] : upgrade) {
        // rfind with position 0 can match only at the start of the name, which makes this a test
        // for the prefix.
        const bool filled = std::string(name).rfind("normal/", 0) == 0;
        d[name] = {{22, 22}, [colour = colour, filled](QPainter& p, const QRectF& r) {
                       const QRectF ring = Centred(r, 18, 18);
                       p.setPen(QPen(colour, 1.6));
                       p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
                       p.drawEllipse(ring.adjusted(0.8, 0.8, -0.8, -0.8));
                       // On the filled disc the arrow is white; in the two outlined styles it has
                       // the ring's own colour, and the inside stays transparent.
                       Arrow(p, ring, 270, filled ? kWhite : colour, 10, 2);
                   }};
    }
    // The drop-down of the combo boxes: a separator line and a chevron.
    const std::pair<const char*, State> trigger[] = {
        {"trigger_normal", State::Normal}, {"trigger_hover", State::Hover},
        {"trigger_disable", State::Disable}, {"trigger_click", State::Press}};
    for (const auto& [name, state] : trigger) {
        d[name] = {{26, 28}, [state = state](QPainter& p, const QRectF& r) {
                       // The pressed state has a tinted background, one unit short of the edges,
                       // and a chevron that points up instead of down.
                       if (state == State::Press) p.fillRect(r.adjusted(1, 1, -1, -1), kSelected);
                       p.fillRect(QRectF(r.left(), r.top() + 6, 1, r.height() - 12), kSeparator);
                       Chevron(p, r, state == State::Press ? 270 : 90, Ink(state), 8, 1.6);
                   }};
    }
    const std::pair<const char*, State> date[] = {
        {"trigger_date", State::Normal}, {"trigger_date_hover", State::Hover}, {"trigger_date_press", State::Press}};
    for (const auto& [name, state] : date) {
        d[name] = {{26, 28}, [state = state](QPainter& p, const QRectF& r) {
                       if (state == State::Press) p.fillRect(r.adjusted(1, 1, -1, -1), kSelected);
                       p.fillRect(QRectF(r.left(), r.top() + 6, 1, r.height() - 12), kSeparator);
                       Calendar(p, Centred(r, 13, 13).translated(0.5, 0), Ink(state));
                   }};
    }
    const std::pair<const char*, State> find[] = {
        {"bt_searchhb", State::Normal}, {"bt_searchhb_hover", State::Hover}, {"bt_searchhb_disable", State::Disable}};
    for (const auto& [name, state] : find) {
        d[name] = {{27, 26}, [state = state](QPainter& p, const QRectF& r) {
                       p.fillRect(QRectF(r.left(), r.top() + 5, 1, r.height() - 10), kSeparator);
                       Magnifier(p, Centred(r, 13, 13).translated(0.5, 0), Ink(state), 1.8);
                   }};
    }
    return d;
}

// The tray icon of the bundle (images/tray/<style>/normal.png): a disc
// holding an upward arrow under a roof line. In colour; or, for the
// monochrome option, in black for light panels and in white for dark ones,
// the arrow cut out so the panel shows through.
std::map<std::string, std::pair<QSize, Draw>> TrayDrawings() {
    std::map<std::string, std::pair<QSize, Draw>> d;
    const std::pair<const char*, QColor> styles[] = {
        {"tray/normal/normal.png", kAccent}, {"tray/mac-black/normal.png", QColor("#000000")},
        {"tray/mac-white/normal.png", kWhite}};
    for (const auto& [name, colour] : styles) {
        // The file name itself is normal.png in the three styles, so the search includes the
        // closing slash: it matches the folder in tray/normal/normal.png but not
        // tray/mac-black/normal.png.
        const bool coloured = std::string(name).find("/normal/") != std::string::npos;
        d[name] = {{22, 22}, [colour = colour, coloured](QPainter& p, const QRectF& r) {
                       const QRectF disc = Centred(r, 20, 20);
                       p.setPen(Qt::NoPen);
                       p.setBrush(colour);
                       p.drawEllipse(disc);
                       // From here on, shapes erase what they cover, whatever their colour. The
                       // disc must already be drawn, and the image needs an alpha channel, which
                       // Render gives it. The mode is not set back, as the painter ends with this
                       // drawing.
                       if (!coloured) p.setCompositionMode(QPainter::CompositionMode_Clear);
                       const QColor mark = coloured ? kWhite : QColor(Qt::transparent);
                       // The arrow is moved down by 3, so its tip is 1.5 above the centre. That
                       // leaves space below the roof line, whose peak is 7 above and whose ends
                       // are 2.5 above.
                       Arrow(p, disc.adjusted(0, 3, 0, 3), 270, mark, 9, 2.2);
                       p.setPen(Stroke(mark, 2.2));
                       p.setBrush(Qt::NoBrush);
                       const QPointF c = disc.center();
                       p.drawPolyline(QPolygonF({c + QPointF(-6, -2.5), c + QPointF(0, -7), c + QPointF(6, -2.5)}));
                   }};
    }
    return d;
}

// Apart from "xxx", the keys are those DPIinfo's mappingFile calls assign to extensions. main
// reads this map with at(), which throws for an unknown key, so a key added to kFileTypeIcons
// needs a colour here. The map must stay below kDisabled, since globals of one source file are
// initialised in the order they are defined.
const std::map<std::string, QColor> kFileTypeColours{
    {"bmp", QColor("#2FB36B")}, {"htm", QColor("#E8702A")}, {"avi", QColor("#8A55D6")}, {"mp3", QColor("#D64B9A")},
    {"iso", QColor("#6B7C8C")}, {"doc", QColor("#2F6FD6")}, {"xls", QColor("#1E9C5A")}, {"ppt", QColor("#E0533A")},
    {"acc", QColor("#B0353F")}, {"swf", QColor("#C0392B")}, {"ttf", QColor("#505A64")}, {"js", QColor("#D9A400")},
    {"ai", QColor("#E07B00")},  {"exe", QColor("#4A5A6A")}, {"fla", QColor("#B8352E")}, {"idn", QColor("#C2185B")},
    {"psd", QColor("#1F78C8")}, {"pdf", QColor("#D93A2B")}, {"txt", QColor("#7A8794")}, {"zip", QColor("#A07830")},
    {"xxx", kDisabled}};

// Returns false after a message when the file cannot be written, and leaves it to the caller to go
// on with the other pictures.
bool Render(const QString& path, QSize design, const Draw& draw) {
    QImage image(design * kOversample, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and most drawings leave part of their area untouched.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that the drawing is
        // complete and nothing is still painting on the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // After this the drawing sees a rectangle at the origin in design units, whatever the
        // oversampling.
        p.scale(kOversample, kOversample);
        draw(p, QRectF(QPointF(0, 0), QSizeF(design)));
    }
    // Written aside and renamed, so an interrupted build leaves no half file.
    const QString part = path + ".part";
    // The format is named because the .part suffix does not tell it. QFile::rename does not
    // replace an existing file, so the old picture is removed first, and only once the new one has
    // been saved: a failed save leaves the old picture in place.
    if (!image.save(part, "PNG") || (QFile::exists(path) && !QFile::remove(path)) || !QFile::rename(part, path)) {
        std::fprintf(stderr, "loftra-draw-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: loftra-draw-artwork <image folder> <resource folder>\n");
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when it is built.
    // The offscreen plugin needs no display, so the tool also runs on a build machine without one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the font database, for the labels
    const QString images = QString::fromLocal8Bit(argv[1]);
    const QString resources = QString::fromLocal8Bit(argv[2]);
    // mkpath makes missing parents too and succeeds when the folder is already there, so the tool
    // can run again over its earlier output.
    if (!QDir().mkpath(images + "/files_ext") || !QDir().mkpath(resources + "/images")) {
        std::fprintf(stderr, "loftra-draw-artwork: cannot make %s or %s\n", argv[1], argv[2]);
        return 1;
    }

    // Collects the results of the Render calls. Since &= does not short-circuit, Render still runs
    // after an earlier failure, and one run reports the pictures that cannot be written; the exit
    // status then becomes 1.
    bool ok = true;
    const std::map<std::string, Draw> catalogue = CatalogueDrawings();
    std::set<std::string> drawn;
    for (const CatalogueImage& entry : kCatalogueImages) {
        // Table entries may share a file, which is drawn once, at the size of the first entry that
        // names it.
        if (!drawn.insert(entry.file).second) continue;
        const auto found = catalogue.find(entry.file);
        // A missing drawing is a mismatch between the table and this program, not a failed write,
        // so the run stops here at once.
        if (found == catalogue.end()) {
            std::fprintf(stderr, "loftra-draw-artwork: no drawing for %s\n", entry.file);
            return 1;
        }
        ok &= Render(images + "/" + entry.file, QSize(entry.width, entry.height), found->second);
    }
    for (const auto& [name, sized] : SheetDrawings()) {
        ok &= Render(images + "/" + QString::fromStdString(name), sized.first, sized.second);
    }
    for (const auto& [name, sized] : TrayDrawings()) {
        const QString file = images + "/" + QString::fromStdString(name);
        // The names carry a folder per style, such as tray/mac-black, which the mkpath at the
        // start did not make.
        if (!QDir().mkpath(QFileInfo(file).path())) {
            std::fprintf(stderr, "loftra-draw-artwork: cannot make %s\n", qPrintable(QFileInfo(file).path()));
            return 1;
        }
        ok &= Render(file, sized.first, sized.second);
    }
    for (const auto& [key, text] : kFileTypeIcons) {
        const QString label = QString::fromLatin1(text);
        const QColor colour = kFileTypeColours.at(key);
        for (bool removed : {false, true}) {
            // Two files per key, for instance pdf.png and pdf_removed.png.
            const QString file = images + "/files_ext/" + key + (removed ? "_removed.png" : ".png");
            // Capturing by reference is fine here, unlike in the maps of drawings: Render calls
            // the function before it returns, while these locals still exist.
            ok &= Render(file, QSize(kFileTypeIconSide, kFileTypeIconSide),
                         [&](QPainter& p, const QRectF& r) { Page(p, r, colour, label, removed); });
        }
    }

    // The prefix "/" and the relative path images/<name>.png together give the name
    // :/images/<name>.png. The paths are relative to the list's own folder, so the list has to lie
    // in the resource folder, beside images.
    QString qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    // The map is sorted by name, so the list comes out in the same order on each run.
    for (const auto& [name, sized] : ResourceDrawings()) {
        const QString file = "images/" + QString::fromStdString(name) + ".png";
        // Some sit in a folder of their own (the tray icon's three styles).
        QDir().mkpath(QFileInfo(resources + "/" + file).path());
        ok &= Render(resources + "/" + file, sized.first, sized.second);
        // The name goes into the XML unescaped, so the keys must stay free of characters such as &
        // and <. A picture that failed to render is listed as well, but the exit status reports
        // it.
        qrc += "  <file>" + file + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    // The base name of this file is the resource name that Q_INIT_RESOURCE(loftra_images) in
    // DPIinfo.cpp refers to; renaming one means renaming the other.
    QFile list(resources + "/loftra_images.qrc");
    // The count is compared in bytes of the UTF-8 text, and write gives -1 on an error. QFile
    // buffers its output, so the flush is what brings out a failure such as a full disk while it
    // can still be reported.
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(qrc.toUtf8()) != qrc.toUtf8().size() ||
        !list.flush()) {
        std::fprintf(stderr, "loftra-draw-artwork: cannot write %s\n", qPrintable(list.fileName()));
        return 1;
    }
    return ok ? 0 : 1;
}
