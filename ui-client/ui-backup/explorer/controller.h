// Controller: the restore explorer's link to the server. It lives on a
// thread of its own (ControllerThreadManager) and meets the explorer's
// windows only through the signal bus, so every request reaches it queued.
#ifndef LOFTRA_EXPLORER_CONTROLLER_H
#define LOFTRA_EXPLORER_CONTROLLER_H

#include <QObject>

class Controller : public QObject {
    Q_OBJECT

public:
    // Registers the explorer's value types for queued signals.
    Controller();
    ~Controller() override;
};

#endif
