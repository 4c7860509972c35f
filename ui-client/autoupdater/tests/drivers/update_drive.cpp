// Runs one download as the update driver does and prints its end on stdout:
// "finished" or "error <code> <message>". For the tests that need a process
// of their own (a mount namespace with a small file system).
//   autoupdater_drive download <url> <save path> <checksum>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include "update-downloader.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || args[1] != QLatin1String("download")) {
        std::fprintf(stderr, "usage: %s download <url> <save path> <checksum>\n", argv[0]);
        return 2;
    }
    UpdateDownloader downloader;
    downloader.setDownloadUrl(args[2]);
    downloader.setSavePath(args[3]);
    downloader.setExpectChecksum(args[4]);
    QTextStream out(stdout);
    QObject::connect(&downloader, &UpdateDownloader::finished, &app, [&] {
        out << "finished\n";
        app.quit();
    });
    QObject::connect(&downloader, &UpdateDownloader::error, &app,
                     [&](UpdateDownloader::UpdateDownloaderError code, const QString& message) {
                         out << "error " << int(code) << ' ' << message << '\n';
                         app.quit();
                     });
    // From the event loop: a refusal before any request ends it at once.
    QTimer::singleShot(0, &downloader, &UpdateDownloader::download);
    return app.exec();
}
