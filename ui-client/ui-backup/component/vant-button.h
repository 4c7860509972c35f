// The kit's flat push button: a text and one of seven looks, each a style
// sheet of the catalogue. Made without a parent; the layout or foot bar it is
// put into becomes its owner. GUI thread only.
#ifndef LOFTRA_COMPONENT_VANT_BUTTON_H
#define LOFTRA_COMPONENT_VANT_BUTTON_H

#include <QPushButton>

class VantButton : public QPushButton {
    Q_OBJECT

public:
    // The looks by `type`: 0 blue main action, 1 grey, 2 blue bold text,
    // 3 transparent, 4 white on blue, 5 blue on white, 6 grey with a frame.
    // Another type leaves a plain flat button.
    VantButton(const QString& text, int type);
    ~VantButton() override;

    // The catalogue's style-sheet number of a button type, or -1 for a type
    // without a look.
    static int styleNumber(int type);

    // The icon is catalogue image `imageId`, shown at its design size.
    void setScaledIcon(int imageId);
};

#endif
