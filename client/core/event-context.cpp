// The job context of one handled event.
#include "EventContext.h"

#include <string>

#include "ConfinedPath.h"
#include "EventGenerator.h"
#include "EventSystem.h"
#include "FileEvent.h"
#include "FileEventDB.h"
#include "Logger.h"
#include "ui-notification/UINotification.h"

namespace {
// Carries the state of one job while its event is handled: the event, copies of the session entry
// and connection, the paths derived from them, the cached database record, and the error and abort
// state. The setters store the inputs and Update then derives the rest, so Update has to follow
// SetEvent and SetEntry. Most access goes through lock_, while deleting replaced objects and
// running the source check happen outside it. Database writes hold the lock and refresh the cached
// record only after they succeed.
const char* const kComponent = "worker_debug";
// The key path of a message's file body while the stream moves it: the
// body of an upload request or of a download reply ("file.data", and
// "file.data.binary" for a body sent with its digest). Any other key path is
// no file body, and its bytes are not the transfer's progress.
bool IsFileBodyKeyPath(const std::string& path)
{
    static const std::string kBody = "file.data";
    // The character after the prefix decides: "file.data" and "file.data.binary" match, but
    // "file.database" has 'b' at index 9 and does not. A shorter path such as "file" already fails
    // the compare, so the index is not reached for it.
    return path.compare(0, kBody.size(), kBody) == 0 && (path.size() == kBody.size() || path[kBody.size()] == '.');
}
}  // namespace

const char* const EventContext::kRecycleBinName = "#RivaVuzoroz";
// fetch_add returns the value before the increment, so the first context gets id 0.
std::atomic<int> EventContext::id_counter{0};

// The list stores the bare pointer and does not own the context, which has to be removed before it
// is destroyed. The destructor sees to that through Delist.
void EventContextList::Add(EventContext* context)
{
    std::lock_guard<std::mutex> guard(mutex_);
    contexts_.insert(context);
}

void EventContextList::Remove(EventContext* context)
{
    std::lock_guard<std::mutex> guard(mutex_);
    contexts_.erase(context);
}

size_t EventContextList::Size()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return contexts_.size();
}

EventContext::EventContext()
    : id_(id_counter.fetch_add(1)),
      path_safe_(true),
      error_action_(DaemonErrorHandler::ERROR_ACTION_NONE),
      error_callback_(nullptr),
      error_(0),
      notification_(nullptr),
      abortable_(true),
      working_type_(WorkerStatus::WORKING_NONE),
      abort_reason_(AbortFilter::REASON_NONE),
      accepted_reasons_(AbortFilter::kAllReasons),
      job_list_(nullptr),
      delayed_redo_(nullptr),
      listed_(false)
{
}

EventContext::~EventContext()
{
    // Leaving the list comes first, so the list no longer holds this context while its members are
    // being torn down. The two deletes match the ownership taken by SetErrorCallback and
    // SetUINotification.
    Delist();
    delete error_callback_;
    delete notification_;
}

void EventContext::Enlist()
{
    // The flag makes repeated calls harmless, and a context without a job list is skipped. Delist
    // tests the same flag, so each Add is matched by at most one Remove.
    if (job_list_ != nullptr && !listed_) {
        listed_ = true;
        job_list_->Add(this);
    }
}

void EventContext::Delist()
{
    if (job_list_ != nullptr && listed_) {
        listed_ = false;
        job_list_->Remove(this);
    }
}

void EventContext::SetEvent(const EventHandle& event)
{
    // The handle is copied before the lock is taken, leaving only the move inside it.
    EventHandle copy(event);
    qor::LockGuard guard(lock_);
    event_ = std::move(copy);
}

void EventContext::SetEntry(const Registry::Entry& entry)
{
    qor::LockGuard guard(lock_);
    entry_ = entry;
}

void EventContext::SetConnectionInfo(const ConnectionInfo& info)
{
    qor::LockGuard guard(lock_);
    connection_ = info;
}

