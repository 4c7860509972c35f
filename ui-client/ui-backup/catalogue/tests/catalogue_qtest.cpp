// The catalogue in process, at factor 1 and pixel ratio 1 (the test's
// environment pins them): the scaler, the templates against Qt's own
// style-sheet parser, the images every url() names, the image table against
// the drawn artwork, and the extension map.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QTest>

#include "DPIinfo.h"
#include "desk_test.h"
#include "image_table.h"
#include "px_scaler.h"

// Runs as a Qt Test program: each private slot is a test, and a slot ending in _data first fills
// the table whose rows its namesake then reads with QFETCH, one run per row. Apart from the scaler
// rows, which pass their own factor to a free function, the expected pixel sizes hold at factor 1
// only, so the first slot checks the factors. Template tests take raw text from
// getOrigStyleSheet(), often pass it through getScaledStyleSheet(), and then search it or hand it
// to Qt. The DPIinfo singleton is shared by the tests and lives across them.
class CatalogueTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before every row of every test, so each row starts with the warning
    // check set up again.
    void init() { desktest::FailOnAnyWarning(); }

    void factorsArePinned();
    void scaler_data();
    void scaler();
    void templateLookup_data();
    void templateLookup();
    void marginPlaceholder_data();
    void marginPlaceholder();
    void qtParsesEveryTemplate_data();
    void qtParsesEveryTemplate();
    void brokenSheetIsCaught();
    void everyUrlExists();
    void everyImageHasItsDesignSize();
    void outsideNumbersAreNull();
    void fileTypeIcons_data();
    void fileTypeIcons();
    void fileTypeLabels_data();
    void fileTypeLabels();
    void extensionMap_data();
    void extensionMap();
    void scaledCopiesAtDesignSize();
};

void CatalogueTest::factorsArePinned() {
    QCOMPARE(DPIinfo::getInstance()->getDPI(), 1.0);
    QCOMPARE(DPIinfo::getInstance()->getDPR(), 1.0);
}

void CatalogueTest::scaler_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("1: whole") << 1.0 << "width: 22px;" << "width: 22px;";
    // Factor 1 is not a plain copy: fractions are still cut toward zero, so 1.5 becomes 1 and 0.5
    // becomes 0.
    QTest::newRow("1: fraction dropped") << 1.0 << "a: 1.5px; b: 0.5px" << "a: 1px; b: 0px";
    // 22 * 1.25 = 27.5 and 3 * 1.25 = 3.75 are cut to 27 and 3, not rounded up; 12 * 1.25 is
    // exactly 15.
    QTest::newRow("1.25") << 1.25 << "22px 12px 3px" << "27px 15px 3px";
    // A replaced length is not scanned again, or 1000 would end at 4000. The fraction is cut after
    // multiplying: 12.5 * 2 is 25, where cutting first would give 24.
    QTest::newRow("2: each once") << 2.0 << "1000px 12.5px" << "2000px 25px";
    // The number starts after the minus, so a negative length is also cut toward zero.
    QTest::newRow("2: minus stays text") << 2.0 << "margin: -3px" << "margin: -6px";
    QTest::newRow("no px left alone") << 2.0 << "padding: 0; border: 0; stop: 0" << "padding: 0; border: 0; stop: 0";
    QTest::newRow("upper case left alone") << 2.0 << "font: 12PX" << "font: 12PX";
    // Paths are not exempt: a folder or file name holding digits and px changes with the factor.
    QTest::newRow("inside a url") << 2.0 << "url(/a/16px/b.png)" << "url(/a/32px/b.png)";
    QTest::newRow("trailing point") << 2.0 << "3.px" << "6px";
    // The match is 2.5px, which doubles to 5px; the leading "1." stays as text, and together they
    // read 1.5px.
    QTest::newRow("two points") << 2.0 << "1.2.5px" << "1.5px";
    QTest::newRow("empty") << 1.5 << "" << "";
    QTest::newRow("no match") << 1.5 << "QLabel { color: red; }" << "QLabel { color: red; }";
    // A matched length is printed anew from its value, so its original spelling is lost even at
    // factor 1.
    QTest::newRow("leading zeros") << 1.0 << "007px" << "7px";
    // Beyond the int range the length is held at its end rather than
    // wrapping to a negative one.
    QTest::newRow("huge") << 2.0 << "99999999999px" << "2147483647px";
    // One above the largest int, so the limit is tested without any help from the factor.
    QTest::newRow("huge at 1") << 1.0 << "2147483648px" << "2147483647px";
    // U+0663 is a digit in Unicode but not in ASCII; only 0 to 9 may start a length.
    QTest::newRow("other digits left alone") << 2.0 << QString::fromUtf8("\u0663px 3px") << QString::fromUtf8("\u0663px 6px");
    QTest::newRow("text kept around") << 1.5 << "A{b:10px}\n\tC{d:4px;e:2px}" << "A{b:15px}\n\tC{d:6px;e:3px}";
}

