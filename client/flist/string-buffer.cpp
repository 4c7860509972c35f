// The name pool of the file lists.
#include "StringBuffer.h"

#include <algorithm>
#include <new>

const char* const StringBuffer::empty_string_pointer = "";

StringBuffer::StringBuffer() : count_(1)
{
    for (Block& b : blocks_)
        b = Block{0, 0, nullptr};
    blocks_[0].capacity = kFirstBlockSize;
    blocks_[0].data = new char[kFirstBlockSize];
}

StringBuffer::~StringBuffer()
{
    for (Block& b : blocks_)
        delete[] b.data;
}

const char* StringBuffer::store(Block& b, const char* text, size_t n, std::set<String>::const_iterator hint)
{
    char* at = b.data + b.used;
    std::memcpy(at, text, n);
    b.used += uint32_t(n);
    index_.emplace_hint(hint, String(at));
    return at;
}

int StringBuffer::insert(const char* text, String& out)
{
    // A name above every stored one (listings read along an index come in
    // byte order) goes at the end after one comparison; any other takes one
    // descent that finds an equal name or where the new one goes.
    auto found = index_.end();
    if (index_.empty() || std::strcmp(index_.rbegin()->c_str(), text) >= 0) {
        found = index_.lower_bound(String(text));
        if (found != index_.end() && std::strcmp(found->c_str(), text) == 0) {
            out = *found;
            return 0;
        }
    }
    const size_t n = std::strlen(text) + 1;
    for (int i = 0; i < count_; ++i) {
        Block& b = blocks_[i];
        if (b.capacity - b.used >= n) {
            out = String(store(b, text, n, found));
            return 0;
        }
    }
    if (count_ == kMaxBlocks)
        return -1;
    // Blocks above the count were never opened: nothing is ever removed.
    const uint64_t want = 2 * std::max<uint64_t>(blocks_[count_ - 1].capacity, n);
    if (want > UINT32_MAX)
        return -1;
    Block& b = blocks_[count_];
    b.data = new char[want];
    b.capacity = uint32_t(want);
    b.used = 0;
    ++count_;
    out = String(store(b, text, n, found));
    return 0;
}
