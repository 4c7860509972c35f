// MessageHandler: the engine notification listener as the desktop
// application's objects see it: each message the engine sends to the
// listening port becomes one Qt signal, emitted on the accept thread and so
// delivered queued, in arrival order, to a receiver living in another
// thread. The listening itself is MessageListener's.
//
// Threads: construct, start() and stop() on the owning thread.
#ifndef LOFTRA_LIBUI_MESSAGE_HANDLER_H
#define LOFTRA_LIBUI_MESSAGE_HANDLER_H

#include <QObject>

#include "PObject.h"
#include "desk-meta-types.h"
#include "message-listener.h"

class MessageHandler : public QObject, private MessageListener::Sink {
    Q_OBJECT

public:
    // Listens from `port` upward once started.
    explicit MessageHandler(int port, QObject* parent = nullptr);
    ~MessageHandler() override;
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // MessageListener::StartResult: 0, or negative when nothing listens.
    int start();
    void stop();
    // The bound port once started.
    int port() const { return m_listener.port(); }

signals:
    void sigSetDaemonPort_StartToDaemonManager(int port);
    void sigHandleDaemonNotify_StartToDaemonManager(PObject message);
    void sigReloadSession_StartToDaemonManager(quint64 session_id);
    void sigCommandDownloadManager_StartToDownloadManager(PObject message);

private:
    void daemonPort(int port) override;
    void daemonNotify(const PObject& message) override;
    void reloadSession(uint64_t session_id) override;
    void downloadCommand(const PObject& message) override;

    MessageListener m_listener;
};

#endif
