// TimeLine: the strip of the restore explorer in which the user chooses the
// point in time the explorer shows. An axis of equal buckets (a minute, an
// hour, a day, a week or a month each) carries a bar per bucket with the
// number of changes the server recorded there; a red centre line marks the
// chosen moment and a bubble above it shows that moment. The axis moves
// under the centre line by drag, click, wheel, arrow keys or the scroll
// buttons; a Now button, a calendar button and a scale selector sit on top.
//
// The axis is built with 139 buckets around the chosen moment and grows by
// 30 at the end the view reaches. It talks to the explorer's controller only
// through the signal bus: requests when the moment, the scale or the axis
// changes, and activity replies that it applies to its bars by bucket. It
// never chooses a moment after the present. GUI thread only.
#ifndef LOFTRA_EXPLORER_TIMELINE_H
#define LOFTRA_EXPLORER_TIMELINE_H

#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMap>
#include <QPoint>
#include <QWidget>

#include <cstdint>

#include "explorer-records.h"
#include "graphics-event-item.h"

class CalendarBtn;
class InnerShadowEffect;
class QGraphicsLineItem;
class QGraphicsRectItem;
class TimeLineMessage;
class TimeLineScale;
class VantIconButton;

// The start of the bucket of `scale` that holds `datetime`, as a local
// date-time with the wall-clock digits of `datetime` (a UTC time gives the
// local time of the same digits: how activity records, which the server
// keys in the local zone's digits, find their bucket). A scale outside 0..4
// reads as Day.
QDateTime getScaledDateTime(QDateTime datetime, GraphicsEventItem::TimeScale scale);

// The view of the time line: turns the pointer, the wheel and the arrow keys
// into scrolling and tells the time line what happened.
class GraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    GraphicsView(QGraphicsScene* scene, QWidget* parent);

signals:
    // A drag ended, or the wheel or an arrow key moved the axis.
    void sigTimeChange();
    // A press and release without a drag, at `pos` in view coordinates.
    void sigMouseClick(QPoint pos);
    // The axis moves under a drag.
    void sigCursorMove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scrollBy(double delta);

    int m_last_x = 0;
    int m_last_y = 0;
    bool m_dragging = false;
};

// The scene: gives the bars' tool tips their dark background.
class GraphicsScene : public QGraphicsScene {
    Q_OBJECT

public:
    explicit GraphicsScene(QObject* parent);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

class TimeLine : public QWidget {
    Q_OBJECT

public:
    explicit TimeLine(QWidget* parent);
    ~TimeLine() override;

    // (Re)starts on the present moment at the Day scale and asks the
    // controller for the first load.
    void initialize();

    // The steps of building, placing and growing the axis. paintTimeline,
    // updateCenterline and moveToCurrentDateTime return a negative value on
    // failure (logged and raised on the bus).
    void initTimeline();
    void cleanTimeline();
    void redrawTimeline();
    int paintTimeline(const ServerResponse& resp);
    void updateBackgroundAndStartDate(QDateTime& start, int count, unsigned interval);
    int updateCenterline();
    int moveToCurrentDateTime();
    void loadPastTime();
    void loadFutureTime();

    // What the time line holds and shows, for its tests and the probe.
    const QMap<QDateTime, GraphicsEventItem*>& items() const { return m_items; }
    QDateTime currentDateTime() const { return m_current; }
    int scale() const { return m_scale; }
    GraphicsView* view() const { return m_view; }
    TimeLineScale* scaleBar() const { return m_scale_bar; }
    CalendarBtn* calendarButton() const { return m_calendar_btn; }
    VantIconButton* nowButton() const { return m_now_btn; }
    QString messageText() const;
    // The centre line's scene x; -1 before the axis is built.
    int centreLineX() const;
    // The moment under the centre line, invalid without a bar there.
    QDateTime momentUnderCentre() const;

public slots:
    void slotUpdateTimeLineMessage();
    void slotBtnNowClick();
    void slotMoveTo(QPoint pos);
    void slotScrollLeft();
    void slotScrollRight();
    void slotTimeLineScaleChanged(int scale);
    void slotCurrentTimeChange();
    void slotHandleDateTimeChangeResponse(ServerResponse resp);
    void slotScrollbarChange(int value);
    void slotRefresh();

signals:
    void sigInit(uint64_t from, uint64_t to, uint32_t interval, bool reset_path);
    void sigRequestDateTimeChange(QDateTime datetime);
    void sigRequestDateTimeChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void sigRequestTimeScaleChange(QDateTime datetime, uint64_t from, uint64_t to, uint32_t interval);
    void sigRaiseError(int error_code, QString error_msg);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    uint32_t interval() const;
    // The shown axis's width; the decorations and labels placed for the
    // scroll position `value`; the controls placed along the top.
    int axisWidth() const;
    void placeDecorations(int value);
    void placeControls();
    QDateTime nextBucket(const QDateTime& d) const;
    QDateTime previousBucket(const QDateTime& d) const;
    // The bucket of an activity record (its timestamp read as UTC digits).
    QDateTime recordKey(int32_t timestamp) const;
    // The replies' counts by bucket: a record whose bucket is not on the axis
    // is logged and skipped; records that share a bucket add up.
    QMap<QDateTime, int> countsByBucket(const ServerResponse& resp) const;
    GraphicsEventItem* addBucket(double x, const QDateTime& d, double height, int count);
    GraphicsEventItem* barAt(double x) const;
    void setMessage(const QDateTime& moment);
    void raiseLoadFailure(const char* what, const QByteArray& detail = QByteArray());
    void setScrollSignalsBlocked(bool blocked);
    // Sends the window of the whole axis after it grew.
    void requestAxisWindow();

    bool m_follow_now = true;
    GraphicsEventItem::TimeScale m_scale = GraphicsEventItem::Day;
    QMap<QDateTime, GraphicsEventItem*> m_items;
    QDateTime m_current;
    InnerShadowEffect* m_shadow = nullptr;
    QGraphicsLineItem* m_centre_line = nullptr;
    QGraphicsLineItem* m_axis = nullptr;
    QGraphicsRectItem* m_background = nullptr;
    QGraphicsLineItem* m_left_border = nullptr;
    QGraphicsLineItem* m_right_border = nullptr;
    GraphicsView* m_view = nullptr;
    GraphicsScene* m_scene = nullptr;
    CalendarBtn* m_calendar_btn = nullptr;
    VantIconButton* m_now_btn = nullptr;
    VantIconButton* m_left_btn = nullptr;
    VantIconButton* m_right_btn = nullptr;
    TimeLineScale* m_scale_bar = nullptr;
    TimeLineMessage* m_message = nullptr;
    // The panel of the axis last cleared, kept until the next panel has
    // taken over the one shadow effect (deleting it would delete the effect).
    QGraphicsRectItem* m_retired_background = nullptr;
};

#endif
