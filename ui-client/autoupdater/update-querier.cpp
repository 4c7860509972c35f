// The update query: request, redirects, time limit and the answer's classes.
#include "update-querier.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include "Logger.h"
#include "update-network.h"

namespace {

const char kLog[] = "auto_updater";

const char* MessageOf(UpdateQuerier::UpdateQuerierError code) {
    switch (code) {
        case UpdateQuerier::QueryNetworkError:
            return "Request failed since network error.";
        case UpdateQuerier::QueryProxyError:
            return "Request failed since proxy error.";
        case UpdateQuerier::QueryHttpError:
            return "Request failed since http error.";
        case UpdateQuerier::QueryResponseError:
            return "Response is not in Json format.";
        case UpdateQuerier::QueryUnknownError:
            break;
    }
    return "Request failed since unknown error.";
}

// A value written into the query: everything but the unreserved characters
// (and the comma of the server list) percent-encoded, so that no value can
// add, end or change another item ("&", "=", "+" and "#" included).
QString QueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ","));
}

}  // namespace

UpdateQuerier::UpdateQuerier(QObject* parent) : QObject(parent), manager_(this), timer_(this) {
    // Qt would follow redirects itself and hide them from our count.
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    timer_.setSingleShot(true);
    connect(&manager_, &QNetworkAccessManager::finished, this, &UpdateQuerier::receiveReply);
    connect(&timer_, &QTimer::timeout, this, &UpdateQuerier::queryTimeout);
}

QUrl UpdateQuerier::requestUrl() const {
    QUrl url(server_url_, QUrl::TolerantMode);
    if (url.hasQuery()) return url;
    QStringList servers;
    for (unsigned int v : server_versions_) servers << QString::number(v);
    const QStringList items = {
        "identify=" + QueryValue(identify_),
        "type=updater",
        "client=" + QString::number(client_version_),
        "server=" + QueryValue(servers.join(',')),
        "os=" + QueryValue(os_type_),
        "arch=" + QueryValue(arch_),
        "osversion=" + QueryValue(os_version_),
        "installer=" + QueryValue(installer_type_),
    };
    url.setQuery(items.join('&'), QUrl::StrictMode);
    return url;
}

void UpdateQuerier::query() {
    const QUrl url = requestUrl();
    LF_DEBUG(kLog, "Query server to host '%s' with query '%s'", qUtf8Printable(url.host()),
             qUtf8Printable(url.query(QUrl::FullyEncoded)));
    timer_.start(timeout_ms_);
    QNetworkReply* reply = manager_.get(QNetworkRequest(url));
    connect(this, &UpdateQuerier::abort_request, reply, &QNetworkReply::abort);
}

void UpdateQuerier::abort() { emit abort_request(); }

void UpdateQuerier::queryTimeout() {
    LF_ERROR(kLog, "Query server timeout.");
    emit abort_request();
}

void UpdateQuerier::fail(UpdateQuerierError code) { emit error(code, QString::fromLatin1(MessageOf(code))); }

void UpdateQuerier::receiveReply(QNetworkReply* reply) {
    timer_.stop();
    reply->deleteLater();
    // A reply that finished stays connected to nothing: a later abort_request
    // belongs to the next request.
    disconnect(this, &UpdateQuerier::abort_request, reply, nullptr);

    const QNetworkReply::NetworkError e = reply->error();
    if (e != QNetworkReply::NoError) {
        LF_ERROR(kLog, "Request failed. (code: %d, reason: %s)", static_cast<int>(e),
                 qUtf8Printable(reply->errorString()));
        if (e == QNetworkReply::SslHandshakeFailedError) {
            // A server this computer does not trust stays untrusted however
            // often it is asked, and with or without the proxy: refused at once.
            LF_ERROR(kLog, "Refuse update server %s: no authority this computer trusts vouches for it.",
                     qUtf8Printable(reply->url().toDisplayString(QUrl::RemoveUserInfo)));
            fail(QueryUnknownError);
        } else if (e < 100) {
            fail(updatenet::UsesProxy(manager_.proxy()) ? QueryProxyError : QueryNetworkError);
        } else if (e < 200) {
            fail(QueryProxyError);
        } else if (e < 300) {
            fail(QueryHttpError);
        } else {
            fail(QueryUnknownError);
        }
        return;
    }

    const QUrl current = reply->url();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    const QUrl next = target.isValid() ? current.resolved(target.toUrl()) : QUrl();
    if (!next.isEmpty() && next != QUrl(server_url_, QUrl::TolerantMode)) {
        LF_INFO(kLog, "Redirect to %s", qUtf8Printable(next.toString()));
        if (!updatenet::IsFollowableRedirect(current, next)) {
            LF_ERROR(kLog, "Redirect refused. (%s)", qUtf8Printable(next.toString()));
            fail(QueryUnknownError);
            return;
        }
        if (redirect_count_ >= updatenet::kMaxRedirects) {
            LF_ERROR(kLog, "Max redirection hit. (%s)", qUtf8Printable(next.toString()));
            emit error(QueryResponseError, QStringLiteral("Max redirection hit."));
            return;
        }
        ++redirect_count_;
        server_url_ = next.toString(QUrl::FullyEncoded);
        query();
        return;
    }

    const QByteArray body = reply->readAll();
    QJsonObject response;
    if (!updatenet::ParseQueryReply(body, &response)) {
        // An HTML page can be long: its start says what it was.
        LF_ERROR(kLog, "Response is not in Json format. (receive: '%s')", body.left(1024).constData());
        fail(QueryResponseError);
        return;
    }
    emit finished(response);
}
