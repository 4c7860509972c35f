// HelpWindow and AboutWindow.
#include "help-window.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "Config.h"
#include "DPIinfo.h"
#include "LoftraBuild.h"
#include "Logger.h"
#include "Places.h"
#include "language-settings.h"
#include "str-table.h"
#include "vant-locale.h"

namespace {

const char kComponent[] = "ui_debug";
constexpr int kTextAbout = 21;
constexpr int kTextVersion = 140;
constexpr int kTextAppName = 182;
constexpr int kAppIcon = 0;
constexpr int kButtonStyle = 7;
constexpr int kWidth = 700;
constexpr int kHeight = 500;
constexpr int kVersionMajor = 4;
constexpr int kVersionMinor = 2;
constexpr int kVersionFix = 1;

// Shared by both windows. CustomizeWindowHint turns off the default title bar buttons, leaving
// those named here.
constexpr Qt::WindowFlags kFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;

QString Resources() { return QString::fromStdString(BundleResourcesPath()); }

// help_host of desk.conf; empty when there is none to use (said in the log
// unless the file simply names none).
QString ConfiguredHost() {
    const QString resources = Resources();
    if (resources.isEmpty()) return QString();
    const QString path = resources + "/conf/desk.conf";
    Config conf;
    if (conf.read(ustring(QFile::encodeName(path).constData())) != 0) {
        LF_ERROR(kComponent, "Cannot read '%s' (line %d: %s); the help opens offline", qPrintable(path),
                 conf.error_line, conf.error_reason.c_str());
        return QString();
    }
    const auto found = conf.find(ustring("help_host"));
    if (found == conf.end()) return QString();
    return QString::fromUtf8(found->second.c_str());
}

}  // namespace

// The order matters: "def" is resolved first, because both the help folder and the trial URL are
// built from the language. The host is then tested with the same queryUrl the request uses, and an
// unusable one is cleared, so that the window goes offline without creating a network manager.
HelpWindow::Source HelpWindow::bundleSource() {
    Source source;
    source.host = ConfiguredHost();
    source.lang = CLanguageSettings::getLanguage();
    if (source.lang == QLatin1String("def")) source.lang = VantLocale::getDefaultLanguage();
    const QString resources = Resources();
    if (!resources.isEmpty()) source.helpDir = resources + "/help/" + CLanguageSettings::translateLanguage(source.lang);
    if (!source.host.isEmpty() && !queryUrl(source).isValid()) {
        LF_ERROR(kComponent, "help_host '%s' is not a host name with an optional port; the help opens offline",
                 qPrintable(source.host));
        source.host.clear();
    }
    return source;
}

QUrl HelpWindow::queryUrl(const Source& source) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Splits "name:8443" into host and port. The raw text is searched below as well as the parsed
    // result, because an "@" with nothing before it leaves the user info empty.
    url.setAuthority(source.host, QUrl::StrictMode);
    // A user name, a path or a query smuggled into the host is refused.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || source.host.contains('/') ||
        source.host.contains('?') || source.host.contains('#') || source.host.contains('@')) {
        // The invalid URL is the refusal: callers test isValid() and use the offline page.
        return QUrl();
    }
    url.setPath(QStringLiteral("/cgi/knowledgebase/"));
    // Items keep the order in which they are added. The fuzz target traps unless there are six,
    // with "action" first and "lang" third, so a change here needs one there.
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("action"), QStringLiteral("findHelpFile"));
    items.addQueryItem(QStringLiteral("section"), QStringLiteral("LoftraBackup"));
    items.addQueryItem(QStringLiteral("lang"), source.lang);
    items.addQueryItem(QStringLiteral("link"), QStringLiteral("loftrabackup.html"));
    items.addQueryItem(QStringLiteral("unique"), QStringLiteral("vantrel_utility_help"));
    items.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
    url.setQuery(items);
    return url;
}

HelpWindow::HelpWindow(QWidget* parent) : HelpWindow(bundleSource(), parent) {}

HelpWindow::HelpWindow(const Source& source, QWidget* parent) : QDialog(parent), m_source(source) {
    setWindowTitle(StrTable::LoadStr(kTextAppName));
    setWindowIcon(QIcon(DPIinfo::getInstance()->getScaledPixmap(kAppIcon)));
    setWindowFlags(kFlags);
    resize(kWidth, kHeight);

    m_browser = new QTextBrowser(this);
    // Lets relative names in a page, such as its images, be looked up in the help folder.
    m_browser->setSearchPaths({m_source.helpDir});
    // Links are opened here, by scheme, never by the browser itself.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::slotOpenLink);

    // The browser must exist by now: without a host, the offline page is put into it during this
    // call. sigContentShown is then emitted before a creator can connect to it, so page() is the
    // way to learn the outcome.
    retrieveHelpContent();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

HelpWindow::~HelpWindow() {
    // The reply, a child of the manager, goes with it; its end must not
    // reach this half-destroyed window.
    if (m_manager != nullptr) m_manager->disconnect(this);
    // Both pointers are null if no host was given, which delete accepts.
    delete m_manager;
    delete m_timer;
}

// Meant to run once, from the constructor: it creates the manager and the timer without freeing
// earlier ones.
void HelpWindow::retrieveHelpContent() {
    if (m_source.host.isEmpty()) {
        LF_DEBUG(kComponent, "No help host is configured; the offline help is shown");
        fallbackOfflineHelp();
        return;
    }
    m_manager = new QNetworkAccessManager();
    // A redirect is not followed, so the request goes to the configured host alone.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_manager, &QNetworkAccessManager::finished, this, &HelpWindow::slotReceiveReply);
    m_timer = new QTimer();
    m_timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % (half a second) early.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &HelpWindow::slotQueryTimeout);
    query();
}

