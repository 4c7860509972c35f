// A caller's abort flag: an int the caller owns that another thread (an
// abort walk, a stop request) may set at any moment while a loop polls it
// without a lock. Every poll goes through here so the read is atomic.
#ifndef DAVURUROZI_QOR_ABORT_H
#define DAVURUROZI_QOR_ABORT_H

namespace qor {

// Null never aborts.
inline bool AbortFlagSet(const int* flag) { return flag != nullptr && __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0; }

}  // namespace qor

#endif
