// The ring buffer; see shared-buffer.h.
#include "shared-buffer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "watch-log.h"

namespace {

// With write behind read, the span stops one byte short of read. Otherwise it runs to the end of
// the storage, less one byte when read is 0, since write would then wrap onto read and look empty.
// With size 8 and write 5, read 0 gives 2 bytes and read 3 gives 3.
uint32_t FreeSpan(const shared_buffer* buf) {
    if (buf->write < buf->read) return buf->read - buf->write - 1;
    return buf->size - buf->write - (buf->read == 0 ? 1 : 0);
}

void PeekFreeLocked(shared_buffer* buf, char** ptr, uint32_t* len) {
    // Moves read from the producer's side, which works only because nothing is pending: a consumer
    // still sending a span has not dropped it, so the indices differ.
    if (buf->read == buf->write) buf->read = buf->write = 0;
    *ptr = buf->data + buf->write;
    *len = FreeSpan(buf);
}

}  // namespace

int shared_buffer_init(shared_buffer* buf, uint32_t size) {
    buf->data = static_cast<char*>(malloc(size));
    if (buf->data == nullptr) {
        watch_log(kLogError, "malloc: %s (%d)\n", strerror(errno), errno);
        return -1;
    }
    int rc = pthread_mutex_init(&buf->mutex, nullptr);
    if (rc != 0) {
        watch_log(kLogError, "pthread_mutex_init: %s (%d)\n", strerror(rc), rc);
        free(buf->data);
        // watch_main destroys the buffer only if data is set, so a failed init must leave it null.
        buf->data = nullptr;
        return -1;
    }
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The deadline in shared_buffer_wait_free is read from this same clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&buf->drained, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
        watch_log(kLogError, "pthread_cond_init: %s (%d)\n", strerror(rc), rc);
        pthread_mutex_destroy(&buf->mutex);
        free(buf->data);
        buf->data = nullptr;
        return -1;
    }
    buf->size = size;
    buf->read = buf->write = 0;
    return 0;
}

void shared_buffer_destroy(shared_buffer* buf) {
    free(buf->data);
    buf->data = nullptr;
    pthread_cond_destroy(&buf->drained);
    pthread_mutex_destroy(&buf->mutex);
}

void shared_buffer_peek_free(shared_buffer* buf, char** ptr, uint32_t* len) {
    pthread_mutex_lock(&buf->mutex);
    PeekFreeLocked(buf, ptr, len);
    pthread_mutex_unlock(&buf->mutex);
}

bool shared_buffer_wait_free(shared_buffer* buf, uint32_t least, int timeoutMs, char** ptr, uint32_t* len) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
    // Carries into seconds, as timedwait rejects a tv_nsec of a full second: 950000000 plus 100 ms
    // becomes one second more and 50000000.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&buf->mutex);
    bool ok = true;
    for (;;) {
        PeekFreeLocked(buf, ptr, len);
        if (*len >= least) break;
        if (pthread_cond_timedwait(&buf->drained, &buf->mutex, &deadline) == ETIMEDOUT) {
            // A drop may have come in before the mutex was taken again, so the span is measured
            // once more.
            PeekFreeLocked(buf, ptr, len);
            ok = *len >= least;
            break;
        }
    }
    pthread_mutex_unlock(&buf->mutex);
    return ok;
}

void shared_buffer_increase(shared_buffer* buf, uint32_t n) {
    pthread_mutex_lock(&buf->mutex);
    buf->write += n;
    // n must fit the offered span, so write can reach size but not pass it.
    if (buf->write >= buf->size) buf->write = 0;
    pthread_mutex_unlock(&buf->mutex);
}

// Wrapped data takes two rounds: the tail first, then, after its drop, the part at the start.
void shared_buffer_peek(shared_buffer* buf, char** ptr, uint32_t* len) {
    pthread_mutex_lock(&buf->mutex);
    *ptr = buf->data + buf->read;
    *len = buf->read <= buf->write ? buf->write - buf->read : buf->size - buf->read;
    pthread_mutex_unlock(&buf->mutex);
}

void shared_buffer_drop(shared_buffer* buf, uint32_t n) {
    pthread_mutex_lock(&buf->mutex);
    buf->read += n;
    if (buf->read >= buf->size) buf->read = 0;
    pthread_cond_signal(&buf->drained);
    pthread_mutex_unlock(&buf->mutex);
}
