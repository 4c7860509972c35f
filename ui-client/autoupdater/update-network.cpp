// Shared rules of the update query and the update download.
#include "update-network.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace updatenet {

bool UsesProxy(const QNetworkProxy& proxy) {
    switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            return false;
        // The manager defers to the application-wide proxy here, so the answer depends on that
        // setting at the time of the call. An application proxy that is itself DefaultProxy names
        // no proxy and counts as none.
        case QNetworkProxy::DefaultProxy: {
            const QNetworkProxy app = QNetworkProxy::applicationProxy();
            return app.type() != QNetworkProxy::NoProxy && app.type() != QNetworkProxy::DefaultProxy;
        }
        default:
            return true;
    }
}

bool IsUpdateUrl(const QUrl& url) {
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

bool IsFollowableRedirect(const QUrl& from, const QUrl& to) {
    // A relative target has an empty scheme and is refused, so callers resolve it against the
    // current URL first, as the querier does.
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    return !(from.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http"));
}

bool ParseQueryReply(const QByteArray& body, QJsonObject* out) {
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse_error);
    // On failure *out keeps its old content.
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

namespace {

// Reads decimal digits from `pos`; -1 for none or an overflow.
qint64 ReadNumber(const QByteArray& text, int* pos) {
    qint64 value = 0;
    const int start = *pos;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        const int digit = text[*pos] - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a digit 7 still fits (the exact maximum), while 8 lowers the bound to 922337203685477579
        // and gives -1.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return -1;
        value = value * 10 + digit;
        ++*pos;
    }
    return *pos == start ? -1 : value;
}

}  // namespace

qint64 ContentRangeStart(const QByteArray& header) {
    const QByteArray text = header.trimmed();
    static const QByteArray kUnit("bytes ");
    if (!text.startsWith(kUnit)) return -1;
    int pos = kUnit.size();
    const qint64 first = ReadNumber(text, &pos);
    if (first < 0 || pos >= text.size() || text[pos] != '-') return -1;
    ++pos;
    const qint64 last = ReadNumber(text, &pos);
    // As first is at least 0 here, this comparison also catches the -1 of an unreadable last.
    if (last < first || pos >= text.size() || text[pos] != '/') return -1;
    ++pos;
    if (pos < text.size() && text[pos] == '*' && pos + 1 == text.size()) return first;
    const qint64 total = ReadNumber(text, &pos);
    // Positions count from 0, so the total must exceed last: "bytes 100-199/200" returns 100,
    // "bytes 100-199/199" gives -1. Trailing characters are refused too.
    if (total <= last || pos != text.size()) return -1;
    return first;
}

}  // namespace updatenet
