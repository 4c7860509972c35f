// The style-sheet length scaler: every run of digits with an optional
// fraction followed by lower-case "px" is multiplied by a factor and written
// back as a whole number of pixels, truncated toward zero. It knows nothing of
// style-sheet syntax, so lengths in selectors, comments and url() paths are
// rewritten too; everything else stays character for character.
#ifndef LOFTRA_CATALOGUE_PX_SCALER_H
#define LOFTRA_CATALOGUE_PX_SCALER_H

#include <QString>

QString scalePxLengths(const QString& sheet, double factor);

#endif
