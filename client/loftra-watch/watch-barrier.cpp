/*
 * Wraps a non-blocking eventfd whose kernel counter adds up signals until one wait takes them all,
 * so several signals may cause a single wake-up.
 */
#include "watch-barrier.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "watch-log.h"

int barrier_init(barrier* b) {
    b->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (b->fd < 0) {
        watch_log(kLogError, "eventfd: %s (%d)\n", strerror(errno), errno);
        return -1;
    }
    return 0;
}

void barrier_signal(barrier* b) {
    uint64_t one = 1;
    // EAGAIN means the counter is full, so a wake-up is already pending.
    if (write(b->fd, &one, sizeof one) < 0 && errno != EAGAIN)
        watch_log(kLogError, "write(barrier): %s (%d)\n", strerror(errno), errno);
    watch_log(kLogDebug, "barrier_signal: signal\n");
}

void barrier_wait(barrier* b) {
    uint64_t count;
    // Reading resets the counter to 0; at 0 it fails at once.
    if (read(b->fd, &count, sizeof count) > 0)
        watch_log(kLogDebug, "barrier_wait: decrease size\n");
}

void barrier_destroy(barrier* b) {
    if (b->fd >= 0) close(b->fd);
    b->fd = -1;
}
