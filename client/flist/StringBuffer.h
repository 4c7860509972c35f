// StringBuffer: the name pool shared by the file lists of one handler call.
// Each distinct name is stored once, NUL-terminated, in one of at most 32
// blocks that double in size; a stored name never moves and is never freed
// before the pool, so lists keep bare pointers to it.
//
// Ownership: the pool owns its blocks; it must outlive every FileList that
// uses it. Thread safety: none (one handler thread builds and walks).
#ifndef LOFTRA_STRINGBUFFER_H
#define LOFTRA_STRINGBUFFER_H

#include <cstdint>
#include <cstring>
#include <set>

class StringBuffer {
public:
    static const char* const empty_string_pointer;
    static constexpr int kMaxBlocks = 32;
    static constexpr uint32_t kFirstBlockSize = 512;

    // A stored name: a pointer into the pool, ordered byte-wise (strcmp).
    class String {
    public:
        String() : str_(empty_string_pointer) {}
        const char* c_str() const { return str_; }
        bool operator<(const String& o) const { return std::strcmp(str_, o.str_) < 0; }
        bool operator==(const String& o) const { return std::strcmp(str_, o.str_) == 0; }
        bool operator!=(const String& o) const { return !(*this == o); }

    private:
        friend class StringBuffer;
        explicit String(const char* s) : str_(s) {}
        const char* str_;
    };

    StringBuffer();
    ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // 0 with `out` naming the stored copy of `text` (an equal name stored
    // before is shared); -1 when the pool is full.
    int insert(const char* text, String& out);

    int blockCount() const { return count_; }
    uint32_t blockCapacity(int i) const { return blocks_[i].capacity; }
    uint32_t blockUsed(int i) const { return blocks_[i].used; }

private:
    struct Block {
        uint32_t capacity;
        uint32_t used;
        char* data;
    };
    const char* store(Block& b, const char* text, size_t n, std::set<String>::const_iterator hint);

    std::set<String> index_;
    Block blocks_[kMaxBlocks];
    int count_;
};

#endif  // LOFTRA_STRINGBUFFER_H
