#include "timeline.h"

#include <QGraphicsLineItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimeZone>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <utility>

#include "DPIinfo.h"
#include "Logger.h"
#include "global-connecter.h"
#include "str-table.h"
#include "timeline-controls.h"
#include "vant-icon-button.h"

namespace {

const char* const kLog = "default_component";
// Text 155: "Failed to load information. Please try again."
constexpr int kTextLoadFailed = 155;
// Text 174: "Now"
constexpr int kTextNow = 174;
// Buckets of a fresh axis: 70 before the chosen moment's, that one and 68
// after; the background and axis are sized for one more.
constexpr int kBuckets = 139;
constexpr int kBackgroundBuckets = 140;
constexpr int kBucketsBefore = 70;
// Buckets added when the view reaches an end; the request covers all but
// the last of them.
constexpr int kGrowth = 30;
const QColor kBorder(217, 222, 227);
const QString kMessageFormat = QStringLiteral("yyyy.MM.dd hh:mm");

double Dpi() { return DPIinfo::getInstance()->getDPI(); }
int Scaled(double design) { return static_cast<int>(design * Dpi()); }
// The view runs 20 design pixels past the strip's right end, as it always
// has: the centre line and the bubble sit at the same place in every window.
int kOverhang() { return Scaled(20); }

uint64_t Seconds(const QDateTime& t) {
    const qint64 s = t.toSecsSinceEpoch();
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

QByteArray Text(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8(); }

}  // namespace

QDateTime getScaledDateTime(QDateTime datetime, GraphicsEventItem::TimeScale scale) {
    // The wall-clock digits of `datetime` in its own zone, taken as local.
    // Where summer time starts at midnight that midnight does not exist: the
    // day then starts at the first moment it has (as stepping by calendar
    // days finds it), so that its bucket is still on the axis.
    const QDate date = datetime.date();
    const QTime time = datetime.time();
    switch (scale) {
        case GraphicsEventItem::Minute:
            return QDateTime(date, QTime(time.hour(), time.minute()));
        case GraphicsEventItem::Hour:
            return QDateTime(date, QTime(time.hour(), 0));
        case GraphicsEventItem::Week:
            return date.addDays(1 - date.dayOfWeek()).startOfDay();
        case GraphicsEventItem::Month:
            return QDate(date.year(), date.month(), 1).startOfDay();
        case GraphicsEventItem::Day:
            break;
    }
    return date.startOfDay();
}

// ---- GraphicsView ----

GraphicsView::GraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {}

void GraphicsView::scrollBy(double delta) {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(static_cast<int>(bar->value() + delta));
}

void GraphicsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_last_x = qRound(event->position().x());
        m_last_y = qRound(event->position().y());
    }
    QGraphicsView::mousePressEvent(event);
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        m_dragging = true;
        const int x = qRound(event->position().x());
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + (m_last_x - x));
        m_last_x = x;
        m_last_y = qRound(event->position().y());
        emit sigCursorMove();
    }
    QGraphicsView::mouseMoveEvent(event);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragging = false;
        emit sigTimeChange();
    } else {
        emit sigMouseClick(event->position().toPoint());
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void GraphicsView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const bool horizontal = delta.x() != 0;
    if (!horizontal && delta.y() == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    scrollBy((horizontal ? delta.x() : delta.y()) > 0 ? 13 * Dpi() : -13 * Dpi());
    emit sigTimeChange();
    event->accept();
    // A vertical turn also reaches the (empty) vertical range.
    if (!horizontal) QGraphicsView::wheelEvent(event);
}

void GraphicsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
        scrollBy(event->key() == Qt::Key_Right ? 13 * Dpi() : -13 * Dpi());
        emit sigTimeChange();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

// ---- GraphicsScene ----

GraphicsScene::GraphicsScene(QObject* parent) : QGraphicsScene(parent) {
    // The bars' tool tips are white text.
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(58, 61, 64));
    QToolTip::setPalette(palette);
}

void GraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(itemAt(event->scenePos(), QTransform()))) {
        sendEvent(proxy, event);
        return;
    }
    QGraphicsScene::mousePressEvent(event);
}

// ---- TimeLine ----

