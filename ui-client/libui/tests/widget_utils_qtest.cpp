// The widget utilities: size texts against printf's own rounding, one focus
// policy for many widgets, and the row line the cell delegate draws, read back
// from a grabbed picture with ImageMagick.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "desk_test.h"
#include "widget-utils.h"

namespace {

// The output of a program, or a failed test's note of why there is none.
QString Output(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), qPrintable(QString::fromUtf8(process.readAllStandardError())));
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The colours of one pixel row of a picture file, from x to x + width - 1, as
// ImageMagick reads them ("#RRGGBB" each).
QStringList RowColours(const QString& file, int x, int y, int width) {
    const QString text = Output("convert", {file, "-alpha", "off", "-crop", QStringLiteral("%1x1+%2+%3").arg(width).arg(x).arg(y),
                                            "+repage", "-depth", "8", "txt:-"});
    QStringList colours;
    static const QRegularExpression hex(QStringLiteral("#([0-9A-F]{6})\\b"));
    for (const QString& line : text.split('\n')) {
        if (line.startsWith('#')) continue;  // the header
        const QRegularExpressionMatch m = hex.match(line);
        if (m.hasMatch()) colours << "#" + m.captured(1);
    }
    return colours;
}

}  // namespace

class WidgetUtilsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void sizeText_data();
    void sizeText();
    void focusPolicyOnMany_data();
    void focusPolicyOnMany();
    void cellLine_data();
    void cellLine();
};

// Each row: the count, the text, and the power of 1024 its number is: the
// number must be what printf's %.3g (%.6g for bytes) makes of the count in
// that unit, so the rounding is C's own and never an exponent.
void WidgetUtilsTest::sizeText_data() {
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("power");
    QTest::newRow("999 bytes") << 999.0 << "999 Bytes" << 0;
    QTest::newRow("1000 bytes moves up") << 1000.0 << "0.977 KB" << 1;
    QTest::newRow("1 KB") << 1024.0 << "1 KB" << 1;
    QTest::newRow("999 KB rounds down and stays") << 1023487.0 << "999 KB" << 1;
    QTest::newRow("just below 1000 KB") << 1023999.0 << "0.977 MB" << 2;
    QTest::newRow("1000 KB") << 1024000.0 << "0.977 MB" << 2;
    QTest::newRow("1 MB") << 1048576.0 << "1 MB" << 2;
    QTest::newRow("just below 1000 MB") << 1048575999.0 << "0.977 GB" << 3;
    QTest::newRow("1000 MB") << 1048576000.0 << "0.977 GB" << 3;
    QTest::newRow("just below 1000 GB") << 1073741823999.0 << "0.977 TB" << 4;
    QTest::newRow("1000 GB") << 1073741824000.0 << "0.977 TB" << 4;
    QTest::newRow("1.5 TB") << 1649267441664.0 << "1.5 TB" << 4;
    QTest::newRow("zero") << 0.0 << "0 Bytes" << 0;
    QTest::newRow("negative") << -5.0 << "-5 Bytes" << 0;
}

void WidgetUtilsTest::sizeText() {
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QFETCH(int, power);
    QCOMPARE(getHumanReadableSize(bytes), text);
    double value = bytes;
    for (int i = 0; i < power; ++i) value /= 1024;
    const QString number = Output("printf", {power == 0 ? "%.6g" : "%.3g", QString::number(value, 'g', 17)});
    QCOMPARE(text.section(' ', 0, 0), number);
}

// A window of three controls and a label; the policy goes to the listed ones
// only, the last policy wins for a widget listed twice.
void WidgetUtilsTest::focusPolicyOnMany_data() {
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("after");
    QTest::newRow("all to no focus") << int(Qt::NoFocus) << "edit button label" << "0 0 0";
    QTest::newRow("two to tab focus") << int(Qt::TabFocus) << "edit label" << "1 11 1";
    QTest::newRow("label to strong focus") << int(Qt::StrongFocus) << "label" << "11 11 11";
    QTest::newRow("nothing listed") << int(Qt::WheelFocus) << "" << "11 11 0";
}

void WidgetUtilsTest::focusPolicyOnMany() {
    QFETCH(int, policy);
    QFETCH(QString, listed);
    QFETCH(QString, after);
    QWidget root;
    auto* layout = new QVBoxLayout(&root);
    auto* edit = new QLineEdit;
    auto* button = new QPushButton("b");
    auto* label = new QLabel("l");
    edit->setObjectName("edit");
    button->setObjectName("button");
    label->setObjectName("label");
    edit->setFocusPolicy(Qt::StrongFocus);
    button->setFocusPolicy(Qt::StrongFocus);
    label->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(label)})
        layout->addWidget(w);
    QList<QWidget*> widgets;
    for (const QString& name : listed.split(' ', Qt::SkipEmptyParts)) widgets << root.findChild<QWidget*>(name);
    adjustFocusPolicy(static_cast<Qt::FocusPolicy>(policy), widgets);
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(int(edit->focusPolicy()))
                 .arg(int(button->focusPolicy()))
                 .arg(int(label->focusPolicy())),
             after);

    // With the second form of the focus chain, as the welcome page uses them.
    root.show();
    const QList<QWidget*> chain = accessibleList(&root, AccessibleFilter({}, Qt::TabFocus));
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button), static_cast<QWidget*>(label)})
        QCOMPARE(chain.contains(w), w->focusPolicy() >= Qt::TabFocus);
}

// A three-by-three table without its grid, the cells on a white base. With
// the delegate, the last pixel row of every cell is the line colour from its
// left to its right end and the row above it is not; the stock delegate
// draws no line at all.
void WidgetUtilsTest::cellLine_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("first cell") << true << 0 << 0;
    QTest::newRow("middle cell") << true << 1 << 1;
    QTest::newRow("last cell") << true << 2 << 2;
    QTest::newRow("stock delegate") << false << 1 << 1;
}

void WidgetUtilsTest::cellLine() {
    QFETCH(bool, custom);
    QFETCH(int, row);
    QFETCH(int, column);
    QStandardItemModel model(3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) model.setItem(r, c, new QStandardItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    }
    QTableView view;
    view.setModel(&model);
    view.setShowGrid(false);
    view.setStyleSheet("QTableView { background: white; }");
    // No focus frame or selection over a cell: only what the delegate rules.
    view.setFocusPolicy(Qt::NoFocus);
    view.setSelectionMode(QAbstractItemView::NoSelection);
    CustomDelegate delegate(&view);
    if (custom) view.setItemDelegate(&delegate);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("cells.png");
    QVERIFY(view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).save(file));
    const QRect cell = view.visualRect(model.index(row, column));
    QVERIFY(cell.height() > 4);

    const QStringList bottom = RowColours(file, cell.left(), cell.bottom(), cell.width());
    const QStringList above = RowColours(file, cell.left(), cell.bottom() - 1, cell.width());
    QCOMPARE(bottom.size(), cell.width());
    QCOMPARE(above.size(), cell.width());
    QCOMPARE(bottom.count("#D3D3D3"), custom ? cell.width() : 0);
    QCOMPARE(above.count("#D3D3D3"), 0);
}

QTEST_MAIN(WidgetUtilsTest)
#include "widget_utils_qtest.moc"
