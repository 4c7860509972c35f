// Event filters that swallow mouse buttons on the object they watch, so that a
// stock widget's own click handling never sees them: the calendar's navigation
// bar ignores clicks between its buttons, and a combo box whose popup is a
// calendar leaves the choice of a date to the calendar's own signals.
// Made without a parent and installed with installEventFilter; whoever
// installs one decides who owns it (the kit parents them to the watched
// widget so they go with it).
#ifndef LOFTRA_LIBUI_MOUSE_FILTER_H
#define LOFTRA_LIBUI_MOUSE_FILTER_H

#include <QObject>

// Swallows mouse-button presses, releases and double clicks.
class MouseButtonFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Swallows mouse-button releases only.
class MouseReleaseFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

#endif
