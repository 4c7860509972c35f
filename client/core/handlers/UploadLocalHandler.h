// UploadLocalHandler: the pipeline stage that carries one local add or
// modify event of a session to the server. It decides whether the event is
// uploaded at all (sync direction, file type, local and on-write filters,
// type change against the event database), then continues a cached
// resumable upload, starts a new resumable upload (files above 512 KiB) or
// sends a plain one, turns the server's reply errors into the job's result
// and commits a successful upload to the session's event database.
//
// One handler per event, made by the dispatcher and run once on a file
// worker; it keeps no state of its own. Logs go to "worker_debug".
#ifndef LOFTRA_CORE_UPLOAD_LOCAL_HANDLER_H
#define LOFTRA_CORE_UPLOAD_LOCAL_HANDLER_H

#include "PObject.h"
#include "handlers/EventHandler.h"

// Only declared here: the file library and the event headers name the
// file-type vocabulary differently, and the dispatcher includes both.
class File;
class TempFile;
struct UploadJob;
struct SourceStamp;

class UploadLocalHandler : public EventHandler {
public:
    UploadLocalHandler() = default;

    EventHandler* Clone() override;
    int Handle() override;

    // Resume when the cache holds the event's token, else a new upload.
    int HandleUpload(File& file, DBFileInfo& record);

    // The event's token in the resume cache: session id, "Upload", path.
    ustring GetResumeToken() const;
    bool IsEventResumable() const;

    // Server reply errors; see the table in the source.
    // `delta`: the request sent the content as a delta.
    int HandleUploadResponseError(unsigned code, bool delta);
    static bool SentAsDelta(const PObject& request);
    // After a delta the server could not apply: the record's base is
    // dropped so the next try sends the whole file. ERR_INTERRUPTED, or
    // ERR_SYSTEM when the base cannot be dropped.
    int DropDeltaBase();
    // Writes the uploaded state of the path: 0, or -1. `timeUntrusted`: the
    // file may have been written after the read that was sent (the local
    // time is then recorded as 0, so that the next check reads the file).
    // `signature`: the new signature held in memory, instead of the file at
    // signaturePath. `inode`: the path's, when the caller has just seen it
    // there; 0 has it looked up. `stamp` (may be null): what the content
    // sent was read from, when it was read; its exact stamp is recorded.
    int CommitDatabase(const PObject& request, const PObject& reply, const DBFileInfo& record,
                       const ustring& signaturePath, bool timeUntrusted = false,
                       const std::string* signature = nullptr, uint64_t inode = 0,
                       const SourceStamp* stamp = nullptr);

private:
    bool IsEventTypeMatched(const File& file);
    int TestUploadLocalFilter(const File& file, int& code);
    int HandleFilteredEvent(int code);
    int TestOnWriteFilter(const File& file, int& code);
    int StartNewUpload(File& file, DBFileInfo& record);
    int CheckAndHandleBaseNameConflict();
    void CheckAndHandleFileRemovedDuringUpload();

    // What the request builder needs of this job.
    UploadJob MakeJob() const;
    int SimpleUpload(const PObject& request, PObject& reply);
    int ContinueResumeUpload(PObject& request, PObject& reply) { return SimpleUpload(request, reply); }

    // Resumable upload.
    // `cached`: the resume cache now owns the request's files.
    int StartNewResumeUpload(PObject& request, PObject& reply, TempFile& signature, const SourceStamp& source,
                             bool& cached);
    int ResumeUpload(File& file, DBFileInfo& record);
    int GetResumeUploadToken(PObject& request, PObject& reply);
    int DryRunResumeUpload(PObject& request, PObject& reply);
    int PrepareRealResumeUpload(PObject& request, PObject& dryRunReply, const ustring& signaturePath);
    int GetResumeUploadStatus(PObject& request, PObject& reply);
    // Caches the job; true when the cache now holds it (its files are the
    // cache's), false when it refused it (they stay the caller's).
    bool SaveResumeInformation(const PObject& request, const PObject& reply, const ustring& tempPath,
                               const SourceStamp& source);
    // Whether a failed send is worth caching: time-out, I/O error, or any
    // failure after the session was paused or removed.
    bool IsInterruption(int result) const;

    int ConflictRenameLocal();
    // After a conflict reply: whether the server's item already holds the
    // content this request carries (an earlier attempt was kept, but the
    // engine ended before recording it). True with `kept` filled as a
    // reply to commit from.
    bool WasUploadKept(unsigned code, const PObject& request, PObject& kept);
    int BuildNumber() const;

    // The path was found naming the file sent, after the send: it was not
    // removed during the upload.
    bool sourceSeenAfterSend_ = false;
};

#endif  // LOFTRA_CORE_UPLOAD_LOCAL_HANDLER_H
