/*
 * Draws one bar of the time line with its tool tip and labels, and holds the rules for which
 * buckets are labelled and how. The item's origin lies on the baseline: the bar grows upwards into
 * negative y and the labels stand below. Setters change the count, height, width or date and
 * request a repaint; paint then derives colour, tool tip and labels from that state. The hover
 * handlers only flip a flag that paint reads. The time line's replaceable clock lives here too.
 */
#include "graphics-event-item.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>

#include <array>

#include "DPIinfo.h"
#include "str-table.h"

namespace {

// Seconds per bucket, by scale: the unit the controller counts in.
constexpr std::array<uint32_t, 5> kIntervals = {60, 3600, 86400, 604800, 2592000};
// An empty bucket's height: what hover and clicks find.
constexpr qreal kEmptyHeight = 50;
constexpr int kTallestBar = 51;
// Text 116: "%1 changes"
constexpr int kTextChanges = 116;

double Dpi() { return DPIinfo::getInstance()->getDPI(); }

// A function-local static is constructed on first use, so the clock can be set or asked from any
// other static initialiser. It starts empty, which TimeLineNow takes as "use the system's time".
std::function<QDateTime()>& Clock() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QDateTime TimeLineNow() { return Clock() ? Clock()() : QDateTime::currentDateTime(); }

void SetTimeLineClock(std::function<QDateTime()> clock) { Clock() = std::move(clock); }

uint32_t GraphicsEventItem::interval(int scale) {
    // The range is checked on the signed value; after the cast a negative scale would be a huge
    // index.
    return scale >= 0 && scale < static_cast<int>(kIntervals.size()) ? kIntervals[static_cast<size_t>(scale)]
                                                                        : kIntervals[Day];
}

// Only the position is taken from the rectangle's corner; afterwards m_rect serves for width and
// height alone. The height is used as given, without the limits that setActivityCount applies.
GraphicsEventItem::GraphicsEventItem(QRectF rect, QDateTime datetime, GraphicsEventItem::TimeScale scale, int count,
                                     bool show_info, QGraphicsObject* parent)
    : QGraphicsObject(parent),
      m_months({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}),
      m_rect(rect),
      m_datetime(std::move(datetime)),
      m_scale(scale),
      m_activity_count(count),
      m_show_info(show_info) {
    setPos(rect.topLeft());
    setAcceptHoverEvents(true);
}

// Reaches from the baseline upwards: a bar 12 wide and 50 high covers y from -50 to 0. A change of
// height thus moves the top while the foot stays put.
QRectF GraphicsEventItem::boundingRect() const { return QRectF(0, -m_rect.height(), m_rect.width(), m_rect.height()); }

void GraphicsEventItem::setBarHeight(qreal height) {
    // Must come before m_rect changes: the scene needs the old bounds to repaint the area left
    // behind and to keep its item index right.
    prepareGeometryChange();
    m_rect.setHeight(height);
    update();
}

void GraphicsEventItem::setActivityCount(int count) {
    // Negative counts are treated as 0, that is, as an empty bucket.
    m_activity_count = count > 0 ? count : 0;
    // A bucket without changes stays as high as an empty one: a zero-high
    // bar could no longer be found under the centre line or a click.
    if (m_activity_count == 0) {
        setBarHeight(kEmptyHeight);
    } else {
        // A bar of one change is still a few pixels high.
        setBarHeight(qBound(kShortestBar * Dpi(), qreal(m_activity_count), kTallestBar * Dpi()));
    }
}

void GraphicsEventItem::resetHeight() {
    m_activity_count = 0;
    // The flag has to be cleared here, because hoverLeaveEvent ignores an item whose count is 0
    // and would leave it set until the bucket is filled again.
    if (m_hovered) {
        m_hovered = false;
        setToolTip(QString());
    }
    setBarHeight(kEmptyHeight);
}

void GraphicsEventItem::setDateTime(const QDateTime& datetime) {
    m_datetime = datetime;
    update();
}

void GraphicsEventItem::setHistoWidth(int width) {
    prepareGeometryChange();
    m_rect.setWidth(width);
    update();
}

// A template with two places: %1 comes from the loaded text and takes the count, %2 takes the
// bucket's start. The arg calls in paint must keep this order, as each fills the lowest number
// left.
QString GraphicsEventItem::toolTipText() const {
    return QStringLiteral("<div style=\"line-height: 18px;\"><font color=\"#ffffff\">") +
           StrTable::LoadStr(kTextChanges) + QStringLiteral("<br/>%2</font></div>");
}

void GraphicsEventItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    // Bars stand out from the axis's pale blue panel by 3:1, as graphics
    // that carry meaning should; a hovered one darker still.
    QColor colour(60, 140, 210);
    if (m_activity_count == 0) {
        // Fully transparent, for pen and brush alike, so the rectangle below is drawn without
        // being seen.
        colour = QColor(0, 0, 0, 0);
    } else if (m_hovered) {
        colour = QColor(0, 96, 170);
        // Set while painting, so a count that changes under a resting pointer renews the text with
        // the repaint it triggers.
        setToolTip(toolTipText()
                       .arg(m_activity_count)
                       .arg(m_datetime.toString(QStringLiteral("yyyy.MM.dd hh:mm"))));
    }
    painter->setPen(colour);
    painter->setBrush(colour);
    const int height = static_cast<int>(m_rect.height());
    // Two pixels between neighbouring bars.
    painter->drawRect(QRect(0, -height, static_cast<int>(m_rect.width() - 2), height));
    // Brings back the painter's own pen before the labels; otherwise they would take the bar's
    // colour and vanish on an empty bucket.
    painter->restore();