void CatalogueTest::scaler() {
    QFETCH(double, factor);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(scalePxLengths(in, factor), out);
}

void CatalogueTest::templateLookup_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("contains");
    QTest::newRow("31 progress bar") << 31 << "QProgressBar::chunk";
    QTest::newRow("0 check box") << 0 << "url(:/images/checkbox2_normal.png) stretch stretch";
    QTest::newRow("17 title row") << 17 << "/data/tmp_images/tmp_bg_title.png";
    QTest::newRow("18 header") << 18 << "/Loftra.app/Contents/Resources/images/trigger_click_reverse.png";
    QTest::newRow("6 blue") << 6 << "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #32AAFF, stop: 1 #1994EB)";
}

void CatalogueTest::templateLookup() {
    QFETCH(int, number);
    QFETCH(QString, contains);
    const QString sheet = DPIinfo::getInstance()->getOrigStyleSheet(number, 0);
    // The whole sheet is the failure message, since a missing fragment alone would not show what
    // was there instead.
    QVERIFY2(sheet.contains(contains), qPrintable(sheet));
    // The paths follow the running executable.
    if (sheet.contains("/data/")) QVERIFY(sheet.contains(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../../data")));
}

void CatalogueTest::marginPlaceholder_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("declaration");
    for (int n : {7, 8, 9}) {
        // The value goes into the template unscaled and with its fraction; only the later scaling
        // step cuts it.
        QTest::addRow("%d: 4", n) << n << 4.0 << "margin-right: 4px; \n";
        QTest::addRow("%d: 0", n) << n << 0.0 << "margin-right: 0px; \n";
        QTest::addRow("%d: 2.5", n) << n << 2.5 << "margin-right: 2.5px; \n";
    }
}

void CatalogueTest::marginPlaceholder() {
    QFETCH(int, number);
    QFETCH(double, value);
    QFETCH(QString, declaration);
    const QString sheet = DPIinfo::getInstance()->getOrigStyleSheet(number, value);
    QVERIFY(!sheet.contains("%1"));
    // In the base rule, right after the corner radius.
    const qsizetype base = sheet.lastIndexOf("QAbstractButton {");
    // This must come first: the comparison below reads "not found" (-1) as a failure because -1
    // can never exceed a base of 0 or more.
    QVERIFY(base >= 0);
    QCOMPARE(sheet.indexOf("border-radius: 3px; \n\t" + declaration, base) > base, true);
    // At factor 1 the scaler cuts 2.5 to 2, which shows that the placeholder is filled before
    // scaling.
    if (value == 2.5) QVERIFY(DPIinfo::getInstance()->getScaledStyleSheet(sheet).contains("margin-right: 2px;"));
}

void CatalogueTest::qtParsesEveryTemplate_data() {
    QTest::addColumn<int>("number");
    // Templates are numbered 0 to 31. The bound 32 is written out here, in everyUrlExists() and in
    // outsideNumbersAreNull(), so a new template means changing all three.
    for (int n = 0; n < 32; ++n) QTest::addRow("%d", n) << n;
}

// Every control a template styles, under one widget that takes the sheet:
// Qt parses it at polish and warns on anything it cannot read.
void CatalogueTest::qtParsesEveryTemplate() {
    QFETCH(int, number);
    DPIinfo* info = DPIinfo::getInstance();
    const QString sheet = info->getScaledStyleSheet(info->getOrigStyleSheet(number, 4));
    QVERIFY(!sheet.isEmpty());
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* check = new QCheckBox("check");
    check->setTristate(true);
    auto* list = new QListWidget;
    list->addItems({"one", "two"});
    // Gives the list a current row, so that item states have something to apply to.
    list->setCurrentRow(0);
    auto* combo = new QComboBox;
    combo->addItems({"a", "b"});
    auto* tree = new QTreeWidget;
    // A checkable parent with a child, expanded below, brings out the item indicator and an open
    // branch.
    auto* item = new QTreeWidgetItem(tree, {"folder"});
    item->setCheckState(0, Qt::Checked);
    new QTreeWidgetItem(item, {"child"});
    tree->expandAll();
    auto* table = new QTableWidget(3, 2);
    // Sorting makes the header show its sort arrow.
    table->setSortingEnabled(true);
    auto* progress = new QProgressBar;
    progress->setValue(40);
    auto* tool = new QToolButton;
    // This mode gives the button a separate menu part with its own arrow.
    tool->setPopupMode(QToolButton::MenuButtonPopup);
    for (QWidget* w : std::initializer_list<QWidget*>{check, new QRadioButton("radio"), list, combo, new QPushButton("push"), tool,
                                                      tree, table, new QScrollBar(Qt::Vertical), progress, new QLabel("label"),
                                                      new QCalendarWidget}) {
        // The layout belongs to host, so adding a control makes host its parent, and all of them
        // are deleted when host goes out of scope.
        layout->addWidget(w);
    }
    host.setStyleSheet(sheet);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // grab() paints host and its children, so a warning raised only while drawing also appears
    // before the row ends.
    QVERIFY(!host.grab().isNull());
}

// The harness itself: a sheet Qt cannot read does give the warning the
// test above relies on.
void CatalogueTest::brokenSheetIsCaught() {
    // Must precede the call that warns. It also makes the message mandatory: the test fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not parse stylesheet"));
    QWidget w;
    w.setStyleSheet("QWidget { color: red");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

void CatalogueTest::everyUrlExists() {
    static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    DPIinfo* info = DPIinfo::getInstance();
    // Without this count the test would pass if the pattern matched nothing at all.
    int found = 0;
    for (int n = 0; n < 32; ++n) {
        // The scaled sheet is searched because scaling can alter a path, and Qt loads the altered
        // one.
        const QString sheet = info->getScaledStyleSheet(info->getOrigStyleSheet(n, 0));
        for (auto it = url.globalMatch(sheet); it.hasNext();) {
            const QString path = it.next().captured(1);
            // Loading covers resource paths and disk paths alike, and fails on a file that exists
            // but cannot be decoded.
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(QStringLiteral("style %1: %2").arg(n).arg(path)));
            ++found;
        }
    }
    // 25 pictures in the resources, 8 scaled copies, 2 in the image folder,
    // some named by several templates.
    QVERIFY(found >= 35);
}

void CatalogueTest::everyImageHasItsDesignSize() {
    for (int id = 0; id < kCatalogueImageCount; ++id) {
        // One id indexes both the pixmap lookup and the table, so a shift between the two shows up
        // as a wrong size.
        const QPixmap pixmap = DPIinfo::getInstance()->getScaledPixmap(id);
        const CatalogueImage& entry = kCatalogueImages[id];
        QVERIFY2(!pixmap.isNull(), entry.file);
        QCOMPARE(pixmap.size(), QSize(entry.width, entry.height));
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        // The drawing is there at twice its design size, to be scaled down.
        QCOMPARE(QImage(DPIinfo::imageFolder() + entry.file).size(), QSize(entry.width * 2, entry.height * 2));
    }
}

void CatalogueTest::outsideNumbersAreNull() {
    // 73 is a literal, not kCatalogueImageCount: should the table grow past 73 entries, this check
    // contradicts everyImageHasItsDesignSize() and must move up.
    for (int id : {-1, 73, 1000, INT_MIN}) QVERIFY(DPIinfo::getInstance()->getScaledPixmap(id).isNull());
    for (int n : {-1, 32, INT_MIN}) {
        const QString sheet = DPIinfo::getInstance()->getOrigStyleSheet(n, 0);
        // An unknown template number gives an empty string that is not null, unlike the null
        // pixmap above.
        QVERIFY(sheet.isEmpty() && !sheet.isNull());
    }
    // Templates 4 and 24 are the same text and ignore the margin value, so 1 and 7 make no
    // difference.
    QCOMPARE(DPIinfo::getInstance()->getOrigStyleSheet(4, 1), DPIinfo::getInstance()->getOrigStyleSheet(24, 7));
}

void CatalogueTest::fileTypeIcons_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("file");
    QTest::newRow("PDF") << "PDF" << false << "pdf.png";
    QTest::newRow("AC3 removed") << "AC3" << true << "mp3_removed.png";
    // An extension outside the map falls back to the xxx picture, as does an empty one.
    QTest::newRow("docm") << "docm" << false << "xxx.png";
    QTest::newRow("empty") << "" << false << "xxx.png";
    QTest::newRow("Jpg removed") << "Jpg" << true << "bmp_removed.png";
}

