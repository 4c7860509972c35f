// The update server's stand-ins for the auto-updater's tests: nginx and
// tinyproxy, each started with its own configuration, port and folder in a
// temporary folder and ended by its pid; a test CA made with openssl; a
// listener that never answers; and the small drivers that run a querier or a
// downloader to its end the way the update driver does.
#ifndef LOFTRA_AUTOUPDATER_TESTS_UPDATE_PEERS_H
#define LOFTRA_AUTOUPDATER_TESTS_UPDATE_PEERS_H

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "update-downloader.h"
#include "update-querier.h"

namespace updatepeers {

// A port nothing listens on right now.
inline quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// Waits until something accepts connections on the port (a peer that has
// finished starting), or the deadline passes.
inline bool WaitForPort(quint16 port, QProcess& process, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) return true;
        process.waitForFinished(50);
    }
    return false;
}

inline QString Run(const QString& program, const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    if (status != nullptr) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// Ends a peer we started, by its pid (QProcess signals its own child only).
inline void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// A CA and a server certificate for "localhost" and 127.0.0.1 signed by it.
struct TestCa {
    QString ca_pem, server_pem, server_key;

    bool make(const QString& dir) {
        ca_pem = dir + "/ca.pem";
        server_pem = dir + "/server.pem";
        server_key = dir + "/server.key";
        QFile ext(dir + "/server.ext");
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        int status = 0;
        const QString openssl = QStringLiteral("openssl");
        Run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/ca.key", "-out", ca_pem,
                      "-days", "2", "-subj", "/CN=Loftra Update Test CA"},
            &status);
        if (status != 0) return false;
        Run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", server_key, "-out", dir + "/server.csr",
                      "-subj", "/CN=localhost"},
            &status);
        if (status != 0) return false;
        Run(openssl, {"x509", "-req", "-in", dir + "/server.csr", "-CA", ca_pem, "-CAkey", dir + "/ca.key",
                      "-CAcreateserial", "-out", server_pem, "-days", "2", "-extfile", dir + "/server.ext"},
            &status);
        return status == 0;
    }

    // Makes the process trust the CA as if the system's store held it.
    void trust(bool on) const {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Read once: the system's store is a few hundred files.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QList<QSslCertificate> cas = system;
        if (on) cas += QSslCertificate::fromPath(ca_pem);
        conf.setCaCertificates(cas);
        QSslConfiguration::setDefaultConfiguration(conf);
    }
};

// nginx on loopback, logging each request as "$request_uri|$http_range|$status".
class Nginx {
public:
    ~Nginx() { Stop(process_); }

    // `locations` goes into the plain server block, "@HTTP_PORT@" replaced by
    // its port; with `ca` a second server block serves the same over TLS with
    // the CA's server certificate.
    bool start(const QString& dir, const QString& locations, const TestCa* ca = nullptr) {
        dir_ = dir;
        QDir().mkpath(dir + "/www");
        QDir().mkpath(dir + "/logs");
        port_ = FreePort();
        tls_port_ = ca != nullptr ? FreePort() : 0;
        QString conf;
        conf += "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\n";
        conf += "error_log " + dir + "/logs/error.log;\nevents { worker_connections 64; }\n";
        conf += "http {\n  log_format q '$request_uri|$http_range|$status';\n";
        conf += "  access_log " + dir + "/logs/access.log q;\n";
        conf += "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n";
        conf += "  default_type application/octet-stream;\n  root " + dir + "/www;\n";
        conf += "  server {\n    listen 127.0.0.1:" + QString::number(port_) + ";\n    server_name localhost;\n";
        const QString located = QString(locations).replace("@HTTP_PORT@", QString::number(port_));
        conf += located + "  }\n";
        if (ca != nullptr) {
            conf += "  server {\n    listen 127.0.0.1:" + QString::number(tls_port_) + " ssl;\n";
            conf += "    server_name localhost;\n    ssl_certificate " + ca->server_pem + ";\n";
            conf += "    ssl_certificate_key " + ca->server_key + ";\n" + located + "  }\n";
        }
        conf += "}\n";
        QFile f(dir + "/nginx.conf");
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(conf.toUtf8());
        f.close();
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("nginx"), {"-p", dir, "-e", dir + "/logs/error.log", "-c", dir + "/nginx.conf"});
        if (!process_.waitForStarted()) return false;
        return WaitForPort(port_, process_) && (tls_port_ == 0 || WaitForPort(tls_port_, process_));
    }

    QString url(const QString& path) const { return "http://127.0.0.1:" + QString::number(port_) + path; }
    QString tlsUrl(const QString& path) const { return "https://localhost:" + QString::number(tls_port_) + path; }
    QString www() const { return dir_ + "/www"; }

    QStringList log() const {
        QFile f(dir_ + "/logs/access.log");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QProcess process_;
    QString dir_;
    quint16 port_ = 0;
    quint16 tls_port_ = 0;
};

