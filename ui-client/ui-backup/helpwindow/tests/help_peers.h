// The help host's stand-ins for the help window's tests: a test CA and a
// server certificate for 127.0.0.1 made with openssl, the TLS peer
// help_peer.py (each request's target logged), and a socat listener that
// accepts and never answers. Every peer is ended by its own QProcess.
#ifndef LOFTRA_HELPWINDOW_TESTS_HELP_PEERS_H
#define LOFTRA_HELPWINDOW_TESTS_HELP_PEERS_H

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include "test_paths.h"

namespace helppeers {

// A port nothing listens on right now.
inline quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

inline bool Openssl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A CA, and a certificate for 127.0.0.1 it signed.
struct TestCa {
    QString ca_pem, server_pem, server_key;

    bool make(const QString& dir) {
        ca_pem = dir + "/ca.pem";
        server_pem = dir + "/server.pem";
        server_key = dir + "/server.key";
        QFile ext(dir + "/server.ext");
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        return Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out", ca_pem,
                        "-days", "2", "-subj", "/CN=Loftra Help Test CA"}) &&
               Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", server_key, "-out", dir + "/server.csr",
                        "-subj", "/CN=127.0.0.1"}) &&
               Openssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", ca_pem, "-CAkey", dir + "/ca.key",
                        "-CAcreateserial", "-out", server_pem, "-days", "2", "-extfile", dir + "/server.ext"});
    }
};

// help_peer.py in one mode (body, redirect, links, big, missing).
class HelpPeer {
public:
    ~HelpPeer() { stop(); }

    bool start(const TestCa& ca, const QString& mode, const QString& log) {
        log_ = log;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QString::fromUtf8(loftra_test::Python()),
                       {QString::fromStdString(loftra_test::SourceDir()) +
                            "/ui-client/ui-backup/helpwindow/tests/help_peer.py",
                        "--cert", ca.server_pem, "--key", ca.server_key, "--log", log, "--mode", mode});
        if (!process_.waitForStarted()) return false;
        QDeadlineTimer deadline(20000);
        while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
        }
        bool ok = false;
        port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt(&ok));
        return ok && port_ != 0;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    quint16 port() const { return port_; }

    // The request targets it logged.
    QStringList requests() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }

private:
    QProcess process_;
    QString log_;
    quint16 port_ = 0;
};

// socat on a free port: accepts each connection and never sends a byte.
class SilentPeer {
public:
    ~SilentPeer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    bool start() {
        port_ = FreePort();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("socat"),
                       {"-u", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port_),
                        "OPEN:/dev/null"});
        if (!process_.waitForStarted()) return false;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(200)) return true;
            process_.waitForFinished(50);
        }
        return false;
    }

    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace helppeers

#endif
