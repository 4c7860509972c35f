// Running transfers and their rates.
#include "worker-info-manager.h"

#include <chrono>
#include <utility>

#include "Logger.h"

namespace {

const char* const kComponent = "ui_mgr_debug";

// Both counts become doubles before the division, since 250 / 1000 in integers would be 0 instead
// of 25 per cent.
double Progress(const WorkerInfoManager::process_file_t& file)
{
    // A transfer of unknown size shows no progress rather than a division
    // by zero.
    if (file.trans_bytes == 0 || file.total_bytes == 0) {
        return 0.0;
    }
    return static_cast<double>(file.trans_bytes) / static_cast<double>(file.total_bytes) * 100.0;
}

}  // namespace

// Leaves out action, counts and samples, which is why merge can rewrite those fields in an entry
// without disturbing its place in a set.
bool WorkerInfoManager::process_file_t::operator<(const process_file_t& other) const
{
    if (session_id != other.session_id) {
        return session_id < other.session_id;
    }
    return path < other.path;
}

// Not the equivalence the sets use: they go by operator<, where an empty path is an ordinary value
// and no wildcard.
bool WorkerInfoManager::process_file_t::operator==(const process_file_t& key) const
{
    if (session_id != key.session_id) {
        return false;
    }
    return key.path.empty() || path == key.path;
}

WorkerInfoManager::WorkerInfoManager(Clock clock) : m_clock(std::move(clock)) {}

int64_t WorkerInfoManager::now() const
{
    if (m_clock) {
        return m_clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::set<WorkerInfoManager::process_file_t> WorkerInfoManager::getProcessFileList()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files;
}

int WorkerInfoManager::numOfItem()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_files.size());
}

void WorkerInfoManager::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_files.clear();
}

void WorkerInfoManager::removeBySession(uint64_t session_id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // erase returns the following entry, so the iterator is advanced only when nothing was erased.
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->session_id == session_id) {
            it = m_files.erase(it);
        } else {
            ++it;
        }
    }
}

// Walks both sets once, side by side, which works because they share one order. With /a and /b
// current and /a and /c incoming, /a meets its old entry, /b is passed over as ended, and /c finds
// no partner.
void WorkerInfoManager::merge(std::set<process_file_t> incoming)
{
    // One stamp serves the whole reply, and the clock is called before the lock is taken.
    const int64_t stamp = now();
    std::lock_guard<std::mutex> guard(m_lock);
    std::set<process_file_t> merged;
    auto c = m_files.begin();
    // Entries move between the sets as whole nodes, and a transfer's
    // samples move with it: a reply costs no copy of a path or a log.
    while (!incoming.empty()) {
        // Extracting the node makes the entry writable, which it is not inside the set. Session
        // and path must stay unchanged, or the insertion order below breaks.
        auto node = incoming.extract(incoming.begin());
        process_file_t& n = node.value();
        n.progress = Progress(n);
        n.update_time = stamp;
        n.bit_rate = 0.0;
        // Transfers of the current set sorting before this one have ended.
        while (c != m_files.end() && *c < n) {
            ++c;
        }
        // The loop above ruled out *c < n; with n < *c ruled out too, both are the same transfer.
        if (c != m_files.end() && !(n < *c)) {
            if (c->action == n.action) {
                // The iterator steps on before its node leaves the set; afterwards it could no
                // longer be advanced.
                auto seen = m_files.extract(c++);
                n.transfer_log = std::move(seen.value().transfer_log);
                n.transfer_log.push_back({n.trans_bytes, n.update_time});
                while (n.transfer_log.size() > kMaxSamples) {
                    n.transfer_log.pop_front();
                }
                // Taken after the trimming, which may have removed the earlier front.
                const transfer_log_t& oldest = n.transfer_log.front();
                // The counts are unsigned, so a count that fell back would wrap to a huge
                // difference. A lone sample is compared with itself and leaves the rate at 0.
                if (n.trans_bytes > oldest.trans_bytes) {
                    const double moved = static_cast<double>(n.trans_bytes - oldest.trans_bytes);
                    // If the clock stood still or went back, the bytes moved stand in for the
                    // rate, which avoids dividing by zero or a negative time.
                    n.bit_rate = oldest.time < n.update_time
                                     ? moved * 1000.0 / static_cast<double>(n.update_time - oldest.time)
                                     : moved;
                }
            } else {
                // The action changed: the old entry stays behind with its samples, and measuring
                // starts anew.
                ++c;
            }
        }
        // Entries arrive in ascending order, so the end is the right hint and no search is needed.
        merged.insert(merged.end(), std::move(node));
    }
    m_files.swap(merged);
}

// Stores the entries as given, without working out progress, rate or stamp as merge does.
void WorkerInfoManager::replace(const std::set<process_file_t>& files)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_files = files;
}

void WorkerInfoManager::dump()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const process_file_t& f : m_files) {
        LF_DEBUG(kComponent, "transfer [%llu] %s: %s %llu/%llu bytes, %.1f %%, %.0f B/s, %zu samples, at %lld",
                 static_cast<unsigned long long>(f.session_id), f.path.c_str(), f.action.c_str(),
                 static_cast<unsigned long long>(f.trans_bytes), static_cast<unsigned long long>(f.total_bytes),
                 f.progress, f.bit_rate, f.transfer_log.size(), static_cast<long long>(f.update_time));
    }
}
