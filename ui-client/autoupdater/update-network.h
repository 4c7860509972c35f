// What the update query and the update download share: the proxy test that
// tells a network failure from a proxy failure, which URLs updates come from
// and which redirects may be followed, and the readers of the two things the
// update server sends back that the code interprets (the query's JSON answer
// and a Content-Range).
#ifndef LOFTRA_AUTOUPDATER_UPDATE_NETWORK_H
#define LOFTRA_AUTOUPDATER_UPDATE_NETWORK_H

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QUrl>

namespace updatenet {

// Redirects followed in the whole life of one querier or one downloader.
constexpr int kMaxRedirects = 33;

// Whether requests through a manager with this proxy go through a proxy: an
// HTTP or SOCKS proxy, or the default one when the application proxy is one.
// A failure to connect is then the proxy's.
bool UsesProxy(const QNetworkProxy& proxy);

// Whether updates may be fetched from `url`: https with a host. What is
// fetched is run, so it never comes over a transport anyone on the way can
// read and change; https is verified against the trusted authorities.
bool IsUpdateUrl(const QUrl& url);

// Whether a redirect from `from` to `to` may be followed: only to http or
// https, and never from https down to http, so that a server cannot turn a
// download into a read of a local file or strip its transport security.
bool IsFollowableRedirect(const QUrl& from, const QUrl& to);

// The update server's answer: true with the object when the body is one JSON
// object (an empty one included); false for anything else (not JSON, empty,
// an array, a scalar, null).
bool ParseQueryReply(const QByteArray& body, QJsonObject* out);

// The first byte of a Content-Range header "bytes FIRST-LAST/TOTAL" (TOTAL may
// be "*"), with FIRST <= LAST; -1 when the header is not of that form.
qint64 ContentRangeStart(const QByteArray& header);

}  // namespace updatenet

#endif
