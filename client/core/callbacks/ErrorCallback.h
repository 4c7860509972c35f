// Error callbacks: small follow-ups a handler leaves on its job, run once by
// the error step after the job's event has been finished or put back. Each
// queues the event that must come next (an upload, a download, a removal, an
// expansion, or a deleted folder's own event again). The base class lives
// with the job context, which owns the callback.
#ifndef LOFTRA_CORE_ERROR_CALLBACK_H
#define LOFTRA_CORE_ERROR_CALLBACK_H

#include "EventContext.h"
#include "FileEvent.h"

// Queues one follow-up event for the job's session.
class CreateEventCallback : public ErrorCallback {
public:
    enum Kind {
        KIND_SERVER_REMOVE = 0,
        KIND_LOCAL_REMOVE = 1,
        KIND_UPLOAD = 2,
        KIND_DOWNLOAD = 3,
        KIND_EXPAND_LOCAL_DELETE = 4,
        KIND_EXPAND_SERVER_DELETE = 5,
    };

    CreateEventCallback() : kind_(KIND_UPLOAD), file_type_(-1), sync_id_(0), max_sync_id_(0) {}

    void SetServerRemoveEvent(const ustring& path, SupportedFileType type, unsigned long long sync_id,
                              unsigned long long max_sync_id);
    void SetLocalRemoveEvent(const ustring& path, SupportedFileType type);
    // A folder also gets its expansion queued after the upload.
    void SetUploadEvent(const ustring& path, SupportedFileType type);
    void SetDownloadEvent(const ustring& path, SupportedFileType type);
    void SetExpandLocalDeleteEvent(const ustring& path);
    void SetExpandServerDeleteEvent(const ustring& path, unsigned long long sync_id, unsigned long long max_sync_id);
    // For a kind no setter gives; such a callback queues nothing.
    void SetKind(int kind) { kind_ = kind; }

    void Exec(EventContext& context) override;

private:
    int kind_;
    ustring path_;
    SupportedFileType file_type_;
    unsigned long long sync_id_;
    unsigned long long max_sync_id_;
};

// Set by the download's privilege gate on an item the account may now
// read: once the job is decided, queues again the local changes of the path
// that were held back for want of permission.
class ReloadLocalACLFilteredEventCallback : public ErrorCallback {
public:
    // The query flags of the filtered-event read (1 the path's subtree,
    // 2 only rows of items gone meanwhile, 4 case-insensitive).
    void SetReloadAttribute(int attribute) { attribute_ = attribute; }
    void SetReloadPath(const ustring& path) { path_ = path; }
    int GetReloadAttribute() const { return attribute_; }
    const ustring& GetReloadPath() const { return path_; }

    void Exec(EventContext& context) override;

private:
    int attribute_ = 0;
    ustring path_;
};

// Set by the folder-delete expansion handlers after they queued the
// per-entry events: makes the folder's own event again (or, for a rescan
// with stat, an upload or a download of the folder).
class CreateDirSelfEventCallback : public ErrorCallback {
public:
    void Exec(EventContext& context) override;
};

#endif  // LOFTRA_CORE_ERROR_CALLBACK_H