void CatalogueTest::fileTypeIcons() {
    QFETCH(QString, ext);
    QFETCH(bool, removed);
    QFETCH(QString, file);
    const QPixmap icon = DPIinfo::getInstance()->getFileTypePixmap(ext, removed);
    QCOMPARE(icon.size(), QSize(24, 24));
    QCOMPARE(icon.devicePixelRatio(), 1.0);
    // The icon is the scaled picture of that file, and of no other.
    const QDir folder(DPIinfo::fileTypeIconFolder());
    // All matches are collected instead of stopping at the first, so two pictures that look alike
    // at this size fail the test, including a plain icon and its _removed twin.
    QStringList matches;
    for (const QString& name : folder.entryList({"*.png"})) {
        const QImage candidate =
            QImage(folder.filePath(name)).scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (desktest::SamePicture(icon.toImage(), candidate)) matches << name;
    }
    QCOMPARE(matches, QStringList{file});
}

// An icon stands for every extension of its key: its label names that kind
// of file, not one format of it (a .mkv is no "AVI").
void CatalogueTest::fileTypeLabels_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("label");
    QTest::newRow("mkv") << "mkv" << "VIDEO";
    QTest::newRow("avi") << "avi" << "VIDEO";
    QTest::newRow("flac") << "flac" << "AUDIO";
    QTest::newRow("ac3, in both lists") << "ac3" << "AUDIO";
    QTest::newRow("jpg") << "jpg" << "IMAGE";
    QTest::newRow("html") << "html" << "WEB";
    QTest::newRow("nrg") << "nrg" << "DISC";
    QTest::newRow("rtf") << "rtf" << "DOC";
    QTest::newRow("xlsx") << "xlsx" << "SHEET";
    QTest::newRow("pps") << "pps" << "SLIDE";
    QTest::newRow("mdb") << "mdb" << "DB";
    QTest::newRow("flv") << "flv" << "FLASH";
    QTest::newRow("otf") << "otf" << "FONT";
    QTest::newRow("cpp") << "cpp" << "CODE";
    QTest::newRow("7z") << "7z" << "ZIP";
    QTest::newRow("pdf") << "pdf" << "PDF";
    QTest::newRow("unknown") << "docm" << "";
}

