// The upgrade of a data tree left by releases older than level 14, which keep
// no settings database under the data root: their tree is the legacy root,
// HOME followed by "/.Loftra". Nothing of such a tree is read yet:
// UpdateClient reports that there is no old tree, and logs a warning when
// one is there, so that a user's skipped upgrade shows in the log.
#ifndef LOFTRA_CLIENT_UPDATER_H
#define LOFTRA_CLIENT_UPDATER_H

class ClientUpdater {
public:
    // 0: no old tree, or it was upgraded; negative on failure. Logs under
    // "ui_mgr_debug".
    int UpdateClient();
};

#endif  // LOFTRA_CLIENT_UPDATER_H
