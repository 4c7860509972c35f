// The file-status database as the engine opens it at link, and the store of
// the file-status tracker over it.
#include "engine-fstat.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "FileStatusDB.h"
#include "FileStatusTracker.h"
#include "Logger.h"

namespace {

const char* const kComponent = "fstat_db_debug";

// How long the writer gathers changes before it writes them: a reader
// outside the engine shows a status this much later at most, and a first
// backup's two rows per file share a transaction with hundreds of others.
const auto kGather = std::chrono::milliseconds(20);
// Changes waiting at most; a caller finding more waits for the writer.
const size_t kMostWaiting = 65536;

// Rows are written by one thread, one transaction per batch. Two
// transactions per file (its syncing row in, then out) cost as much as a
// tenth of a small file's upload, and a push wrote its row inside the pool's
// lock. Changes keep their order: a path's row goes out after it came in.
class BatchedStore : public FileStatusStore {
public:
    int setFileSyncStat(const FileStatusInfo& info) override { return Queue(FileStatusChange{false, info}); }
    int rmFileStatByPath(const ustring& full_path) override
    {
        FileStatusChange change;
        change.remove = true;
        change.info.path = full_path;
        return Queue(change);
    }

    void Start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable())
            return;
        stopping_ = false;
        try {
            thread_ = std::thread([this] { Run(); });
            running_ = true;
        } catch (const std::system_error& e) {
            // Each change is then written by its caller.
            LF_ERROR(kComponent, "cannot start the file-status writer (%s)", e.what());
        }
    }

    // Returns once every change queued before the call is written.
    void Flush()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t target = queued_;
        flush_target_ = std::max(flush_target_, target);
        work_.notify_one();
        room_.wait(lock, [&] { return written_ >= target || !running_; });
    }

    // Writes what is queued and ends the writer.
    void Stop()
    {
        std::thread writer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            work_.notify_one();
            writer.swap(thread_);
        }
        if (writer.joinable())
            writer.join();
    }

private:
    int Queue(const FileStatusChange& change)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return waiting_.size() < kMostWaiting || !running_; });
        if (!running_) {
            // After the writer's last batch, so still in order.
            lock.unlock();
            return FileStatusDB::applyChanges({change});
        }
        waiting_.push_back(change);
        ++queued_;
        // The writer needs waking only for a first change, or to end its
        // gathering early for a full queue: a wake for every change would
        // cost two system calls and a switch of threads each.
        if (waiting_.size() == 1 || waiting_.size() >= kMostWaiting)
            work_.notify_one();
        return 0;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            work_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
            if (waiting_.empty()) {
                running_ = false;
                room_.notify_all();
                return;
            }
            work_.wait_for(lock, kGather, [this] {
                return stopping_ || flush_target_ > written_ || waiting_.size() >= kMostWaiting;
            });
            std::vector<FileStatusChange> batch;
            batch.swap(waiting_);
            room_.notify_all();  // for a caller waiting on a full queue
            lock.unlock();
            if (FileStatusDB::applyChanges(batch) != 0)
                LF_ERROR(kComponent, "%zu file-status change(s) not written: the database cannot be opened",
                         batch.size());
            lock.lock();
            written_ += batch.size();
            room_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;  // the writer waits here
    std::condition_variable room_;  // callers wait here: for room, or for a flush
    std::vector<FileStatusChange> waiting_;
    std::thread thread_;
    bool running_ = false;  // the writer takes changes (until it has ended)
    bool stopping_ = false;
    uint64_t queued_ = 0;        // changes queued since the start
    uint64_t written_ = 0;       // of those, written (or failed)
    uint64_t flush_target_ = 0;  // a flush waits for written_ to reach it
};

// Never destroyed: a writer still running as the process ends must not meet
// a destroyed store.
BatchedStore& Store()
{
    static BatchedStore* store = new BatchedStore;
    return *store;
}

}  // namespace

void EngineFStatOpen(const ustring& path)
{
    FileStatusDB::initialize(path);
    FileStatusDB::removeAllEntry();
    Store().Start();
    SetFileStatusStore(&Store());
}

void EngineFStatClose()
{
    SetFileStatusStore(nullptr);
    Store().Stop();
    FileStatusDB::destroy();
}

void EngineFStatFlush() { Store().Flush(); }

int EngineFStatMarkNoAccess(const std::vector<EngineNoAccessItem>& items)
{
    std::vector<FileStatusInfo> rows;
    rows.reserve(items.size());
    for (const EngineNoAccessItem& item : items) {
        FileStatusInfo row;
        row.fileType = item.is_folder ? 1 : 0;
        row.syncStatus = 5;  // no access
        row.path = item.path;
        rows.push_back(row);
    }
    // After the queued changes: a syncing row of one of them must not
    // overwrite its "no access".
    Store().Flush();
    return FileStatusDB::dumpFileSyncStat(rows) == 0 ? 0 : -1;
}
