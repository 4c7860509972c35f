// Whether a log line would be written, so the hot paths of the event queues
// build an event's text only when someone reads it (a burst of pushes would
// otherwise spend most of its time formatting lines the threshold drops).
// Mirrors the logger's own unlocked threshold check: thresholds change only
// while no other thread logs.
#ifndef CLIENT_LOG_GATE_H
#define CLIENT_LOG_GATE_H

#include "Logger.h"

inline bool LogGate(Logger::Level level, const char* component)
{
    if (!Logger::log_initialized)
        return false;
    auto it = Logger::log_level.find(ustring(component));
    const int threshold = it == Logger::log_level.end() ? Logger::kDefaultThreshold : it->second;
    return level <= threshold;
}

#endif
