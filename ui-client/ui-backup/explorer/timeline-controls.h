// The hand-painted controls the explorer's time line places over its view:
//  - CalendarBtn: a button whose menu is the kit's calendar; picking a day
//    (not a future one) asks the controller, through the bus, to rebuild the
//    time line around it;
//  - TimeLineScale: five round buttons (CircleButton) on a line, one per
//    bucket size, with the chosen size's name beside them;
//  - TimeLineMessage: the date bubble above the centre line;
//  - InnerShadowEffect: the soft inner edge of the time line's panel.
// GUI thread only.
#ifndef LOFTRA_EXPLORER_TIMELINE_CONTROLS_H
#define LOFTRA_EXPLORER_TIMELINE_CONTROLS_H

#include <QDate>
#include <QDateTime>
#include <QGraphicsEffect>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QToolButton>
#include <QVector>

class QMenu;
class QSignalMapper;
class QWidgetAction;
class VantCalanderView;

class CalendarBtn : public QToolButton {
    Q_OBJECT

public:
    CalendarBtn(int icon, QWidget* parent);
    ~CalendarBtn() override;

    void setAllIcon(int id);
    void setHoverIcon(int id);
    void setPressIcon(int id);
    void setDisableIcon(int id);
    void setScaledSize();

    VantCalanderView* calendar() const { return m_calendar; }
    QMenu* calendarMenu() const { return m_menu; }

public slots:
    // A day after today is refused and the menu stays open.
    void slotDateSelect(QDate date);
    void slotMenuClose();

signals:
    void sigDateSelect(QDateTime datetime);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showIcon(const QIcon& icon);

    VantCalanderView* m_calendar = nullptr;
    QWidgetAction* m_action = nullptr;
    QMenu* m_menu = nullptr;
    QIcon m_icon;
    QIcon m_press_icon;
    QIcon m_hover_icon;
    QIcon m_disable_icon;
    QSize m_icon_size{-1, -1};
};

class CircleButton : public QPushButton {
    Q_OBJECT

public:
    CircleButton(QString text, QWidget* parent);

    void resetState();
    bool isClicked() const { return m_clicked; }

public slots:
    void slotBtnClicked();
    void setClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_clicked = false;
};

class TimeLineScale : public QWidget {
    Q_OBJECT

public:
    TimeLineScale(int count, QWidget* parent);

    // Selects scale `scale` without a signal: one at or past the number of
    // buttons selects the first; a negative one selects none and keeps the
    // label.
    void resetScale(int scale);

    CircleButton* button(int i) const { return m_buttons.value(i); }
    QString labelText() const;
    const QLabel* label() const { return m_label; }

public slots:
    void slotBtnClick(int id);

signals:
    void sigChangeScale(int scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setLabel(int scale);

    QSignalMapper* m_mapper = nullptr;
    int m_count = 0;
    QVector<CircleButton*> m_buttons;
    QLabel* m_label = nullptr;
};

class TimeLineMessage : public QLabel {
    Q_OBJECT

public:
    TimeLineMessage(QString text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class InnerShadowEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit InnerShadowEffect(QObject* parent);

protected:
    void draw(QPainter* painter) override;
};

#endif
