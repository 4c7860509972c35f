// EventContext: the job context of one handled event. The context factory of
// the pipeline makes one per job; the dispatcher binds the pulled event, a
// copy of the session's registry entry and the session's connection
// parameters, and derives the event's paths. Every handler of the job reads
// and writes the event's state through it; abort walks and status queries
// of the scheduler reach it from other threads.
//
// Paths are confined to the session folder: an event path that is not a
// plain relative path (see ConfinedPath) derives no full or remote path and
// `IsPathSafe` is false; the dispatcher refuses such events.
//
// Thread safety: every operation takes the context's lock (not recursive)
// for the members it touches; references returned stay valid as long as the
// context but are read by the job's own thread only. Lock order: the
// scheduler's job list, then a context's lock.
#ifndef LOFTRA_CORE_EVENT_CONTEXT_H
#define LOFTRA_CORE_EVENT_CONTEXT_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "AbortFilter.h"
#include "ConnectionInfo.h"
#include "DBFileInfo.h"
#include "DaemonErrorHandler.h"
#include "EventBase.h"
#include "PStream.h"
#include "Registry.h"
#include "TransferStatus.h"
#include "VazeChannel.h"
#include "WorkerStatus.h"
#include "qor_mutex.h"
#include "ustring.h"

class EventContext;
class DelayedRedo;

namespace UINotify {
class Notification;
}

// A follow-up a handler asks for, run by the error step once the job's event
// has been finished or put back.
class ErrorCallback {
public:
    virtual ~ErrorCallback() {}
    virtual void Exec(EventContext& context) = 0;
};

// The jobs that are running now, which abort walks and status queries visit.
// The scheduler keeps one, so that walking it needs no framework lock (a pool
// removal holds that lock while it waits for the pool's jobs, and those jobs
// may themselves ask for an abort).
class EventContextList {
public:
    EventContextList() = default;
    EventContextList(const EventContextList&) = delete;
    EventContextList& operator=(const EventContextList&) = delete;

    void Add(EventContext* context);
    void Remove(EventContext* context);
    // Calls `visit` for every listed context under the list's lock; `visit`
    // may use the contexts' locked operations and nothing else that locks.
    template <typename Visit>
    void ForEach(Visit visit)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (EventContext* context : contexts_)
            visit(*context);
    }
    size_t Size();

private:
    std::mutex mutex_;
    std::set<EventContext*> contexts_;
};

class EventContext : public Vaze::ChannelHandlerContext {
public:
    typedef DaemonErrorHandler::ErrorAction ErrorAction;
    typedef WorkerStatus::WorkingType WorkingType;

    static const char* const kRecycleBinName;

    EventContext();
    ~EventContext() override;

    // Binding, by the dispatcher.
    void SetEvent(const EventHandle& event);
    void SetEntry(const Registry::Entry& entry);
    void SetConnectionInfo(const ConnectionInfo& info);
    // Derives the paths from the event and the entry, and reads the event
    // database's record of a file event's path.
    void Update();
    void SetDatabaseInfo(const DBFileInfo& info);
    DBFileInfo GetDatabaseInfo() const;

    // On the entry's event database, under the context's lock; 0, or -1
    // (logged) with the record left as it was.
    // With `inode`, the record's inode is set in the same transaction; with
    // `signature`, the file's new signature is those bytes (see
    // FileEventDB::setEventInfo).
    int UpdateDatabaseInfo(const DBFileInfo& info, const uint64_t* inode = nullptr,
                           const std::string* signature = nullptr);
    // The same write for work the server or the disk already holds, handed
    // to the database's grouped commit without waiting for it (see
    // FileEventDB::deferEventInfo): a record that cannot be written brings
    // the path back as a local change, whose upload finds what the server
    // holds and records it. 0, or -1 (logged) when nothing was taken.
    int DeferDatabaseInfo(const DBFileInfo& info, uint64_t inode, const std::string* signature);
    int RenameDatabaseInfo(const ustring& old_path, const ustring& new_path, unsigned long long sync_id,
                           unsigned long long max_sync_id);
    int CommitRemoveDatabase();
    int RemoveLocalDatabaseInfo();

    // The scheduler's side: the job list to join while the job runs, and the
    // service that puts events back after the retry pause.
    void SetJobList(EventContextList* list) { job_list_ = list; }
    void SetDelayedRedo(DelayedRedo* redo) { delayed_redo_ = redo; }
    DelayedRedo* GetDelayedRedo() const { return delayed_redo_; }
    // Joins and leaves the job list (each at most once; leaving is also done
    // by the destructor).
    void Enlist();
    void Delist();

