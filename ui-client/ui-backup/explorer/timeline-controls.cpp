/*
 * Draws the time line's small controls by hand and turns clicks on them into signals. A picked day
 * goes from the calendar view through CalendarBtn's own slot and signal to the GlobalConnecter
 * bus. A click on a scale button first marks that button, then passes through the signal mapper to
 * TimeLineScale, which unmarks the others, renames the label and signals TimeLine to rebuild its
 * axis. Positions are design pixels multiplied by the DPI factor at the time of use, and the
 * connecting line in TimeLineScale depends on the offsets at which CircleButton paints its ring
 * and tick.
 */
#include "timeline-controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalMapper>
#include <QWidgetAction>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "graphics-event-item.h"
#include "str-table.h"
#include "vant-calendar.h"

namespace {

// Catalogue images of the calendar button: at rest, under the pointer, pressed.
constexpr int kCalendarImage = 32;
constexpr int kCalendarHoverImage = 33;
constexpr int kCalendarPressImage = 34;
// Catalogue style sheets: the calendar's navigation bar, the button.
constexpr int kNavigationBarSheet = 24;
constexpr int kCalendarButtonSheet = 23;

const QColor kScaleBlue(0, 135, 230);
const QColor kBubbleBlue(0, 134, 229);

double Dpi() { return DPIinfo::getInstance()->getDPI(); }
// Truncates rather than rounds: 11 design pixels at a factor of 1.25 give 13.75, so 13. Sums of
// scaled parts can therefore fall short of the scaled sum by a pixel or so.
int Scaled(double design) { return static_cast<int>(design * Dpi()); }
QString ScaledSheet(const QString& sheet) { return DPIinfo::getInstance()->getScaledStyleSheet(sheet); }

QIcon CatalogueIcon(int id) { return QIcon(DPIinfo::getInstance()->getScaledPixmap(id)); }

// Shared by the ring, the tick and the line between buttons, so that they join in one colour and
// thickness. The width of 2 is not scaled, and the square cap lengthens a line by 1 pixel at each
// end.
QPen ScalePen() {
    return QPen(QBrush(kScaleBlue), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// The names of the scales on the selector; -1 for a value that has none.
int ScaleText(int scale) {
    // The results are StrTable ids. Callers that may hold an unnamed scale must test for -1 before
    // loading the text, as setLabel does.
    switch (scale) {
        case GraphicsEventItem::Minute:
            return 41;
        case GraphicsEventItem::Hour:
            return 86;
        case GraphicsEventItem::Day:
            return 224;
        case GraphicsEventItem::Week:
            return 247;
        case GraphicsEventItem::Month:
            return 79;
        default:
            return -1;
    }
}

}  // namespace

// ---- CalendarBtn ----

CalendarBtn::CalendarBtn(int icon, QWidget* parent) : QToolButton(parent) {
    // The menu has no parent so that it pops up as a window of its own; the
    // button deletes it.
    m_menu = new QMenu();
    // The action and the calendar are both children of the menu, so deleting the menu in the
    // destructor takes them along.
    m_action = new QWidgetAction(m_menu);
    m_calendar = new VantCalanderView(m_menu);
    m_calendar->setFixedSize(Scaled(240), Scaled(260));
    setAllIcon(icon);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // The menu opens on the press itself, not on the release; mousePressEvent relies on this when
    // it swaps the icon first.
    setPopupMode(QToolButton::InstantPopup);

    DPIinfo* info = DPIinfo::getInstance();
    // This is the object name Qt gives the bar inside its own calendar widget. If no such child is
    // found, the bar just keeps its default look.
    if (QWidget* bar = m_calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        bar->setStyleSheet(ScaledSheet(info->getOrigStyleSheet(kNavigationBarSheet, 0)));
    }
    m_calendar->setStyleSheet(ScaledSheet(QStringLiteral("border: none;")));
    m_menu->setStyleSheet(ScaledSheet(QStringLiteral("border: 1px solid gray; background: white;")));
    setStyleSheet(ScaledSheet(info->getOrigStyleSheet(kCalendarButtonSheet, 0)));
    m_action->setDefaultWidget(m_calendar);
    m_menu->addAction(m_action);
    setMenu(m_menu);
    // These two must follow setAllIcon, which overwrites the hover and press icons along with the
    // rest.
    setHoverIcon(kCalendarHoverImage);
    setPressIcon(kCalendarPressImage);

    connect(m_calendar, &VantCalanderView::sigDateSelect, this, &CalendarBtn::slotDateSelect);
    connect(this, &CalendarBtn::sigDateSelect, GlobalConnecter::getInstance(), &GlobalConnecter::sigDateSelect);
    connect(m_menu, &QMenu::aboutToHide, this, &CalendarBtn::slotMenuClose);
}

CalendarBtn::~CalendarBtn() { delete m_menu; }

void CalendarBtn::setAllIcon(int id) {
    const QPixmap pixmap = DPIinfo::getInstance()->getScaledPixmap(id);
    // All four states get the same image, so a caller wanting a distinct one must set it
    // afterwards. Until setDisableIcon is called, a disabled button looks like an enabled one at
    // rest.
    m_icon = m_press_icon = m_hover_icon = m_disable_icon = QIcon(pixmap);
    const double dpr = DPIinfo::getInstance()->getDPR();
    // The pixmap is measured in device pixels, the icon size in logical ones: 48 pixels at a ratio
    // of 1.5 give 32.
    m_icon_size = QSize(qRound(pixmap.width() / dpr), qRound(pixmap.height() / dpr));
    showIcon(m_icon);
}

// Only stores the icon; it appears the next time the pointer enters the button.
void CalendarBtn::setHoverIcon(int id) { m_hover_icon = CatalogueIcon(id); }
void CalendarBtn::setPressIcon(int id) { m_press_icon = CatalogueIcon(id); }
void CalendarBtn::setDisableIcon(int id) { m_disable_icon = CatalogueIcon(id); }
void CalendarBtn::setScaledSize() { setIconSize(m_icon_size); }

void CalendarBtn::showIcon(const QIcon& icon) {
    setIcon(icon);
    setIconSize(m_icon_size);
}

void CalendarBtn::slotDateSelect(QDate date) {
    // The server holds nothing from the future.
    if (!date.isValid() || date > TimeLineNow().date()) return;
    // Sends local midnight of the chosen day. Closing the menu afterwards fires aboutToHide, and
    // so slotMenuClose restores the icons.
    emit sigDateSelect(QDateTime(date, QTime(0, 0)));
    m_menu->close();
}

void CalendarBtn::slotMenuClose() {
    // Undoes the press image that mousePressEvent put into every state. The hover icon has to be
    // set second, or setAllIcon would replace it.
    setAllIcon(kCalendarImage);
    setHoverIcon(kCalendarHoverImage);
}

void CalendarBtn::mousePressEvent(QMouseEvent* event) {
    // Runs before the base handler, because that one opens the menu and returns only once it has
    // closed. Filling every state keeps the pressed image up while the menu is open, even if enter
    // or leave events arrive meanwhile.
    if (isEnabled() && event->button() == Qt::LeftButton) setAllIcon(kCalendarPressImage);
    QToolButton::mousePressEvent(event);
}

void CalendarBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (isEnabled()) showIcon(m_icon);
    QToolButton::mouseReleaseEvent(event);
}

void CalendarBtn::enterEvent(QEnterEvent* event) {
    // A disabled button ignores the pointer here and in leaveEvent, so its disabled icon stays.
    if (isEnabled()) showIcon(m_hover_icon);
    QToolButton::enterEvent(event);
}

void CalendarBtn::leaveEvent(QEvent* event) {
    if (isEnabled()) showIcon(m_icon);
    QToolButton::leaveEvent(event);
}

void CalendarBtn::showEvent(QShowEvent* event) {
    showIcon(isEnabled() ? m_icon : m_disable_icon);
    QToolButton::showEvent(event);
}

void CalendarBtn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) showIcon(isEnabled() ? m_icon : m_disable_icon);
    QToolButton::changeEvent(event);
}