// Works in three steps: copy the inputs under lock_, build the paths and read the database without
// it, then publish all results under a second guard. Readers therefore see either the old set of
// derived values or the new one, and the database read does not hold them up.
void EventContext::Update()
{
    ustring path;
    bool file_event = false;
    bool safe = true;
    ustring local_path;
    ustring remote_root;
    ustring config_path;
    ustring working_dir;
    {
        qor::LockGuard guard(lock_);
        if (event_ && event_.GetTypeGroup() == EventSystem::EventTrait<FileEvent>::type_id) {
            file_event = true;
            const FileEvent* file = static_cast<const FileEvent*>(event_.GetEvent());
            path = file->GetPath();
            safe = ConfinedPath::IsSafeRelativePath(path);
            // A rename touches two places, so both its source and its target must be safe relative
            // paths. The cast is valid because the exact event type was just tested.
            if (event_.GetType() == EventSystem::EventTrait<FileRenameEvent>::type_id)
                safe = safe && ConfinedPath::IsSafeRelativePath(
                                   static_cast<const FileRenameEvent*>(file)->GetToPath());
        }
        local_path = entry_.local_path;
        remote_root = entry_.remote_path;
        config_path = entry_.config_path;
        working_dir = entry_.working_dir;
    }
    ustring full;
    ustring remote;
    if (file_event && safe) {
        // An empty path and "/" both mean the session root. With local path "/data/s" and path
        // "/a.txt", full becomes "/data/s/a.txt". A remote root of "/team" gives "/team/a.txt",
        // while a remote root of "/" gives "/a.txt", because plain joining would produce
        // "//a.txt".
        const bool root = path.empty() || path == "/";
        full = local_path;
        if (!root)
            full += path;
        if (remote_root == "/")
            remote = root ? ustring("/") : path;
        else if (root)
            remote = remote_root;
        else
            remote = remote_root + path;
    }
    DBFileInfo record;
    FileEventDB* db = GetEventDatabase();
    // The root's row is looked up as "/", even when the event carries an empty path. An unsafe
    // path fails the test before the query and so never reaches the database. Any result but 1
    // clears the record, so leftovers of a failed read are not published.
    if (file_event && safe && db != nullptr && db->getEventInfo(path.empty() ? ustring("/") : path, record) != 1)
        record.Clear();
    ustring signature = config_path;
    signature += "/db/sign";
    qor::LockGuard guard(lock_);
    // For an event that is not a file event, the full and remote paths and the record are
    // published empty, but path_safe_ is true. Only an unsafe file path makes it false.
    db_info_ = record;
    path_safe_ = safe;
    full_path_ = full;
    real_full_path_ = full;
    remote_path_ = remote;
    signature_dir_ = signature;
    working_dir_ = working_dir;
}

// These four hand out references without taking lock_, so a later setter changes what the caller
// sees. Code running beside the setters should use the locked getters below, which return copies.
const EventHandle& EventContext::GetEvent() const { return event_; }
EventHandle& EventContext::GetEvent() { return event_; }
const Registry::Entry& EventContext::GetEntry() const { return entry_; }
const ConnectionInfo& EventContext::GetConnectionInfo() const { return connection_; }

unsigned long long EventContext::GetConnectionId() const
{
    qor::LockGuard guard(lock_);
    return connection_.conn_id;
}

unsigned long long EventContext::GetSessionId() const
{
    qor::LockGuard guard(lock_);
    return entry_.sess_id;
}

unsigned long long EventContext::GetViewId() const
{
    qor::LockGuard guard(lock_);
    return entry_.view_id;
}

// Returns an empty string when there is no event or it is not a file event. A file event for the
// root may also carry an empty path, so emptiness alone does not tell these cases apart.
ustring EventContext::GetPath() const
{
    qor::LockGuard guard(lock_);
    if (!event_ || event_.GetTypeGroup() != EventSystem::EventTrait<FileEvent>::type_id)
        return ustring();
    return static_cast<const FileEvent*>(event_.GetEvent())->GetPath();
}

bool EventContext::GetEventType(int& type, int& group) const
{
    qor::LockGuard guard(lock_);
    if (!event_)
        return false;
    type = event_.GetType();
    group = event_.GetTypeGroup();
    return true;
}

bool EventContext::IsPathSafe() const
{
    qor::LockGuard guard(lock_);
    return path_safe_;
}

// Each generated getter evaluates its expression under lock_ and returns the result by value. For
// the pointer getters the lock covers only reading the pointer: the object still belongs to entry_
// or to this context, and goes away when its owner replaces or releases it.
#define LOFTRA_LOCKED_GETTER(Type, Name, expr) \
    Type EventContext::Name() const            \
    {                                          \
        qor::LockGuard guard(lock_);           \
        return expr;                           \
    }

