// The row of buttons at the bottom of a page: 10 design pixels, the left
// group, free space, the right group, 10 design pixels, with 10 between
// neighbouring buttons. Push every button first, then call initButtons once;
// the buttons then become the foot bar's children. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_FOOTBAR_H
#define LOFTRA_COMPONENT_VANT_FOOTBAR_H

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

class VantFootbar : public QWidget {
    Q_OBJECT

public:
    explicit VantFootbar(QWidget* parent = nullptr);
    ~VantFootbar() override;

    // Append to the left or the right group, in the order of appearance.
    void pushLeftButton(QPushButton* button);
    void pushRightButton(QPushButton* button);
    // Lays the row out; once, after the last push.
    void initButtons();

private:
    QHBoxLayout* rowLayout = nullptr;
    QList<QPushButton*> leftButtons;
    QList<QPushButton*> rightButtons;
};

#endif
