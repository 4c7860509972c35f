// The pause and resume intents: three ordered maps under one mutex.
#include "pause-cache.h"

#include <functional>
#include <map>
#include <mutex>

#include "Logger.h"

namespace {
const char* const kLog = "ui_component";
}

class PauseCachePrivate {
public:
    using State = PauseCache::State;

    // Reads through an inserting lookup: an id without entry wants a pause.
    static State& At(std::map<uint64_t, State>& states, uint64_t id)
    {
        return states.emplace(id, PauseCache::kPause).first->second;
    }

    void setSessionLocked(uint64_t session_id, const State* expected, State state)
    {
        auto it = m_session_state.find(session_id);
        if (it == m_session_state.end()) {
            LF_DEBUG(kLog, "Set Session error %llu", static_cast<unsigned long long>(session_id));
            return;
        }
        const auto conn = m_session_connection.find(session_id);
        const bool has_connection = conn != m_session_connection.end();
        LF_DEBUG(kLog, "Set Session %llu, connection %llu", static_cast<unsigned long long>(session_id),
                 static_cast<unsigned long long>(has_connection ? conn->second : 0));
        if (expected && it->second != *expected)
            return;
        it->second = state;
        // A user who pauses one folder while its connection's resume is still
        // pending (or resumes one while a pause is) means that folder, now.
        // The periodic pass lets a connection's intent override its sessions',
        // so left as it is, the connection's intent would first be carried out
        // on this folder too (resuming the folder just paused) and the
        // folder's own intent only on the next pass. The sessions already
        // carry the connection's intent (setConnection and setAll set it on
        // them), so the connection's entry is cleared and the intents go out
        // per session, this one's as the user chose.
        if (has_connection && state != PauseCache::kNothing) {
            const auto c = m_connection_state.find(conn->second);
            if (c != m_connection_state.end() && c->second != PauseCache::kNothing && c->second != state)
                c->second = PauseCache::kNothing;
        }
    }

    void setConnectionLocked(uint64_t connection_id, const State* expected, State state)
    {
        auto it = m_connection_state.find(connection_id);
        if (it == m_connection_state.end() || (expected && it->second != *expected))
            return;
        it->second = state;
        if (state == PauseCache::kNothing)
            return;
        for (const auto& [session, connection] : m_session_connection) {
            if (connection == connection_id)
                m_session_state[session] = state;
        }
    }

    // Called after an intent is written; under its own mutex, never m_mutex.
    void notify(State state)
    {
        if (state == PauseCache::kNothing)
            return;
        std::lock_guard<std::mutex> lock(m_hook_mutex);
        if (m_hook)
            m_hook();
    }

    std::mutex m_hook_mutex;
    std::function<void()> m_hook;
    std::mutex m_mutex;
    std::map<uint64_t, uint64_t> m_session_connection;
    std::map<uint64_t, State> m_session_state;
    std::map<uint64_t, State> m_connection_state;
};

PauseCache* PauseCache::getInstance()
{
    static PauseCache instance;
    return &instance;
}

PauseCache::PauseCache() : d(new PauseCachePrivate) {}

PauseCache::~PauseCache()
{
    delete d;
}

void PauseCache::addSession(uint64_t connection_id, uint64_t session_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->m_session_connection[session_id] = connection_id;
    d->m_session_state[session_id] = kNothing;
    d->m_connection_state[connection_id] = kNothing;
}

void PauseCache::removeSession(uint64_t session_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->m_session_connection.erase(session_id);
    d->m_session_state.erase(session_id);
}

void PauseCache::setIntentHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(d->m_hook_mutex);
    d->m_hook = std::move(hook);
}

void PauseCache::setSession(uint64_t session_id, State state)
{
    {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        d->setSessionLocked(session_id, nullptr, state);
    }
    d->notify(state);
}

void PauseCache::checkAndSetSession(uint64_t session_id, State expected, State state)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->setSessionLocked(session_id, &expected, state);
}

void PauseCache::setConnection(uint64_t connection_id, State state)
{
    {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        d->setConnectionLocked(connection_id, nullptr, state);
    }
    d->notify(state);
}

void PauseCache::checkAndSetConnection(uint64_t connection_id, State expected, State state)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    d->setConnectionLocked(connection_id, &expected, state);
}

void PauseCache::setAll(State state)
{
    {
        std::lock_guard<std::mutex> lock(d->m_mutex);
        for (auto& entry : d->m_connection_state)
            entry.second = state;
        for (auto& entry : d->m_session_state)
            entry.second = state;
    }
    d->notify(state);
}

bool PauseCache::isSessionPaused(uint64_t session_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    return PauseCachePrivate::At(d->m_session_state, session_id) == kPause;
}

bool PauseCache::isSessionResume(uint64_t session_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    return PauseCachePrivate::At(d->m_session_state, session_id) == kResume;
}

bool PauseCache::isConnectionPaused(uint64_t connection_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    return PauseCachePrivate::At(d->m_connection_state, connection_id) == kPause;
}

bool PauseCache::isConnectionResume(uint64_t connection_id)
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    return PauseCachePrivate::At(d->m_connection_state, connection_id) == kResume;
}

bool PauseCache::isAllPaused()
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    for (const auto& entry : d->m_connection_state) {
        if (entry.second != kPause)
            return false;
    }
    return true;
}

bool PauseCache::isAllResume()
{
    std::lock_guard<std::mutex> lock(d->m_mutex);
    for (const auto& entry : d->m_connection_state) {
        if (entry.second != kResume)
            return false;
    }
    return true;
}