TimeLine::TimeLine(QWidget* parent) : QWidget(parent), m_current(TimeLineNow()) {
    setFixedHeight(Scaled(190));
    setContentsMargins(Scaled(10), 0, Scaled(10), 0);

    m_shadow = new InnerShadowEffect(this);
    m_scene = new GraphicsScene(this);
    m_scene->setBackgroundBrush(Qt::white);
    m_view = new GraphicsView(m_scene, this);
    m_view->setFixedSize(Scaled(1160) + kOverhang(), Scaled(190));
    m_view->move(0, 0);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The axis only moves sideways; a vertical bar would narrow the view.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAlignment(Qt::AlignTop);
    m_view->setStyleSheet(DPIinfo::getInstance()->getScaledStyleSheet(QStringLiteral("border: none;")));
    // The bars' labels lie below their bars, outside what each bar reports
    // as its own: a full repaint keeps them whole while the axis scrolls.
    m_view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);

    m_calendar_btn = new CalendarBtn(32, this);
    m_calendar_btn->move(Scaled(6), Scaled(6));
    m_calendar_btn->setScaledSize();

    const auto iconButton = [this](int image, int hover, int x) {
        auto* button = new VantIconButton(image);
        button->setParent(this);
        button->setHoverIcon(hover);
        button->setFixedSize(Scaled(32), Scaled(32));
        button->move(Scaled(x), Scaled(6));
        return button;
    };
    m_now_btn = iconButton(71, 72, 44);
    m_now_btn->setToolTip(StrTable::LoadStr(kTextNow));
    m_left_btn = iconButton(64, 65, 80);
    m_right_btn = iconButton(66, 67, 110);

    m_scale_bar = new TimeLineScale(5, this);
    m_message = new TimeLineMessage(m_current.toString(kMessageFormat), this);
    m_message->setFixedSize(Scaled(140), Scaled(37));
    placeControls();

    connect(m_view, &GraphicsView::sigCursorMove, this, &TimeLine::slotUpdateTimeLineMessage);
    connect(m_view, &GraphicsView::sigMouseClick, this, &TimeLine::slotMoveTo);
    connect(m_view, &GraphicsView::sigTimeChange, this, &TimeLine::slotCurrentTimeChange);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TimeLine::slotScrollbarChange);
    connect(m_now_btn, &QToolButton::clicked, this, &TimeLine::slotBtnNowClick);
    connect(m_left_btn, &QToolButton::clicked, this, &TimeLine::slotScrollLeft);
    connect(m_right_btn, &QToolButton::clicked, this, &TimeLine::slotScrollRight);
    connect(m_scale_bar, &TimeLineScale::sigChangeScale, this, &TimeLine::slotTimeLineScaleChanged);

    GlobalConnecter* bus = GlobalConnecter::getInstance();
    connect(this, &TimeLine::sigInit, bus, &GlobalConnecter::sigInit);
    connect(this, qOverload<QDateTime>(&TimeLine::sigRequestDateTimeChange), bus,
            qOverload<QDateTime>(&GlobalConnecter::sigRequestDateTimeChange));
    connect(this, qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&TimeLine::sigRequestDateTimeChange), bus,
            qOverload<QDateTime, uint64_t, uint64_t, uint32_t>(&GlobalConnecter::sigRequestDateTimeChange));
    connect(this, &TimeLine::sigRequestTimeScaleChange, bus, &GlobalConnecter::sigRequestTimeScaleChange);
    connect(this, &TimeLine::sigRaiseError, bus, &GlobalConnecter::sigRaiseError);
    connect(bus, &GlobalConnecter::sigResponseDateTimeChangeForTimeLine, this,
            &TimeLine::slotHandleDateTimeChangeResponse);
}

TimeLine::~TimeLine() {
    // The view goes first: taking its scene away moves its scroll bar, which
    // must no longer reach this half-destroyed time line.
    disconnect(m_view->horizontalScrollBar(), nullptr, this, nullptr);
    delete m_view;
    // The scene deletes the panel, which would take the shared effect with it.
    if (m_background) m_background->setGraphicsEffect(nullptr);
    delete m_retired_background;
}

uint32_t TimeLine::interval() const { return GraphicsEventItem::interval(m_scale); }

QDateTime TimeLine::nextBucket(const QDateTime& d) const {
    // Day and week buckets step by calendar days, so that they stay at
    // local midnight across a change of summer time.
    switch (m_scale) {
        case GraphicsEventItem::Day:
            return d.addDays(1);
        case GraphicsEventItem::Week:
            return d.addDays(7);
        case GraphicsEventItem::Month:
            return d.addMonths(1);
        default:
            return d.addSecs(interval());
    }
}

