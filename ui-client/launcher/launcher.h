// Launcher: one pass of the launcher program. The install service runs on a
// worker thread (Worker, on its HandlerThread) while the main thread keeps
// the progress dialog; the worker and the extractor's Notify_Adapter reach
// the dialog only through queued signals, so the two threads share no data.
//
// Lifetime: the launcher owns the worker (which owns its thread and its
// service) and the dialog. LaunchDone joins the worker's thread and asks
// the application to quit with 0; the program must not end before it ran.
//
// Thread safety: make and use a Launcher on the main thread.
#ifndef LOFTRA_LAUNCHER_LAUNCHER_H
#define LOFTRA_LAUNCHER_LAUNCHER_H

#include <QObject>
#include <QProgressDialog>
#include <QString>
#include <QThread>

class Service;

// Runs only its event loop.
class HandlerThread : public QThread {
    Q_OBJECT

protected:
    void run() override;
};

// The small window that shows the unpacking.
class ProcessingProgressDialog : public QProgressDialog {
    Q_OBJECT

public:
    ProcessingProgressDialog();
};

class Worker : public QObject {
    Q_OBJECT

public:
    // Takes `service` (made with new); moves itself to its own thread.
    explicit Worker(Service* service);
    ~Worker() override;

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    QThread* thread_handle() { return thread_; }

signals:
    void sigServiceDone();
    void sigShowMsg();
    void sigUpdateProgress(int total, int steps);
    void sigSetLabelText(QString text);

public slots:
    // The install pass, once, on the worker's thread.
    void HandleServicce();

private:
    HandlerThread* thread_;
    Service* service_;
};

class Launcher : public QObject {
    Q_OBJECT

public:
    // The launcher with the platform's service.
    Launcher();
    // The same with a given service (made with new; the worker owns it).
    explicit Launcher(Service* service);
    ~Launcher() override;

    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Starts the worker's thread; then Start sends it the pass.
    void Run();
    void Start();

    QProgressDialog* dialog() { return dialog_; }

signals:
    void sigStart();

public slots:
    void LaunchDone();
    // Dialog value: steps * 100 / total (total is never below 1).
    void UpdateProgress(int total, int steps);
    void SetLabelText(QString text);
    // Shows the dialog without waiting.
    void ShowMsgBox();

private:
    Worker* worker_;
    ProcessingProgressDialog* dialog_;
};

#endif  // LOFTRA_LAUNCHER_LAUNCHER_H
