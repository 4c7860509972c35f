// The engine's sink of merge events: the event generators.
#include "sync-event-sink.h"

#include "EventGenerator.h"
#include "FileEvent.h"

namespace {

// Turns the outcomes of a merge pass into file events for the session of the given registry entry.
// Uploads and both kinds of removal go straight to their push functions, while a download is first
// built here into a full server add event and then pushed. The class holds no data of its own, so
// the single instance behind Engine can serve different sessions.
class GeneratorSink : public SyncEventSink {
public:
    void Download(const Registry::Entry& entry, const SyncDownloadItem& item) override
    {
        FileAddEvent event(item.path);
        event.SetSession(entry.sess_id);
        event.SetSource(EventBase::SOURCE_SERVER);
        event.SetFileType(item.file_type);
        event.SetSyncId(item.sync_id);
        event.SetMaxSyncId(item.max_sync_id);
        event.SetFileSize(item.file_size);
        event.SetFileHash(item.file_hash);
        event.SetFileMTime(item.mtime);
        event.SetEaHash(item.mac_attr_hash);
        event.SetExecutionBit(item.exec_bit);
        FileEvent::UnixMode mode;
        mode.SetUid(item.uid);
        mode.SetGid(item.gid);
        mode.SetMode(item.mode);
        event.SetUnixMode(mode);
        FileEvent::VantAcl acl;
        acl.SetAcl(item.acl, item.acl_hash);
        event.SetVantAcl(acl);
        FileEvent::SharePrivilege priv;
        priv.SetDisabled(item.share_priv_disabled);
        priv.SetDenyList(item.share_priv_deny_list);
        priv.SetRoList(item.share_priv_ro_list);
        priv.SetRwList(item.share_priv_rw_list);
        priv.SetHash(item.share_priv_hash);
        event.SetSharePrivilege(priv);
        // Set whatever the item holds, because the interface promises a forced add for a download.
        event.SetForce(true);
        PushEvent(entry, event);
    }
    void Upload(const Registry::Entry& entry, const ustring& path, int file_type) override
    {
        PushUploadEvent(entry, path, file_type);
    }
    void LocalRemove(const Registry::Entry& entry, const ustring& path, int file_type) override
    {
        PushLocalRemoveEvent(entry, path, file_type);
    }
    void ServerRemove(const Registry::Entry& entry, const ustring& path, int file_type, uint64_t sync_id,
                      uint64_t max_sync_id) override
    {
        PushServerRemoveEvent(entry, path, file_type, sync_id, max_sync_id);
    }
};

}  // namespace

SyncEventSink& SyncEventSink::Engine()
{
    // Built on the first call and kept until the program ends, so callers hold a reference and
    // must not delete it.
    static GeneratorSink sink;
    return sink;
}
