// Builds discovery datagrams field by field for the tests and the fuzzer's
// seed corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fhtest {

using Bytes = std::vector<unsigned char>;

inline Bytes Header()
{
    return {0x12, 0x34, 0x56, 0x78, 'V', 'A', 'N', 'T'};
}

inline void Field(Bytes& pkt, int id, Bytes const& value)
{
    pkt.push_back(static_cast<unsigned char>(id));
    pkt.push_back(static_cast<unsigned char>(value.size()));
    pkt.insert(pkt.end(), value.begin(), value.end());
}

inline void Text(Bytes& pkt, int id, std::string const& text)
{
    Field(pkt, id, Bytes(text.begin(), text.end()));
}

inline Bytes Le32(uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// A server's answer: type, the required version field, its address and name.
inline Bytes Answer(int type, Bytes const& ip, std::string const& name)
{
    Bytes p = Header();
    Field(p, 0x01, Le32(static_cast<uint32_t>(type)));
    Field(p, 0xa4, Le32(0x01020000));
    Field(p, 0x12, ip);
    Text(p, 0x11, name);
    return p;
}

}  // namespace fhtest
