// SingleInstance: lock file plus local socket in the user's runtime folder.
#include "single-instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

// A message ends with this byte and is answered with the other.
constexpr char kEndOfMessage = '\0';
constexpr char kTaken = '\x06';

}  // namespace

SingleInstance::SingleInstance(const QString& program, QObject* parent) : QObject(parent) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) {
        const QString base = folder + QLatin1Char('/') + program + QLatin1Char('-') + QString::number(getuid());
        m_lockPath = base + QStringLiteral(".lock");
        m_serverPath = base + QStringLiteral(".socket");
    }
}

SingleInstance::~SingleInstance() { unlock(); }

bool SingleInstance::isRunning() {
    m_error.clear();
    if (m_server != nullptr) return false;
    if (m_lockPath.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder");
        return false;
    }
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_lockPath);
        // Only a dead holder makes a lock stale, never its age: the guard
        // lasts as long as the program runs.
        m_lock->setStaleLockTime(0);
    }
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) return true;
        m_error = QStringLiteral("cannot make the lock file %1").arg(m_lockPath);
        m_lock.reset();
        return false;
    }
    listen();
    return false;
}

bool SingleInstance::takeOver(int timeout) {
    if (m_server != nullptr) return true;
    if (!m_lock || !m_lock->tryLock(timeout)) return false;
    m_error.clear();
    listen();
    return true;
}

bool SingleInstance::listen() {
    // A socket file left by a copy that died would refuse the listen.
    QLocalServer::removeServer(m_serverPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverPath)) {
        // Still the only copy (the lock is ours); it just cannot be reached.
        m_error = QStringLiteral("cannot listen on %1: %2").arg(m_serverPath, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            length != sizeof peer || peer.uid != getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Freed with the socket's connections, whichever way it ends.
        struct Incoming {
            QByteArray text;
            bool done = false;
        };
        auto message = std::make_shared<Incoming>();
        const auto deliver = [this, socket, message] {
            if (message->done) return;
            message->done = true;
            socket->deleteLater();
            emit messageReceived(QString::fromUtf8(message->text));
        };
        const auto take = [socket, message, deliver] {
            if (message->done) return;
            const QByteArray bytes = socket->readAll();
            const qsizetype end = bytes.indexOf(kEndOfMessage);
            message->text.append(
                bytes.left(end < 0 ? bytes.size() : end).left(qMax<qint64>(0, kMaxMessageBytes - message->text.size())));
            if (end < 0) return;
            // The sender counts the message as delivered only on this answer.
            socket->write(&kTaken, 1);
            socket->flush();
            socket->disconnectFromServer();
            deliver();
        };
        connect(socket, &QLocalSocket::readyRead, socket, take);
        if (socket->state() == QLocalSocket::ConnectedState) {
            connect(socket, &QLocalSocket::disconnected, this, [take, deliver] {
                take();
                deliver();
            });
            take();  // bytes that came with the connection
        } else {
            take();
            deliver();  // the peer was gone before its socket was seen
        }
    }
}

bool SingleInstance::sendMessage(const QString& text, int timeout, int answerTimeout) {
    if (m_serverPath.isEmpty()) return false;
    QDeadlineTimer deadline(timeout);
    const QByteArray bytes = text.toUtf8();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_serverPath);
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return false;
        // The running copy holds the lock a moment before it listens; its
        // socket cannot be watched for before it exists.
        QThread::msleep(10);
    }
    if (socket.write(bytes) != bytes.size() || socket.write(&kEndOfMessage, 1) != 1) return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime())))) return false;
    }
    // A copy that is stopping may still hold the connection unread: only
    // its answer proves the message taken. It drops the connection as it
    // stops listening, so a connection still open is a copy that is only
    // busy: that one may take longer to answer.
    if (answerTimeout > timeout) deadline = QDeadlineTimer(answerTimeout);
    while (socket.bytesAvailable() == 0) {
        if (socket.state() != QLocalSocket::ConnectedState) return false;
        if (!socket.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())))) return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kTaken;
}

void SingleInstance::stopListening() {
    if (m_server == nullptr) return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::unlock() {
    stopListening();
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}
