// The export of the trusted certificates into the data folder's PEM file.
#include "certificate-loader.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>

#include "Logger.h"

namespace {

const char* const kLog = "cert_debug";

// The system's PEM bundle. A missing or unreadable list is logged: the file
// would then trust next to nothing.
QList<QSslCertificate> SystemList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LF_ERROR(kLog, "could not retrieve system CA certificates");
        return {};
    }
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

// One folder of single-certificate files, in name order so that the file is
// the same from one start to the next. A missing folder is an empty pass.
QList<QSslCertificate> FolderPass(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return {};
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        LF_ERROR(kLog, "could not retrieve system CA certificates: %s", qPrintable(folder));
        return {};
    }
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        paths << it.next();
    std::sort(paths.begin(), paths.end());

    QList<QSslCertificate> certs;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            LF_ERROR(kLog, "error retrieving a CA certificate from the system store: %s: %s", qPrintable(path),
                     qPrintable(file.errorString()));
            continue;
        }
        certs += CertificatesOfFile(file.readAll());
    }
    return certs;
}

}  // namespace

QList<QSslCertificate> CertificatesOfFile(const QByteArray& bytes)
{
    if (bytes.contains("-----BEGIN"))
        return QSslCertificate::fromData(bytes, QSsl::Pem);
    return QSslCertificate::fromData(bytes, QSsl::Der);
}

QList<QSslCertificate> ExtraCertificates(const CertificateSources& sources)
{
    const QString userFolder =
        sources.userFolder.isEmpty() ? QDir::homePath() + "/.local/share/ca-certificates" : sources.userFolder;
    return FolderPass(sources.adminFolder) + FolderPass(userFolder);
}

CertificateLoader::CertificateLoader() = default;

CertificateLoader::CertificateLoader(const QString& storePath) : storePath(storePath) {}

void CertificateLoader::setStorePath(const QString& path)
{
    storePath = path;
}

void CertificateLoader::setSources(const CertificateSources& value)
{
    sources = value;
}

void CertificateLoader::syncNow()
{
    QList<QSslCertificate> certs = SystemList(sources.systemList);
    certs += ExtraCertificates(sources);

    // Written aside and renamed over the old file: a failed export leaves the
    // previous file whole instead of a truncated one.
    QSaveFile out(storePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        LF_ERROR(kLog, "could not open %s: %s", qPrintable(storePath), qPrintable(out.errorString()));
        return;
    }
    // By calendar day in the user's time zone: a certificate that expires
    // today is still written, also after its hour.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QSslCertificate& cert : certs) {
        if (now.daysTo(cert.expiryDate().toLocalTime()) < 0) {
            LF_DEBUG(kLog, "Certificate %s is expired. Drop at load time", cert.toText().toUtf8().constData());
            continue;
        }
        out.write(cert.toPem());
    }
    if (!out.commit())
        LF_ERROR(kLog, "could not write %s: %s", qPrintable(storePath), qPrintable(out.errorString()));
}

CleanerChecker::CleanerChecker(QObject* parent) : QObject(parent), timer(new QTimer(this)) {}

void CleanerChecker::start() {}

void CleanerChecker::launchCleaner() {}

void CleanerChecker::slotLaunchCleaner_StartFromTimer() {}

void CleanerChecker::slotLaunchCleaner_StartFromClientManager() {}
