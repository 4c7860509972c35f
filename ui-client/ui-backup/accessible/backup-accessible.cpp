// The desk's accessibility factory and interfaces.
#include "backup-accessible.h"

#include <QCoreApplication>

#include "generalsetting.h"
#include "wizard.h"

namespace {

// Containers that carry no meaning of their own: a plain element without a
// role, so that a reader passes through them to what they hold.
const char* const kPlainContainers[] = {
    "PreferencePage",  "VantFootbar",          "BackupChooser",   "VantFolderChooser",
    "PageMaskPanel",   "ConnectionSettingPage", "ConnectionSettingWidget", "FinishPage",
    "PageMask",        "VantMask",             "VantMessageSheet", "VantTreeDialog",
    "VantIconMenu",    "VantInputSheet",       "SummarizeTable",  "ExpandedHeader",
    "QWidget",         "QScrollArea"};

}  // namespace

QAccessibleInterface* backup_accessible_factory(const QString& classname, QObject* object) {
    if (object == nullptr) return nullptr;
    // The application object is not a widget, so this test has to come before the widget check,
    // which would answer none for it.
    if (object == QCoreApplication::instance()) return new AccessibleSingleApplication();
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // The class name alone picks the interface. The widget's real type is tested later, in
    // ownWindow, so a plain widget passed under this name gets an interface without children.
    if (classname == QLatin1String("Wizard")) return new AccessibleWizard(widget);
    if (classname == QLatin1String("GeneralSetting")) return new AccessibleSetting(widget);
    for (const char* name : kPlainContainers) {
        if (classname == QLatin1String(name)) return new QAccessibleWidget(widget, QAccessible::NoRole, QString());
    }
    return nullptr;
}

QString AccessibleSingleApplication::text(QAccessible::Text) const { return QString(); }

template <typename Window>
Window* AccessibleChildWindow<Window>::ownWindow() const {
    return qobject_cast<Window*>(widget());
}

template <typename Window>
QList<QWidget*> AccessibleChildWindow<Window>::accessibleChildren() const {
    QList<QWidget*> list;
    Window* own = ownWindow();
    if (own == nullptr) return list;
    // Qt appends a new child at the end of children(), so prepending reverses the order: A, B, C
    // with B hidden gives C, A.
    for (QObject* child : own->children()) {
        if (!child->isWidgetType()) continue;
        auto* widget = static_cast<QWidget*>(child);
        if (widget->isVisible()) list.prepend(widget);
    }
    return list;
}

template <typename Window>
int AccessibleChildWindow<Window>::childCount() const {
    return static_cast<int>(accessibleChildren().size());
}

// The list is rebuilt on each call, so an index holds only until a child is added, removed, shown
// or hidden; one out of range gives null.
template <typename Window>
QAccessibleInterface* AccessibleChildWindow<Window>::child(int index) const {
    const QList<QWidget*> list = accessibleChildren();
    if (index < 0 || index >= list.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(list.at(index));
}

template <typename Window>
int AccessibleChildWindow<Window>::indexOfChild(const QAccessibleInterface* child) const {
    if (child == nullptr || child->object() == nullptr) return -1;
    // An object that is not a widget casts to null, which the list never holds, so indexOf gives
    // -1 for it.
    return static_cast<int>(accessibleChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

template <typename Window>
QAccessibleInterface* AccessibleChildWindow<Window>::childAt(int x, int y) const {
    if (!widget()->isVisible()) return nullptr;
    const QList<QWidget*> list = accessibleChildren();
    // The first hit wins, which makes the newest child answer where two overlap. x and y are
    // screen coordinates, so each child's rectangle is moved to its global position before the
    // test.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QWidget* entry = list.at(i);
        const QRect screen(entry->mapToGlobal(QPoint(0, 0)), entry->size());
        if (screen.contains(x, y)) return QAccessible::queryAccessibleInterface(list.at(i));
    }
    return nullptr;
}

// The template's member bodies are in this source file, so other sources can link only to the
// instantiations named here; another window class needs its own line.
template class AccessibleChildWindow<Wizard>;
template class AccessibleChildWindow<GeneralSetting>;

Wizard* AccessibleWizard::wizard() const { return ownWindow(); }

GeneralSetting* AccessibleSetting::generalSetting() const { return ownWindow(); }