// ---- CircleButton ----

CircleButton::CircleButton(QString text, QWidget* parent) : QPushButton(text, parent) {
    // Connected in the constructor, hence before TimeLineScale connects its mapper. Qt calls slots
    // in connection order, so the button is already marked when slotBtnClick runs.
    connect(this, &QPushButton::clicked, this, &CircleButton::slotBtnClicked);
}

void CircleButton::slotBtnClicked() { setClicked(); }

void CircleButton::setClicked() {
    m_clicked = true;
    update();
}

void CircleButton::resetState() {
    m_clicked = false;
    update();
}

// The base class is not called, so neither a button frame nor the text is drawn.
void CircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(ScalePen());
    if (m_clicked) {
        painter.setBrush(kScaleBlue);
        // Dot and ring share a centre: at factor 1 the dot spans x 11 to 17 and the ring 8 to 20,
        // both around 14. TimeLineScale::paintEvent ends its lines by these offsets.
        painter.drawEllipse(QRect(Scaled(11), Scaled(10), Scaled(6), Scaled(6)));
        painter.setBrush(Qt::transparent);
        painter.drawEllipse(QRect(Scaled(8), Scaled(7), Scaled(12), Scaled(12)));
    } else {
        painter.setBrush(Qt::transparent);
        painter.drawLine(QPointF(13 * Dpi(), 10 * Dpi()), QPointF(13 * Dpi(), 16 * Dpi()));
    }
}

