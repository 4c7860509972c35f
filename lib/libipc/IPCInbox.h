// IPCInbox: the listening end of one accepted local connection that carries
// message values one after another: the engine keeps one connection open
// and writes its notices in batches; an older kind of sender writes one value
// and half-closes. Reads what has arrived without waiting, hands out the
// whole values in order, and confirms them to the sender with one value
// {"taken": n}, n the values taken on this connection so far. A sender keeps
// what is not confirmed and sends it again on its next connection, so a
// listener confirms only what it has handed on.
//
// Thread safety: none; one thread uses an inbox.
#ifndef LOFTRA_IPCINBOX_H
#define LOFTRA_IPCINBOX_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PObject.h"

class IPCInbox {
public:
    // The key of the confirmation's count.
    static const char* const kTakenKey;
    // Most bytes held for a value not yet whole; beyond, the sender is
    // dropped (local messages are small).
    static const size_t kMaxPendingBytes = 4u << 20;

    // Takes `fd` (a connected socket), which it makes non-blocking and
    // closes when destroyed.
    explicit IPCInbox(int fd);
    ~IPCInbox();
    IPCInbox(const IPCInbox&) = delete;
    IPCInbox& operator=(const IPCInbox&) = delete;

    int fd() const { return m_fd; }

    enum ReadResult {
        kOpen = 1,     // more may come
        kEnded = 0,    // the sender closed its side in order
        kBroken = -1,  // reset, failed, or not the stream encoding (logged)
    };
    // Reads what the socket holds now and appends each whole value to `out`,
    // in order (also on kEnded and kBroken: the values before the end).
    ReadResult read(std::vector<PObject>& out);
    // Confirms the values handed out so far when some are new: 0, or -1 when
    // the confirmation could not be written (the sender is gone).
    int confirm();

    // The confirmation of `taken` values, as written: {"taken": taken}.
    static PObject Confirmation(uint64_t taken);
    // The count of a confirmation; false when `value` is none.
    static bool TakenCount(const PObject& value, uint64_t& taken);

private:
    int m_fd;
    std::string m_pending;  // bytes of a value not yet whole
    std::string m_unsent;   // confirmation bytes the socket did not take yet
    uint64_t m_taken = 0;
    uint64_t m_confirmed = 0;
};

#endif  // LOFTRA_IPCINBOX_H
