// Widget utilities shared by the desktop windows: the keyboard-focus chain of
// a widget's subtree, as sheets and dialogs build their Tab rings from it.
#ifndef LOFTRA_LIBUI_WIDGET_UTILS_H
#define LOFTRA_LIBUI_WIDGET_UTILS_H

#include <QList>
#include <QtCore/qnamespace.h>

class QWidget;

// Which widgets a focus chain takes: those not listed, whose focus policy (as
// a number: NoFocus 0, TabFocus 1, ClickFocus 2, StrongFocus 11, WheelFocus
// 15) is at least the level. The default takes every widget.
class AccessibleFilter {
public:
    AccessibleFilter() = default;
    AccessibleFilter(const QList<QWidget*>& widgets, Qt::FocusPolicy level)
        : filterWidgetList(widgets), level(level) {}

    Qt::FocusPolicy focusLevel() const { return level; }
    QList<QWidget*> filterWidgets() const { return filterWidgetList; }
    void setFilterWidgets(const QList<QWidget*>& widgets) { filterWidgetList = widgets; }
    void setFocusLevel(Qt::FocusPolicy value) { level = value; }

private:
    QList<QWidget*> filterWidgetList;
    Qt::FocusPolicy level = Qt::NoFocus;
};

// The subtree of `root` depth first, each widget before its descendants, in
// child order. An invisible widget (or a null root) cuts off its whole
// subtree; a widget left out by the test still has its children visited.
// This form takes the widgets whose policy is not NoFocus, less `excluded`.
QList<QWidget*> accessibleList(QWidget* root, const QList<QWidget*>& excluded);
// This form takes what `filter` lets through.
QList<QWidget*> accessibleList(QWidget* root, const AccessibleFilter& filter);

#endif
