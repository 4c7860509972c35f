// PObject: the one dynamic message value of the system. Every request, reply,
// local message and notification is one PObject tree: null, a 64-bit
// integer, a string, an in-memory byte buffer, a region of a local file or
// of bytes read into memory (binary, or binary_ex with digests), an array,
// or a map with string keys.
//
// Values own their payloads exclusively and copy deeply; nothing in a tree is
// shared but the bytes of a region held in memory and the source a region
// is checked against, which no one changes.
// Reading is forgiving: const accessors never fail and return shared
// empty values on a type mismatch; non-const accessors convert the value to
// the requested type on the spot.
//
// Thread safety: none. A tree is used by one thread at a time; hand a value
// to another thread whole. The shared empty values are never written and may
// be read from any thread.
#ifndef LOFTRA_POBJECT_H
#define LOFTRA_POBJECT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ustring.h"

class PStream;

class PObject {
public:
    // Type codes; a value's code always agrees with its payload.
    enum Type {
        TYPE_NULL = 0,
        TYPE_ARRAY = 1,
        TYPE_MAP = 2,
        TYPE_INTEGER = 3,
        TYPE_STRING = 4,
        TYPE_BINARY = 5,
        TYPE_BINARY_EX = 6,
        TYPE_BUFFER = 7,
    };

    // Content read into memory, sent in place of a file's region: a small
    // file's copy costs no file to make, read back and remove.
    typedef std::shared_ptr<const std::string> bytes_type;

    // The file a region is read from when another program may write it
    // while it is sent (a user's own file, read in place). The region is
    // read from what Open gives, and its last bytes go only once Unchanged
    // says that nothing wrote to the file since its content was taken: a
    // receiver never gets a whole body that mixes two versions. Shared by
    // every copy of the region and never changed; called on the sending
    // thread.
    class Source {
    public:
        virtual ~Source() = default;
        // A descriptor of the file, the caller's to close; -1 with errno set.
        virtual int Open() const = 0;
        // Whether the file open as `fd` still holds the content taken.
        virtual bool Unchanged(int fd) const = 0;
    };
    typedef std::shared_ptr<const Source> source_type;

    // A region of a local file whose bytes travel inside the stream encoding;
    // with `bytes`, a region of those bytes instead (sending only).
    struct binary_type {
        unsigned long long offset = 0;
        unsigned long long length = 0;
        ustring path;
        bytes_type bytes;
        source_type source;  // with it, `path` only names the file in logs

        bool empty() const { return path.empty() && !bytes; }
        void clear();
    };

    // A region travelling with a digest of its bytes.
    struct binary_ex_type {
        ustring path;
        unsigned long long offset = 0;
        unsigned long long length = 0;
        ustring hash_algo;
        ustring send_hash;
        ustring recv_hash;
        bytes_type bytes;
        source_type source;

        bool empty() const { return path.empty() && !bytes; }
        void clear();
    };

    // Bytes held in memory: `capacity` bytes allocated, the first `size` in
    // use, the rest zero. Storing n bytes reallocates to exactly n when n is
    // above the capacity or below half of it; otherwise the block is kept.
    // Allocation failure never throws here: it is reported as -1 (assign,
    // realloc_data) or leaves the target unchanged (copy assignment).
    class buffer_type {
    public:
        uint32_t size = 0;
        uint32_t capacity = 0;
        char* data = nullptr;

        buffer_type() = default;
        // Holds a copy of the other's `size` bytes (capacity = that size);
        // empty when the allocation fails.
        buffer_type(const buffer_type& other);
        buffer_type& operator=(const buffer_type& other);
        ~buffer_type();

        // Stores a copy of n bytes; 0, or -1 with the buffer unchanged.
        int assign(const char* bytes, uint32_t n);
        // Applies the capacity rule for n bytes without storing any; `size`
        // is cut to the new capacity. 0, or -1 with the buffer unchanged.
        int realloc_data(uint32_t n);
        // Zero-fills the block and sets size to 0; the capacity stays.
        void clear();
        bool empty() const { return size == 0; }

    private:
        friend class PStream;
        // Takes ownership of a malloc'ed block of exactly n bytes, all in use.
        void adopt(char* block, uint32_t n);
    };

    typedef std::map<ustring, PObject> map_type;
    typedef std::vector<PObject> array_type;

    // The type code of a payload type.
    template <typename T>
    struct type_trait;

    // Shared empty values, built before first use and never modified.
    static const PObject& empty_object;
    static const PObject& empty_array;
    static const PObject& empty_map;
    static const PObject& empty_binary;
    static const PObject& empty_binary_ex;
    static const PObject& empty_buffer;

    PObject() noexcept : type_(TYPE_NULL), data_(nullptr) {}
    PObject(const PObject& other);
    PObject(PObject&& other) noexcept;
    PObject(const char* text);
    PObject(const ustring& text);
    PObject(const buffer_type& buffer);
    PObject(unsigned long long value);
    ~PObject();

