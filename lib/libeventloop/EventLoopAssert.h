// The event loop's fatal assertion: a broken precondition logs one
// emergency line under "eventloop_debug" and aborts the process. The message
// may carry printf arguments.
#ifndef EVENTLOOP_ASSERT_H
#define EVENTLOOP_ASSERT_H

#include <cstdio>
#include <cstdlib>

#include "Logger.h"

#define EVENTLOOP_ASSERT(cond, ...)                                                               \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            char eventloop_assert_message_[256];                                                  \
            snprintf(eventloop_assert_message_, sizeof(eventloop_assert_message_), __VA_ARGS__);  \
            LF_EMERG("eventloop_debug", "Assertion failed on condition '%s', message: '%s'.",     \
                     #cond, eventloop_assert_message_);                                           \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

#endif
