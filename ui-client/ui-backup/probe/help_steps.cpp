// The help and about windows of this bundle from the command line:
//   help [--ca FILE] [--show]
//                     the help window as the tray opens it (the stored
//                     language, help_host of the bundle's desk.conf), with
//                     the CA in FILE trusted besides the system's; once its
//                     page is shown, prints "online" or "offline", "lang L",
//                     "folder F" (the help folder below Resources), "title T"
//                     (the page's title), "waited yes|no" (whether the
//                     page came only after an event loop ran) and "ms N"
//                     (from the window's construction); with --show it then shows the window,
//                     prints "shown" and runs until the probe is ended
//   about [--show]    the about box: "text T" (its plain text), "title T",
//                     "modal yes|no"; with --show as for help
#include "help_steps.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

#include "Places.h"
#include "help-window.h"
#include "language-settings.h"

namespace {

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

// Shows the window as the controller does and runs until the probe is ended.
int ShowUntilEnded(QWidget& window) {
    window.show();
    window.raise();
    Print("shown");
    std::fflush(stdout);
    QEventLoop loop;
    loop.exec();
    return 0;
}

int RunHelp(QStringList args) {
    const bool show = args.removeAll(QStringLiteral("--show")) > 0;
    if (args.size() == 3 && args.at(1) == QLatin1String("--ca")) {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(args.at(2));
        if (ca.isEmpty()) {
            std::fprintf(stderr, "no certificate in %s\n", qPrintable(args.at(2)));
            return 1;
        }
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(ca);
        QSslConfiguration::setDefaultConfiguration(conf);
    } else if (args.size() != 1) {
        return 2;
    }
    CLanguageSettings::initialize();
    QElapsedTimer clock;
    clock.start();
    HelpWindow window(nullptr);
    // Without a host the page is there at once; else it comes within the
    // query's time-out.
    const bool waited = window.page() == HelpWindow::Page::None;
    if (waited) {
        QEventLoop loop;
        QObject::connect(&window, &HelpWindow::sigContentShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(HelpWindow::kTimeoutMs + 20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (window.page() == HelpWindow::Page::None) {
        std::fprintf(stderr, "no page was shown\n");
        return 1;
    }
    const bool online = window.page() == HelpWindow::Page::Online;
    const QString resources = QString::fromStdString(BundleResourcesPath()) + "/";
    QString folder = window.source().helpDir;
    if (folder.startsWith(resources)) folder = folder.mid(resources.size());
    Print(online ? "online" : "offline");
    Print("lang " + window.source().lang);
    Print("folder " + folder);
    Print("title " + window.browser()->document()->metaInformation(QTextDocument::DocumentTitle));
    Print(QString("waited ") + (waited ? "yes" : "no"));
    Print("ms " + QString::number(clock.elapsed()));
    return show ? ShowUntilEnded(window) : 0;
}

int RunAbout(bool show) {
    AboutWindow about(nullptr);
    QTextDocument text;
    text.setHtml(about.text());
    Print("text " + text.toPlainText().trimmed());
    Print("title " + about.windowTitle());
    Print(QString("modal ") + (about.isModal() || about.windowModality() != Qt::NonModal ? "yes" : "no"));
    return show ? ShowUntilEnded(about) : 0;
}

}  // namespace

bool IsHelpCommand(const QString& command) { return command == QLatin1String("help") || command == QLatin1String("about"); }

int RunHelpCommand(const QStringList& args) {
    if (args.value(0) == QLatin1String("help")) return RunHelp(args);
    if (args.size() == 2 && args.at(1) == QLatin1String("--show")) return RunAbout(true);
    if (args.size() != 1) return 2;
    return RunAbout(false);
}
