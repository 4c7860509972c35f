// UpdateQuerier asks the update server whether a newer client exists for
// this installation: one GET whose query items describe the installed
// client, redirects followed by our own count, a time limit per request, and
// the JSON object of the answer handed to the owner.
//
// Lives on the thread of its owner (the event loop of the auto-updater);
// every call and every signal runs there. It never retries by itself: the
// update driver does.
#ifndef LOFTRA_AUTOUPDATER_UPDATE_QUERIER_H
#define LOFTRA_AUTOUPDATER_UPDATE_QUERIER_H

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

class UpdateQuerier : public QObject {
    Q_OBJECT

public:
    // The failure classes the driver acts on (it retries 1 and 2, falls back
    // to no proxy on 2); the numbers reach the program's exit status.
    enum UpdateQuerierError {
        QueryNetworkError = 1,   // could not reach the server, or timed out without a proxy
        QueryProxyError = 2,     // the proxy failed, or a connection through it did
        QueryHttpError = 3,      // the server refused (HTTP 4xx and the like)
        QueryResponseError = 4,  // the answer is not a JSON object, or too many redirects
        QueryUnknownError = 5,   // protocol or server errors, a URL without a known scheme, an untrusted server
    };
    Q_ENUM(UpdateQuerierError)

    static constexpr int kDefaultTimeoutMs = 120000;

    explicit UpdateQuerier(QObject* parent = nullptr);
    UpdateQuerier(const UpdateQuerier&) = delete;
    UpdateQuerier& operator=(const UpdateQuerier&) = delete;

    void setServerHost(const QString& url) { server_url_ = url; }
    QString getServerHost() const { return server_url_; }
    void setClientVersion(unsigned int version) { client_version_ = version; }
    unsigned int getClientVersion() const { return client_version_; }
    void setServerVersions(const QList<unsigned int>& versions) { server_versions_ = versions; }
    QList<unsigned int> getServerVersions() const { return server_versions_; }
    void setIdentify(const QString& identify) { identify_ = identify; }
    QString getIdentify() const { return identify_; }
    void setOsType(const QString& os) { os_type_ = os; }
    QString getOsType() const { return os_type_; }
    void setArch(const QString& arch) { arch_ = arch; }
    QString getArch() const { return arch_; }
    void setOSVersion(const QString& version) { os_version_ = version; }
    QString getOSVersion() const { return os_version_; }
    void setInstallerType(const QString& type) { installer_type_ = type; }
    QString getInstallerType() const { return installer_type_; }
    // Time limit of one request, from sending it; arriving data does not
    // extend it.
    void setTimeout(int ms) { timeout_ms_ = ms; }
    int getTimeout() const { return timeout_ms_; }
    void setProxy(const QNetworkProxy& proxy) { manager_.setProxy(proxy); }

    // The URL query() asks: the server URL as is when it has a query part,
    // otherwise with the eight items describing this installation.
    QUrl requestUrl() const;

    // Sends the request. Ends in exactly one finished() or one error(), after
    // any redirects it follows.
    void query();

signals:
    void finished(QJsonObject response);
    void error(UpdateQuerier::UpdateQuerierError error_code, QString error_string);
    void abort_request();

public slots:
    void abort();

private slots:
    void receiveReply(QNetworkReply* reply);
    void queryTimeout();

private:
    void fail(UpdateQuerierError code);

    QNetworkAccessManager manager_;
    QTimer timer_;
    QString server_url_;
    unsigned int client_version_ = 0;
    QList<unsigned int> server_versions_;
    QString identify_;
    QString os_type_;
    QString arch_;
    QString installer_type_;
    QString os_version_;
    int timeout_ms_ = kDefaultTimeoutMs;
    int redirect_count_ = 0;
};

#endif
