// SignalHandler: turns SIGTERM (the launcher's and the session's request to
// stop) into an ordinary quit of the Qt event loop. A signal handler may not
// touch Qt nor the logger's lock, so the handler only stores the signal's
// number and writes one byte into a socket pair; a notifier on the other
// end wakes the main thread, whose slot logs and emits EmitSigterm, which
// is connected to the application's quit().
//
// Order of use: createSocketPair, then install termSignalHandler with
// sigaction, then make the object on the main thread. The main thread owns
// the object; the socket pair lives until the process ends.
#ifndef LOFTRA_DESK_SIGNAL_HANDLER_H
#define LOFTRA_DESK_SIGNAL_HANDLER_H

#include <csignal>

#include <QObject>

class QSocketNotifier;

class SignalHandler : public QObject {
    Q_OBJECT

public:
    // Makes the process's socket pair, non-blocking and close-on-exec, once;
    // false (errno set) when it cannot be made: then no handler may be
    // installed, and SIGTERM keeps its default action.
    static bool createSocketPair();

    // `arg` is not used; the object has no Qt parent. Without a socket pair
    // it watches nothing.
    explicit SignalHandler(QObject* arg);
    ~SignalHandler() override;

    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;

    // The process's handler: async-signal-safe; keeps errno.
    static void termSignalHandler(int sig);

    // Element 0 is written by the handler, element 1 read by the notifier;
    // -1 until createSocketPair succeeded.
    static int sigtermFd[2];

signals:
    void EmitSigterm();

private slots:
    void handleSigTerm();

private:
    QSocketNotifier* m_notifier = nullptr;
    static volatile sig_atomic_t s_signal;
};

#endif  // LOFTRA_DESK_SIGNAL_HANDLER_H
