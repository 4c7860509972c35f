// Desktop file notice records and their locked lists.
#include "file-event.h"

// Matches file notices and keeps them in a mutex-guarded list that is filled at the back and
// emptied from the front, so they leave in arrival order. Equality is not symmetric: a right-hand
// key with an empty path matches any notice of its session, otherwise path and opt must agree too.
// Searches therefore keep the stored notice on the left.
bool FileEvent::operator==(const FileEvent& key) const
{
    if (session_id != key.session_id) {
        return false;
    }
    if (key.path.empty()) {
        return true;
    }
    return path == key.path && opt == key.opt;
}

void FileEventQ2::push(const FileEvent& event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
}

int FileEventQ2::pop(FileEvent& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns at once rather than waiting for a notice, and leaves out unchanged.
    if (m_events.empty()) {
        return -1;
    }
    out = m_events.front();
    m_events.pop_front();
    return 0;
}

bool FileEventQ2::peekFirst(FileEvent& out)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_events.empty()) {
        return false;
    }
    out = m_events.front();
    return true;
}

bool FileEventQ2::isEmpty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events.empty();
}

int FileEventQ2::numOfItem()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_events.size());
}

bool FileEventQ2::contains(const FileEvent& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const FileEvent& stored : m_events) {
        if (stored == key) {
            return true;
        }
    }
    return false;
}

bool FileEventQ2::remove(const FileEvent& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty list counts as success; false means notices were there but none matched.
    if (m_events.empty()) {
        return true;
    }
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        if (*it == key) {
            m_events.erase(it);
            return true;
        }
    }
    return false;
}

bool FileEventQ2::remove(uint64_t session_id, const ustring& path)
{
    FileEvent key;
    key.session_id = session_id;
    key.path = path;
    // The delegated call takes the lock itself, and std::mutex is not recursive, so this must
    // precede the guard below.
    if (!path.empty()) {
        return remove(key);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.remove_if([&key](const FileEvent& stored) { return stored == key; });
    return true;
}

void FileEventQ2::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
}
