// ResumeTransMgr: the engine's memory of interrupted transfers. A handler
// whose upload or download of a large file breaks off caches the request it
// was sending, the reply it had and its temporary file under a token naming
// the transfer; the next event of the same path and direction takes the job
// out and continues. Memory only: the process-wide cache is made on first
// use and, at process exit, removes every file its jobs still own.
//
// At most `capacity` jobs (1024 for the process-wide cache); when full, the
// oldest job gives way, but only once it is at least 121 seconds old.
//
// Thread safety: every operation holds the cache's one (non-recursive) lock,
// file removals of dropped jobs included. GenToken and InitialCachedJob touch
// no shared state. Logs go to "resume_mgr".
#ifndef LOFTRA_CORE_RESUMETRANSMGR_H
#define LOFTRA_CORE_RESUMETRANSMGR_H

#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "PObject.h"
#include "SourceStamp.h"
#include "ustring.h"

class ResumeTransMgr {
public:
    // One cached transfer; a plain record, copied by value. A new job is
    // empty (empty strings, create time 0, null messages).
    struct CachedJob {
        ustring token;
        ustring working_dir;  // data files inside it belong to the job
        ustring temp_path;    // the job's own file (an upload's new signature)
        uint32_t create_time = 0;  // seconds since the epoch when filled
        PObject request;
        PObject reply;
        // An upload's: the file its body was read from as it was then
        // (untaken when not known).
        SourceStamp source;

        // Removes the files `message` refers to ("file"."data" only inside
        // the working directory, never the user's own file; "file"."signature";
        // "mac_attribute"."data") and empties it.
        void ClearPObject(PObject& message) const;
        // Drops the job: clears request and reply, removes the temporary
        // file, empties the fields.
        void Drop();
    };

    // Seconds a job is kept at least before a full cache may evict it.
    static constexpr uint32_t kMinimumAge = 121;
    static constexpr unsigned long kCapacity = 1024;

    typedef uint32_t (*Clock)();

    // `now` gives seconds since the epoch (time(2) when null).
    explicit ResumeTransMgr(unsigned long capacity, Clock now = nullptr);
    // Drops every job that is still cached.
    ~ResumeTransMgr();
    ResumeTransMgr(const ResumeTransMgr&) = delete;
    ResumeTransMgr& operator=(const ResumeTransMgr&) = delete;

    static ResumeTransMgr& GetInstance();

    // id in decimal, "|", b, "|", a.
    static ustring GenToken(uint64_t id, const ustring& a, const ustring& b);
    // Fills `job` with the given values and the create time now.
    static void InitialCachedJob(const ustring& token, const ustring& tempPath, const ustring& workingDir,
                                 const PObject& request, const PObject& reply, CachedJob& job);

    bool HasToken(const ustring& token);
    // -1 when a job with the same token is cached already (the older one
    // stays); 0 otherwise, also when the cache is full of young jobs and the
    // job was not cached (its files then stay the caller's).
    int Push(const CachedJob& job);
    // The same, telling whether the cache now holds `job`.
    int Push(const CachedJob& job, bool* cached);
    // 0 with the job moved out (its files are now the caller's), -1 when no
    // job has that token.
    int Take(const ustring& token, CachedJob& job);
    // Drops every job, removing their files.
    void Clear();
    size_t Size();

private:
    typedef std::list<CachedJob> JobList;

    uint32_t Now() const;

    const unsigned long capacity_;
    Clock clock_;
    std::map<ustring, JobList::iterator> index_;
    JobList jobs_;
    std::mutex lock_;
};

#endif  // LOFTRA_CORE_RESUMETRANSMGR_H
