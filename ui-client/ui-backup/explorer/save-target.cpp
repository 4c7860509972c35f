#include "save-target.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Someone fetching several files or versions keeps them together, and the
// server's folder of a file rarely exists on this disk.
QString& LastSaveFolder() {
    static QString folder;
    return folder;
}

}  // namespace

QString SaveStartFolder(const QString& location, bool location_first) {
    const QFileInfo here(location);
    const bool here_usable = here.isDir() && !here.isRoot();
    if (location_first && here_usable) return here.absoluteFilePath();
    const QString last = LastSaveFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    if (here_usable) return here.absoluteFilePath();
    return QDir::homePath();
}

QString SaveProposedName(const QString& name) {
    const QString last = name.section(QLatin1Char('/'), -1);
    return last == QLatin1String(".") || last == QLatin1String("..") ? QString() : last;
}

void RememberSaveFolder(const QString& saved_file) {
    LastSaveFolder() = saved_file.isEmpty() ? QString() : QFileInfo(saved_file).absolutePath();
}
