// The ticker: when a text scrolls, its loop (copies, duration, endless
// repeat) driven by the animation's current time rather than a clock, and a
// speed of 0 or below that holds the text still instead of dividing by zero.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "Logger.h"
#include "desk_test.h"
#include "vant-scrolling-text.h"

namespace {

QString Ticker(const QString& text) {
    QStringList copies;
    for (int i = 0; i < 11; ++i) copies << text;
    return copies.join("    ");
}

int Advance(const VantScrollingText& widget, const QString& text) {
    return QFontMetrics(widget.findChild<QLabel*>()->font()).horizontalAdvance(text);
}

const QString kLong = QStringLiteral("Backing up /home/ann/Documents/Letters to storage.local, 1 204 files left");

}  // namespace

class ScrollingTextTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }
    void initTestCase();
    void cleanupTestCase();
    void stillOrScrolling_data();
    void stillOrScrolling();
    void loopAtWidth200();
    void textSetBeforeShown();
    void setSpeedWhileStillOrScrolling();
    void clearAndNewText();
    void speedNotAboveZero_data();
    void speedNotAboveZero();
    void onItsParentsBackground();

private:
    QTemporaryDir logDir;
    QString ReadLog() {
        QFile file(logDir.filePath("desk.log"));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }
};

void ScrollingTextTest::initTestCase() {
    QVERIFY(logDir.isValid());
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(logDir.filePath("desk.log").toUtf8().constData()), ustring(), 2),
             0);
}

void ScrollingTextTest::cleanupTestCase() { Logger::Destroy(); }

// A text exactly as wide as the widget stands still; one pixel more scrolls.
void ScrollingTextTest::stillOrScrolling_data() {
    QTest::addColumn<int>("spare");  // widget width minus text width
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("room to spare") << 30 << false;
    QTest::newRow("exactly as wide") << 0 << false;
    QTest::newRow("one pixel wider") << -1 << true;
    QTest::newRow("far wider") << -100 << true;
}

void ScrollingTextTest::stillOrScrolling() {
    QFETCH(int, spare);
    QFETCH(bool, scrolls);
    VantScrollingText ticker;
    const QString text = "Uploading holiday-2026.mov";
    ticker.setFixedWidth(Advance(ticker, text) + spare);
    ticker.show();
    ticker.setText(text);
    QCOMPARE(ticker.animation()->state() == QAbstractAnimation::Running, scrolls);
    QCOMPARE(ticker.text(), scrolls ? Ticker(text) : text);
}

void ScrollingTextTest::loopAtWidth200() {
    VantScrollingText ticker(nullptr);
    ticker.setFixedWidth(200);
    ticker.show();
    ticker.setText(kLong);
    QPropertyAnimation* motion = ticker.animation();
    QCOMPARE(motion->state(), QAbstractAnimation::Running);
    QCOMPARE(motion->loopCount(), -1);
    QCOMPARE(motion->targetObject(), ticker.horizontalScrollBar());
    QCOMPARE(motion->propertyName(), QByteArray("value"));
    const int wide = Advance(ticker, Ticker(kLong));
    QVERIFY(wide > 2000);
    QCOMPARE(motion->duration(), (wide - 200) * 1000 / 15);
    const int end = ticker.horizontalScrollBar()->maximum();
    QVERIFY(end > 0);
    QCOMPARE(motion->endValue().toInt(), end);

    // Drive the loop by its current time: linear from 0 to the end, then
    // again from 0, for as many loops as it is given.
    motion->pause();
    const int loop = motion->duration();
    motion->setCurrentTime(loop / 2);
    QVERIFY(qAbs(ticker.horizontalScrollBar()->value() - end / 2) <= 1);
    motion->setCurrentTime(loop * 7 + loop / 4);
    QCOMPARE(motion->currentLoop(), 7);
    QVERIFY(qAbs(ticker.horizontalScrollBar()->value() - end / 4) <= 1);
    QCOMPARE(motion->state(), QAbstractAnimation::Paused);
}

// A window sets its texts before it is shown: the loop must still run to
// the end of the text, not from 0 to 0.
void ScrollingTextTest::textSetBeforeShown() {
    VantScrollingText ticker;
    ticker.setFixedWidth(200);
    ticker.setText(kLong);
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Running);
    const int end = ticker.animation()->endValue().toInt();
    QCOMPARE(end, 0);  // nothing to scroll yet: the range comes with the show
    ticker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ticker));
    QVERIFY(ticker.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(ticker.animation()->endValue().toInt(), ticker.horizontalScrollBar()->maximum());
    QCOMPARE(ticker.animation()->duration(), (Advance(ticker, Ticker(kLong)) - 200) * 1000 / 15);

    // A layout that widens it later: the loop follows the new width.
    ticker.setFixedWidth(300);
    QCoreApplication::processEvents();
    QCOMPARE(ticker.animation()->endValue().toInt(), ticker.horizontalScrollBar()->maximum());
    QCOMPARE(ticker.animation()->duration(), (Advance(ticker, Ticker(kLong)) - 300) * 1000 / 15);
}

