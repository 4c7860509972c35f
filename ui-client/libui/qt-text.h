// QString to the non-Qt code's ustring: the desk hands paths and texts to
// the libraries below it as UTF-8.
#ifndef LOFTRA_LIBUI_QT_TEXT_H
#define LOFTRA_LIBUI_QT_TEXT_H

#include <QString>

#include "ustring.h"

inline ustring Utf8(const QString& text) { return ustring(text.toUtf8().constData()); }

#endif
