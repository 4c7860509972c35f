// Registry: the session table.
#include "Registry.h"

#include <atomic>

#include "Logger.h"

namespace {

// Keeps one record per session in an ordered map, beside a per-connection set of the sessions that
// are not paused. Set, Pause, Remove and Clear change both under the same mutex, so a count read
// from the sets agrees with what they last stored. Lookups copy records out under that mutex, and
// the copies share the larger objects by reference count. Removal takes records out under the lock
// but destroys them after it. Recycle times sit in the records, and the listener told about them
// has a separate mutex.
const char* const kComponent = "client_debug";

// Null until SetEventDBDeleter runs. It is atomic because the last share of a database can be
// dropped on a different thread from the one that installed the deleter.
std::atomic<void (*)(FileEventDB*)> g_event_db_deleter{nullptr};

}  // namespace

// Specialised because FileEventDB is an incomplete type here and cannot be deleted directly, so
// the last holder hands the object to the installed deleter.
template <>
void shared_pointer<FileEventDB>::dereference()
{
    // Both fields are emptied before the count is touched, so a second call on the same pointer
    // stops at the null check and cannot give up its share twice.
    Block* block = block_;
    FileEventDB* object = object_;
    block_ = nullptr;
    object_ = nullptr;
    if (block == nullptr) {
        return;
    }
    // The decision is taken into `last` while locked. With two holders the first brings the count
    // from 2 to 1 and leaves, and the second brings it to 0 and cleans up. After the unlock, a
    // holder that was not last must not touch the block, which the other may already have deleted.
    pthread_mutex_lock(&block->mutex);
    bool last = --block->count == 0;
    pthread_mutex_unlock(&block->mutex);
    if (!last) {
        return;
    }
    pthread_mutex_destroy(&block->mutex);
    delete block;
    if (object != nullptr) {
        void (*deleter)(FileEventDB*) = g_event_db_deleter.load();
        LF_ASSERT(kComponent, deleter != nullptr, "an event database was shared without a deleter");
        deleter(object);
    }
}

void Registry::SetEventDBDeleter(void (*deleter)(FileEventDB*)) { g_event_db_deleter = deleter; }

Registry::Entry::Entry() { clear(); }

// Every field is listed by hand, so a new one has to be added here, in operator= and, if it has a
// default, in clear(); otherwise copies silently lose it.
Registry::Entry::Entry(const Entry& other)
    : conn_id(other.conn_id),
      sess_id(other.sess_id),
      view_id(other.view_id),
      node_id(other.node_id),
      recycle_time(other.recycle_time),
      recursive(other.recursive),
      local_path(other.local_path),
      working_dir(other.working_dir),
      remote_path(other.remote_path),
      config_path(other.config_path),
      share_name(other.share_name),
      is_msdos(other.is_msdos),
      sync_mode(other.sync_mode),
      paused(other.paused),
      perm_mode(other.perm_mode),
      sync_direction(other.sync_direction),
      conflict_policy(other.conflict_policy),
      rename_conflict(other.rename_conflict),
      ignore_server_remove(other.ignore_server_remove),
      ignore_local_remove(other.ignore_local_remove),
      attribute_check_strength(other.attribute_check_strength),
      server_black_lists(other.server_black_lists),
      server_on_write_profile_lists(other.server_on_write_profile_lists),
      black_list(other.black_list),
      white_list(other.white_list),
      event_db(other.event_db),
      force_hash_check_list(other.force_hash_check_list)
{
}

Registry::Entry& Registry::Entry::operator=(const Entry& other)
{
    conn_id = other.conn_id;
    sess_id = other.sess_id;
    view_id = other.view_id;
    node_id = other.node_id;
    recycle_time = other.recycle_time;
    recursive = other.recursive;
    local_path = other.local_path;
    working_dir = other.working_dir;
    remote_path = other.remote_path;
    config_path = other.config_path;
    share_name = other.share_name;
    is_msdos = other.is_msdos;
    sync_mode = other.sync_mode;
    paused = other.paused;
    perm_mode = other.perm_mode;
    sync_direction = other.sync_direction;
    conflict_policy = other.conflict_policy;
    rename_conflict = other.rename_conflict;
    ignore_server_remove = other.ignore_server_remove;
    ignore_local_remove = other.ignore_local_remove;
    attribute_check_strength = other.attribute_check_strength;
    // Assigning an entry to itself leaves its shares alone; the plain values above can be
    // self-assigned without harm.
    if (this != &other) {
        server_black_lists = other.server_black_lists;
        server_on_write_profile_lists = other.server_on_write_profile_lists;
        black_list = other.black_list;
        white_list = other.white_list;
        event_db = other.event_db;
        force_hash_check_list = other.force_hash_check_list;
    }
    return *this;
}

Registry::Entry::~Entry() = default;

void Registry::Entry::clear()
{
    conn_id = 0;
    sess_id = 0;
    view_id = 0;
    node_id = 0;
    recycle_time = 0;
    sync_direction = 0;
    attribute_check_strength = 0;
    recursive = false;
    is_msdos = false;
    sync_mode = false;
    ignore_server_remove = false;
    ignore_local_remove = false;
    local_path.clear();
    working_dir.clear();
    remote_path.clear();
    config_path.clear();
    share_name.clear();
    // A new or cleared entry counts as paused, so storing it does not make the session active
    // until someone sets this to false.
    paused = true;
    perm_mode = 2;
    conflict_policy = "compare_mtime";
    rename_conflict = true;
    server_black_lists = static_cast<ProfileSet*>(nullptr);
    black_list = static_cast<BlackList2*>(nullptr);
    white_list = static_cast<WhiteListCpp*>(nullptr);
    force_hash_check_list = static_cast<ForceHashCheckListCpp*>(nullptr);
    event_db = static_cast<FileEventDB*>(nullptr);
}

