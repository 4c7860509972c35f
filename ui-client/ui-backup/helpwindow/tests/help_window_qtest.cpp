// The help window against help hosts on loopback: a peer that never answers
// (the offline page after 10 s), a refused port (at once), a TLS peer whose
// CA the process trusts (the body up to its first zero byte, the query's six
// keys), a redirect (shown, not followed), an HTTP error and an answer over
// the size cap (offline); links of a fetched page, of which only http(s) and
// mailto reach the desktop; and the about box.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include "desk_test.h"
#include "help-window.h"
#include "help_peers.h"
#include "str-table.h"

namespace {

// Records each URL the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

QString OfflineFolder() { return desktest::BundleContents() + "/Resources/help/enu"; }

}  // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { desktest::FailOnAnyWarning(); }
    void pages_data();
    void pages();
    void onlyWebAndMailLinksOpen();
    void destroyedWhileAsking();
    void aboutShowsTheVersion();
    void hiddenFilesAsTheDefaultRules();

private:
    // The window for a host, and the time until its page is shown.
    static qint64 ShowPage(HelpWindow& window);

    QTemporaryDir dir;
    helppeers::TestCa ca;
};

void HelpWindowTest::initTestCase() {
    StrTable::InitStrTable();
    QVERIFY(dir.isValid());
    QVERIFY(ca.make(dir.path()));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromPath(ca.ca_pem));
    QSslConfiguration::setDefaultConfiguration(conf);
}

qint64 HelpWindowTest::ShowPage(HelpWindow& window) {
    QElapsedTimer clock;
    clock.start();
    if (window.page() == HelpWindow::Page::None) {
        QSignalSpy shown(&window, &HelpWindow::sigContentShown);
        shown.wait(HelpWindow::kTimeoutMs + 20000);
    }
    return clock.elapsed();
}

void HelpWindowTest::pages_data() {
    QTest::addColumn<QString>("peer");  // help_peer.py's mode, "silent" or "refused"
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("text");  // the page's plain text, or a part of it
    QTest::addColumn<int>("fromMs");
    QTest::addColumn<int>("toMs");
    // Not early either: a coarse timer would fire up to half a second before.
    QTest::newRow("never answers") << "silent" << false << "Getting started" << 10000 << 10500;
    QTest::newRow("refused") << "refused" << false << "Getting started" << 0 << 3000;
    QTest::newRow("up to the zero byte") << "body" << true << "Online help before the zero" << 0 << 9000;
    QTest::newRow("redirect shown") << "redirect" << true << "Moved elsewhere" << 0 << 9000;
    QTest::newRow("HTTP error") << "missing" << false << "Getting started" << 0 << 9000;
    QTest::newRow("over the size cap") << "big" << false << "Getting started" << 0 << 9000;
}

void HelpWindowTest::pages() {
    QFETCH(QString, peer);
    QFETCH(bool, online);
    QFETCH(QString, text);
    QFETCH(int, fromMs);
    QFETCH(int, toMs);
    helppeers::HelpPeer help;
    helppeers::SilentPeer silent;
    quint16 port = 0;
    const QString log = dir.path() + "/" + QTest::currentDataTag() + ".log";
    if (peer == "silent") {
        QVERIFY(silent.start());
        port = silent.port();
    } else if (peer == "refused") {
        port = helppeers::FreePort();
    } else {
        QVERIFY(help.start(ca, peer, log));
        port = help.port();
    }

    HelpWindow window(HelpWindow::Source{QStringLiteral("127.0.0.1:%1").arg(port), "enu", OfflineFolder()}, nullptr);
    const qint64 ms = ShowPage(window);
    QCOMPARE(window.page(), online ? HelpWindow::Page::Online : HelpWindow::Page::Offline);
    const QString shown = window.browser()->toPlainText();
    if (peer == "body") {
        QCOMPARE(shown, text);
    } else {
        QVERIFY2(shown.contains(text), qPrintable(shown.left(200)));
    }
    QVERIFY2(ms >= fromMs && ms <= toMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));

    if (peer != "silent" && peer != "refused") {
        // Asked once, with the six keys in order; a redirect is not followed,
        // and showing the window again asks nothing.
        window.show();
        window.hide();
        window.show();
        QTest::qWait(300);
        QCOMPARE(help.requests(),
                 QStringList{"/cgi/knowledgebase/?action=findHelpFile&section=LoftraBackup&lang=enu"
                             "&link=loftrabackup.html&unique=vantrel_utility_help&version=1.0"});
    }
}

