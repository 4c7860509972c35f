// Shared by the desktop programs' QtTest suites: every Qt warning fails the
// test that caused it ("Could not parse stylesheet ..." above all), and the
// folders of the bundle the build staged.
#ifndef LOFTRA_TESTS_DESK_TEST_H
#define LOFTRA_TESTS_DESK_TEST_H

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include "test_paths.h"

#include <algorithm>
#include <cmath>

namespace desktest {

// Call from each suite's init(): QtTest clears the list after every test.
// The exceptions are the offscreen platform's notes that it cannot pass a
// window's size hints to a window manager it does not have, nor raise a
// popup or grab the keyboard and mouse for it.
inline void FailOnAnyWarning() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(
        "^(?!This plugin does not support (propagateSizeHints\\(\\)|raise\\(\\)|grabbing the (keyboard|mouse))$)")));
}

// Whether two pictures are the same up to rounding (each channel within
// `tolerance`, alpha applied): the same file decoded and scaled along two
// paths.
inline bool SamePicture(const QImage& a, const QImage& b, int tolerance = 3) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (qAbs(qRed(p[col]) - qRed(q[col])) > tolerance || qAbs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                qAbs(qBlue(p[col]) - qBlue(q[col])) > tolerance || qAbs(qAlpha(p[col]) - qAlpha(q[col])) > tolerance) {
                return false;
            }
        }
    }
    return true;
}

// WCAG's contrast ratio of two colours, 1 to 21: whether a text can be read
// on its background.
inline double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The staged bundle: Contents and its image folder.
inline QString BundleContents() { return QString::fromStdString(LOFTRA_BUNDLE_CONTENTS); }
inline QString BundleImages() { return BundleContents() + "/Resources/images"; }

}  // namespace desktest

#endif
