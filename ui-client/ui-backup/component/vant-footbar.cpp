#include "vant-footbar.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "DPIinfo.h"

VantFootbar::VantFootbar(QWidget* parent) : QWidget(parent) { setContentsMargins(0, 0, 0, 0); }

VantFootbar::~VantFootbar() = default;

void VantFootbar::pushLeftButton(QPushButton* button) { leftButtons.append(button); }

void VantFootbar::pushRightButton(QPushButton* button) { rightButtons.append(button); }

void VantFootbar::initButtons() {
    const int gap = static_cast<int>(10 * DPIinfo::getInstance()->getDPI());
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->setAlignment(Qt::AlignLeft);
    layout->addSpacing(gap);
    for (QPushButton* button : leftButtons) layout->addWidget(button, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    for (QPushButton* button : rightButtons) layout->addWidget(button, 0, Qt::AlignVCenter);
    layout->addSpacing(gap);
}