QDateTime TimeLine::previousBucket(const QDateTime& d) const {
    switch (m_scale) {
        case GraphicsEventItem::Day:
            return d.addDays(-1);
        case GraphicsEventItem::Week:
            return d.addDays(-7);
        case GraphicsEventItem::Month:
            return d.addMonths(-1);
        default:
            return d.addSecs(-static_cast<qint64>(interval()));
    }
}

QDateTime TimeLine::recordKey(int32_t timestamp) const {
    return getScaledDateTime(QDateTime::fromSecsSinceEpoch(timestamp, QTimeZone::utc()), m_scale);
}

QMap<QDateTime, int> TimeLine::countsByBucket(const ServerResponse& resp) const {
    QMap<QDateTime, int> counts;
    for (const Loftra::NodeActivity& record : resp.activity_list) {
        const QDateTime key = recordKey(record.timestamp);
        if (!m_items.contains(key)) {
            LF_INFO(kLog, "Cannot find datetime %s",
                    Text(QDateTime::fromSecsSinceEpoch(record.timestamp, QTimeZone::utc())).constData());
            continue;
        }
        // A month bucket takes every 30-day record that starts in it.
        counts[key] += record.activity_count > 0 ? record.activity_count : 0;
    }
    return counts;
}

QString TimeLine::messageText() const { return m_message->text(); }

int TimeLine::centreLineX() const { return m_centre_line ? static_cast<int>(m_centre_line->line().x1()) : -1; }

void TimeLine::setMessage(const QDateTime& moment) { m_message->setText(moment.toString(kMessageFormat)); }

void TimeLine::raiseLoadFailure(const char* what, const QByteArray& detail) {
    if (detail.isEmpty()) {
        LF_ERROR(kLog, "%s", what);
    } else {
        LF_ERROR(kLog, "%s %s in timeline", what, detail.constData());
    }
    emit sigRaiseError(-1, StrTable::LoadStr(kTextLoadFailed));
}

void TimeLine::setScrollSignalsBlocked(bool blocked) { m_view->horizontalScrollBar()->blockSignals(blocked); }

void TimeLine::initialize() {
    m_current = TimeLineNow();
    m_scale = GraphicsEventItem::Day;
    m_scale_bar->resetScale(GraphicsEventItem::Day);
    m_follow_now = true;
    initTimeline();
    const QDateTime b = getScaledDateTime(m_current, m_scale);
    const qint64 span = kBucketsBefore * static_cast<qint64>(interval());
    emit sigInit(Seconds(b.addSecs(-span)), Seconds(b.addSecs(span)), interval(), true);
}

void TimeLine::slotBtnNowClick() {
    m_current = TimeLineNow();
    m_follow_now = true;
    initTimeline();
    const QDateTime b = getScaledDateTime(m_current, m_scale);
    const qint64 span = kBucketsBefore * static_cast<qint64>(interval());
    emit sigInit(Seconds(b.addSecs(-span)), Seconds(b.addSecs(span)), interval(), false);
}

void TimeLine::initTimeline() {
    setScrollSignalsBlocked(true);
    cleanTimeline();
    redrawTimeline();
    if (updateCenterline() >= 0) m_view->viewport()->update();
    // Also after a failure: blocked signals would leave the decorations and
    // the axis deaf to every later drag.
    setScrollSignalsBlocked(false);
}

void TimeLine::cleanTimeline() {
    // The panel carries the one shadow effect: kept aside until the next
    // panel takes the effect over, the rest is deleted with the scene's items.
    if (m_background) {
        m_scene->removeItem(m_background);
        delete m_retired_background;
        m_retired_background = m_background;
    }
    m_items.clear();
    m_scene->clear();
    m_centre_line = nullptr;
    m_axis = nullptr;
    m_background = nullptr;
    m_left_border = nullptr;
    m_right_border = nullptr;
}

