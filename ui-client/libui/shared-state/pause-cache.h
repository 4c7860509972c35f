// PauseCache: the process-wide table of pause and resume intents, per
// connection and per session. Pausing and resuming is not sent to the engine
// when the user or an error asks for it: it is written down here, and the
// engine supervisor's periodic pass sends what is pending and clears what it
// carried out with the check-and-set operations, so that an intent set in
// between survives. The table decides nothing itself.
//
// A query for an id without entry inserts it with State 0: from then on that
// id counts as wanting a pause.
//
// Thread safety: every operation may be called from any thread; each holds
// one plain mutex for its whole duration, propagation to sessions included.
// The lock is a leaf: no other lock is taken while it is held.
#ifndef LOFTRA_LIBUI_PAUSE_CACHE_H
#define LOFTRA_LIBUI_PAUSE_CACHE_H

#include <cstdint>
#include <functional>

class PauseCachePrivate;

class PauseCache {
public:
    enum State : int32_t {
        kPause = 0,    // a pause is wanted
        kResume = 1,   // a resume is wanted
        kNothing = 2,  // nothing is pending
    };

    static PauseCache* getInstance();

    PauseCache();
    ~PauseCache();
    PauseCache(const PauseCache&) = delete;
    PauseCache& operator=(const PauseCache&) = delete;

    // Records the session under its connection; both get kNothing (a known
    // connection is reset too).
    void addSession(uint64_t connection_id, uint64_t session_id);
    // Forgets the session; its connection's entry stays.
    void removeSession(uint64_t session_id);

    // A session without entry is logged and left without one. A session set
    // to kPause or kResume while its connection wants the opposite clears the
    // connection's intent (the sessions carry it), so that this session's
    // goes out in the same pass.
    void setSession(uint64_t session_id, State state);
    void checkAndSetSession(uint64_t session_id, State expected, State state);
    // A connection without entry is left alone. A state other than kNothing
    // is also set on every session recorded under the connection.
    void setConnection(uint64_t connection_id, State state);
    void checkAndSetConnection(uint64_t connection_id, State expected, State state);
    void setAll(State state);
    // `hook` runs (on the writer's thread, no lock of the table held) after
    // setSession, setConnection or setAll wrote a pause or resume intent,
    // so that the pass that carries intents out runs only when there are
    // some. An empty hook removes it.
    void setIntentHook(std::function<void()> hook);

    bool isSessionPaused(uint64_t session_id);
    bool isSessionResume(uint64_t session_id);
    bool isConnectionPaused(uint64_t connection_id);
    bool isConnectionResume(uint64_t connection_id);
    // Over the connections only; true when none is known.
    bool isAllPaused();
    bool isAllResume();

private:
    PauseCachePrivate* d;
};

#endif  // LOFTRA_LIBUI_PAUSE_CACHE_H
