// SyncEventSink: where the file events of a merge pass go. The engine's sink
// hands them to the session's event pools through the event generators;
// tests put a recorder in its place.
//
// The file library and the event classes each declare the kind of an entry
// (an enum and an int); no unit may see both, so this header names neither
// and carries kinds as plain ints (0 file, 1 folder, 2 link, -1 other).
#ifndef LOFTRA_SYNC_EVENT_SINK_H
#define LOFTRA_SYNC_EVENT_SINK_H

#include <cstdint>

#include "Registry.h"
#include "ustring.h"

// What a forced server download carries of the server's entry.
struct SyncDownloadItem {
    ustring path;  // from the session root
    int file_type = -1;
    uint64_t sync_id = 0;
    uint64_t max_sync_id = 0;
    uint64_t file_size = 0;
    ustring file_hash;
    uint32_t mtime = 0;
    ustring mac_attr_hash;
    uint32_t exec_bit = 0;
    uint32_t uid = 0, gid = 0, mode = 0;
    ustring acl, acl_hash;
    bool share_priv_disabled = false;
    ustring share_priv_deny_list, share_priv_ro_list, share_priv_rw_list, share_priv_hash;
};

class SyncEventSink {
public:
    virtual ~SyncEventSink() {}
    // A forced server add of the item.
    virtual void Download(const Registry::Entry& entry, const SyncDownloadItem& item) = 0;
    // A local modify: the item goes to the server.
    virtual void Upload(const Registry::Entry& entry, const ustring& path, int file_type) = 0;
    // A local remove: the item is to be removed on the server.
    virtual void LocalRemove(const Registry::Entry& entry, const ustring& path, int file_type) = 0;
    // A server remove: the item is to be removed locally.
    virtual void ServerRemove(const Registry::Entry& entry, const ustring& path, int file_type, uint64_t sync_id,
                              uint64_t max_sync_id) = 0;

    // The running engine's sink.
    static SyncEventSink& Engine();
};

#endif  // LOFTRA_SYNC_EVENT_SINK_H
