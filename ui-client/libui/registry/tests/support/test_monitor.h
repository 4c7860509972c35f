// A share monitor for the registry's tests, made through the monitor
// factory: a real thread whose every pass takes a set time, as a server call
// would, and which ends after the pass in progress once asked to stop. Each
// monitor made keeps a record the test reads: whether its thread runs, how
// often it was started, and whether its connection's entry changed while it
// ran (the registry promises it never does).
#ifndef LOFTRA_REGISTRY_TEST_MONITOR_H
#define LOFTRA_REGISTRY_TEST_MONITOR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct MonitorRecord {
    uint64_t conn_id = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<int> starts{0};
    std::atomic<int> passes{0};
    // wakeUp calls that found the thread running, and forced single passes
    // of a stopped monitor.
    std::atomic<int> wakeups{0};
    std::atomic<int> forced_passes{0};
    std::atomic<int> entry_changed_while_running{0};
    // While set, the pass in progress does not end: the test, not the
    // clock, says when the slow server call returns.
    std::atomic<bool> hold_pass{false};
};

namespace testmonitor {

// Every ConnectionObj made from now on gets a test monitor whose passes take
// `task_ms`. Forgets the records of earlier monitors.
void Install(int task_ms);
// Back to the factory's default.
void Uninstall();
// The records of the monitors made for a connection id, oldest first.
std::vector<std::shared_ptr<MonitorRecord>> For(uint64_t conn_id);
// The newest record for the id; fails the test when there is none.
std::shared_ptr<MonitorRecord> Last(uint64_t conn_id);

}  // namespace testmonitor

#endif  // LOFTRA_REGISTRY_TEST_MONITOR_H
