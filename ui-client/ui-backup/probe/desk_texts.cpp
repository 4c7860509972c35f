// The texts the desktop shows, for command-line checks:
//   text --lang CODE ID...  rows ID of the string table as LoadStr gives them,
//                           one a line, with the catalogue ":/CODE.qm"
//                           installed; a code with no catalogue fails
//   size N...               the size text of each byte count N, one a line
#include "desk_texts.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstdio>

#include "str-table.h"
#include "translation-catalogues.h"
#include "widget-utils.h"

namespace {

void PrintLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

int Text(const QStringList& args) {
    if (args.size() < 4 || args.at(1) != "--lang") return 2;
    QList<int> ids;
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int id = args.at(i).toInt(&ok);
        if (!ok || id < 0 || id >= StrTable::kRowCount) return 2;
        ids << id;
    }
    initTranslationCatalogues();
    QTranslator catalogue;
    // An empty catalogue would be installed as nothing at all: refused too.
    if (!catalogue.load(":/" + args.at(2) + ".qm") || catalogue.isEmpty()) {
        std::fprintf(stderr, "no catalogue for \"%s\"\n", qPrintable(args.at(2)));
        return 1;
    }
    QCoreApplication::installTranslator(&catalogue);
    for (int id : ids) PrintLine(StrTable::LoadStr(id));
    QCoreApplication::removeTranslator(&catalogue);
    return 0;
}

int Size(const QStringList& args) {
    if (args.size() < 2) return 2;
    QList<double> counts;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool ok = false;
        counts << args.at(i).toDouble(&ok);
        if (!ok) return 2;
    }
    for (double bytes : counts) PrintLine(getHumanReadableSize(bytes));
    return 0;
}

}  // namespace

bool IsTextCommand(const QString& command) { return command == "text" || command == "size"; }

int RunTextCommand(const QStringList& args) { return args.first() == "text" ? Text(args) : Size(args); }
