// The wake-up counter between the producer and the dispatch thread: a
// signal given while the dispatcher is busy is not lost, its next wait
// returns at once. Built on an eventfd so that the dispatcher waits for it
// and for its clients' sockets in one poll.
#ifndef LOFTRA_WATCH_BARRIER_H
#define LOFTRA_WATCH_BARRIER_H

struct barrier {
    int fd = -1;
};

// 0, or -1 (logged).
int barrier_init(barrier* b);
void barrier_signal(barrier* b);
// Takes every signal given so far; returns at once.
void barrier_wait(barrier* b);
void barrier_destroy(barrier* b);

#endif  // LOFTRA_WATCH_BARRIER_H
