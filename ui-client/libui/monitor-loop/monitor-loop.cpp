// The loop of a monitor thread.
#include "monitor-loop.h"

#include <utility>

#include "Logger.h"

MonitorLoop::MonitorLoop(const char* log, std::string name, int freq) : log(log), name(std::move(name)), freq(freq) {}

void MonitorLoop::prepareStart()
{
    std::lock_guard<std::mutex> lock(waitLock);
    running.store(true);
    __atomic_store_n(&abort, 0, __ATOMIC_RELEASE);
}

void MonitorLoop::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(waitLock);
        running.store(false);
        __atomic_store_n(&abort, 1, __ATOMIC_RELEASE);
    }
    waitEnded.notify_all();
}

void MonitorLoop::wakeUp()
{
    {
        std::lock_guard<std::mutex> lock(waitLock);
        if (!sleeping.load())
            return;
        sleeping.store(false);
    }
    waitEnded.notify_all();
}

void MonitorLoop::setRunOnce()
{
    runOnce.store(true);
}

void MonitorLoop::setStep(std::chrono::milliseconds value)
{
    std::lock_guard<std::mutex> lock(waitLock);
    step = value;
}

void MonitorLoop::run(const std::function<void()>& pass)
{
    while (running.load()) {
        sleeping.store(false);
        pass();
        if (runOnce.exchange(false)) {
            LF_DEBUG(log, "%s is back to stop state", name.c_str());
            requestStop();
        } else {
            {
                std::lock_guard<std::mutex> lock(waitLock);
                // A stop that came during the pass ends the thread without a wait.
                if (running.load())
                    sleeping.store(true);
            }
            wait();
        }
    }
    sleeping.store(false);
}

// Up to `freq` steps, in one sleep: an idle monitor wakes only for its pass.
// The period drifts by the length of the passes.
void MonitorLoop::wait()
{
    const int steps = freq.load();
    std::unique_lock<std::mutex> lock(waitLock);
    const auto ended = [this] { return !running.load() || !sleeping.load(); };
    if (steps <= 0 || ended()) {
        LF_DEBUG(log, "%s wake up!! no wait", name.c_str());
        return;
    }
    LF_DEBUG(log, "%s sleeps %d sec", name.c_str(), steps);
    if (waitEnded.wait_for(lock, step * steps, ended)) {
        LF_DEBUG(log, "%s wake up!! before its %d sec", name.c_str(), steps);
    }
}
