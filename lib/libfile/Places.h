// Places: where a desktop program finds its data and the installed copy of
// the product. Every program inside a bundle derives its files from these
// two answers and spells no path of its own, so a bundle staged anywhere (a
// build folder, a test's private copy) is self-contained.
//
// Thread safety: both may be called from any thread.
#ifndef LOFTRA_PLACES_H
#define LOFTRA_PLACES_H

#include <string>

// The data root R of the bundle this program runs from: the executable sits
// in R/Loftra.app/Contents/MacOS, so R is its folder's "../../..", cleaned
// (no "." or ".." parts, no trailing "/"). "" when the executable's path
// cannot be read.
std::string DataRootPath();

// The same rule for a given executable path (what DataRootPath applies to
// /proc/self/exe).
std::string DataRootOfExecutable(const std::string& exe);

// The installed (system) bundle: LOFTRA_SYSTEM_BUNDLE when set and not
// empty, else /opt/loftra-backup/Loftra.app.
std::string SystemBundlePath();

#endif  // LOFTRA_PLACES_H
