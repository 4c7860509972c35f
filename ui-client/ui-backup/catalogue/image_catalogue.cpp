// Images by number and file-type icons, scaled for the screen.
#include <QtMath>

#include "DPIinfo.h"
#include "image_table.h"

QPixmap DPIinfo::getScaledPixmap(int id) const {
    if (id < 0 || id >= kCatalogueImageCount) return QPixmap(QString());
    // Every caller repaints through here (the sheet frame asks for its eight
    // shadow pieces at every paint); decoding and scaling a PNG each time cost
    // milliseconds, and the factors never change, so each number is made once.
    QPixmap& cached = pixmapCache[static_cast<size_t>(id)];
    if (!cached.isNull()) return cached;
    const CatalogueImage& image = kCatalogueImages[id];
    QPixmap pixmap(imageFolder() + image.file);
    if (pixmap.isNull()) return pixmap;  // not cached: a file put back later is found
    const int width = qRound(qRound(image.width * dpi) * dpr);
    const int height = qRound(qRound(image.height * dpi) * dpr);
    pixmap = pixmap.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(dpr);
    cached = pixmap;
    return cached;
}

QPixmap DPIinfo::getFileTypePixmap(const QString& ext, bool removed) const {
    const auto found = extensionMap.find(ext);
    const QString key = found != extensionMap.end() ? found->second : QStringLiteral("xxx");
    const QString name = key + (removed ? "_removed.png" : ".png");
    const auto cached = fileTypeCache.find(name);
    if (cached != fileTypeCache.end()) return cached->second;
    QPixmap pixmap(resourceFolder() + "/" + "images/files_ext/" + name);
    if (pixmap.isNull()) return pixmap;
    const int side = qRound(qRound(kFileTypeIconSide * dpi) * dpr);
    pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Tagged like the numbered images: untagged, a view showing it at its
    // size drew it twice as large (and blurred) on a 2x screen.
    pixmap.setDevicePixelRatio(dpr);
    fileTypeCache.emplace(name, pixmap);
    return pixmap;
}
