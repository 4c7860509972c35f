#include "widget-utils.h"

#include <QWidget>

namespace {

template <typename Accept>
void Collect(QWidget* root, const Accept& accept, QList<QWidget*>* out) {
    if (root == nullptr || !root->isVisible()) return;
    if (accept(root)) out->append(root);
    for (QObject* child : root->children()) {
        if (child->isWidgetType()) Collect(static_cast<QWidget*>(child), accept, out);
    }
}

}  // namespace

QList<QWidget*> accessibleList(QWidget* root, const QList<QWidget*>& excluded) {
    QList<QWidget*> out;
    Collect(root, [&](QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !excluded.contains(w); }, &out);
    return out;
}

QList<QWidget*> accessibleList(QWidget* root, const AccessibleFilter& filter) {
    QList<QWidget*> out;
    const QList<QWidget*> excluded = filter.filterWidgets();
    const int level = static_cast<int>(filter.focusLevel());
    Collect(root, [&](QWidget* w) { return static_cast<int>(w->focusPolicy()) >= level && !excluded.contains(w); },
            &out);
    return out;
}
