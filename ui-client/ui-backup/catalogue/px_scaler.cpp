#include "px_scaler.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace {

// A product beyond the int range is held at its end: plain truncation of such
// a double to int is undefined, and on x86 gives INT_MIN, a negative length.
int TruncatedLength(double value) {
    if (!(value < static_cast<double>(INT_MAX) + 1.0)) return INT_MAX;  // NaN too
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

QString scalePxLengths(const QString& sheet, double factor) {
    // ASCII digits only: QString::toDouble reads nothing else, and a length in
    // other digits is not one Qt's style-sheet parser takes either.
    static const QRegularExpression pattern(QStringLiteral("(\\d+\\.?\\d*)(px)"));
    QString result;
    result.reserve(sheet.size() + sheet.size() / 8);
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(sheet).mid(from, m.capturedStart(0) - from);
        const double number = m.capturedView(1).toDouble();
        result += QStringLiteral("%1px").arg(static_cast<qint64>(TruncatedLength(number * factor)));
        from = m.capturedEnd(0);
    }
    result += QStringView(sheet).mid(from);
    return result;
}
