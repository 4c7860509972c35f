// Fatal assertion of the pipeline framework: one emergency line under
// "vaze_framework_debug", then abort. The message may carry printf
// arguments.
#ifndef VAZE_ASSERT_H
#define VAZE_ASSERT_H

#include <cstdio>
#include <cstdlib>

#include "Logger.h"

// Component name that VAZE_ASSERT and the framework's own log calls share, so one log setting
// governs them together.
#define VAZE_COMPONENT "vaze_framework_debug"

// The do/while wrapper makes the macro one statement, usable in an unbraced if/else. The condition
// is evaluated once and the message arguments only on failure. A message longer than 255
// characters is cut, since the buffer also holds the terminator.
#define VAZE_ASSERT(cond, ...)                                                                    \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            char vaze_assert_message_[256];                                                       \
            snprintf(vaze_assert_message_, sizeof(vaze_assert_message_), __VA_ARGS__);            \
            LF_EMERG(VAZE_COMPONENT, "Assertion failed on condition '%s', message: '%s'.\n", #cond, \
                     vaze_assert_message_);                                                       \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

#endif
