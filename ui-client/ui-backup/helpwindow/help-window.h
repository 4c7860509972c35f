// HelpWindow: the product's help page. It asks the help host for the page in
// the user's language once, from its constructor; an answer within 10 s is
// shown up to its first zero byte, and anything else (no host configured, a
// refused connection, a TLS or HTTP error, a time-out, an answer larger than
// kMaxBodyBytes) shows the page the bundle ships in Resources/help/<folder>.
// Only http, https and mailto links open, in the desktop's programs; any
// other link is ignored with a log line, so a fetched page cannot open a
// local file or program.
//
// The host is `help_host` ("name" or "name:port") in the bundle's
// Resources/conf/desk.conf; the query is a GET of
// https://<host>/cgi/knowledgebase/ with its six keys, redirects not followed.
//
// AboutWindow: the non-modal box with the product name and version.
//
// Main thread only. The controller makes each once and keeps it.
#ifndef LOFTRA_HELPWINDOW_HELP_WINDOW_H
#define LOFTRA_HELPWINDOW_HELP_WINDOW_H

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTextBrowser;
class QTimer;

class HelpWindow : public QDialog {
    Q_OBJECT

public:
    // What the query and the offline page are made from.
    struct Source {
        QString host;     // help_host; empty: no query, the offline page at once
        QString lang;     // the product language code the query names
        QString helpDir;  // the folder of the offline page
    };

    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

    // The window for this bundle and the user's language (see below), its
    // query started.
    explicit HelpWindow(QWidget* parent);
    // The same from a given source (tests).
    HelpWindow(const Source& source, QWidget* parent);
    ~HelpWindow() override;

    HelpWindow(const HelpWindow&) = delete;
    HelpWindow& operator=(const HelpWindow&) = delete;

    // The source of this bundle: help_host from Resources/conf/desk.conf
    // (empty, and a log line, when the file is missing, broken or names no
    // usable host), the stored language ("def" follows the system) and its
    // help folder, "deu", "esn" and "fra" renamed "ger", "spn" and "fre".
    static Source bundleSource();
    // The query's URL for a source; invalid when the host is not usable.
    static QUrl queryUrl(const Source& source);

    // Which page the browser holds: none while the query runs.
    enum class Page { None, Online, Offline };

    const Source& source() const { return m_source; }
    QTextBrowser* browser() const { return m_browser; }
    Page page() const { return m_page; }

signals:
    void sigAbortRequest();
    // The page is shown: the online one, or the offline one (which may be
    // empty when the bundle has none).
    void sigContentShown(bool online);

public slots:
    void slotReceiveReply(QNetworkReply* reply);
    void slotQueryTimeout();

private slots:
    void slotOpenLink(const QUrl& url);

private:
    void retrieveHelpContent();
    void query();
    void fallbackOfflineHelp();

    Source m_source;
    QTextBrowser* m_browser = nullptr;
    QNetworkAccessManager* m_manager = nullptr;  // owned, no parent
    QTimer* m_timer = nullptr;                   // owned, no parent
    bool m_too_large = false;
    Page m_page = Page::None;
};

class AboutWindow : public QMessageBox {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent);
};

#endif  // LOFTRA_HELPWINDOW_HELP_WINDOW_H
