// Notify_Adapter: the launcher's one relay of unpacking progress and status
// text from the worker thread to the progress dialog. It only emits; the
// launcher connects to it.
//
// Thread safety: GetInstance and both emitters may be called from any
// thread; make the instance first on the main thread (the launcher's
// constructor does) so that it lives there and its receivers get queued
// calls.
#ifndef LOFTRA_LAUNCHER_NOTIFY_ADAPTER_H
#define LOFTRA_LAUNCHER_NOTIFY_ADAPTER_H

#include <QObject>
#include <QString>

class Notify_Adapter : public QObject {
    Q_OBJECT

public:
    static Notify_Adapter* GetInstance();

    Notify_Adapter(const Notify_Adapter&) = delete;
    Notify_Adapter& operator=(const Notify_Adapter&) = delete;

    // `current` of `total` entries are done (current runs from 1 to total).
    void UpdateProgress(int total, int current);
    void UpdateDialogText(const QString& text);

signals:
    void sigUpdateProgress(int total, int current);
    void sigUpdateDialogText(QString text);

private:
    Notify_Adapter() = default;
};

#endif  // LOFTRA_LAUNCHER_NOTIFY_ADAPTER_H
