// Fuzz target: one file of a CA-certificate folder, as the export reads it.
// Whatever certificates come out are written back as PEM, and that PEM reads
// back as the same number of certificates.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "Logger.h"
#include "certificate-loader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QSslCertificate> certs = CertificatesOfFile(bytes);
    QByteArray pem;
    for (const QSslCertificate& cert : certs) {
        if (cert.isNull())
            __builtin_trap();
        pem += cert.toPem();
    }
    if (CertificatesOfFile(pem).size() != certs.size())
        __builtin_trap();
    return 0;
}