    if (!m_show_info || !m_label_shown) return;
    const double s = Dpi();
    // In design pixels the time takes the strip from 10 to 25 below the baseline and the date the
    // one from 25 to 40. Both may run wider than the bar.
    painter->drawText(QRectF(0, 10 * s, m_rect.width() + 30 * s, 15 * s), Qt::AlignLeft, getTimeString());
    if (isShowDate()) {
        painter->drawText(QRectF(0, static_cast<int>(25 * s), static_cast<int>(m_rect.width() + 60 * s),
                                 static_cast<int>(15 * s)),
                          Qt::AlignLeft, getAdditionalTimeString());
    }
}

void GraphicsEventItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    // An empty bucket never turns hovered.
    if (m_activity_count != 0) {
        m_hovered = true;
        update();
    }
    QGraphicsObject::hoverEnterEvent(event);
}

void GraphicsEventItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    if (m_activity_count != 0) {
        m_hovered = false;
        update();
    }
    QGraphicsObject::hoverLeaveEvent(event);
}

void GraphicsEventItem::setLabelShown(bool shown) {
    if (shown == m_label_shown) return;
    m_label_shown = shown;
    update();
}

// Gives the wider of the two lines, measured in the scene's font if the item is in a scene. It
// does not look at m_label_shown, so a label now hidden can still be measured to decide whether it
// fits again.
qreal GraphicsEventItem::labelWidth() const {
    if (!m_show_info) return 0;
    const QFontMetricsF metrics(scene() != nullptr ? scene()->font() : QFont());
    qreal width = metrics.horizontalAdvance(getTimeString());
    if (isShowDate()) width = qMax(width, metrics.horizontalAdvance(getAdditionalTimeString()));
    return width;
}

QString GraphicsEventItem::getTimeString() const {
    switch (m_scale) {
        case Minute:
            return m_datetime.toString(QStringLiteral("hh:mm"));
        case Hour:
            return m_datetime.toString(QStringLiteral("hh:00"));
        case Day:
            return m_datetime.toString(QStringLiteral("MM/dd"));
        case Week:
        case Month:
            // An invalid date has month 0 and so asks for index -1, for which value() returns an
            // empty string instead of failing.
            return m_months.value(m_datetime.date().month() - 1);
    }
    return QString();
}

QString GraphicsEventItem::getAdditionalTimeString() const {
    switch (m_scale) {
        case Minute:
        case Hour:
            return m_datetime.toString(QStringLiteral("yyyy-MM-dd"));
        case Day:
        case Week:
        case Month:
            return m_datetime.toString(QStringLiteral("yyyy"));
    }
    return QString();
}

// On the Week scale this holds for every week that starts in January; the year appears just once
// because paint asks only for labelled buckets, and isShowDateInfo picks the first week of a
// month.
bool GraphicsEventItem::isShowDate() const {
    switch (m_scale) {
        case Minute:
        case Hour:
            return m_datetime.time() == QTime(0, 0);
        case Day:
            return m_datetime.date().month() == 1 && m_datetime.date().day() == 1;
        case Week:
        case Month:
            return m_datetime.date().month() == 1;
    }
    return false;
}

bool isShowDateInfo(QDateTime datetime, GraphicsEventItem::TimeScale scale) {
    const QDate date = datetime.date();
    switch (scale) {
        case GraphicsEventItem::Minute:
            return datetime.time().minute() % 5 == 0;
        case GraphicsEventItem::Hour:
            return datetime.time().hour() % 5 == 0;
        case GraphicsEventItem::Day:
            // Labels days 1, 6, 11, 16, 21 and 26. The 31st would match as well but stands right
            // beside the 1st of the next month, where the two labels would collide.
            return date.day() % 5 == 1 && date.day() != 31;
        case GraphicsEventItem::Week: {
            // The first week that starts in a month: the week before it
            // started in another one.
            const QDate previous = date.addDays(-7);
            // A week starting on 3 March follows one from February and is labelled; the one
            // starting on 10 March follows 3 March and is not.
            return previous.month() != date.month();
        }
        case GraphicsEventItem::Month:
            // January, April, July and October: the first month of each quarter.
            return date.month() % 3 == 1;
    }
    return false;
}