    int GetId() const { return id_; }
    const EventHandle& GetEvent() const;
    EventHandle& GetEvent();
    const Registry::Entry& GetEntry() const;
    const ConnectionInfo& GetConnectionInfo() const;
    unsigned long long GetConnectionId() const;
    unsigned long long GetSessionId() const;
    unsigned long long GetViewId() const;
    // The event's path relative to the session folder for a file event, else
    // empty.
    ustring GetPath() const;
    // The event's type and type group: false (outputs untouched) when the
    // context holds no event. Safe from other threads.
    bool GetEventType(int& type, int& group) const;
    // False when the event's path (or a rename's destination) could leave the
    // session folder.
    bool IsPathSafe() const;
    ustring GetFullPath() const;
    ustring GetRealFullPath() const;
    ustring GetRemotePath() const;
    ustring GetLocalWatch() const;
    ustring GetRemoteWatch() const;
    ustring GetWorkingDirectory() const;
    ustring GetSignatureDirectory() const;
    ustring GetRecycleBinDir() const;
    FileEventDB* GetEventDatabase() const;
    // The same, or a process-wide database that is never opened (so its
    // operations fail) when the entry has none.
    FileEventDB* GetEventDatabaseSafe() const;
    BlackList2* GetBlackList() const;
    ProfileSet* ServerBlackLists() const;
    ProfileSet* ServerOnWriteProfileLists() const;
    WhiteListCpp* GetWhiteList() const;
    ForceHashCheckListCpp* GetForceHashCheckList() const;
    PStream& GetStream() { return stream_; }
    TransferStatus GetTransferStatus() const;

    int GetError() const;
    void SetError(int error);
    ErrorAction GetErrorAction() const;
    void SetErrorAction(ErrorAction action);
    ErrorCallback* GetErrorCallback() const;
    // Owns `callback`; the one before is deleted.
    void SetErrorCallback(ErrorCallback* callback);
    UINotify::Notification* GetUINotification() const;
    // Owns `notification`; the one before is deleted.
    void SetUINotification(UINotify::Notification* notification);
    WorkingType GetWorkingType() const;
    void SetWorkingType(WorkingType type);

    bool IsAbortable() const;
    // `reasons` is a bit mask of AbortFilter::Reason.
    void SetAbortable(bool abortable, int reasons);
    int GetAcceptedAbortReason() const;
    // Records the reason, then raises or clears the job's abort flag (which
    // the framework must have set).
    void SetAbort(bool abort, AbortFilter::Reason reason);
    bool IsPaused() const;
    // Set by the job's upload once it began reading its file: `unchanged`
    // tells whether the path still names that file as it was read (same
    // inode, size and times to the nanosecond). A newer create or modify
    // of the path then holds nothing the job will not send, and does not
    // abort it (see AbortFilter). IsSourceUnchanged is false until set; it
    // runs the check outside the context's lock.
    void SetSourceCheck(std::function<bool()> unchanged);
    bool IsSourceUnchanged() const;

private:
    // One write of the entry's event database, run under the caller's hold
    // of the lock; a missing database or a failed write is logged as
    // "<name>: ..." (the failure text ends in "." when `dotted`), -1.
    int WriteDatabase(const char* name, bool dotted, const std::function<int(FileEventDB&)>& write);

    static std::atomic<int> id_counter;

    const int id_;
    EventHandle event_;
    Registry::Entry entry_;
    ConnectionInfo connection_;
    ustring full_path_;
    ustring real_full_path_;
    ustring remote_path_;
    ustring working_dir_;
    ustring signature_dir_;
    bool path_safe_;
    DBFileInfo db_info_;
    mutable PStream stream_;
    ErrorAction error_action_;
    ErrorCallback* error_callback_;
    int error_;
    UINotify::Notification* notification_;
    bool abortable_;
    WorkingType working_type_;
    AbortFilter::Reason abort_reason_;
    int accepted_reasons_;
    std::shared_ptr<const std::function<bool()> > source_check_;
    mutable qor::ThreadMutex lock_;

    EventContextList* job_list_;
    DelayedRedo* delayed_redo_;
    bool listed_;
};

#endif  // LOFTRA_CORE_EVENT_CONTEXT_H
