// The status window's texts in colour against their backgrounds, as the
// screen shows them: the activity table's titles and the "Recent
// activities" heading reach 4.5:1.
#include <QPalette>
#include <QTableWidget>

#include <algorithm>
#include <QTest>

#include "DPIinfo.h"
#include "desk_test.h"
#include "expanded-header.h"
#include "queue-table.h"
#include "str-table.h"
#include "vant-icon-button.h"

namespace {

// The contrast of the pixel of `widget` (right of `from_x`) that differs
// most from its background (the colour at the top left corner): the text's
// own colour, as antialiasing leaves the middle of a bold stroke untouched.
double TextContrast(QWidget& widget, QColor* ground_out = nullptr, int from_x = 0) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return 0;
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    const QColor ground = image.pixelColor(1, 1);
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = qRound(from_x * dpr); x < image.width(); ++x) {
            best = std::max(best, desktest::Contrast(image.pixelColor(x, y), ground));
        }
    }
    if (ground_out != nullptr) *ground_out = ground;
    return best;
}

}  // namespace

class TextContrastTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StrTable::InitStrTable(); }
    void init() { desktest::FailOnAnyWarning(); }

    void activityTitles() {
        QueueTable table(nullptr);
        table.resize(static_cast<int>(580 * DPIinfo::getInstance()->getDPI()), table.sizeHint().height());
        QTableWidget* titles = table.titleTable();
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QColor ground;
        QWidget* cell = titles->viewport();
        const double contrast = TextContrast(*cell, &ground);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1:1 on %2").arg(contrast).arg(ground.name())));
    }

    void recentActivitiesHeading() {
        // On white, as in the status window; the text right of the arrow.
        ExpandedHeader header(nullptr);
        QPalette palette = header.palette();
        palette.setColor(QPalette::Window, Qt::white);
        header.setPalette(palette);
        header.setAutoFillBackground(true);
        header.setTitle(QStringLiteral("Recent activities"));
        header.setExpanded(true);
        header.adjustSize();
        QColor ground;
        const double contrast = TextContrast(header, &ground, header.button()->iconSize().width() + 2);
        QCOMPARE(ground, QColor(Qt::white));
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1:1").arg(contrast)));
    }
};

QTEST_MAIN(TextContrastTest)
#include "text_contrast_qtest.moc"