void CatalogueTest::fileTypeLabels() {
    QFETCH(QString, ext);
    QFETCH(QString, label);
    // Two lookups lead to the label: the map turns the extension into an icon key, and the table
    // turns the key into a label. For jpg that is bmp, then IMAGE.
    const DPIinfo::ExtensionMap& map = DPIinfo::getInstance()->getExtensionMap();
    const auto found = map.find(ext);
    const QString key = found != map.end() ? found->second : QStringLiteral("xxx");
    // Differs from the empty label expected for docm, so a key missing from the table cannot pass
    // as an unlabelled icon.
    QString shown = "(no icon)";
    for (const FileTypeIcon& icon : kFileTypeIcons) {
        if (key == QLatin1String(icon.key)) shown = QString::fromLatin1(icon.label);
    }
    QCOMPARE(shown, label);
}

void CatalogueTest::extensionMap_data() {
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("key");
    // The three spellings must find the same entry: lookup ignores case.
    for (const char* e : {"JPG", "Jpg", "jpg"}) QTest::newRow(e) << e << "bmp";
    QTest::newRow("AC3: the later list wins") << "AC3" << "mp3";
    QTest::newRow("DVR-MS") << "DVR-MS" << "avi";
    QTest::newRow("zip twice") << "zip" << "zip";
    QTest::newRow("c") << "C" << "js";
    QTest::newRow("docm") << "docm" << "";
    QTest::newRow("empty") << "" << "";
}

void CatalogueTest::extensionMap() {
    QFETCH(QString, ext);
    QFETCH(QString, key);
    const DPIinfo::ExtensionMap& map = DPIinfo::getInstance()->getExtensionMap();
    // An exact count of distinct extensions, checked on each row; adding or removing one means
    // updating it.
    QCOMPARE(map.size(), size_t(184));
    const auto found = map.find(ext);
    // An absent extension becomes a null string, which compares equal to the empty key in the docm
    // and empty rows.
    QCOMPARE(found == map.end() ? QString() : found->second, key);
}

void CatalogueTest::scaledCopiesAtDesignSize() {
    const std::pair<const char*, QSize> copies[] = {
        {"tab", {16, 10}}, {"tab2", {16, 10}}, {"tree_arrow1-1", {16, 16}}, {"tree_arrow1-2", {16, 16}},
        {"tree_arrow2-1", {16, 16}}, {"tree_arrow2-2", {16, 16}}, {"bg_title", {10, 30}}, {"shadow_category", {10, 20}}};
    for (const auto& [name, size] : copies) {
        // A file that is missing or unreadable loads as a null image of size 0 by 0, so it fails
        // here too.
        QCOMPARE(QImage(DPIinfo::scaledImageFolder() + "tmp_" + name + ".png").size(), size);
    }
}

// Q_OBJECT is used in a .cpp file, so the moc output has to be included at the end, after the
// class is defined.
QTEST_MAIN(CatalogueTest)
#include "catalogue_qtest.moc"
