// The image and style catalogue of the desktop application: the two scale
// factors of the screen, images and file-type icons by number, style sheets
// by number, and the scaler that turns a sheet's design pixels into screen
// pixels. One instance per process, made on the GUI thread after the
// QApplication and the data folders exist; it never changes afterwards.
#ifndef LOFTRA_CATALOGUE_DPIINFO_H
#define LOFTRA_CATALOGUE_DPIINFO_H

#include <QPixmap>
#include <QSize>
#include <QString>

#include <array>
#include <map>

// Orders file-name extensions without regard to letter case, so that JPG and
// jpg are one key of the extension map.
struct CaseLessCompare {
    bool operator()(const QString& a, const QString& b) const {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};

class QWidget;

class DPIinfo {
public:
    using ExtensionMap = std::map<QString, QString, CaseLessCompare>;

    // Made on the first call, which must come on the GUI thread.
    static DPIinfo* getInstance();

    DPIinfo(const DPIinfo&) = delete;
    DPIinfo& operator=(const DPIinfo&) = delete;

    // Logical horizontal dpi of the screen / 72: the factor of every design size.
    double getDPI() const { return dpi; }
    // Device pixel ratio of the screen; applied to pixmaps only.
    double getDPR() const { return dpr; }

    // Image number 0..72, scaled to design size x dpi x dpr device pixels and
    // tagged with dpr; a null pixmap for another number or an unreadable file.
    QPixmap getScaledPixmap(int id) const;
    // The icon of a file type by its extension (without the dot), in a
    // 24-pixel design square, tagged with dpr like getScaledPixmap.
    QPixmap getFileTypePixmap(const QString& ext, bool removed) const;

    // Style-sheet template 0..31 with its paths and margin filled in; empty
    // for another number. `value` is the right margin of templates 7, 8, 9.
    QString getOrigStyleSheet(int type, double value) const;
    // `sheet` with every "<number>px" length multiplied by getDPI().
    QString getScaledStyleSheet(QString sheet) const;

    // File-name extension -> file-type icon key.
    const ExtensionMap& getExtensionMap() const { return extensionMap; }

    // The folders, from the data root R of the running executable (three
    // levels above its folder); the scaled copies' folder is "" when R is
    // unknown.
    static QString resourceFolder();       // R/Loftra.app/Contents/Resources
    static QString imageFolder();          // R/Loftra.app/Contents/Resources/images/
    static QString fileTypeIconFolder();   // R/Loftra.app/Contents/Resources/images/files_ext/
    static QString scaledImageFolder();    // R/data/tmp_images/

    // Sizes the top-level `window` to `wanted` and lets it be resized down to
    // `smallest`, each bounded by the area its screen leaves free less a
    // title bar: a window laid out for a large screen still fits a laptop's.
    static void fitToScreen(QWidget* window, QSize wanted, QSize smallest);

private:
    DPIinfo();

    void createTmpPngFile(const QString& name, int width, int height);
    void createTmpPngFileAtRatio(const QString& stem, int width, int height);
    void mappingFile(const QString& key, const QString& extensions);

    double dpi = 1.0;
    double dpr = 1.0;
    ExtensionMap extensionMap;

    // Decoded and scaled images, by number and by icon file: the factors never
    // change, so a repeated call gives the same pixmap (shared, not copied).
    mutable std::array<QPixmap, 73> pixmapCache;
    mutable std::map<QString, QPixmap> fileTypeCache;
};

#endif
