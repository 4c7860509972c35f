// Draws the folder icon that backed-up folders get, as an ICNS container of
// PNG images (128 and 256 pixels, the 'ic07' and 'ic08' entries), which the
// file manager's image loaders read. Run by the build:
//   loftra-draw-folder-icon <icon file>
// Flat shapes in the desktop kit's palette; nothing is taken from elsewhere.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kAccent("#0086E5");
const QColor kAccentDark("#0077CC");
const QColor kWhite("#FFFFFF");

// Empty when the image cannot be encoded.
QByteArray DrawPng(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // The tab behind, the body in front.
    QPainterPath tab;
    tab.addRoundedRect(QRectF(4, 10, 24, 12), 3, 3);
    p.fillPath(tab, kAccentDark);
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 16, 56, 40), 4, 4);
    p.fillPath(body, kAccent);
    // The backup mark: an arrow going round.
    p.setPen(QPen(kWhite, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawArc(QRectF(20, 24, 24, 24), 60 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(39, 22);
    head.lineTo(45, 29);
    head.lineTo(36, 31);
    head.closeSubpath();
    p.fillPath(head, kWhite);
    p.end();
    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG"))
        return {};
    return png;
}

void PutU32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: loftra-draw-folder-icon <icon file>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QByteArray entries;
    for (const auto& [type, size] : {std::pair<const char*, int>{"ic07", 128}, {"ic08", 256}}) {
        const QByteArray png = DrawPng(size);
        if (png.isEmpty()) {
            std::fprintf(stderr, "cannot draw the %d px icon as PNG\n", size);
            return 1;
        }
        entries.append(type, 4);
        PutU32(entries, quint32(png.size() + 8));
        entries.append(png);
    }
    QByteArray icns("icns", 4);
    PutU32(icns, quint32(entries.size() + 8));
    icns.append(entries);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(icns) != icns.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
