// IPCSender: the connecting side of local message exchange (and, through
// assign(), the accepted side). Owns one Channel; each call codes one message
// value with a fresh PStream, so nothing carries over between messages.
// Every result is 0 or -1; the reasons are in the log of PStream and Channel.
//
// Thread safety: none; one thread uses a sender. Another thread may stop its
// waits through the abort flag given to setAbortFlag.
#ifndef LOFTRA_IPCSENDER_H
#define LOFTRA_IPCSENDER_H

#include <string>

#include "Channel.h"
#include "PObject.h"

class IPCSender {
public:
    // Longest wait for the listener to take a one-shot TCP message before the
    // connection is closed (see close()).
    static const int kCloseWaitMs = 5000;

    IPCSender();
    virtual ~IPCSender();
    IPCSender(const IPCSender&) = delete;
    IPCSender& operator=(const IPCSender&) = delete;

    // Unix-domain socket at `path` (at most 103 bytes); 0 or -1.
    // Both connect forms refuse (and log) a listener that belongs to another
    // user before a byte is sent: the channel is closed and -1 returned.
    int connect(const std::string& path);
    // 127.0.0.1 at `port`; 0 or -1.
    int connect(int port);
    // Adopts an already connected socket (as accepted by IPCListener); 0 or -1.
    int assign(int fd);
    void setAbortFlag(int* flag);
    void setTimeout(unsigned seconds);
    // Bounds the whole of the exchanges from now on to `seconds` (0: no
    // bound), where the time-out only bounds a wait without progress: a
    // peer trickling a byte at a time cannot hold the caller longer.
    void setDeadline(unsigned seconds);
    // Closes the channel. A TCP connection made by connect() whose listener
    // has not answered first half-closes and waits (at most kCloseWaitMs, or
    // until the abort flag is raised) for the listener to finish: the
    // listener identifies its peer by the live socket, which must not vanish
    // before it is accepted. -1 when such a connection did not end in order
    // (the listener refused it with a reset, did not close within the wait,
    // or the wait was aborted): the message may not have been taken. 0
    // otherwise.
    int close();

    // Sends `req`; when that succeeded and `wait` is set, returns recv(resp).
    virtual int send(const PObject& req, bool wait, PObject& resp);
    // Encodes `req` onto the channel and flushes it.
    virtual int send(const PObject& req);
    // Writes `size` bytes already in the stream encoding (values one after
    // another, as PStream::Encode appends them) and flushes them; 0 or -1.
    int sendEncoded(const char* data, size_t size);
    // Decodes one value, merging it into what `resp` already holds.
    virtual int recv(PObject& resp);

private:
    Channel m_channel;
    bool m_tcp_client;
    int* m_abort;  // the caller's, not owned
};

#endif  // LOFTRA_IPCSENDER_H
