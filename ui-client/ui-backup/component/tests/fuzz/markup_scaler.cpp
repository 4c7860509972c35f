// Fuzz target of the sheets' markup scaler: any text a caller may put into a
// sheet (server, file and folder names among it) at any factor. The first
// byte picks the factor; the rest is the text. Checked: no undefined
// behaviour, and the text outside tags (what the user reads) unchanged.
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "vant-sheet.h"

namespace {

QString OutsideTags(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*(>|$)"));
    QString copy = html;
    return copy.replace(tag, QStringLiteral("#"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const double kFactors[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 2.0, 0.5, 1e9, 3.0};
    const double factor = kFactors[data[0] % (sizeof kFactors / sizeof kFactors[0])];
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString scaled = scaleMarkupLengths(html, factor);
    if (OutsideTags(scaled) != OutsideTags(html)) std::abort();
    return 0;
}
