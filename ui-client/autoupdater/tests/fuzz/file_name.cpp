// A file name from the update server's answer: whatever the bytes, a name
// taken as plain keeps the downloaded file directly inside the private
// folder (never the folder itself, never outside or below it).
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "auto-updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!AutoUpdater::isPlainFileName(name)) return 0;
    const QString folder = QStringLiteral("/tmp/lftr-1000");
    const QString path = QDir::cleanPath(folder + "/" + name);
    if (!path.startsWith(folder + "/") || path.mid(folder.size() + 1).contains(QLatin1Char('/'))) std::abort();
    return 0;
}
