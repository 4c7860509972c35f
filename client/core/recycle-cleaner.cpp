// The recycle-bin cleaner's loop and rotation.
#include "RecycleCleaner.h"

#include "FileOp.h"
#include "Logger.h"

#define RECYCLE_CLEANER "recycle_cleaner_debug"

const char* const RecycleCleaner::kRecycleFolder = "#RivaVuzoroz";

RecycleCleaner::RecycleCleaner(std::function<time_t()> clock)
    : m_clock(clock ? std::move(clock) : [] { return time(nullptr); })
{
    m_cursor.clear();
    // The callback holds a bare this, so the destructor has to remove the listener, which is keyed
    // by the same pointer.
    Registry::getInstance()->SetRecycleListener(this, [this] { Recycled(); });
}

RecycleCleaner::~RecycleCleaner()
{
    Registry::getInstance()->RemoveRecycleListener(this);
}

void RecycleCleaner::Recycled()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recycled = true;
    }
    Wake();
}

int RecycleCleaner::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends a rest early and makes the loop's next NotifyAbortDone clear the cursor, so the work
    // starts over from the first session.
    m_restart = true;
    return Task::Pause();
}

int RecycleCleaner::Resume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Withdraws a restart the loop has not yet picked up; the round then goes on from its present
    // cursor.
    m_restart = false;
    return Task::Resume();
}

int RecycleCleaner::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restart = true;
    return Task::Stop();
}

void RecycleCleaner::SetAbort(Barrier* barrier)
{
    LF_INFO(RECYCLE_CLEANER, "Set abort with barrier.");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restart = true;
    if (barrier) {
        // The barrier is raised before the loop can see it, since both happen under m_mutex;
        // NotifyAbortDone gives the matching signal. With no barrier this only asks for a restart.
        barrier->Increase(GetId());
        m_barrier = barrier;
    }
    Wake();
}

void RecycleCleaner::Rest(unsigned seconds)
{
    // Leaves both flags as they are: NotifyAbortDone lowers m_restart, and the end of a round
    // lowers m_recycled.
    WaitUnless(seconds, [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_restart || m_recycled;
    });
}

void RecycleCleaner::NotifyAbortDone()
{
    // Runs on the loop's own thread between sessions, so no rotation is under way when the barrier
    // is signalled, and the cursor has been reset by then.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_restart)
        m_cursor.clear();
    if (m_barrier) {
        m_barrier->Signal(GetId());
        m_barrier = nullptr;
        LF_INFO(RECYCLE_CLEANER, "Abort done.");
    }
    m_restart = false;
}

int RecycleCleaner::UpdateContext()
{
    if (Registry::getInstance()->FindNext(m_cursor.sess_id, m_cursor) == 1)
        return 0;
    m_cursor.clear();
    return -1;
}

ustring RecycleCleaner::GetRecycleBinDir() const { return m_cursor.working_dir + "/" + kRecycleFolder; }

int RecycleCleaner::HandleRemove(const FileEventDB::RotateRecord& record)
{
    // The path is joined without a separator, so it has to bring its own leading slash.
    const ustring full = GetRecycleBinDir() + record.path;
    LF_DEBUG(RECYCLE_CLEANER, "Need rotate '%s'.", full.c_str());
    if (FSRemove(full) != 0) {
        LF_ERROR(RECYCLE_CLEANER, "Failed to remove file. at '%s'", full.c_str());
        return -1;
    }
    return 0;
}

