#include "vant-scrolling-text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "DPIinfo.h"
#include "Logger.h"

namespace {

// Milliseconds for `distance` pixels at `speed` pixels a second, truncated;
// held inside int for a text tens of thousands of pixels wide.
int LoopMilliseconds(int distance, int speed) {
    const qint64 ms = static_cast<qint64>(distance) * 1000 / speed;
    return static_cast<int>(std::min<qint64>(std::max<qint64>(ms, 0), INT_MAX));
}

}  // namespace

VantScrollingText::VantScrollingText(QWidget* parent) : QScrollArea(parent) { init(); }

VantScrollingText::VantScrollingText(const QString& text, QWidget* parent) : QScrollArea(parent) {
    init();
    setText(text);
}

VantScrollingText::~VantScrollingText() = default;

void VantScrollingText::init() {
    label = new QLabel(this);
    anim = new QPropertyAnimation(this);
    setWidget(label);
    // A line of text on its parent: the scroll bar only carries the motion,
    // and neither a frame nor a fill of its own (QScrollArea gives its
    // widget one) shows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    label->setAutoFillBackground(false);
    DPIinfo* info = DPIinfo::getInstance();
    label->setStyleSheet(
        info->getScaledStyleSheet("QLabel { font-size: 12px; color: #505A64; background: transparent; }"));
    pixelsPerSecond = 15;
    // A hidden scroll area learns its range only when it is shown or laid
    // out: a text set before that would otherwise glide from 0 to 0 for ever.
    // The loop follows the range and the width it is finally given.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (anim->state() == QAbstractAnimation::Stopped) return;
        anim->setEndValue(maximum);
        anim->setDuration(loopDuration());
    });
}

void VantScrollingText::setText(const QString& text) {
    anim->stop();
    held = false;
    label->setText(text);
    label->adjustSize();
    if (QFontMetrics(label->font()).horizontalAdvance(text) <= width()) return;

    QString ticker = text;
    for (int i = 0; i < 10; ++i) ticker += QStringLiteral("    ") + text;
    label->setText(ticker);
    label->adjustSize();
    anim->setTargetObject(horizontalScrollBar());
    anim->setPropertyName("value");
    anim->setLoopCount(-1);
    anim->setStartValue(0);
    anim->setEndValue(horizontalScrollBar()->maximum());
    startLoop();
}

QString VantScrollingText::text() const { return label->text(); }

void VantScrollingText::clear() {
    label->clear();
    anim->stop();
    held = false;
    horizontalScrollBar()->setValue(0);
}

void VantScrollingText::setSpeed(int speed) {
    pixelsPerSecond = speed;
    if (anim->state() == QAbstractAnimation::Stopped && !held) return;
    anim->stop();
    startLoop();
}

int VantScrollingText::loopDuration() const {
    const int tickerWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
    return LoopMilliseconds(tickerWidth - width(), pixelsPerSecond);
}

int VantScrollingText::speed() const { return pixelsPerSecond; }

void VantScrollingText::startLoop() {
    if (pixelsPerSecond <= 0) {
        // The loop's duration divides by the speed: rather than divide by
        // zero or run backwards, show the start of the text and wait.
        LF_WARNING("ui_component", "scrolling text held still: speed %d is not above zero", pixelsPerSecond);
        held = true;
        horizontalScrollBar()->setValue(0);
        return;
    }
    held = false;
    anim->setDuration(loopDuration());
    anim->start(QAbstractAnimation::KeepWhenStopped);
}