void HelpWindowTest::onlyWebAndMailLinksOpen() {
    helppeers::HelpPeer help;
    QVERIFY(help.start(ca, "links", dir.path() + "/links.log"));
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "mailto", "file"}) {
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }
    HelpWindow window(HelpWindow::Source{QStringLiteral("127.0.0.1:%1").arg(help.port()), "enu", OfflineFolder()},
                      nullptr);
    ShowPage(window);
    QCOMPARE(window.page(), HelpWindow::Page::Online);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.browser()->setFocus();
    // Each link in turn, from the keyboard.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window.browser(), Qt::Key_Tab);
        QTest::keyClick(window.browser(), Qt::Key_Return);
    }
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(recorder.opened, (QList<QUrl>{QUrl("http://127.0.0.1:9/page"), QUrl("mailto:help@example.com")}));
}

// A window that goes while its query waits ends the query without showing
// anything on its way out.
void HelpWindowTest::destroyedWhileAsking() {
    helppeers::SilentPeer silent;
    QVERIFY(silent.start());
    auto* window = new HelpWindow(
        HelpWindow::Source{QStringLiteral("127.0.0.1:%1").arg(silent.port()), "enu", OfflineFolder()}, nullptr);
    QSignalSpy shown(window, &HelpWindow::sigContentShown);
    QTest::qWait(200);
    QCOMPARE(window->page(), HelpWindow::Page::None);
    delete window;
    QTest::qWait(100);
    QCOMPARE(shown.count(), 0);
}

void HelpWindowTest::aboutShowsTheVersion() {
    AboutWindow about(nullptr);
    QTextDocument text;
    text.setHtml(about.text());
    QCOMPARE(text.toPlainText().trimmed(), QStringLiteral("Loftra Backup Version 4.2.1-4374"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About Loftra Backup"));
    QCOMPARE(about.windowModality(), Qt::NonModal);
    QCOMPARE(about.buttons().size(), 1);
    QCOMPARE(about.standardButton(about.buttons().first()), QMessageBox::Ok);
    QVERIFY(!about.iconPixmap().isNull());
    // Shown as the controller shows it, it leaves the caller running.
    about.show();
    QVERIFY(about.isVisible());
}

// The bundled page says what the default rules do with hidden files: the
// default filter leaves names starting with "." in (the rules page's
// option ticked), so the page says they are backed up and names that
// option.
void HelpWindowTest::hiddenFilesAsTheDefaultRules() {
    QFile rules(desktest::BundleContents() + "/Resources/conf/blacklist.filter");
    QVERIFY(rules.open(QIODevice::ReadOnly));
    const QString filter = QString::fromUtf8(rules.readAll());
    QVERIFY(!QRegularExpression(QStringLiteral("black_prefix *=.*\"\\.\"([, ]|$)"),
                                QRegularExpression::MultilineOption)
                 .match(filter)
                 .hasMatch());
    QFile page(OfflineFolder() + "/loftrabackup.html");
    QVERIFY(page.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(page.readAll()));
    const QString text = document.toPlainText().simplified();
    QVERIFY2(text.contains(QStringLiteral("Hidden files and folders, whose names start with \".\", are backed up")),
             qPrintable(text));
    QVERIFY2(text.contains(StrTable::LoadStr(108).arg(QStringLiteral("\".\""))), qPrintable(text));
}

QTEST_MAIN(HelpWindowTest)
#include "help_window_qtest.moc"