// Removes the current session's entries that have come of age, then stores the time of the oldest
// one left. Returns 0 also when there was nothing to do, and -1 on a failure, after which the loop
// rests longer.
int RecycleCleaner::Rotate()
{
    const uint32_t since = m_cursor.recycle_time;
    if (since == 0)
        return 0;
    const uint32_t now = uint32_t(m_clock());
    if (uint32_t(now - since) < kRotationAge)
        return 0;
    FileEventDB* db = m_cursor.event_db.get();
    if (!db)
        return -1;
    // One cut-off serves both the listing and the deletion of records, so an entry recycled in
    // between is too new to lose its record unhandled.
    const unsigned limit = now - kRotationAge;
    std::set<FileEventDB::RotateRecord> records;
    if (db->getRotateList(limit, records) < 0) {
        LF_ERROR(RECYCLE_CLEANER, "Failed to getRotateList.");
        return -1;
    }
    for (const FileEventDB::RotateRecord& r : records) {
        if (HandleRemove(r) < 0)
            LF_ERROR(RECYCLE_CLEANER, "Fail to remove recycle record '%s'", r.toString().c_str());
        LF_INFO(RECYCLE_CLEANER, "Remove recycle record: '%s'", r.toString().c_str());
    }
    // Records go whether or not their entry could be removed: a stuck entry
    // must not be retried forever.
    if (db->rmRotateRecords(limit) < 0) {
        LF_ERROR(RECYCLE_CLEANER, "Failed to rmRotateRecords.");
        return -1;
    }
    unsigned oldest = 0;
    if (db->getOldestRecyleTime(oldest) < 0) {
        LF_ERROR(RECYCLE_CLEANER, "Failed to getOldestRecyleTime.");
        return -1;
    }
    Registry::getInstance()->UpdateRecycleTime(m_cursor, oldest);
    // DoTask works out the session's next due time from this value, so it must match what the
    // registry was just given.
    m_cursor.recycle_time = oldest;
    return 0;
}

void RecycleCleaner::DoTask()
{
    LF_DEBUG(RECYCLE_CLEANER, "RecycleCleaner START.");
    // The wall-clock time at which the oldest entry seen in this round comes
    // of age; 0 while none was seen.
    time_t next_due = 0;
    for (;;) {
        NotifyAbortDone();
        const int state = GetState();
        if (state == STOPPED)
            break;
        // A paused cleaner still passes NotifyAbortDone about once a second, so an abort is
        // answered during a pause too.
        if (state == PAUSED) {
            ForceSleep(1);
            continue;
        }
        // With sessions 3 and 7 the cursor goes 0, 3, 7 and then back to 3; 3 <= 7 ends the round.
        // A single session 5 is followed by itself, which the equality catches. From 0 any session
        // found is a valid start.
        const uint64_t previous = m_cursor.sess_id;
        // The registry wraps around to the first session after the last
        // one: that is the end of a round, and the cleaner rests.
        if (Registry::getInstance()->FindNext(previous, m_cursor) != 1 ||
            (previous != 0 && m_cursor.sess_id <= previous)) {
            m_cursor.clear();
            const time_t now = m_clock();
            // Negative when the entry is already overdue: due at 1000 with the clock at 1300 gives
            // -300, which becomes kLeastRest.
            const time_t wait = next_due - now;
            Rest(next_due == 0                  ? kIdleRest
                 : wait < time_t(kLeastRest)    ? kLeastRest
                 : wait > time_t(kMostRest)     ? kMostRest
                                                : unsigned(wait));
            // The next round reads every session after this: a time stored
            // before is seen there, one stored after ends its rest at once.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_recycled = false;
            }
            next_due = 0;
            continue;
        }
        // Sessions with nothing due are passed without a rest; a rotation is followed by one
        // second, or three if it failed.
        const uint32_t since = m_cursor.recycle_time;
        if (since != 0 && uint32_t(uint32_t(m_clock()) - since) >= kRotationAge)
            Rest(Rotate() == 0 ? 1 : 3);
        // Rotate leaves the session's oldest remaining entry in the cursor.
        if (m_cursor.recycle_time != 0) {
            // Widened before the addition, so the sum cannot wrap at 32 bits. After a failed
            // rotation the old time is still here, so the due time is past and the round ends with
            // the shortest rest before another try.
            const time_t due = time_t(m_cursor.recycle_time) + kRotationAge;
            if (next_due == 0 || due < next_due)
                next_due = due;
        }
    }
    LF_DEBUG(RECYCLE_CLEANER, "RecycleCleaner : stop working");
}