void TimeLine::updateBackgroundAndStartDate(QDateTime& start, int count, unsigned bucket_interval) {
    const double s = Dpi();
    m_axis = m_scene->addLine(0, -1, 13 * s * (count - 1), -1, QPen(QColor(0, 0, 0, 0)));
    m_background = m_scene->addRect(QRectF(0, -140 * s, axisWidth(), 140 * s), QPen(kBorder),
                                    QBrush(QColor(230, 245, 255)));
    m_background->setGraphicsEffect(m_shadow);
    delete m_retired_background;
    m_retired_background = nullptr;
    const QDateTime scaled = getScaledDateTime(m_current, m_scale);
    if (m_scale == GraphicsEventItem::Month) {
        start = scaled.addMonths(-kBucketsBefore);
    } else if (m_scale == GraphicsEventItem::Day || m_scale == GraphicsEventItem::Week) {
        start = scaled.addDays(-kBucketsBefore * static_cast<qint64>(bucket_interval / 86400));
    } else {
        start = scaled.addSecs(-kBucketsBefore * static_cast<qint64>(bucket_interval));
    }
}

GraphicsEventItem* TimeLine::addBucket(double x, const QDateTime& d, double height, int count) {
    auto* item = new GraphicsEventItem(QRectF(x, -1, 13 * Dpi(), height), d, m_scale, count,
                                       isShowDateInfo(d, m_scale));
    m_scene->addItem(item);
    m_items.insert(d, item);
    return item;
}

void TimeLine::redrawTimeline() {
    QDateTime d;
    updateBackgroundAndStartDate(d, kBackgroundBuckets, interval());
    double x = m_axis->line().x1();
    for (int i = 0; i < kBuckets; ++i) {
        addBucket(std::trunc(x), d, 50 * Dpi(), 0);
        d = nextBucket(d);
        x = std::trunc(x) + 13 * Dpi();
    }
    m_scene->setSceneRect(m_scene->itemsBoundingRect());
}

int TimeLine::paintTimeline(const ServerResponse& resp) {
    const double s = Dpi();
    QDateTime d;
    updateBackgroundAndStartDate(d, kBackgroundBuckets, interval());
    // The buckets first, so that records find theirs by key.
    double x = m_axis->line().x1();
    for (int i = 0; i < kBuckets; ++i) {
        addBucket(std::trunc(x), d, 51 * s, 0);
        d = nextBucket(d);
        x = std::trunc(x) + 13 * s;
    }
    const QMap<QDateTime, int> counts = countsByBucket(resp);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const int c = it.value();
        if (c == 0) continue;
        GraphicsEventItem* item = m_items.value(it.key());
        // A bar of one change is still a few pixels high.
        const double h = qBound(GraphicsEventItem::kShortestBar * s, c + s, 51 * s);
        // The bar is made anew with its count, as the build makes each bar.
        const QPointF at = item->pos();
        m_scene->removeItem(item);
        delete item;
        auto* filled = new GraphicsEventItem(QRectF(at.x(), -1, 13 * s, std::trunc(h)), it.key(), m_scale, c,
                                             isShowDateInfo(it.key(), m_scale));
        m_scene->addItem(filled);
        m_items.insert(it.key(), filled);
    }
    m_scene->setSceneRect(m_scene->itemsBoundingRect());
    if (updateCenterline() < 0) return -1;
    placeDecorations(m_view->horizontalScrollBar()->value());
    return 1;
}

