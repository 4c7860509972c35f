// The listing of a folder's entries that the upgrade's walks over the
// session folders share.
#ifndef LOFTRA_CLIENT_UPDATER_UTIL_H
#define LOFTRA_CLIENT_UPDATER_UTIL_H

#include <functional>

#include "ustring.h"

// Calls `visit` with the name of every entry of `folder` but "." and "..",
// in the order the listing gives them, until `visit` answers false. True
// when every entry was visited, also when the folder does not exist; false
// when `visit` stopped the walk or the folder could not be listed whole (the
// latter logged under "client_updater_util").
bool ForEachEntry(const ustring& folder, const std::function<bool(const ustring& name)>& visit);

#endif  // LOFTRA_CLIENT_UPDATER_UTIL_H
