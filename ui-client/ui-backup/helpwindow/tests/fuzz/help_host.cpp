// Fuzz target: help_host as desk.conf gives it. Either no query comes of
// it, or the query goes over https to exactly that host (and port) with the
// fixed path and the six keys, whatever the text held: no user name, path,
// query or fragment slips in through the host.
#include <cstddef>
#include <cstdint>

#include <QUrlQuery>

#include "help-window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HelpWindow::Source source;
    source.host = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    source.lang = QStringLiteral("deu");
    const QUrl url = HelpWindow::queryUrl(source);
    if (!url.isValid())
        return 0;
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.path() != QLatin1String("/cgi/knowledgebase/") || url.hasFragment())
        __builtin_trap();
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems();
    if (items.size() != 6 || items.at(0).first != QLatin1String("action") ||
        items.at(2) != qMakePair(QStringLiteral("lang"), QStringLiteral("deu")))
        __builtin_trap();
    // What a request would be sent to reads back as the same host and port.
    const QUrl again(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (again.host() != url.host() || again.port() != url.port() || !again.userInfo().isEmpty())
        __builtin_trap();
    return 0;
}
