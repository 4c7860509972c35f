// The ring buffer between the event source (the one producer) and the
// dispatch thread (the one consumer). The mutex guards only the indices:
// the producer writes into the free span it was offered and the consumer
// sends from the pending span it was offered, without the lock, since only
// the producer moves `write` and only the consumer moves `read`.
//
// Equal indices mean empty, so one byte always stays free: a producer that
// filled the whole storage would make a full buffer read as empty and lose
// all of it.
#ifndef LOFTRA_SHARED_BUFFER_H
#define LOFTRA_SHARED_BUFFER_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

struct shared_buffer {
    pthread_mutex_t mutex;
    pthread_cond_t drained;  // signalled by every drop: the producer may be waiting for space
    uint32_t size;
    uint32_t read;
    uint32_t write;
    char* data;
};

// 0, or -1 (logged).
int shared_buffer_init(shared_buffer* buf, uint32_t size);
void shared_buffer_destroy(shared_buffer* buf);
// The contiguous free span at the write index (the whole storage but one
// byte when empty, after both indices go back to 0).
void shared_buffer_peek_free(shared_buffer* buf, char** ptr, uint32_t* len);
// Waits until the free span holds at least `least` bytes, up to timeoutMs;
// true with the span offered, false on time-out.
bool shared_buffer_wait_free(shared_buffer* buf, uint32_t least, int timeoutMs, char** ptr, uint32_t* len);
void shared_buffer_increase(shared_buffer* buf, uint32_t n);
// The contiguous pending span at the read index.
void shared_buffer_peek(shared_buffer* buf, char** ptr, uint32_t* len);
void shared_buffer_drop(shared_buffer* buf, uint32_t n);

#endif  // LOFTRA_SHARED_BUFFER_H
