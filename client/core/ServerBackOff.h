// ServerBackOff: how long the engine waits before trying a server it cannot
// reach again. Every loop that talks to a server (each session's file and
// syncer workers, the long poller) puts its failed work back and tries again
// after a pause; with the server down and a fixed 3 s pause, each of them
// woke the engine a few times every 3 s for as long as the outage lasted.
//
// Per connection: the first try that finds no route to the server starts an
// outage whose first round of tries comes 3 s later, as for any failure.
// Each round that fails again doubles the pause up to kMaxPause. Every
// failure of a connection in an outage waits for the same next round, so
// that the loops wake together, once a round. The first channel opened to
// the server ends the outage: failures then wait the usual 3 s again.
//
// A new local change is still tried at once; while the server is down its
// failure joins the current round.
//
// Thread safety: every operation may be called from any thread.
#ifndef LOFTRA_CORE_SERVER_BACK_OFF_H
#define LOFTRA_CORE_SERVER_BACK_OFF_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

class ServerBackOff {
public:
    typedef std::chrono::steady_clock Clock;

    // The error table's pause after any failure, and the first of an outage.
    static constexpr Clock::duration kFirstPause = std::chrono::seconds(3);
    // A server that comes back (a restart, an update, a network that
    // returns) is found at most half a minute later, which a user waiting
    // for the backup to go on can live with; at that pace the engine sleeps
    // through an outage of any length, waking well under once a second.
    static constexpr Clock::duration kMaxPause = std::chrono::seconds(30);

    // The engine's one table.
    static ServerBackOff& Instance();

    // A try found no route to the server of `connection` at `now`. The
    // first since it was last reached starts its outage; the first of a
    // round that is due (now at or past the round's time) schedules the
    // next round with the pause doubled. Others change nothing.
    void Unreachable(uint64_t connection, Clock::time_point now = Clock::now());
    // A channel to the server of `connection` was opened: its outage ends.
    void Reached(uint64_t connection);
    // When a try on `connection` that just failed at `now` is made again:
    // the outage's next round while it is out of reach (at least 3 s
    // away when that round is overdue), else 3 s later.
    Clock::time_point NextTry(uint64_t connection, Clock::time_point now = Clock::now());
    // The same as the time left from `now`.
    std::chrono::milliseconds PauseAfterFailure(uint64_t connection, Clock::time_point now = Clock::now());

private:
    struct Outage {
        Clock::duration pause;
        Clock::time_point next;
    };

    std::mutex mutex_;
    std::map<uint64_t, Outage> outages_;
};

#endif  // LOFTRA_CORE_SERVER_BACK_OFF_H