// tinyproxy on loopback, logging the requests it forwards.
class Tinyproxy {
public:
    ~Tinyproxy() { Stop(process_); }

    bool start(const QString& dir) {
        dir_ = dir;
        port_ = FreePort();
        QFile f(dir + "/tinyproxy.conf");
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(("Port " + QString::number(port_) + "\nListen 127.0.0.1\nTimeout 600\nLogFile \"" + dir +
                 "/tinyproxy.log\"\nLogLevel Info\nPidFile \"" + dir + "/tinyproxy.pid\"\nMaxClients 20\n" +
                 "Allow 127.0.0.1\nDisableViaHeader Yes\n")
                    .toUtf8());
        f.close();
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("tinyproxy"), {"-d", "-c", dir + "/tinyproxy.conf"});
        if (!process_.waitForStarted()) return false;
        return WaitForPort(port_, process_);
    }

    QNetworkProxy proxy() const { return QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port_); }

    QString log() const {
        QFile f(dir_ + "/tinyproxy.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QProcess process_;
    QString dir_;
    quint16 port_ = 0;
};

// Accepts connections (the kernel does) and never answers a byte.
class SilentServer {
public:
    bool start() { return server_.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString& path) const { return "http://127.0.0.1:" + QString::number(server_.serverPort()) + path; }

private:
    QTcpServer server_;
};

// How a querier or a downloader ended: code 0 for finished.
struct Outcome {
    int code = -1;
    QString message;
    QJsonObject response;
};

// Runs one query to its end, as the update driver does.
inline Outcome RunQuery(UpdateQuerier& querier, int ms = 60000) {
    Outcome out;
    QEventLoop loop;
    const auto done = QObject::connect(&querier, &UpdateQuerier::finished, &loop, [&](const QJsonObject& resp) {
        out.code = 0;
        out.response = resp;
        loop.quit();
    });
    const auto failed = QObject::connect(
        &querier, &UpdateQuerier::error, &loop, [&](UpdateQuerier::UpdateQuerierError code, const QString& text) {
            out.code = code;
            out.message = text;
            loop.quit();
        });
    QTimer::singleShot(0, &querier, &UpdateQuerier::query);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return out;
}

// Runs one download to its end, as the update driver does.
inline Outcome RunDownload(UpdateDownloader& downloader, int ms = 60000) {
    Outcome out;
    QEventLoop loop;
    const auto done = QObject::connect(&downloader, &UpdateDownloader::finished, &loop, [&] {
        out.code = 0;
        loop.quit();
    });
    const auto failed = QObject::connect(
        &downloader, &UpdateDownloader::error, &loop,
        [&](UpdateDownloader::UpdateDownloaderError code, const QString& text) {
            out.code = code;
            out.message = text;
            loop.quit();
        });
    QTimer::singleShot(0, &downloader, &UpdateDownloader::download);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return out;
}

}  // namespace updatepeers

#endif
