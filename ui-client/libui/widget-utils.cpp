/*
 * Formats byte counts, gathers widgets for focus chains, sets focus policies and rules a line
 * under table cells. Both accessibleList forms hand their own test to one recursive walk, so
 * visibility and order are settled in a single place and only the choice of widgets differs.
 */
#include "widget-utils.h"

#include <QPainter>
#include <QWidget>

#include <iterator>

namespace {

template <typename Accept>
void Collect(QWidget* root, const Accept& accept, QList<QWidget*>* out) {
    // isVisible is false while an ancestor is hidden, so a window that has not been shown yet
    // gives an empty list.
    if (root == nullptr || !root->isVisible()) return;
    if (accept(root)) out->append(root);
    for (QObject* child : root->children()) {
        if (child->isWidgetType()) Collect(static_cast<QWidget*>(child), accept, out);
    }
}

struct SizeUnit {
    const char* text;
    int precision;
};

// Each unit is 1024 times the previous; a count moves up at 1000 of a unit.
constexpr SizeUnit kSizeUnits[] = {{"%1 Bytes", 6}, {"%1 KB", 3}, {"%1 MB", 3}, {"%1 GB", 3}, {"%1 TB", 3}};
constexpr int kLastUnit = static_cast<int>(std::size(kSizeUnits)) - 1;

}  // namespace

QString getHumanReadableSize(double bytes) {
    int unit = 0;
    double value = bytes;
    while (unit < kLastUnit && value >= 1000) {
        value /= 1024;
        ++unit;
    }
    QString number = QString::number(value, 'g', kSizeUnits[unit].precision);
    // A value just below 1000 rounds up to it, which 'g' writes as "1e+03":
    // it is shown in the next unit instead.
    if (unit < kLastUnit && number.toDouble() >= 1000) {
        // For 1023999 the loop stops at about 999.999 KB, which prints as 1e+03; this division
        // gives 0.97656, shown as 0.977 MB.
        value /= 1024;
        ++unit;
        number = QString::number(value, 'g', kSizeUnits[unit].precision);
    }
    return QString::fromLatin1(kSizeUnits[unit].text).arg(number);
}

QList<QWidget*> accessibleList(QWidget* root, const QList<QWidget*>& excluded) {
    QList<QWidget*> out;
    Collect(root, [&](QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !excluded.contains(w); }, &out);
    return out;
}

QList<QWidget*> accessibleList(QWidget* root, const AccessibleFilter& filter) {
    QList<QWidget*> out;
    const QList<QWidget*> excluded = filter.filterWidgets();
    const int level = static_cast<int>(filter.focusLevel());
    // Policies compare as plain numbers, so level TabFocus (1) also takes a ClickFocus (2) widget.
    Collect(root, [&](QWidget* w) { return static_cast<int>(w->focusPolicy()) >= level && !excluded.contains(w); },
            &out);
    return out;
}

void adjustFocusPolicy(Qt::FocusPolicy policy, const QList<QWidget*>& widgets) {
    for (QWidget* w : widgets) w->setFocusPolicy(policy);
}

CustomDelegate::CustomDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void CustomDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setPen(QColor(211, 211, 211, 255));
    // The line goes down before the base call, so anything the stock delegate paints on that pixel
    // row covers it. bottomLeft lies inside the cell, at top + height - 1.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    QStyledItemDelegate::paint(painter, option, index);
}
