// VantScrollingText: one line of text in a fixed place; a text wider than the
// place scrolls sideways without end like a ticker (eleven copies with four
// blanks between them, the view gliding along at `speed` pixels a second and
// starting over), a text that fits stands still. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_SCROLLING_TEXT_H
#define LOFTRA_COMPONENT_VANT_SCROLLING_TEXT_H

#include <QScrollArea>

class QLabel;
class QPropertyAnimation;

class VantScrollingText : public QScrollArea {
public:
    explicit VantScrollingText(QWidget* parent = nullptr);
    VantScrollingText(const QString& text, QWidget* parent = nullptr);
    ~VantScrollingText() override;

    void setText(const QString& text);
    // The label's text: while scrolling, the repeated ticker text.
    QString text() const;
    void clear();
    // Pixels per second. A speed of 0 or below cannot give a duration: it is
    // stored, logged, and any scrolling text is held still at its start until
    // a positive speed comes.
    void setSpeed(int speed);
    int speed() const;

    // The motion, for tests that drive it by its current time.
    QPropertyAnimation* animation() const { return anim; }

private:
    void init();
    // Starts the loop over the label's text, or holds the text still at its
    // start when the speed cannot drive it.
    void startLoop();
    // Milliseconds for the label's text to pass the widget's width at the
    // speed; the speed is above zero.
    int loopDuration() const;

    QLabel* label = nullptr;
    QPropertyAnimation* anim = nullptr;
    int pixelsPerSecond = 15;
    // A text too wide to fit, held still at its start because the speed is
    // not above zero; a positive speed sets it moving.
    bool held = false;
};

#endif
