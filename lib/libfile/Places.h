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

// The file that marks a folder as a data root: the launcher's install and
// the first start in a folder that holds nothing but the bundle write it.
extern const char kDataRootMarker[];

// The data root R of this program: the folder the program keeps its data
// in, and never one a user keeps other things in. The executable sits in
// B/Contents/MacOS; B's folder (DataRootOfExecutable) is R when it is marked
// as a data root, or when it holds nothing but the bundle (then it is marked
// now). Otherwise, for a bundle kept among other things (~/Loftra.app would
// make R the home folder), R is the per-user root $HOME/.LoftraBackup, made
// and marked when missing. Derived once per process; "" when neither can be
// had (no executable path, no HOME), and DataRootNote says why.
std::string DataRootPath();
// One line saying how DataRootPath was chosen when it is not the bundle's
// own folder (or why there is none); "" otherwise. For the log.
std::string DataRootNote();

// The bundle's folder for a given executable path: its folder's "../../..",
// cleaned (no "." or ".." parts, no trailing "/").
std::string DataRootOfExecutable(const std::string& exe);

// The data root for the executable `exe` given the per-user root `perUser`
// (what DataRootPath applies to ExecutablePath() and $HOME/.LoftraBackup);
// `note` gets DataRootNote's line. Marks the folder it chooses.
std::string ChooseDataRoot(const std::string& exe, const std::string& perUser, std::string* note);

// $HOME/.LoftraBackup; "" when HOME is unset or not an absolute path.
std::string PerUserDataRoot();

// True when `folder` holds the marker as a plain file (a link is no marker).
bool IsMarkedDataRoot(const std::string& folder);

// R/data; "" when R is "", so that no caller takes a folder under "/" for
// its own.
std::string DataFolderPath();
// The bundle this program runs from, B (the executable's "../.."), and
// B/Contents/Resources; "" when the executable's path cannot be read.
std::string BundlePath();
std::string BundleResourcesPath();

// The installed (system) bundle: LOFTRA_SYSTEM_BUNDLE when set and not
// empty, else /opt/loftra-backup/Loftra.app.
std::string SystemBundlePath();

#endif  // LOFTRA_PLACES_H
