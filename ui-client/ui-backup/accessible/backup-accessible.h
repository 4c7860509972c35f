// What the platform's accessibility clients (a screen reader over AT-SPI)
// see of the desk. main installs backup_accessible_factory with
// QAccessible::installFactory; Qt asks it for every object and uses its own
// interface whenever it answers none.
//  - the application object: AccessibleSingleApplication, whose texts are
//    all empty;
//  - a Wizard or GeneralSetting window: an interface whose children are the
//    window's visible direct child widgets, the most recently added first;
//  - the container widgets of the kit (the class names in the factory):
//    a plain widget interface without role or name;
//  - anything else: none.
// Main thread only, as Qt's accessibility is.
#ifndef LOFTRA_ACCESSIBLE_BACKUP_ACCESSIBLE_H
#define LOFTRA_ACCESSIBLE_BACKUP_ACCESSIBLE_H

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QList>
#include <QString>
#include <QWidget>

class GeneralSetting;
class Wizard;

// The caller (Qt) owns the interface it returns.
QAccessibleInterface* backup_accessible_factory(const QString& classname, QObject* object);

class AccessibleSingleApplication : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override;
};

// The children of a window: its visible direct child widgets, newest first.
// `Window` is the class the window must be for the list not to be empty.
template <typename Window>
class AccessibleChildWindow : public QAccessibleWidget {
public:
    explicit AccessibleChildWindow(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client, QString()) {}

    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QList<QWidget*> accessibleChildren() const;
    // The widget as the window's class; null for any other widget.
    Window* ownWindow() const;
};

class AccessibleWizard : public AccessibleChildWindow<Wizard> {
public:
    using AccessibleChildWindow::AccessibleChildWindow;
    Wizard* wizard() const;
};

class AccessibleSetting : public AccessibleChildWindow<GeneralSetting> {
public:
    using AccessibleChildWindow::AccessibleChildWindow;
    GeneralSetting* generalSetting() const;
};

#endif  // LOFTRA_ACCESSIBLE_BACKUP_ACCESSIBLE_H