    PObject& operator=(const PObject& other);
    PObject& operator=(PObject&& other) noexcept;
    PObject& operator=(const ustring& text);
    PObject& operator=(const char* text);
    PObject& operator=(unsigned long long value);
    // Signed values are sign-extended to 64 bits; unsigned ones zero-extended.
    // long and unsigned long are here so that int64_t / uint64_t assign
    // without ambiguity on LP64 platforms.
    PObject& operator=(int value);
    PObject& operator=(unsigned int value);
    PObject& operator=(long value);
    PObject& operator=(unsigned long value);
    PObject& operator=(long long value);
    PObject& operator=(bool value);
    PObject& operator=(const map_type& members);
    PObject& operator=(const array_type& elements);
    PObject& operator=(const binary_type& binary);
    PObject& operator=(const binary_ex_type& binary);
    PObject& operator=(const buffer_type& buffer);

    int type() const { return type_; }
    bool isNull() const { return type_ == TYPE_NULL; }
    bool isInteger() const { return type_ == TYPE_INTEGER; }
    bool isString() const { return type_ == TYPE_STRING; }
    bool isMap() const { return type_ == TYPE_MAP; }
    bool isArray() const { return type_ == TYPE_ARRAY; }
    bool isBinary() const { return type_ == TYPE_BINARY; }
    bool isBinaryEx() const { return type_ == TYPE_BINARY_EX; }
    bool isBuffer() const { return type_ == TYPE_BUFFER; }
    // Array, map and binary_ex: the types whose stream form is a tagged
    // sequence closed by an end marker.
    bool isContainer() const { return type_ == TYPE_ARRAY || type_ == TYPE_MAP || type_ == TYPE_BINARY_EX; }
    bool isPrimitive() const
    {
        return type_ == TYPE_INTEGER || type_ == TYPE_STRING || type_ == TYPE_BINARY || type_ == TYPE_BUFFER;
    }
    bool hasMember(const ustring& key) const;
    bool isEmpty() const;

    // Const forms: the payload, or the shared empty of that type.
    const map_type& asMap() const;
    const array_type& asArray() const;
    const binary_type& asBinary() const;
    const binary_ex_type& asBinaryEx() const;
    const buffer_type& asBuffer() const;
    // Non-const forms: convert the value first when it has another type.
    map_type& asMap();
    array_type& asArray();
    binary_type& asBinary();
    binary_ex_type& asBinaryEx();
    buffer_type& asBuffer();

    // Integers give their low bits; every other type gives 0 (strings of
    // digits are not parsed).
    unsigned long long asUInt64() const;
    long long asInteger() const;
    long long asInt64() const;
    uint32_t asUInt32() const;
    int32_t asInt32() const;
    uint16_t asUInt16() const;
    int16_t asInt16() const;
    uint8_t asUInt8() const;
    int8_t asInt8() const;
    // A string's text; for an integer the decimal text of its low 32 bits
    // only; empty for every other type.
    ustring asString() const;
    bool asBool() const;

    // Const: the member, or empty_object. Non-const: makes the value a map
    // (dropping other content) and inserts a missing key with null.
    const PObject& operator[](const ustring& key) const;
    PObject& operator[](const ustring& key);
    // n-th map member in key order or n-th array element. The const form
    // gives empty_object when out of range; the non-const one throws
    // std::out_of_range("out_of_range: PObject::operator[]").
    const PObject& operator[](size_t n) const;
    PObject& operator[](size_t n);

    void swap(PObject& other) noexcept;
    void clear();

    // Debug text (see the .cpp for the exact form). Values of members whose
    // key names a secret (Logger::IsSecretKey) are masked.
    ustring toString() const;

private:
    // Frees the payload; leaves the value null.
    void release() noexcept;
    // Installs a payload of `type` (the value owns it); frees the old one after.
    void install(int type, void* data) noexcept;
    // The payload of type T, first replacing any other payload by an empty T.
    template <typename T>
    T& payloadAs();
    // The payload of type T, or that of `empty` (the shared empty T) when this
    // value holds another type.
    template <typename T>
    const T& payloadOr(const PObject& empty) const;
    // Replaces the payload by a copy of `value` (which may live inside this one).
    template <typename T>
    PObject& assignPayload(const T& value);
    // Deep copy: builds the whole new payload from `other` before the old
    // one is released, so `other` may live inside this value.
    void copy(const PObject& other);
    // A new payload copied from `other`'s (null for a null value).
    static void* clonePayload(const PObject& other);
    void toStringInto(std::string& out) const;

    int32_t type_;
    void* data_;
};

template <> struct PObject::type_trait<ustring> { static constexpr int value = PObject::TYPE_STRING; };
template <> struct PObject::type_trait<unsigned long long> { static constexpr int value = PObject::TYPE_INTEGER; };
template <> struct PObject::type_trait<PObject::binary_type> { static constexpr int value = PObject::TYPE_BINARY; };
template <> struct PObject::type_trait<PObject::binary_ex_type> { static constexpr int value = PObject::TYPE_BINARY_EX; };
template <> struct PObject::type_trait<PObject::buffer_type> { static constexpr int value = PObject::TYPE_BUFFER; };
template <> struct PObject::type_trait<PObject::map_type> { static constexpr int value = PObject::TYPE_MAP; };
template <> struct PObject::type_trait<PObject::array_type> { static constexpr int value = PObject::TYPE_ARRAY; };

inline void swap(PObject& a, PObject& b) noexcept { a.swap(b); }

#endif  // LOFTRA_POBJECT_H
