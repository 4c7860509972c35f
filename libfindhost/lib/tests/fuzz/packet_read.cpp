// Discovery answers come from anyone on the LAN: the reader must never read
// or write outside the datagram and the record, and what it accepts must be
// a record the writer can send again.
#include "findhost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > FHOST_PKT_MAX)
        return 0;
    // An exact-size copy so that any over-read hits the allocation's end.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    memcpy(copy.get(), data, size);
    auto rec = std::make_unique<NASINFO>();
    if (FHOSTPacketRead(nullptr, copy.get(), static_cast<int>(size), rec.get()) <= 0)
        return 0;
    // Every string member stays terminated inside its width.
    if (memchr(rec->szServerName, 0, sizeof rec->szServerName) == nullptr ||
        memchr(rec->szLongText, 0, sizeof rec->szLongText) == nullptr)
        abort();
    FHOSTSEND send{};
    send.pnasInfo = rec.get();
    // 0x20, 0x21 and 0x29 too: a network-setting record needs them to read back.
    FHOSTSendPktIDAdd(nullptr, &send, 0x01, 0xa4, 0x20, 0x21, 0x29, 0x12, 0x2a, 0x7c, 0);
    int cap = 16;
    char* buf = static_cast<char*>(malloc(cap));
    int len = FHOSTPacketWrite(nullptr, &buf, &cap, &send);
    if (len <= 0)
        abort();
    auto again = std::make_unique<NASINFO>();
    if (FHOSTPacketRead(nullptr, reinterpret_cast<unsigned char*>(buf), len, again.get()) <= 0 ||
        strcmp(again->szServerName, rec->szServerName) != 0 || again->ulIP != rec->ulIP ||
        strcmp(again->szLongText, rec->szLongText) != 0)
        abort();
    free(buf);
    return 0;
}
