// Places: where a desktop program finds its data and the installed copy of
// the product. Every program inside a bundle derives its files from these
// answers and spells no path of its own, so a bundle staged anywhere (a
// build folder, a test's private copy) is self-contained.
//
// Thread safety: all may be called from any thread.
#ifndef LOFTRA_PLACES_H
#define LOFTRA_PLACES_H

#include <string>

// The running executable's path as the kernel gives it (links resolved); ""
// when it cannot be read.
std::string ExecutablePath();

// The data root R of the bundle this program runs from: the executable sits
// in R/Loftra.app/Contents/MacOS, so R is its folder's "../../..", cleaned
// (no "." or ".." parts, no trailing "/"). Derived once per process. ""
// when the executable's path cannot be read, which is logged once.
std::string DataRootPath();

// The same rule for a given executable path (what DataRootPath applies to
// ExecutablePath()).
std::string DataRootOfExecutable(const std::string& exe);

// Below R: R/data, R/Loftra.app and R/Loftra.app/Contents/Resources. "" when
// R is "", so that no caller takes a folder under "/" for its own.
std::string DataFolderPath();
std::string BundlePath();
std::string BundleResourcesPath();

// The installed (system) bundle: LOFTRA_SYSTEM_BUNDLE when set and not
// empty, else /opt/loftra-backup/Loftra.app.
std::string SystemBundlePath();

#endif  // LOFTRA_PLACES_H
