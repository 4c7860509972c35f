/*
 * Gathers buttons in two lists, then lays them out in a single row whose one stretch pushes the
 * two groups to opposite ends.
 */
#include "vant-footbar.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "DPIinfo.h"

VantFootbar::VantFootbar(QWidget* parent) : QWidget(parent) { setContentsMargins(0, 0, 0, 0); }

VantFootbar::~VantFootbar() = default;

void VantFootbar::pushLeftButton(QPushButton* button) { leftButtons.append(button); }

void VantFootbar::pushRightButton(QPushButton* button) { rightButtons.append(button); }

void VantFootbar::initButtons() {
    // The cast drops the fraction: a factor of 1.25 gives 12 pixels, not 12.5.
    const int gap = static_cast<int>(10 * DPIinfo::getInstance()->getDPI());
    rowLayout = new QHBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(gap);
    rowLayout->setAlignment(Qt::AlignLeft);
    rowLayout->addSpacing(gap);
    for (QPushButton* button : leftButtons) rowLayout->addWidget(button, 0, Qt::AlignVCenter);
    // Only this pass reads the two lists, so the row shows what was pushed before it.
    rowLayout->addStretch(1);
    for (QPushButton* button : rightButtons) rowLayout->addWidget(button, 0, Qt::AlignVCenter);
    rowLayout->addSpacing(gap);
}
