// The engine notification listener's Qt signals.
#include "message-handler.h"

// The listener gets this object as its sink while the object is still being built, so nothing may
// call back before start().
MessageHandler::MessageHandler(int port, QObject* parent) : QObject(parent), m_listener(port, *this)
{
    // The signals carry message values across threads.
    qRegisterMetaType<PObject>("PObject");
}

// Stopping in the body ends the listening while the sink overrides and the QObject base still
// exist.
MessageHandler::~MessageHandler() { m_listener.stop(); }

int MessageHandler::start() { return m_listener.start(); }

void MessageHandler::stop() { m_listener.stop(); }

void MessageHandler::daemonPort(int port) { emit sigSetDaemonPort_StartToDaemonManager(port); }

void MessageHandler::daemonNotify(const PObject& message) { emit sigHandleDaemonNotify_StartToDaemonManager(message); }

void MessageHandler::reloadSession(uint64_t session_id)
{
    emit sigReloadSession_StartToDaemonManager(static_cast<quint64>(session_id));
}

void MessageHandler::downloadCommand(const PObject& message)
{
    emit sigCommandDownloadManager_StartToDownloadManager(message);
}
