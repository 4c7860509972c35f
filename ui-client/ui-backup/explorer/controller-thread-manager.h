// ControllerThreadManager: the owner of the explorer's Controller and of the
// thread it runs on. The bus signal sigQuit (the application's aboutToQuit)
// ends that thread.
#ifndef LOFTRA_EXPLORER_CONTROLLER_THREAD_MANAGER_H
#define LOFTRA_EXPLORER_CONTROLLER_THREAD_MANAGER_H

#include <QObject>

class Controller;
class QThread;

class ControllerThreadManager : public QObject {
    Q_OBJECT

public:
    explicit ControllerThreadManager(QObject* parent);
    // Ends the thread if it still runs, then frees the controller and it.
    ~ControllerThreadManager() override;

    // Starts the controller's thread with the inherited priority; a second
    // call while it runs does nothing.
    void startThread();

    Controller* controller() const { return controller_; }
    QThread* thread() const { return thread_; }

public slots:
    // When the thread runs: asks its event loop to quit and waits for it,
    // without a time limit (the slot running on it, if any, ends first).
    void slotQuit();

private:
    Controller* controller_ = nullptr;
    QThread* thread_ = nullptr;
};

#endif
