// DPIinfo: the scale factors, the folders, the scaled copies that style
// sheets name, and the extension map of the file-type icons.
#include "DPIinfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <QtMath>

#include "Places.h"
#include "px_scaler.h"

// The pictures the style sheets name as :/images/..., drawn by the build.
static void InitCompiledImages() { Q_INIT_RESOURCE(loftra_images); }

DPIinfo* DPIinfo::getInstance() {
    static DPIinfo dpi_info;
    return &dpi_info;
}

QString DPIinfo::resourceFolder() {
    return QString::fromStdString(BundleResourcesPath());
}

QString DPIinfo::imageFolder() { return resourceFolder() + "/images/"; }

QString DPIinfo::fileTypeIconFolder() { return resourceFolder() + "/" + "images/files_ext/"; }

QString DPIinfo::scaledImageFolder() {
    const std::string data = DataFolderPath();
    return data.empty() ? QString() : QString::fromStdString(data) + "/tmp_images/";
}

void DPIinfo::fitToScreen(QWidget* window, QSize wanted, QSize smallest) {
    QSize room = wanted;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The frame is unknown before the window manager maps the window; a
        // title bar's height is what it adds in height on common desktops.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        room = screen->availableGeometry().size() - QSize(0, title);
    }
    window->setMinimumSize(smallest.boundedTo(room));
    window->resize(wanted.boundedTo(room));
}

DPIinfo::DPIinfo() {
    InitCompiledImages();
    // The desktop widget of Qt 5 is gone; its metrics were those of the
    // primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInchX() / 72.0;
        dpr = static_cast<double>(screen->devicePixelRatio());
    }

    // Without a data folder (its path unknown) no copy is written: never
    // into a folder under "/".
    const QString folder = scaledImageFolder();
    if (!folder.isEmpty()) {
        QDir dir(folder);
        if (!dir.exists()) dir.mkdir(folder);
        createTmpPngFile("tab.png", 16, 10);
        createTmpPngFile("tab2.png", 16, 10);
        createTmpPngFile("tree_arrow1-1.png", 16, 16);
        createTmpPngFile("tree_arrow1-2.png", 16, 16);
        createTmpPngFile("tree_arrow2-1.png", 16, 16);
        createTmpPngFile("tree_arrow2-2.png", 16, 16);
        createTmpPngFile("bg_title.png", 10, 30);
        // Style 14 names this copy too; writing it keeps every url() of every
        // template pointing at a file.
        createTmpPngFile("shadow_category.png", 10, 20);
        // The tree's arrows are style sheets' image urls, which on a screen of
        // pixel ratio N take the file named "@Nx" beside the one named: without
        // it the copy above is blown up there, soft.
        for (const char* arrow : {"tree_arrow1-1", "tree_arrow1-2", "tree_arrow2-1", "tree_arrow2-2"}) {
            createTmpPngFileAtRatio(arrow, 16, 16);
        }
    }

    mappingFile("bmp", "bmp ico tif tiff ufo raw arw srf sr2 dcr k25 kdc cr2 crw nef mrw ptx pef raf 3fr erf "
                       "mef mos orf rw2 dng x3f jpg jpe jpeg png gif");
    mappingFile("htm", "htm html");
    mappingFile("avi", "avi 3gp 3g2 asf dat divx dvr-ms m2t m2ts m4v mkv mp4 mts mov qt tp trp ts vob wmv xvid "
                       "ac3 amr rm rmvb ifo mpeg mpg mpe m1v m2v mpeg1 mpeg2 mpeg4 ogv webm");
    mappingFile("mp3", "mp3 aac flac m4a m4b aif ogg pcm wav cda mid mp2 mka mpc ape ra ac3 dts wma");
    mappingFile("iso", "iso bin img mds nrg daa");
    mappingFile("doc", "doc docx wri rtf");
    mappingFile("xls", "xls xla xlb xlc xld xlk xll xlm xlt xlv xlw xlsx xlsm xlsb xltm xlam");
    mappingFile("ppt", "ppt pptx pps ppsx");
    mappingFile("acc", "acc ade adp adn accdr accdb accdt mdb mda mdn mdt mdw mdf mde accde mam maq mar mat maf");
    mappingFile("swf", "swf flv f4v");
    mappingFile("ttf", "ttf ttc otf");
    mappingFile("js", "js css actproj ad akp applescript as asax asc ascx asm asmx asp aspx asr c cc php jsx xml "
                      "xhtml mhtml cpp cs cxx");
    mappingFile("ai", "ai");
    mappingFile("exe", "exe");
    mappingFile("fla", "fla");
    mappingFile("idn", "idn");
    mappingFile("psd", "psd");
    mappingFile("pdf", "pdf");
    mappingFile("txt", "txt");
    mappingFile("zip", "zip tar 7z bz2 gz zip tgz tbz rar");
}

// The style sheets name these copies by path; they are drawn at the screen's
// factor but without the pixel ratio, and rewritten at every start so a new
// screen density takes effect then. A missing source leaves an empty copy,
// which the sheets show as no image. Each copy replaces the last one whole
// (a new file renamed over it): the desk, the updater and a second start
// share the data folder, and a program reading a copy while another
// rewrote it in place read a truncated picture.
void DPIinfo::createTmpPngFile(const QString& name, int width, int height) {
    const QPixmap source(imageFolder() + name);
    QPixmap scaled;
    if (!source.isNull()) {  // Qt warns on scaling nothing
        scaled = source.scaled(static_cast<int>(width * dpi), static_cast<int>(height * dpi), Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    }
    QSaveFile file(scaledImageFolder() + "tmp_" + name);
    if (!file.open(QIODevice::WriteOnly)) return;
    if (!scaled.isNull()) scaled.save(&file, "PNG", -1);
    file.commit();
}

// The copy "tmp_<stem>@Nx.png" for a screen whose ratio rounds up to N (2
// or 3), N times the size of the plain copy; the copies of another ratio
// are removed, so that a start on a new screen leaves none of an old one.
void DPIinfo::createTmpPngFileAtRatio(const QString& stem, int width, int height) {
    const int ratio = qCeil(dpr);
    const QPixmap source(imageFolder() + stem + ".png");
    for (int n = 2; n <= 3; ++n) {
        const QString path = scaledImageFolder() + "tmp_" + stem + QStringLiteral("@%1x.png").arg(n);
        if (n != ratio) {
            if (QFile::exists(path)) QFile::remove(path);
            continue;
        }
        QSaveFile file(path);
        if (source.isNull() || !file.open(QIODevice::WriteOnly)) continue;
        source.scaled(static_cast<int>(width * dpi) * n, static_cast<int>(height * dpi) * n, Qt::KeepAspectRatio,
                      Qt::SmoothTransformation)
            .save(&file, "PNG", -1);
        file.commit();
    }
}

void DPIinfo::mappingFile(const QString& key, const QString& extensions) {
    for (const QString& ext : extensions.split(' ', Qt::KeepEmptyParts, Qt::CaseSensitive)) {
        // A later call wins; the entry keeps the spelling it was first made with.
        extensionMap[ext] = key;
    }
}

QString DPIinfo::getScaledStyleSheet(QString sheet) const { return scalePxLengths(sheet, dpi); }
