// RecycleCleaner: the long-running task that deletes for good what the
// engine moved into a session's recycle folder ("#RivaVuzoroz" in the
// session's working folder), once it has been there for the rotation age of
// 30 minutes. It visits the sessions one per pass in the registry's order,
// rotating those with an entry of age (and resting a second after each),
// and after the last one rests until the oldest entry it saw comes of age:
// at least 3 seconds, at most a minute. With no entry in any session it
// rests until one is recycled (the registry's recycle listener), a day at
// most: an idle engine does not wake for it.
//
// Thread safety: DoTask runs on the task's own thread; Pause, Resume, Stop
// and SetAbort come from the application thread and take the cleaner's
// mutex, as the registry's recycle listener does from any thread. The
// registry and the event databases lock themselves.
#ifndef LOFTRA_CORE_RECYCLE_CLEANER_H
#define LOFTRA_CORE_RECYCLE_CLEANER_H

#include <ctime>
#include <functional>
#include <mutex>

#include "Barrier.h"
#include "FileEventDB.h"
#include "Registry.h"
#include "Task.h"

class RecycleCleaner : public Task {
public:
    static constexpr unsigned kRotationAge = 1800;  // seconds
    static constexpr unsigned kLeastRest = 3;       // seconds
    static constexpr unsigned kMostRest = 60;       // seconds
    static constexpr unsigned kIdleRest = 86400;    // seconds, nothing recycled
    static const char* const kRecycleFolder;    // "#RivaVuzoroz"

    // `clock` gives the current time (seconds since the epoch); time() when
    // none is given.
    // The cleaner is the registry's recycle listener while it lives.
    explicit RecycleCleaner(std::function<time_t()> clock = nullptr);
    ~RecycleCleaner() override;
    RecycleCleaner(const RecycleCleaner&) = delete;
    RecycleCleaner& operator=(const RecycleCleaner&) = delete;

    int Pause() override;
    int Resume() override;
    int Stop() override;
    using Task::SetAbort;
    // Asks the cleaner to give up its pass; with a barrier, it registers on
    // it and signals it at the top of its next pass. The caller then waits
    // on the barrier.
    void SetAbort(Barrier* barrier);
    void NotifyAbortDone();
    // Moves the cursor to the next session: 0, or -1 (cursor cleared).
    int UpdateContext();
    ustring GetRecycleBinDir() const;
    // Removes one recycled entry from disk: 0, or -1.
    int HandleRemove(const FileEventDB::RotateRecord& record);
    // One rotation of the cursor's session: 0, or -1.
    int Rotate();
    void DoTask() override;

private:
    // Waits up to `seconds`; ends early at a pause, a stop, an abort or an
    // entry recycled.
    void Rest(unsigned seconds);
    void Recycled();

    Registry::Entry m_cursor;
    std::mutex m_mutex;
    bool m_restart = false;        // under m_mutex
    bool m_recycled = false;       // under m_mutex: since the last round began
    Barrier* m_barrier = nullptr;  // under m_mutex
    std::function<time_t()> m_clock;
};

#endif  // LOFTRA_CORE_RECYCLE_CLEANER_H