int TimeLine::updateCenterline() {
    if (m_centre_line) return 0;
    const double s = Dpi();
    const int cx = m_view->viewport()->width() / 2;
    m_centre_line = m_scene->addLine(cx, -103 * s, cx, -2 * s,
                                     QPen(QBrush(QColor(250, 75, 75)), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_left_border = m_scene->addLine(0, -140 * s, 0, 0, QPen(kBorder));
    m_right_border = m_scene->addLine(axisWidth() - 1, -140 * s, axisWidth() - 1, -13 * s, QPen(kBorder));
    m_left_border->setVisible(true);
    m_right_border->setVisible(true);
    if (moveToCurrentDateTime() < 0) return -1;
    m_scene->update();
    return 0;
}

int TimeLine::moveToCurrentDateTime() {
    const QDateTime key = getScaledDateTime(m_current, m_scale);
    GraphicsEventItem* item = m_items.value(key);
    if (!item) {
        raiseLoadFailure("Failed to find", Text(key));
        return -1;
    }
    QDateTime moment = m_current;
    if (m_follow_now) {
        moment = TimeLineNow();
        m_follow_now = false;
    }
    setMessage(moment);
    const double offset = static_cast<double>(key.secsTo(moment)) * 13 * Dpi() / interval();
    const int n = static_cast<int>(std::trunc(offset) + item->x() - m_centre_line->line().x1());
    QScrollBar* bar = m_view->horizontalScrollBar();
    // One valueChanged(n), even when the value already was n.
    bar->blockSignals(true);
    bar->setValue(n - 1);
    bar->blockSignals(false);
    bar->setValue(n);
    return 1;
}

void TimeLine::slotScrollbarChange(int value) {
    if (!m_centre_line) return;
    loadPastTime();
    loadFutureTime();
    placeDecorations(value);
}

int TimeLine::axisWidth() const { return width(); }

void TimeLine::placeDecorations(int value) {
    const double s = Dpi();
    const int middle = value + m_view->viewport()->width() / 2;
    m_centre_line->setLine(middle, -103 * s, middle, -2 * s);
    m_background->setRect(QRectF(value, -140 * s, axisWidth(), 140 * s));
    m_left_border->setLine(value, -140 * s, value, 0);
    m_right_border->setLine(value + axisWidth() - 1, -140 * s, value + axisWidth() - 1, 0);
    // A label that would start left of the shown axis or end right of it
    // is left out: cut at an edge it reads as another date ("1/01").
    const double right = value + axisWidth();
    for (GraphicsEventItem* item : std::as_const(m_items)) {
        item->setLabelShown(item->x() >= value && item->x() + item->labelWidth() <= right);
    }
    m_view->viewport()->update();
}

void TimeLine::placeControls() {
    m_scale_bar->move(width() - m_scale_bar->width(), static_cast<int>(-5 * Dpi()));
    // Over the centre line, which is the middle of the view.
    m_message->move((m_view->width() - m_message->width()) / 2, 0);
}

void TimeLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The axis spans the whole width; the moment under the centre line
    // stays there.
    const int before = m_view->viewport()->width() / 2;
    m_view->setFixedSize(width() + kOverhang(), Scaled(190));
    placeControls();
    if (!m_centre_line) return;
    QScrollBar* bar = m_view->horizontalScrollBar();
    const int value = bar->value() + before - m_view->viewport()->width() / 2;
    bar->blockSignals(true);
    bar->setValue(value);
    bar->blockSignals(false);
    placeDecorations(bar->value());
}

void TimeLine::requestAxisWindow() {
    emit sigRequestDateTimeChange(m_current, Seconds(m_items.firstKey()), Seconds(m_items.lastKey()), interval());
}

void TimeLine::loadPastTime() {
    QScrollBar* bar = m_view->horizontalScrollBar();
    if (m_items.isEmpty() || bar->value() != bar->minimum()) return;
    const double s = Dpi();
    QDateTime d = m_items.firstKey();
    for (int i = 1; i <= kGrowth; ++i) {
        QLineF axis = m_axis->line();
        axis.setP1(QPointF(axis.x1() - 13 * s, axis.y1()));
        m_axis->setLine(axis);
        d = previousBucket(d);
        addBucket(axis.x1(), d, 50 * s, 0);
        m_centre_line->setZValue(1);
        // The last new bucket stays outside the request.
        if (i == kGrowth - 1) requestAxisWindow();
    }
    m_scene->setSceneRect(m_scene->itemsBoundingRect());
}

void TimeLine::loadFutureTime() {
    QScrollBar* bar = m_view->horizontalScrollBar();
    if (m_items.isEmpty() || TimeLineNow() < m_current || bar->value() != bar->maximum()) return;
    const double s = Dpi();
    QDateTime d = m_items.lastKey();
    for (int i = 1; i <= kGrowth; ++i) {
        d = nextBucket(d);
        QLineF axis = m_axis->line();
        addBucket(axis.x2(), d, 50 * s, 0);
        m_centre_line->setZValue(1);
        axis.setP2(QPointF(axis.x2() + 13 * s, axis.y2()));
        m_axis->setLine(axis);
        if (i == kGrowth - 1) requestAxisWindow();
    }
    m_scene->setSceneRect(m_scene->itemsBoundingRect());
}

GraphicsEventItem* TimeLine::barAt(double x) const {
    // The topmost bar there; the centre line and the panel are not bars.
    const QList<QGraphicsItem*> found =
        m_scene->items(QPointF(x, -2), Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem* item : found) {
        if (auto* bar = dynamic_cast<GraphicsEventItem*>(item)) return bar;
    }
    return nullptr;
}

QDateTime TimeLine::momentUnderCentre() const {
    if (!m_centre_line) return QDateTime();
    const double cx = m_centre_line->line().x1();
    GraphicsEventItem* bar = barAt(cx);
    if (!bar) return QDateTime();
    const qint64 into = static_cast<qint64>((cx - bar->x()) * interval() / (13 * Dpi()));
    return bar->getDateTime().addSecs(into);
}

void TimeLine::slotUpdateTimeLineMessage() {
    // Between bars the bubble keeps the last moment it showed.
    const QDateTime t = momentUnderCentre();
    if (t.isValid()) setMessage(t);
}

void TimeLine::slotCurrentTimeChange() {
    // Before the first build there is no moment to take (a wheel turn on a
    // time line not yet initialised is not an error to close the window on).
    if (!m_centre_line) return;
    const QDateTime t = momentUnderCentre();
    if (!t.isValid()) {
        raiseLoadFailure("Failed to load timeline item");
        return;
    }
    const QDateTime now = TimeLineNow();
    if (t <= now) {
        m_current = t;
        setMessage(t);
        emit sigRequestDateTimeChange(t);
        return;
    }
    // No moment after the present: the axis snaps back to now.
    GraphicsEventItem* bn = m_items.value(getScaledDateTime(now, m_scale));
    if (!bn) {
        // The present's bucket has left the axis: start afresh on now, as
        // the Now button does, so that the counts come with it.
        slotBtnNowClick();
        return;
    }
    const double s = Dpi();
    QScrollBar* bar = m_view->horizontalScrollBar();
    const int step = static_cast<int>(bn->x() - m_centre_line->line().x1()) +
                     static_cast<int>(static_cast<double>(bn->getDateTime().secsTo(now)) * 13 * s / interval());
    bar->setValue(bar->value() + step);
    m_current = now;
    setMessage(now);
    emit sigRequestDateTimeChange(now);
}

void TimeLine::slotMoveTo(QPoint pos) {
    if (!m_centre_line) return;
    const QPointF p = m_view->mapToScene(pos);
    GraphicsEventItem* bar = barAt(p.x());
    if (!bar) {
        raiseLoadFailure("Failed to load timeline item");
        return;
    }
    if (bar->getDateTime() > TimeLineNow()) return;
    QScrollBar* scroll = m_view->horizontalScrollBar();
    scroll->setValue(scroll->value() + static_cast<int>(p.x() - m_centre_line->line().x1()));
    slotCurrentTimeChange();
}

void TimeLine::slotScrollLeft() {
    QScrollBar* bar = m_view->horizontalScrollBar();
    bar->setValue(static_cast<int>(bar->value() - 13 * Dpi()));
    slotCurrentTimeChange();
}

void TimeLine::slotScrollRight() {
    QScrollBar* bar = m_view->horizontalScrollBar();
    bar->setValue(static_cast<int>(bar->value() + 13 * Dpi()));
    slotCurrentTimeChange();
}

void TimeLine::slotTimeLineScaleChanged(int scale) {
    setScrollSignalsBlocked(true);
    m_scale = static_cast<GraphicsEventItem::TimeScale>(scale);
    setMessage(m_current);
    cleanTimeline();
    redrawTimeline();
    if (updateCenterline() < 0) {
        setScrollSignalsBlocked(false);
        return;
    }
    m_view->viewport()->update();
    emit sigRequestTimeScaleChange(m_current, Seconds(m_items.firstKey()), Seconds(m_items.lastKey()), interval());
    setScrollSignalsBlocked(false);
}

void TimeLine::slotHandleDateTimeChangeResponse(ServerResponse resp) {
    if (resp.rebuild_timeline) {
        setScrollSignalsBlocked(true);
        cleanTimeline();
        if (resp.datetime.isValid()) m_current = resp.datetime;
        const int built = paintTimeline(resp);
        setScrollSignalsBlocked(false);
        if (built >= 0) m_view->viewport()->update();
        return;
    }
    for (GraphicsEventItem* item : std::as_const(m_items)) item->resetHeight();
    const QMap<QDateTime, int> counts = countsByBucket(resp);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) m_items.value(it.key())->setActivityCount(it.value());
    m_view->viewport()->update();
}

void TimeLine::slotRefresh() { m_view->viewport()->update(); }