void ScrollingTextTest::setSpeedWhileStillOrScrolling() {
    VantScrollingText ticker;
    ticker.setFixedWidth(200);
    ticker.show();
    ticker.setText("fits");
    ticker.setSpeed(40);
    QCOMPARE(ticker.speed(), 40);
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(ticker.text(), QString("fits"));

    ticker.setText(kLong);  // at 40 from the start
    const int wide = Advance(ticker, Ticker(kLong));
    QCOMPARE(ticker.animation()->duration(), (wide - 200) * 1000 / 40);
    ticker.animation()->pause();
    ticker.animation()->setCurrentTime(ticker.animation()->duration() / 2);
    QVERIFY(ticker.horizontalScrollBar()->value() > 0);
    ticker.setSpeed(10);
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Running);
    QCOMPARE(ticker.animation()->duration(), (wide - 200) * 1000 / 10);
    QVERIFY(ticker.animation()->currentTime() < 100);
    QVERIFY(ticker.horizontalScrollBar()->value() <= 1);
}

void ScrollingTextTest::clearAndNewText() {
    VantScrollingText ticker(kLong, nullptr);
    ticker.setFixedWidth(200);
    ticker.show();
    ticker.setText(kLong);
    ticker.animation()->pause();
    ticker.animation()->setCurrentTime(5000);
    QVERIFY(ticker.horizontalScrollBar()->value() > 0);

    // A second wide text stops the old motion and starts its own from 0.
    const QString other = kLong + " (paused on battery)";
    ticker.setText(other);
    QCOMPARE(ticker.text(), Ticker(other));
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Running);
    QVERIFY(ticker.animation()->currentTime() < 100);
    QCOMPARE(ticker.animation()->endValue().toInt(), ticker.horizontalScrollBar()->maximum());

    ticker.animation()->pause();
    ticker.animation()->setCurrentTime(5000);
    ticker.clear();
    QCOMPARE(ticker.text(), QString());
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(ticker.horizontalScrollBar()->value(), 0);
}

// The loop's duration divides by the speed: 0 would divide by zero and a
// negative speed would give a negative duration. The text is held still at
// its start, the reason is logged, and a positive speed sets it moving.
void ScrollingTextTest::speedNotAboveZero_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("beforeText");
    QTest::newRow("0 while scrolling") << 0 << false;
    QTest::newRow("-5 while scrolling") << -5 << false;
    QTest::newRow("0, then a wide text") << 0 << true;
    QTest::newRow("-1, then a wide text") << -1 << true;
}

void ScrollingTextTest::speedNotAboveZero() {
    QFETCH(int, speed);
    QFETCH(bool, beforeText);
    VantScrollingText ticker;
    ticker.setFixedWidth(200);
    ticker.show();
    const qsizetype logged = ReadLog().size();
    if (beforeText) {
        ticker.setSpeed(speed);
        ticker.setText(kLong);
    } else {
        ticker.setText(kLong);
        ticker.animation()->pause();
        ticker.animation()->setCurrentTime(3000);
        ticker.setSpeed(speed);
    }
    QCOMPARE(ticker.speed(), speed);
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Stopped);
    QCOMPARE(ticker.horizontalScrollBar()->value(), 0);
    QCOMPARE(ticker.text(), Ticker(kLong));
    const QString log = ReadLog().mid(logged);
    QVERIFY2(log.contains(QString("[WARNING]")) && log.contains(QString("speed %1 is not above zero").arg(speed)),
             qPrintable(log));

    ticker.setSpeed(30);
    QCOMPARE(ticker.animation()->state(), QAbstractAnimation::Running);
    QCOMPARE(ticker.animation()->duration(), (Advance(ticker, Ticker(kLong)) - 200) * 1000 / 30);
}

// The ticker is a line of text on its parent: no frame, no scroll bar, no
// fill of its own, whatever the parent paints under it.
void ScrollingTextTest::onItsParentsBackground() {
    const QColor page("#FFF4E0");
    QWidget parent;
    parent.setObjectName("page");
    parent.setAttribute(Qt::WA_StyledBackground);
    parent.setStyleSheet("QWidget#page { background: #FFF4E0; }");
    parent.resize(240, 60);
    auto* ticker = new VantScrollingText(&parent);
    ticker->setGeometry(10, 10, 200, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    ticker->setText(kLong);
    QCOMPARE(ticker->animation()->state(), QAbstractAnimation::Running);
    ticker->animation()->pause();
    QVERIFY(!ticker->horizontalScrollBar()->isVisible());
    QVERIFY(!ticker->verticalScrollBar()->isVisible());
    QCOMPARE(ticker->frameWidth(), 0);
    const QImage shot = parent.grab().toImage();
    // Below the line of text and along the edges only the page shows.
    const int textBottom = ticker->findChild<QLabel*>()->fontMetrics().height();
    QList<QPoint> points;
    for (int x = 0; x < 200; x += 3) {
        points << QPoint(x, 39) << QPoint(x, 0) << QPoint(x, textBottom + 4) << QPoint(x, 36);
    }
    for (int y = textBottom + 2; y < 40; y += 2) points << QPoint(0, y) << QPoint(199, y);
    for (const QPoint& p : points) {
        const QColor seen = shot.pixelColor(p + QPoint(10, 10));
        QVERIFY2(seen == page, qPrintable(QStringLiteral("%1 at %2,%3").arg(seen.name()).arg(p.x()).arg(p.y())));
    }
}

QTEST_MAIN(ScrollingTextTest)
#include "scrolling_text_qtest.moc"
