// FilteredEvent: one entry that a session kept out of synchronisation, with
// the state it had when it was held back and the reason. One row of the
// event database's server_filter_table (isServer) or local_filter_table.
// A plain value: copy it freely.
#ifndef LOFTRA_FILTEREDEVENT_H
#define LOFTRA_FILTEREDEVENT_H

#include <cstdint>

#include "ustring.h"

struct FilteredEvent {
    enum FilterType : int32_t {
        FILTER_ANY = 0,         // look-ups and removals only: no condition on the reason
        FILTER_NO_PERMISSION = 1,
        FILTER_RULES = 2,       // selective-sync rules, white list or the server's profiles
        // A server change this side could not take (a file it may not
        // write, a change refused for good); tried again after a pause and
        // at the session's next start.
        FILTER_SET_ASIDE = 3,
    };

    FilteredEvent() = default;
    void Clear() { *this = FilteredEvent(); }

    bool isServer = false;  // not stored: it is the table
    bool isExist = false;
    FilterType filterType = FILTER_NO_PERMISSION;
    uint64_t syncID = 0;
    uint64_t maxSyncID = 0;
    ustring path;
    ustring name;
    int32_t fileType = -1;  // 0 file, 1 folder, 2 link, -1 unknown
    uint64_t fileSize = 0;
    ustring fileCheckSum;
    uint32_t fileModTime = 0;
    ustring macHash;
    uint64_t inode = 0;
    uint32_t execBit = 0;
    int32_t unixUid = 0, unixGid = 0, unixMode = 0;
    ustring aclAttribute, aclHash;
    int32_t sharePrivDisabled = 0;
    ustring sharePrivDenyList, sharePrivRoList, sharePrivRwList, sharePrivHash;
};

#endif  // LOFTRA_FILTEREDEVENT_H
