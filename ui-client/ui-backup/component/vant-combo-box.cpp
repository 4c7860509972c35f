#include "vant-combo-box.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

#include "DPIinfo.h"

VantComboBox::VantComboBox(QWidget* parent) : QComboBox(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(3, 0) + info->getOrigStyleSheet(21, 0)));
    // The popup's rows drawn by the styled delegate follow the style sheet's
    // item rules. The combo box owns it, so it goes with the combo box.
    view()->setItemDelegate(new QStyledItemDelegate(this));
}

VantComboBox::~VantComboBox() = default;