void HelpWindow::query() {
    const QUrl url = queryUrl(m_source);
    // Needed despite the test in bundleSource, since a Source given straight to the constructor
    // has not passed through it.
    if (!url.isValid()) {
        LF_ERROR(kComponent, "help_host '%s' is not usable; the offline help is shown", qPrintable(m_source.host));
        fallbackOfflineHelp();
        return;
    }
    m_timer->start(kTimeoutMs);
    QNetworkReply* reply = m_manager->get(QNetworkRequest(url));
    connect(this, &HelpWindow::sigAbortRequest, reply, &QNetworkReply::abort);
    // The body is held in memory until the end: a larger one is cut off.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The total is -1 while the length is unknown, so the received count is tested too. A body
        // of exactly 4194304 bytes still passes.
        if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
            // Set before abort(), which itself leads to slotReceiveReply, where this flag is read.
            m_too_large = true;
            reply->abort();
        }
    });
}

// The single end of a request, whether answered, failed, timed out or cut off for size. Each way
// through shows one page and emits sigContentShown once.
void HelpWindow::slotReceiveReply(QNetworkReply* reply) {
    m_timer->stop();
    // Deferred, because the reply is still emitting its signal, possibly from within its own
    // abort().
    reply->deleteLater();
    // Tested before the error, as an aborted reply also carries one and the log would then miss
    // the real reason.
    if (m_too_large) {
        LF_DEBUG(kComponent, "The online help is larger than %lld bytes. Fall back to offline help.",
                 static_cast<long long>(kMaxBodyBytes));
        fallbackOfflineHelp();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        LF_DEBUG(kComponent, "Retrieve online help failed. Fall back to offline help.");
        fallbackOfflineHelp();
        return;
    }
    const QByteArray body = reply->readAll();
    // For five bytes with a zero at index 2, the first two are shown; with no zero byte, indexOf
    // gives -1 and the whole body is used.
    const qsizetype end = body.indexOf('\0');
    m_browser->setText(QString::fromUtf8(body.constData(), end < 0 ? body.size() : end));
    m_page = Page::Online;
    emit sigContentShown(true);
}

// Shows nothing itself: the abort finishes the reply with an error, and slotReceiveReply then
// falls back. A fallback here as well would show the page twice.
void HelpWindow::slotQueryTimeout() { emit sigAbortRequest(); }

void HelpWindow::fallbackOfflineHelp() {
    QFile page(m_source.helpDir + "/loftrabackup.html");
    // With an empty folder the path would point at the root of the file system, so that is ruled
    // out before opening. If no page can be read, the browser is left as it is, but the state and
    // the signal still say offline.
    if (!m_source.helpDir.isEmpty() && page.open(QIODevice::ReadOnly)) {
        m_browser->setText(QString::fromUtf8(page.readAll()));
        page.close();
    }
    m_page = Page::Offline;
    emit sigContentShown(false);
}

void HelpWindow::slotOpenLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        QDesktopServices::openUrl(url);
        return;
    }
    // A link to a place on the page itself.
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        // Reached by a link such as "#setup", whose path is empty; "other.html#setup" has a path
        // and is only logged.
        m_browser->scrollToAnchor(url.fragment());
        return;
    }
    // The scheme comes from the page, so its length in the log is capped at 32 characters.
    LF_INFO(kComponent, "A help link of scheme '%s' is not opened: only http, https and mailto links are",
            qPrintable(scheme.left(32)));
}

AboutWindow::AboutWindow(QWidget* parent) : QMessageBox(parent) {
    DPIinfo* dpi = DPIinfo::getInstance();
    // The two texts fill %1 and %2 in one call, then each number takes the lowest marker left,
    // ending in "4.2.1-" and the build number.
    setText(QStringLiteral("<font size = 4 ><b>%1 %2 %3.%4.%5-%6 </b></font>")
                .arg(StrTable::LoadStr(kTextAppName), StrTable::LoadStr(kTextVersion))
                .arg(kVersionMajor)
                .arg(kVersionMinor)
                .arg(kVersionFix)
                .arg(kLoftraBuildNumber));
    setWindowTitle(StrTable::LoadStr(kTextAbout) + " " + StrTable::LoadStr(kTextAppName));
    const QPixmap icon = dpi->getScaledPixmap(kAppIcon);
    setWindowIcon(QIcon(icon));
    setIconPixmap(icon);
    setWindowFlags(kFlags);
    setStyleSheet(dpi->getScaledStyleSheet(QStringLiteral("color: #505A64; background-color: white;")));
    setStandardButtons(QMessageBox::Ok);
    // button() returns null until setStandardButtons has created the button, so this must come
    // after it.
    button(QMessageBox::Ok)->setStyleSheet(dpi->getScaledStyleSheet(dpi->getOrigStyleSheet(kButtonStyle, 0)));
    setWindowModality(Qt::NonModal);
}