// ---- TimeLineScale ----

TimeLineScale::TimeLineScale(int count, QWidget* parent) : QWidget(parent), m_count(count) {
    m_label = new QLabel(StrTable::LoadStr(ScaleText(GraphicsEventItem::Day)), this);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setStyleSheet(ScaledSheet(QStringLiteral("color: #0086E6")));
    // The label is as wide as the longest scale name in the user's language:
    // a design width cut "Month" to "onth".
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        widest = qMax(widest, m_label->fontMetrics().horizontalAdvance(StrTable::LoadStr(ScaleText(i))));
    }
    // A fixed width keeps the buttons in place when the name changes. It must be set before the
    // whole control's width is computed from it below.
    m_label->setFixedWidth(widest + Scaled(2));
    m_mapper = new QSignalMapper(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(0, margins.top(), Scaled(10), margins.bottom());
    layout->addWidget(m_label);
    for (int i = 0; i < count; ++i) {
        layout->addSpacing(Scaled(12));
        auto* button = new CircleButton(QString(), this);
        button->setFixedSize(Scaled(26), Scaled(26));
        layout->addWidget(button, 0, Qt::AlignCenter);
        connect(button, &QPushButton::clicked, m_mapper, qOverload<>(&QSignalMapper::map));
        // The button's index doubles as its GraphicsEventItem::TimeScale value; TimeLine casts the
        // emitted index straight back to that type.
        m_mapper->setMapping(button, i);
        m_buttons.append(button);
    }
    // Each button takes 38 design pixels, 12 of spacing and 26 of its own, and the last 10 are the
    // right margin. Five buttons at factor 1 need the label's width plus 200.
    setFixedSize(m_label->width() + count * Scaled(38) + Scaled(10), Scaled(50));
    // value() gives null when there are too few buttons to include Day; then none starts out
    // selected.
    if (CircleButton* day = m_buttons.value(GraphicsEventItem::Day)) day->setClicked();
    connect(m_mapper, &QSignalMapper::mappedInt, this, &TimeLineScale::slotBtnClick);
}

QString TimeLineScale::labelText() const { return m_label->text(); }

void TimeLineScale::setLabel(int scale) {
    const int text = ScaleText(scale);
    if (text >= 0) m_label->setText(StrTable::LoadStr(text));
}

void TimeLineScale::slotBtnClick(int id) {
    for (int i = 0; i < m_buttons.size(); ++i) {
        // The clicked button is skipped because it has marked itself. Calling this slot directly
        // does not mark button `id`; resetScale does.
        if (i != id) m_buttons[i]->resetState();
    }
    setLabel(id);
    update();
    emit sigChangeScale(id);
}

