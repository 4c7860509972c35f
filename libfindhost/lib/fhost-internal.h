/* Shared by the library's sources only: the log macros that put the source
 * name and line in front of every message. */
#ifndef LOFTRA_FINDHOST_INTERNAL_H
#define LOFTRA_FINDHOST_INTERNAL_H

#include "findhost.h"

#define FHLOG(log, level, fmt, ...) \
    FHOSTLog((log), (level), "%s:%d " fmt, FHOST_SOURCE, __LINE__, ##__VA_ARGS__)

/* An argument check: logs the failed condition's text at level 1 and
 * evaluates to 1 when it fails. */
#define FHCHECK_FAILS(log, cond) \
    (!(cond) ? (FHLOG((log), FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", #cond, 0), 1) : 0)

#endif
