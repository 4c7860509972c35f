// What the tests' searches collected: the answers handed over and the order
// of the callbacks around them.
#pragma once

#include "findhost.h"

#include <arpa/inet.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace fhtest {

struct Seen {
    std::string address;
    std::string name;
    int type;
};

// One search at a time per process, as in the program: plain globals serve
// the C callbacks.
inline std::vector<Seen> gHandled;
// Every parsed datagram the accept callback was offered: its type and MAC
// field (a query's sender).
inline std::vector<std::pair<int, std::string>> gOffered;
inline std::vector<std::string> gCalls;
inline std::atomic<int> gAbortAfter{-1};

inline int AcceptServers(NASINFO const* a)
{
    gCalls.push_back("accept");
    gOffered.emplace_back(a->nPktType, a->szMac);
    return (a->nPktType | 4) == 6 ? 1 : 0;
}

inline int Handle(NASINFO const* a)
{
    gCalls.push_back("handle");
    in_addr in{a->ulIP};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in, text, sizeof text);
    gHandled.push_back({text, a->szServerName, a->nPktType});
    return 0;
}

inline void Lock(int on)
{
    gCalls.push_back(on ? "lock" : "unlock");
}

inline int AbortWhenDone()
{
    return gAbortAfter >= 0 && static_cast<int>(gHandled.size()) >= gAbortAfter ? 1 : 0;
}

inline void ResetSearch()
{
    gHandled.clear();
    gOffered.clear();
    gCalls.clear();
    gAbortAfter = -1;
}

}  // namespace fhtest