LOFTRA_LOCKED_GETTER(ustring, GetFullPath, full_path_)
LOFTRA_LOCKED_GETTER(ustring, GetRealFullPath, real_full_path_)
LOFTRA_LOCKED_GETTER(ustring, GetRemotePath, remote_path_)
LOFTRA_LOCKED_GETTER(ustring, GetLocalWatch, entry_.local_path)
LOFTRA_LOCKED_GETTER(ustring, GetRemoteWatch, entry_.remote_path)
LOFTRA_LOCKED_GETTER(ustring, GetWorkingDirectory, working_dir_)
LOFTRA_LOCKED_GETTER(ustring, GetSignatureDirectory, signature_dir_)
LOFTRA_LOCKED_GETTER(FileEventDB*, GetEventDatabase, entry_.event_db.get())
LOFTRA_LOCKED_GETTER(BlackList2*, GetBlackList, entry_.black_list.get())
LOFTRA_LOCKED_GETTER(ProfileSet*, ServerBlackLists, entry_.server_black_lists.get())
LOFTRA_LOCKED_GETTER(ProfileSet*, ServerOnWriteProfileLists, entry_.server_on_write_profile_lists.get())
LOFTRA_LOCKED_GETTER(WhiteListCpp*, GetWhiteList, entry_.white_list.get())
LOFTRA_LOCKED_GETTER(ForceHashCheckListCpp*, GetForceHashCheckList, entry_.force_hash_check_list.get())
LOFTRA_LOCKED_GETTER(int, GetError, error_)
LOFTRA_LOCKED_GETTER(EventContext::ErrorAction, GetErrorAction, error_action_)
LOFTRA_LOCKED_GETTER(ErrorCallback*, GetErrorCallback, error_callback_)
LOFTRA_LOCKED_GETTER(UINotify::Notification*, GetUINotification, notification_)
LOFTRA_LOCKED_GETTER(EventContext::WorkingType, GetWorkingType, working_type_)
LOFTRA_LOCKED_GETTER(bool, IsAbortable, abortable_)
LOFTRA_LOCKED_GETTER(int, GetAcceptedAbortReason, accepted_reasons_)
LOFTRA_LOCKED_GETTER(bool, IsPaused, abort_reason_ == AbortFilter::REASON_SESSION_PAUSED)

#undef LOFTRA_LOCKED_GETTER

FileEventDB* EventContext::GetEventDatabaseSafe() const
{
    FileEventDB* db = GetEventDatabase();
    if (db != nullptr)
        return db;
    // Created on first use, shared by all contexts and never deleted, so callers can skip the null
    // test.
    static FileEventDB* never_opened = new FileEventDB();
    return never_opened;
}

void EventContext::SetDatabaseInfo(const DBFileInfo& info)
{
    qor::LockGuard guard(lock_);
    db_info_ = info;
}

DBFileInfo EventContext::GetDatabaseInfo() const
{
    qor::LockGuard guard(lock_);
    return db_info_;
}

// Reads entry_ without locking, so the caller must already hold lock_. The callback reports
// success with 0; any other value is logged and becomes -1. The name is only the log prefix, and
// dotted adds the closing full stop to the message.
int EventContext::WriteDatabase(const char* name, bool dotted, const std::function<int(FileEventDB&)>& write)
{
    FileEventDB* db = entry_.event_db.get();
    if (db == nullptr) {
        LF_ERROR(kComponent, "%s: Missing database handle.", name);
        return -1;
    }
    const int rc = write(*db);
    if (rc != 0) {
        LF_ERROR(kComponent, "%s: Failed to update database. (code: %d)%s", name, rc, dotted ? "." : "");
        return -1;
    }
    return 0;
}

int EventContext::UpdateDatabaseInfo(const DBFileInfo& info, const uint64_t* inode, const std::string* signature)
{
    qor::LockGuard guard(lock_);
    if (WriteDatabase("UpdateDatabaseInfo", false,
                      [&](FileEventDB& db) { return db.setEventInfo(info, inode, signature); }) != 0)
        return -1;
    db_info_ = info;
    return 0;
}

int EventContext::DeferDatabaseInfo(const DBFileInfo& info, uint64_t inode, const std::string* signature)
{
    qor::LockGuard guard(lock_);
    const unsigned long long session = entry_.sess_id;
    const ustring path = info.path;
    // Any type other than a directory or symlink is queued again as a plain file.
    const SupportedFileType type = info.fileType == DBFileInfo::TYPE_DIR       ? SUPPORTED_FILE_TYPE_DIRECTORY
                                   : info.fileType == DBFileInfo::TYPE_SYMLINK ? SUPPORTED_FILE_TYPE_SYMLINK
                                                                               : SUPPORTED_FILE_TYPE_FILE;
    // Only the session's id is kept: the database holds the callback until
    // its group is written, and must not hold its own session.
    const auto redo = [session, path, type] { PushSessionUploadEvent(session, path, type); };
    if (WriteDatabase("DeferDatabaseInfo", false, [&](FileEventDB& db) {
            return db.deferEventInfo(info, inode, signature, redo);
        }) != 0)
        return -1;
    // The cached record takes the new values as soon as the deferral is accepted, which can be
    // before the database has written the group.
    db_info_ = info;
    return 0;
}

