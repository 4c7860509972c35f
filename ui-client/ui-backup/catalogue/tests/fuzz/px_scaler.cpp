// Fuzz target of the style-sheet length scaler: any text (style sheets are
// also written by hand and joined from pieces) at any factor. The first byte
// picks the factor; the rest is the sheet. Checked: no undefined behaviour
// (huge lengths above all), every "px" of the input kept, and the text
// outside lengths unchanged. (A new length may meet digits before it, as in
// "1.2.5px", so runs of digits and points before "px" are left out of the
// comparison.)
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "px_scaler.h"

namespace {

QString WithoutLengths(const QString& text) {
    static const QRegularExpression length(QStringLiteral("[0-9.]*px"));
    QString copy = text;
    return copy.replace(length, QStringLiteral("#"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const double kFactors[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 2.0, 0.5, 1e9, 3.0};
    const double factor = kFactors[data[0] % (sizeof kFactors / sizeof kFactors[0])];
    const QString sheet = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString scaled = scalePxLengths(sheet, factor);
    if (scaled.count(QStringLiteral("px")) != sheet.count(QStringLiteral("px"))) std::abort();
    if (WithoutLengths(scaled) != WithoutLengths(sheet)) std::abort();
    return 0;
}
