/*
 * Turns a look type into a catalogue style-sheet number once, in the constructor; a type outside 0
 * to 6 skips the sheet and leaves the button merely flat.
 */
#include "vant-button.h"

#include <iterator>

#include "DPIinfo.h"

int VantButton::styleNumber(int type) {
    static constexpr int kStyles[] = {7, 8, 5, 11, 12, 13, 10};
    if (type < 0 || type >= static_cast<int>(std::size(kStyles))) return -1;
    return kStyles[type];
}

VantButton::VantButton(const QString& text, int type) : QPushButton(nullptr) {
    setText(text);
    setFlat(true);
    // Fixed both ways: the button keeps its size hint.
    setSizePolicy(QSizePolicy());
    const int style = styleNumber(type);
    if (style >= 0) {
        DPIinfo* info = DPIinfo::getInstance();
        setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(style, 0)));
    }
}

VantButton::~VantButton() = default;

void VantButton::setScaledIcon(int imageId) {
    DPIinfo* info = DPIinfo::getInstance();
    const QPixmap pixmap = info->getScaledPixmap(imageId);
    setIcon(QIcon(pixmap));
    const double dpr = info->getDPR();
    // The pixmap is in device pixels, the icon size in logical ones: 48 pixels at a ratio of 2
    // give 24.
    setIconSize(QSize(qRound(pixmap.width() / dpr), qRound(pixmap.height() / dpr)));
}