Registry* Registry::getInstance()
{
    // The language makes this initialisation happen once even when several threads make the first
    // call together.
    static Registry instance;
    return &instance;
}

int Registry::Find(uint64_t id, Entry& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        return 0;
    }
    out = it->second;
    return 1;
}

// With sessions 3, 7 and 9, id 3 gives 7 and id 9 wraps round to 3. An absent id such as 5 also
// gives 3, not 7, so a caller whose current session was removed starts its round again.
int Registry::FindNext(uint64_t id, Entry& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) {
        return 0;
    }
    auto it = m_entries.find(id);
    if (it != m_entries.end()) {
        ++it;
    }
    if (it == m_entries.end()) {
        it = m_entries.begin();
    }
    out = it->second;
    return 1;
}

int Registry::Find(const SearchCriteria& criteria, std::vector<Entry>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int appended = 0;
    for (const auto& item : m_entries) {
        const Entry& entry = item.second;
        // The criteria combine: an entry must meet each one that is set. A conn_id of 2 with
        // view_id 0 and an empty path selects all sessions of connection 2.
        if ((criteria.conn_id != 0 && entry.conn_id != criteria.conn_id) ||
            (criteria.view_id != 0 && entry.view_id != criteria.view_id) ||
            (!criteria.path.empty() && !(entry.remote_path == criteria.path))) {
            continue;
        }
        out.push_back(entry);
        ++appended;
    }
    return appended;
}

void Registry::GetAll(std::vector<Entry>& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out.clear();
    out.reserve(m_entries.size());
    for (const auto& item : m_entries) {
        out.push_back(item.second);
    }
}

int Registry::GetAcitveSessionCount(uint64_t conn_id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up with find rather than operator[], so asking about an unknown connection adds no
    // empty set.
    auto it = m_active.find(conn_id);
    return it == m_active.end() ? 0 : static_cast<int>(it->second.size());
}

void Registry::Set(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[entry.sess_id] = entry;
    std::set<uint64_t>& active = m_active[entry.conn_id];
    if (entry.paused) {
        active.erase(entry.sess_id);
    } else {
        active.insert(entry.sess_id);
    }
}

// Returns true only for the call that makes the change; an absent or already paused session gives
// false.
bool Registry::Pause(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.paused) {
        return false;
    }
    it->second.paused = true;
    // The set may be left empty here, which still counts as 0 active sessions.
    m_active[it->second.conn_id].erase(id);
    return true;
}

void Registry::Remove(uint64_t id)
{
    // The last copy of a session's shared objects may close its event
    // database: that happens after the registry's mutex is released.
    std::map<uint64_t, Entry> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(id);
        if (it == m_entries.end()) {
            return;
        }
        auto active = m_active.find(it->second.conn_id);
        if (active != m_active.end()) {
            // Done before the record is extracted, because conn_id is read through `it`. Dropping
            // an emptied set keeps m_active from collecting connections that have no active
            // session.
            active->second.erase(id);
            if (active->second.empty()) {
                m_active.erase(active);
            }
        }
        // Extracting moves the map node without copying the Entry, so no share count changes under
        // the lock.
        removed.insert(m_entries.extract(it));
    }
}

void Registry::Clear(uint64_t id)
{
    if (id == 0) {
        Clear();
        return;
    }
    Remove(id);
}

void Registry::Clear()
{
    std::map<uint64_t, Entry> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap empties the table at once, and the old records die with `removed` after the
        // inner block has released the mutex.
        removed.swap(m_entries);
        m_active.clear();
    }
}

void Registry::InitRecycleTime(const Entry& entry, uint32_t t)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(entry.sess_id);
        // With 500 stored, a t of 800 or 500 returns here without calling the listener; with 800
        // or 0 stored, a t of 500 is kept and announced.
        if (it == m_entries.end() || (it->second.recycle_time != 0 && it->second.recycle_time <= t))
            return;
        it->second.recycle_time = t;
    }
    // m_mutex is already released, so the listener may call the registry's lookups. It must not
    // set or remove a listener, since this non-recursive mutex is held throughout the call.
    std::lock_guard<std::mutex> lock(m_listener_mutex);
    if (m_recycle_listener)
        m_recycle_listener();
}

void Registry::SetRecycleListener(const void* owner, std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(m_listener_mutex);
    m_recycle_owner = owner;
    m_recycle_listener = std::move(listener);
}

void Registry::RemoveRecycleListener(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_listener_mutex);
    // An owner that was already replaced can still call this late without cutting off its
    // successor.
    if (m_recycle_owner != owner)
        return;
    m_recycle_owner = nullptr;
    m_recycle_listener = nullptr;
}

// Unlike InitRecycleTime it overwrites unconditionally, so the time can move later or back to 0,
// and the listener is not told.
void Registry::UpdateRecycleTime(const Entry& entry, uint32_t t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(entry.sess_id);
    if (it != m_entries.end()) {
        it->second.recycle_time = t;
    }
}

size_t Registry::Size()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}
