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

QString SaveStartFolder(const QString& location) {
    const QString last = LastSaveFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QFileInfo here(location);
    if (here.isDir() && !here.isRoot()) return here.absoluteFilePath();
    return QDir::homePath();
}

QString SaveProposedName(const QString& name) {
    const QString last = name.section(QLatin1Char('/'), -1);
    return last == QLatin1String(".") || last == QLatin1String("..") ? QString() : last;
}

void RememberSaveFolder(const QString& saved_file) { LastSaveFolder() = QFileInfo(saved_file).absolutePath(); }
