// Widget utilities shared by the desktop windows: the text of a byte count,
// the keyboard-focus chain of a widget's subtree (sheets and dialogs build
// their Tab rings from it), one focus policy for many widgets, and the item
// delegate that rules a line under every table cell. They hold no state.
#ifndef LOFTRA_LIBUI_WIDGET_UTILS_H
#define LOFTRA_LIBUI_WIDGET_UTILS_H

#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QtCore/qnamespace.h>

class QWidget;

// A byte count as "999 Bytes", "0.977 KB", "1 MB", ... : three significant
// digits (six for bytes), the unit 1024 times the previous one. The unit is
// chosen after rounding, so the number stays below 1000 and never takes an
// exponent ("0.977 MB", not "1e+03 KB"); only TB, the last unit, grows past
// it. A negative count is shown in bytes.
QString getHumanReadableSize(double bytes);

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

// Sets `policy` on each widget of `widgets`, in list order.
void adjustFocusPolicy(Qt::FocusPolicy policy, const QList<QWidget*>& widgets);

// Paints a cell as the stock delegate does, over a one-pixel line in
// (211, 211, 211) along the cell's last pixel row: the row rules of the
// restore explorer's version and task lists, which turn their grid off.
class CustomDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CustomDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

#endif
