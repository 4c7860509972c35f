// GraphicsEventItem: one bucket of the explorer's time line, standing on the
// line's baseline. It draws the bucket's activity bar (how many changes the
// server recorded in it), shows the count in a tool tip while the pointer is
// over a non-empty bar, and draws below the baseline the bucket's time label
// and, on the first labelled bucket of a day or a year, a date label.
//
// Also the time line's bucket sizes (TimeScale), their intervals and the
// rule of which buckets carry labels. GUI thread only.
#ifndef LOFTRA_EXPLORER_GRAPHICS_EVENT_ITEM_H
#define LOFTRA_EXPLORER_GRAPHICS_EVENT_ITEM_H

#include <QDateTime>
#include <QGraphicsObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>

// The time line's clock: the present moment, local. Tests set a clock of
// their own (an empty function restores the system's).
QDateTime TimeLineNow();
void SetTimeLineClock(std::function<QDateTime()> clock);

class GraphicsEventItem : public QGraphicsObject {
    Q_OBJECT

public:
    // The height of a bar of one change, in design pixels: still visible.
    static constexpr qreal kShortestBar = 5;

    // The bucket size; carried as a plain int in signals.
    enum TimeScale : int { Minute = 0, Hour = 1, Day = 2, Week = 3, Month = 4 };

    // Seconds per bucket of `scale`, the unit of the time line's requests to
    // the controller (Month: 30 days, while the axis steps by calendar
    // months). A value outside 0..4 reads as Day.
    static uint32_t interval(int scale);

    // `rect`: x and y the item's place in the scene (the bucket's left edge
    // on the baseline), width the bucket width, height the bar height.
    GraphicsEventItem(QRectF rect, QDateTime datetime, GraphicsEventItem::TimeScale scale, int count, bool show_info,
                      QGraphicsObject* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The bar of `count` changes: as high as the count, at most 51. An empty
    // bucket keeps the empty height (50) so that it still takes clicks and
    // stays findable under the centre line.
    void setActivityCount(int count);
    // Empty: count 0, invisible, 50 high.
    void resetHeight();

    QDateTime getDateTime() const { return m_datetime; }
    void setDateTime(const QDateTime& datetime);
    void setHistoWidth(int width);
    int activityCount() const { return m_activity_count; }
    qreal barHeight() const { return m_rect.height(); }
    bool showsInfo() const { return m_show_info; }

    // The labels (see isShowDateInfo for which buckets carry them).
    QString getTimeString() const;
    QString getAdditionalTimeString() const;
    bool isShowDate() const;
    // Whether the labels are painted: the time line leaves out those its
    // edges would cut. How far they reach right of the bar's left end.
    void setLabelShown(bool shown);
    qreal labelWidth() const;

    // The tool tip of a hovered bar.
    QString toolTipText() const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void setBarHeight(qreal height);

    QList<QString> m_months;
    QRectF m_rect;
    QDateTime m_datetime;
    TimeScale m_scale;
    bool m_hovered = false;
    int m_activity_count = 0;
    bool m_show_info = false;
    bool m_label_shown = true;
};

// Whether the bucket starting at `datetime` carries a time label on `scale`.
bool isShowDateInfo(QDateTime datetime, GraphicsEventItem::TimeScale scale);

#endif