// Stays silent because TimeLine::initialize calls it and then builds the axis itself; a signal
// would make TimeLine build it twice.
void TimeLineScale::resetScale(int scale) {
    if (scale >= m_count) scale = 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (i == scale) {
            m_buttons[i]->setClicked();
        } else {
            m_buttons[i]->resetState();
        }
    }
    setLabel(scale);
    update();
}

void TimeLineScale::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.save();
    painter.setPen(ScalePen());
    for (int i = 0; i + 1 < m_buttons.size(); ++i) {
        const CircleButton* b = m_buttons[i];
        const CircleButton* c = m_buttons[i + 1];
        // The line stops outside a selected button's unfilled ring, where it would otherwise show
        // through, but runs up to an unselected button's tick. At factor 1 it leaves a selected
        // button at x 21, just past the ring's edge at 20, and an unselected one at 13, the tick
        // itself.
        const int from = b->x() + b->width() + (b->isClicked() ? -Scaled(5) : -Scaled(13));
        const int to = c->x() + (c->isClicked() ? Scaled(6) : Scaled(13));
        const int y = static_cast<int>(b->y() + b->height() * 0.5);
        painter.drawLine(from, y, to, y);
    }
    painter.restore();
    QWidget::paintEvent(event);
}

// ---- TimeLineMessage ----

TimeLineMessage::TimeLineMessage(QString text, QWidget* parent) : QLabel(text, parent) {}

void TimeLineMessage::paintEvent(QPaintEvent*) {
    const double s = Dpi();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Square upper corners under the rounded box.
    painter.setPen(kBubbleBlue);
    painter.setBrush(kBubbleBlue);
    painter.drawRect(QRect(0, 0, Scaled(140), Scaled(20)));

    const auto bubble = [&](const QColor& colour, qreal shift) {
        painter.setPen(colour);
        painter.setBrush(colour);
        // The shadow is 2 design pixels narrower: at factor 1 it spans x 1 to 139, inside the
        // bubble's 0 to 140, and shows below the box, reaching y 29 against 28.
        painter.drawRoundedRect(QRectF(shift, shift, shift > 0 ? Scaled(138) : Scaled(140), Scaled(28)), 8, 10);
        // The tip is at x 70, half the 140 pixel width. TimeLine centres this widget on its view,
        // so the tip points at the centre line.
        const QPointF pointer[3] = {QPointF(61 * s, (28 + shift) * s), QPointF(79 * s, (28 + shift) * s),
                                    QPointF(70 * s, (37 + shift) * s)};
        painter.drawPolygon(pointer, 3);
    };
    // The shadow one pixel down and right, then the bubble.
    bubble(QColor(0, 0, 0, 63), 1);
    bubble(kBubbleBlue, 0);

    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(Scaled(11));
    painter.setFont(font);
    // The point is the left end of the text's baseline, not a top corner, and the label's
    // alignment has no effect.
    painter.drawText(QPoint(Scaled(14), Scaled(18)), text());
}

// ---- InnerShadowEffect ----

InnerShadowEffect::InnerShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void InnerShadowEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
    const double s = Dpi();
    const QTransform previous = painter->worldTransform();
    painter->save();
    // The source pixmap and its offset are in device coordinates, so the item's own transform must
    // not be applied to them again.
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(offset, pixmap);
    painter->setBrush(Qt::transparent);
    const int w = pixmap.width();
    const int h = pixmap.height();
    painter->setPen(QPen(QBrush(QColor(217, 222, 227, 150)), 2 * s, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Two frames, each 2 design pixels thick, adjoin to fade inwards. At factor 1 the left side
    // has the stronger one over pixels 0 to 2 and the fainter one over 2 to 4, since a pen is
    // centred on its rectangle's edge.
    painter->drawRect(QRect(offset.x() + static_cast<int>(s), offset.y() + static_cast<int>(s),
                            static_cast<int>(w - 4 * s), static_cast<int>(h - 4 * s)));
    painter->setPen(QPen(QBrush(QColor(217, 222, 227, 50)), 2 * s, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(QRect(offset.x() + static_cast<int>(3 * s), offset.y() + static_cast<int>(3 * s),
                            static_cast<int>(w - 8 * s), static_cast<int>(h - 8 * s)));
    painter->restore();
    painter->setWorldTransform(previous);
}
