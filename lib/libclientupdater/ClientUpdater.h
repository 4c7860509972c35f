// The upgrade of a data tree left by releases older than level 14, which keep
// no settings database under the data root. Nothing of those trees is read
// yet: UpdateClient reports that there is no old tree.
#ifndef LOFTRA_CLIENT_UPDATER_H
#define LOFTRA_CLIENT_UPDATER_H

class ClientUpdater {
public:
    // 0: no old tree, or it was upgraded; negative on failure.
    int UpdateClient() { return 0; }
};

#endif  // LOFTRA_CLIENT_UPDATER_H
