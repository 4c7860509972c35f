// Putting events back after the retry pause without holding a worker.
#include "DelayedRedo.h"

#include <vector>

#include "EventManager.h"
#include "Logger.h"

namespace {
// One thread sleeps until the earliest due time in waiting_, takes out what is due and hands it
// over with mutex_ released. Schedule's events go back to their own channel, SchedulePush's go
// through EventManager. While redoing_ is set the thread holds a batch that is no longer in
// waiting_, and Flush waits for that to end.
const char* const kComponent = "worker_debug";
}

DelayedRedo::DelayedRedo() : running_(false), redoing_(false) {}

DelayedRedo::~DelayedRedo() { Stop(); }

void DelayedRedo::Start()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Assigning over a joinable std::thread would terminate the process.
    if (running_)
        return;
    running_ = true;
    thread_ = std::thread(&DelayedRedo::Run, this);
}

void DelayedRedo::Stop()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        running_ = false;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    // With the thread joined, events still waiting return to their channels at once, and waiting
    // pushes are dropped.
    Flush(nullptr);
}

bool DelayedRedo::Schedule(const EventHandle& event, Clock::duration delay)
{
    EventHandle copy(event);
    std::lock_guard<std::mutex> guard(mutex_);
    // On false nothing is kept. Redo calls through the channel unchecked, so an event without one
    // is refused here.
    if (!running_ || copy.GetEventChannel() == nullptr)
        return false;
    waiting_.emplace(Clock::now() + delay, Waiting{std::move(copy), false});
    wake_.notify_all();
    return true;
}

bool DelayedRedo::SchedulePush(const EventHandle& event, Clock::duration delay)
{
    EventHandle copy(event);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!running_)
        return false;
    waiting_.emplace(Clock::now() + delay, Waiting{std::move(copy), true});
    wake_.notify_all();
    return true;
}

size_t DelayedRedo::Flush(CustomEventChannel* pool)
{
    std::vector<Waiting> due;
    {
        std::unique_lock<std::mutex> guard(mutex_);
        // A batch the thread is putting back may hold events of this pool;
        // the caller may delete the pool once we return.
        done_.wait(guard, [this] { return !redoing_; });
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            // Given a pool, pushes stay waiting even when their event belongs to it.
            if (pool == nullptr && it->second.push) {
                it = waiting_.erase(it);
            } else if (!it->second.push && (pool == nullptr || it->second.event.GetEventChannel() == pool)) {
                due.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Waiting& waiting : due)
        Redo(waiting);
    // Counts failed redos too, but not dropped pushes.
    return due.size();
}

size_t DelayedRedo::Pending()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return waiting_.size();
}

void DelayedRedo::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        if (waiting_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point first = waiting_.begin()->first;
        if (Clock::now() < first) {
            // A new entry may be due sooner, so every wake starts over from the first one: asleep
            // until second 10, an entry for second 2 shortens the wait.
            wake_.wait_until(lock, first);
            continue;
        }
        std::vector<Waiting> due;
        const Clock::time_point now = Clock::now();
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            due.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
        // Set under the lock that emptied the entries out, so Flush can't miss them.
        redoing_ = true;
        lock.unlock();
        for (const Waiting& waiting : due)
            Redo(waiting);
        // Releases the event handles before Flush may return and its caller delete the pool.
        due.clear();
        lock.lock();
        redoing_ = false;
        done_.notify_all();
    }
}

void DelayedRedo::Redo(const Waiting& waiting)
{
    if (waiting.push)
        EventManager::getInstance()->PushServerEvent(waiting.event);
    else if (!waiting.event.GetEventChannel()->RedoEvent(waiting.event))
        LF_ERROR(kComponent, "Failed to redo event %u after the retry pause.", waiting.event.GetId());
}
