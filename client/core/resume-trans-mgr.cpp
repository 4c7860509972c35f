// The resume cache: interrupted transfers by token, oldest first.
#include "ResumeTransMgr.h"

#include <ctime>

#include "FileOp.h"
#include "Logger.h"
#include "pobject-helper.h"

// Keeps unfinished transfers so that they can be picked up again, in a bounded queue with an index
// from token to position, both guarded by lock_. Push appends a job and, when the cache is full,
// gives up the front one if it is old enough; Take moves a job out to the caller. A job that is
// evicted or cleared goes through Drop, which deletes its temporary file, while a taken job leaves
// its file to the caller.
void ResumeTransMgr::CachedJob::ClearPObject(PObject& message) const
{
    PObjectHelper::ClearPObject(message, working_dir);
}

void ResumeTransMgr::CachedJob::Drop()
{
    ClearPObject(request);
    ClearPObject(reply);
    if (!temp_path.empty())
        FSRemove(temp_path);
    token.clear();
    working_dir.clear();
    temp_path.clear();
    create_time = 0;
    source = SourceStamp();
}

ResumeTransMgr::ResumeTransMgr(unsigned long capacity, Clock now) : capacity_(capacity), clock_(now) {}

ResumeTransMgr::~ResumeTransMgr()
{
    Clear();
}

ResumeTransMgr& ResumeTransMgr::GetInstance()
{
    static ResumeTransMgr instance(kCapacity);
    return instance;
}

uint32_t ResumeTransMgr::Now() const
{
    return clock_ ? clock_() : static_cast<uint32_t>(time(nullptr));
}

// The second string goes before the first: id 7, a "x" and b "y" give "7|y|x". Push and lookup
// must build the token the same way to meet.
ustring ResumeTransMgr::GenToken(uint64_t id, const ustring& a, const ustring& b)
{
    std::string token = std::to_string(id);
    token += "|";
    token += b.c_str();
    token += "|";
    token += a.c_str();
    return ustring(token);
}

void ResumeTransMgr::InitialCachedJob(const ustring& token, const ustring& tempPath, const ustring& workingDir,
                                      const PObject& request, const PObject& reply, CachedJob& job)
{
    job.token = token;
    job.temp_path = tempPath;
    job.working_dir = workingDir;
    job.create_time = static_cast<uint32_t>(time(nullptr));
    job.request = request;
    job.reply = reply;
}

bool ResumeTransMgr::HasToken(const ustring& token)
{
    std::lock_guard<std::mutex> guard(lock_);
    return index_.count(token) != 0;
}

int ResumeTransMgr::Push(const CachedJob& job)
{
    return Push(job, nullptr);
}

int ResumeTransMgr::Push(const CachedJob& job, bool* cached)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (cached)
        *cached = false;
    // A second job with a known token is refused and the first stays, so index_ keeps one position
    // for each token.
    if (index_.count(job.token)) {
        LF_CRIT("resume_mgr", "collision of token %s", job.token.c_str());
        return -1;
    }
    if (jobs_.size() >= capacity_) {
        if (jobs_.empty())
            return 0;  // a cache of capacity 0 keeps nothing
        CachedJob& oldest = jobs_.front();
        const uint32_t now = Now();
        // A clock that went back counts the job as young rather than ancient.
        if (now < oldest.create_time || now - oldest.create_time < kMinimumAge)
            return 0;
        // The index entry goes first, because Drop clears the token it is found by.
        index_.erase(oldest.token);
        oldest.Drop();
        jobs_.pop_front();
    }
    jobs_.push_back(job);
    index_[job.token] = std::prev(jobs_.end());
    if (cached)
        *cached = true;
    return 0;
}

int ResumeTransMgr::Take(const ustring& token, CachedJob& job)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = index_.find(token);
    if (found == index_.end())
        return -1;
    // The position is copied out before the index entry that holds it is erased.
    JobList::iterator position = found->second;
    index_.erase(found);
    job = std::move(*position);
    jobs_.erase(position);
    return 0;
}

void ResumeTransMgr::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (CachedJob& job : jobs_)
        job.Drop();
    jobs_.clear();
    index_.clear();
}

size_t ResumeTransMgr::Size()
{
    std::lock_guard<std::mutex> guard(lock_);
    return jobs_.size();
}
