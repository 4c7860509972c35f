/*
 * Returning true ends an event's delivery before the watched widget sees it; what a filter does
 * not match goes on to QObject's own eventFilter, which lets it through.
 */
#include "mouse-filter.h"

#include <QEvent>

bool MouseButtonFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool MouseReleaseFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) return true;
    return QObject::eventFilter(watched, event);
}
