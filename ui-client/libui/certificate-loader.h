// CertificateLoader: exports the certificates this machine trusts into one
// PEM file ("certs.pem" in the data folder), which the desktop's own SSL
// channels and the engine verify the storage server against. Neither reads
// the system's stores itself.
//
// Three sources, in this order: the system list (what Qt's SSL backend
// trusts on Linux), then the administrator's folder and the user's folder of
// extra CA certificates (PEM or DER files). A certificate whose expiry day
// is before today is left out; duplicates are kept. loftra-refresh, whose
// Qt network trusts the system's list itself, adds the two folders' part
// (ExtraCertificates) so that it trusts what the desk trusts.
//
// CleanerChecker: the controller's cleaner hooks, which have nothing to do on
// this platform.
//
// Thread safety: none; a loader is used by one thread (start-up, before any
// channel reads the file).
#ifndef LOFTRA_LIBUI_CERTIFICATE_LOADER_H
#define LOFTRA_LIBUI_CERTIFICATE_LOADER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

class QTimer;

// Where the trusted certificates come from. The defaults are the system's
// places; tests point them at folders of their own.
struct CertificateSources {
    // A PEM bundle of the system's trusted CAs.
    QString systemList = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    // Folders of single PEM or DER files, searched with their subfolders. A
    // missing folder adds nothing.
    QString adminFolder = QStringLiteral("/usr/local/share/ca-certificates");
    // Empty: "~/.local/share/ca-certificates" of the user running the program.
    QString userFolder;
};

class CertificateLoader {
public:
    CertificateLoader();
    explicit CertificateLoader(const QString& storePath);

    void setStorePath(const QString& storePath);
    void setSources(const CertificateSources& sources);

    // Rewrites the store file with the unexpired certificates of the
    // sources. The file is replaced whole or, on a failure (logged), left as
    // it was; no failure reaches the caller.
    void syncNow();

private:
    QString storePath;
    CertificateSources sources;
};

// The certificates of one file's bytes: every PEM block when the bytes hold
// any, else the one DER certificate they are; nothing when they are neither.
QList<QSslCertificate> CertificatesOfFile(const QByteArray& bytes);

// The extra CA certificates of the administrator's folder and the user's
// folder of `sources`, in that order (the system list is not read).
QList<QSslCertificate> ExtraCertificates(const CertificateSources& sources);

class CleanerChecker : public QObject {
    Q_OBJECT

public:
    explicit CleanerChecker(QObject* parent = nullptr);

    void start();
    void launchCleaner();

public slots:
    void slotLaunchCleaner_StartFromTimer();
    void slotLaunchCleaner_StartFromClientManager();

private:
    // Never started: there is no cleaner to launch here.
    QTimer* timer;
};

#endif  // LOFTRA_LIBUI_CERTIFICATE_LOADER_H
