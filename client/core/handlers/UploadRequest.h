// UploadRequest: building the upload request of one local path. Each part
// of the request (content, modification time, Mac metadata, execution bit)
// either carries new data or "refer"s to the version recorded in the event
// database. Content goes whole, as an rsync delta against the recorded
// signature, or not at all; one read of the file gives its MD4, its new
// signature and the delta; a whole file is read and sent as one content
// (see PrepareFileBlock). A
// file whose size, time and type still match its record is not read at all
// (the weak check).
//
// These are the pure steps over a file, its record and the job's settings;
// the upload handler feeds them from its context and sends the result.
// Every function runs on the caller's thread and keeps no state. Logs go to
// "worker_debug".
#ifndef LOFTRA_CORE_UPLOADREQUEST_H
#define LOFTRA_CORE_UPLOADREQUEST_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>

#include "DBFileInfo.h"
#include "FileLib.h"
#include "PObject.h"
#include "ProtocolFactory.h"
#include "SourceStamp.h"
#include "TempFile.h"
#include "ustring.h"

class FileEventDB;
class ForceHashCheckListCpp;

// What building a request needs of the job; the handler fills it from its
// context. Pointers are the caller's and must outlive the calls.
struct UploadJob {
    int worker_id = 0;
    ustring full_path;       // the event's local file
    ustring real_full_path;  // the same as it is on disk
    ustring relative_path;   // below the session root, leading "/"
    ustring local_watch;     // the session root; the source is opened below it without following links
    ustring remote_watch;    // the session's server folder
    ustring working_dir;     // temporary files (delta, link file, AppleDouble)
    ustring conflict_policy;
    bool is_msdos = false;   // FAT volume: bit 0 of times is cleared
    int attribute_check_strength = 0;
    const ForceHashCheckListCpp* force_hash_list = nullptr;
    int* abort_flag = nullptr;  // polled by the file read
    FileEventDB* db = nullptr;  // for the local-time update of a fake request
    ProtocolFactory factory;    // stamps the action and the header members
    // Called with the stamp of a regular file as soon as it is opened for
    // its read, before the read: the job's abort check starts there.
    std::function<void(const SourceStamp&)> read_begun;
};

class UploadRequest {
public:
    // Plain uploads go up to this size; larger files go resumably.
    static constexpr uint64_t kResumableAbove = 524288;

    // The whole request for `file` (the File opened on the full path):
    // 0, or a negative code (-3 for an unsupported type; the file block's
    // or the Mac metadata's code). `signature` receives the new signature
    // of the content unless the weak check spares the read.
    // `stamp`, when given, receives what a regular file's content was read
    // from (untaken when nothing was read). With `inMemory`, a regular file
    // sent whole and no larger than kResumableAbove is copied into memory
    // rather than into the working directory; the request's data then holds
    // that copy, and its signature goes to *inMemory instead of `signature`
    // (left empty when there is none).
    static int PrepareUploadRequest(const UploadJob& job, bool resumable, const File& file,
                                    const DBFileInfo& record, PObject& request, TempFile& signature,
                                    SourceStamp* stamp = nullptr, std::string* inMemory = nullptr);
    // The "file" member for the request's type: 0, -1 (the file changed
    // while it was read) or -3. A regular file is opened below the session
    // root without following a link. The body sent is the content whose
    // MD4 is sent: a copy in memory (see PrepareUploadRequest), a clone in
    // the working directory where the file system makes one, the file
    // itself read in place with a PObject::Source that holds back the
    // body's end if a write reached the file since the read (when
    // ReadableInPlace), or else a copy in the working directory. `file` is
    // the job's path as its handler examined it.
    static int PrepareFileBlock(const UploadJob& job, const File& file, const DBFileInfo& record,
                                SupportedFileType type, PObject& request, TempFile& signature,
                                SourceStamp* stamp = nullptr, std::string* inMemory = nullptr);
    // Whether the session's path still names the file `stamp` was taken
    // from, unwritten since.
    static bool SourceUnchanged(const UploadJob& job, const SourceStamp& stamp);
    static int PrepareMtime(const UploadJob& job, const File& file, const DBFileInfo& record, PObject& request);
    static int PrepareMacAttrFile(const UploadJob& job, const DBFileInfo& record, PObject& request);
    static int PrepareExecBit(const File& file, const DBFileInfo& record, PObject& request);
    // True when every part refers to the recorded version: nothing to send.
    static bool IsFakeUploadRequest(const UploadJob& job, const DBFileInfo& record, const PObject& request);
    // Brings the record's local modification time up to date; 0.
    static int CheckAndHandleOnlyMtimeChange(const UploadJob& job, const File& file, DBFileInfo& record);
    // The header message of servers from build 4000: the request without
    // its data blocks ("file"."data", "file"."signature",
    // "mac_attribute"."data").
    static PObject MakeHeader(const PObject& request);
    static uint32_t AdjustMtime(bool isMsdos, uint32_t mtime) { return isMsdos ? (mtime & ~1u) : mtime; }
    // The local time to record for a file whose time is `mtime` at `now`:
    // 0 when the file was written within the last second or so, since a
    // write right after the record could keep the same size and second and
    // pass the weak check; the next check then reads the file.
    static uint32_t RecordableLocalMtime(uint32_t mtime, time_t now);
    // The exact stamp to record for content read from `stamp`: its
    // modification time in nanoseconds, or 0 when a write after the open
    // could carry the same time: the file was written less than two ticks
    // (`tickNs`, of the coarse clock that file times come from) before it
    // was opened, or, on a file system that keeps whole seconds, within the
    // second before that.
    static int64_t RecordableLocalStamp(const SourceStamp& stamp, int64_t tickNs);
    // Whether content read from `stamp`'s file in place can be checked by
    // its stamp: a write after the open must move a time the stamp holds,
    // so both the modification and the change time lie as far back as
    // RecordableLocalStamp asks.
    static bool ReadableInPlace(const SourceStamp& stamp, int64_t tickNs);
    // Makes `clone` (a handle without a file) a clone of the open `source`
    // in the job's working directory: true, or false with no file made
    // (another file system, or one without clones).
    static bool CloneInto(const UploadJob& job, const SourceStamp& stamp, int source, TempFile& clone);
    // The tick of the clock that file times come from, in nanoseconds.
    static int64_t FileClockTickNs();
    // The record the database holds after a successful upload: the old one
    // with what the request sent and what the server replied (`localMtime`
    // already adjusted for FAT; an empty `signaturePath` keeps the old one).
    static DBFileInfo MakeCommitRecord(const PObject& request, const PObject& reply, const DBFileInfo& old,
                                       const ustring& relativePath, uint32_t localMtime,
                                       const ustring& signaturePath);
    // The server path of a session-relative path.
    static ustring ServerPath(const ustring& remoteWatch, const ustring& relativePath);
};

#endif  // LOFTRA_CORE_UPLOADREQUEST_H
