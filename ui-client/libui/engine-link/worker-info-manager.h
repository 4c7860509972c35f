// The set of transfers the engine is running, as its get_status replies list
// them, with a rate worked out from the replies' successive byte counts.
// Written by the engine supervisor, read (as copies) by the status window.
#ifndef LOFTRA_LIBUI_WORKER_INFO_MANAGER_H
#define LOFTRA_LIBUI_WORKER_INFO_MANAGER_H

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <set>

#include "ustring.h"

class WorkerInfoManager {
public:
    // One sample of a transfer's progress.
    struct transfer_log_t {
        uint64_t trans_bytes = 0;
        int64_t time = 0;  // milliseconds since 1970
    };

    // Most samples a transfer keeps, the oldest dropped first.
    static constexpr size_t kMaxSamples = 6;

    // One running transfer. Ordered (and identified) by session, then path.
    struct process_file_t {
        uint64_t session_id = 0;
        ustring path;
        ustring action;  // what is being done, as the engine words it
        uint64_t trans_bytes = 0;
        uint64_t total_bytes = 0;
        int64_t update_time = 0;  // milliseconds since 1970 of the last merge seeing it
        std::list<transfer_log_t> transfer_log;  // oldest first
        double bit_rate = 0.0;  // bytes per second
        double progress = 0.0;  // per cent done

        bool operator<(const process_file_t& other) const;
        // Asymmetric: never across sessions; an empty right-hand path
        // matches every transfer of its session.
        bool operator==(const process_file_t& key) const;
    };

    using Clock = std::function<int64_t()>;

    // `clock`: milliseconds since 1970; the system clock when empty.
    explicit WorkerInfoManager(Clock clock = Clock());
    WorkerInfoManager(const WorkerInfoManager&) = delete;
    WorkerInfoManager& operator=(const WorkerInfoManager&) = delete;

    // A copy taken under the lock: readers work on it unlocked.
    std::set<process_file_t> getProcessFileList();
    int numOfItem();
    void clear();
    void removeBySession(uint64_t session_id);
    // Makes the set exactly `incoming`, carrying each transfer's samples and
    // rate over from the current set while its action stays the same; a
    // transfer missing from `incoming` is forgotten.
    void merge(std::set<process_file_t> incoming);
    void replace(const std::set<process_file_t>& files);
    // Every entry's fields to the log (debug level).
    void dump();

private:
    int64_t now() const;

    Clock m_clock;
    std::mutex m_lock;
    std::set<process_file_t> m_files;
};

#endif
