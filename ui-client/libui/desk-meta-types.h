// The meta-type declarations of the shared records that cross the desktop
// application's threads in queued signals, made once: two declarations of
// one type in a file do not compile, and a declaration seen by some files
// only would give the type two meta-type names.
#ifndef LOFTRA_LIBUI_DESK_META_TYPES_H
#define LOFTRA_LIBUI_DESK_META_TYPES_H

#include <QMetaType>

#include <list>

#include "PObject.h"
#include "SystemDB.h"
#include "ustring.h"

Q_DECLARE_METATYPE(ConnectionEntry)
Q_DECLARE_METATYPE(PObject)
Q_DECLARE_METATYPE(ustring)
Q_DECLARE_METATYPE(std::list<ustring>)

#endif