int EventContext::RenameDatabaseInfo(const ustring& old_path, const ustring& new_path, unsigned long long sync_id,
                                     unsigned long long max_sync_id)
{
    qor::LockGuard guard(lock_);
    return WriteDatabase("RenameDatabaseInfo", false, [&](FileEventDB& db) {
        return db.renameLocalEventInfo(old_path, new_path, sync_id, max_sync_id);
    });
}

int EventContext::CommitRemoveDatabase()
{
    // The path is read before the guard because GetPath locks lock_ itself.
    const ustring path = GetPath();
    qor::LockGuard guard(lock_);
    if (WriteDatabase("RemoveDatabaseInfo", true, [&](FileEventDB& db) { return db.commitRemove(path); }) != 0)
        return -1;
    db_info_.Clear();
    return 0;
}

int EventContext::RemoveLocalDatabaseInfo()
{
    const ustring path = GetPath();
    qor::LockGuard guard(lock_);
    if (WriteDatabase("RemoveDatabaseInfo", true, [&](FileEventDB& db) { return db.rmLocalEventInfo(path); }) != 0)
        return -1;
    db_info_.Clear();
    return 0;
}

// Builds the name only and creates nothing. With a working directory of "/w" the result is
// "/w/#RivaVuzoroz". The directory comes from Update, so this needs to be called after it.
ustring EventContext::GetRecycleBinDir() const
{
    qor::LockGuard guard(lock_);
    ustring dir = working_dir_;
    dir += "/";
    dir += kRecycleBinName;
    return dir;
}

TransferStatus EventContext::GetTransferStatus() const
{
    // The stream keeps its own lock.
    ustring key_path;
    unsigned long long done = 0;
    unsigned long long total = 0;
    stream_.GetStatus(key_path, done, total);
    TransferStatus status;
    // Outside a file body the default status is returned, so byte counts of other message parts do
    // not show up as file progress.
    if (IsFileBodyKeyPath(std::string(key_path.c_str(), key_path.size()))) {
        status.SetSentSize(done);
        status.SetTotalSize(total);
        status.SetStatus(TransferStatus::STATUS_TRANSFERRING);
    }
    return status;
}

void EventContext::SetError(int error)
{
    qor::LockGuard guard(lock_);
    error_ = error;
}

void EventContext::SetErrorAction(ErrorAction action)
{
    qor::LockGuard guard(lock_);
    error_action_ = action;
}

// Takes ownership of the callback. The old one is deleted after the lock is released, so its
// destructor does not run under lock_. Passing the pointer already held must not delete it, hence
// the comparison. SetUINotification follows the same pattern.
void EventContext::SetErrorCallback(ErrorCallback* callback)
{
    ErrorCallback* old = nullptr;
    {
        qor::LockGuard guard(lock_);
        old = error_callback_;
        error_callback_ = callback;
    }
    if (old != callback)
        delete old;
}

void EventContext::SetUINotification(UINotify::Notification* notification)
{
    UINotify::Notification* old = nullptr;
    {
        qor::LockGuard guard(lock_);
        old = notification_;
        notification_ = notification;
    }
    if (old != notification)
        delete old;
}

void EventContext::SetWorkingType(WorkingType type)
{
    qor::LockGuard guard(lock_);
    working_type_ = type;
}

void EventContext::SetAbortable(bool abortable, int reasons)
{
    qor::LockGuard guard(lock_);
    abortable_ = abortable;
    accepted_reasons_ = reasons;
}

// The reason is stored before the base class flag changes, so a thread that sees the abort and
// then takes lock_ finds the matching reason. IsPaused looks at the reason alone, so ending a
// pause also needs a reason other than REASON_SESSION_PAUSED.
void EventContext::SetAbort(bool abort, AbortFilter::Reason reason)
{
    qor::LockGuard guard(lock_);
    abort_reason_ = reason;
    Vaze::ChannelHandlerContext::SetAbort(abort);
}

void EventContext::SetSourceCheck(std::function<bool()> unchanged)
{
    auto check = std::make_shared<const std::function<bool()> >(std::move(unchanged));
    qor::LockGuard guard(lock_);
    source_check_ = std::move(check);
}

bool EventContext::IsSourceUnchanged() const
{
    std::shared_ptr<const std::function<bool()> > check;
    {
        qor::LockGuard guard(lock_);
        check = source_check_;
    }
    // The check runs without lock_, so it may call back into this context or take long. The shared
    // pointer copied above keeps it alive if SetSourceCheck replaces it meanwhile. With no check
    // set, or an empty function, the answer is false: the source counts as unchanged only when a
    // check confirms it.
    return check && *check && (*check)();
}
