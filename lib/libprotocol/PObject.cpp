// PObject: payload ownership, deep copies, the forgiving accessors and the
// debug text of the dynamic message value.
#include "PObject.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "Logger.h"

namespace {

// The shared empty values. Made on first use so that code running during
// static initialisation of other files can already rely on them.
struct SharedEmpties {
    PObject object;
    PObject array;
    PObject map;
    PObject binary;
    PObject binary_ex;
    PObject buffer;

    SharedEmpties()
    {
        // The members are not const here, so these calls pick the accessors that install an empty
        // payload. The const ones would call Empties() again while its static is still being
        // initialised. `object` is left out and stays null.
        array.asArray();
        map.asMap();
        binary.asBinary();
        binary_ex.asBinaryEx();
        buffer.asBuffer();
    }
};

const SharedEmpties& Empties()
{
    static const SharedEmpties* empties = new SharedEmpties();  // never destroyed: readable until exit
    return *empties;
}

// Keeps a block while the request lies between half and all of it, which avoids a new allocation
// for small changes. With a capacity of 100, sizes 50 to 100 reuse the block while 49 and 101 do
// not. The half is rounded down, so a block of 1 byte is kept even for size 0.
bool NeedsRealloc(uint32_t n, uint32_t capacity) { return n > capacity || n < capacity / 2; }

}  // namespace

// Code in this file calls Empties() instead of using these names: a static initialiser elsewhere
// may run before the references are bound.
const PObject& PObject::empty_object = Empties().object;
const PObject& PObject::empty_array = Empties().array;
const PObject& PObject::empty_map = Empties().map;
const PObject& PObject::empty_binary = Empties().binary;
const PObject& PObject::empty_binary_ex = Empties().binary_ex;
const PObject& PObject::empty_buffer = Empties().buffer;

// ---- payload records -------------------------------------------------------

void PObject::binary_type::clear()
{
    offset = 0;
    length = 0;
    path.clear();
    bytes.reset();
    source.reset();
}

void PObject::binary_ex_type::clear()
{
    path.clear();
    offset = 0;
    length = 0;
    hash_algo.clear();
    send_hash.clear();
    recv_hash.clear();
    bytes.reset();
    source.reset();
}

PObject::buffer_type::buffer_type(const buffer_type& other)
{
    if (other.size == 0) {
        return;
    }
    data = static_cast<char*>(std::malloc(other.size));
    if (data == nullptr) {
        return;  // an empty buffer, as documented
    }
    std::memcpy(data, other.data, other.size);
    // The copy is trimmed to the content: a source with size 10 and capacity 100 gives size and
    // capacity 10.
    size = capacity = other.size;
}

PObject::buffer_type& PObject::buffer_type::operator=(const buffer_type& other)
{
    if (this != &other) {
        assign(other.data, other.size);
    }
    return *this;
}

PObject::buffer_type::~buffer_type() { std::free(data); }

// Replaces the content and returns 0, or returns -1 with the old content untouched, because each
// check and allocation comes before the first change. Null bytes are accepted only with n = 0,
// which empties the buffer.
int PObject::buffer_type::assign(const char* bytes, uint32_t n)
{
    if (n > 0 && bytes == nullptr) {
        return -1;
    }
    // Bytes from inside our own block would be wiped by the zero-fill below.
    if (n > 0 && data != nullptr && bytes >= data && bytes < data + capacity) {
        // The bytes go through a temporary block. The nested call then sees a source outside our
        // block, so it does not come here again, and `copy` frees the temporary on return.
        buffer_type copy;
        copy.data = static_cast<char*>(std::malloc(n));
        if (copy.data == nullptr) {
            return -1;
        }
        std::memcpy(copy.data, bytes, n);
        copy.size = copy.capacity = n;
        return assign(copy.data, n);
    }
    if (NeedsRealloc(n, capacity)) {
        // The old bytes are about to be replaced, so a new zeroed block is taken instead of a
        // realloc that would copy them. For n = 0 the block stays null and the capacity becomes 0.
        char* block = nullptr;
        if (n > 0) {
            block = static_cast<char*>(std::calloc(n, 1));
            if (block == nullptr) {
                return -1;
            }
        }
        std::free(data);
        data = block;
        capacity = n;
    } else if (data != nullptr) {
        // Wipes the whole reused block so no old bytes remain behind the new end: with capacity 10
        // and n = 6, bytes 6 to 9 end up zero.
        std::memset(data, 0, capacity);
    }
    if (n > 0) {
        std::memcpy(data, bytes, n);
    }
    size = n;
    return 0;
}

// Adjusts the room and keeps the content; it does not set `size` to n. With capacity 100 and size
// 80, n = 60 changes nothing, while n = 40 shrinks the block and cuts the size to 40. On -1 the
// old block is still in place, since realloc leaves it alone when it fails.
int PObject::buffer_type::realloc_data(uint32_t n)
{
    if (NeedsRealloc(n, capacity)) {
        if (n == 0) {
            std::free(data);
            data = nullptr;
        } else {
            char* block = static_cast<char*>(std::realloc(data, n));
            if (block == nullptr) {
                return -1;
            }
            // Keep the invariant that bytes beyond `size` are zero.
            if (n > capacity) {
                // realloc leaves the added bytes undefined: growing from 10 to 16 must zero bytes
                // 10 to 15.
                std::memset(block + capacity, 0, n - capacity);
            }
            data = block;
        }
        capacity = n;
    }
    if (size > capacity) {
        size = capacity;
    }
    return 0;
}

// Keeps the block and its capacity for the next assign and only zeroes the content.
void PObject::buffer_type::clear()
{
    if (data != nullptr) {
        std::memset(data, 0, capacity);
    }
    size = 0;
}

// Takes ownership of the block, which must come from malloc, calloc or realloc because it is later
// passed to free. It must hold n bytes and must not be the block already owned, which is freed
// first.
void PObject::buffer_type::adopt(char* block, uint32_t n)
{
    std::free(data);
    data = block;
    size = capacity = n;
}

// ---- ownership ---------------------------------------------------------------

void PObject::release() noexcept
{
    // The value becomes null before anything is deleted, so it never points at a payload that is
    // being destroyed.
    void* data = data_;
    int type = type_;
    type_ = TYPE_NULL;
    data_ = nullptr;
    // Deleting through void* would run no destructor, so the tag has to select the real type. A
    // new payload type needs a case here and in clonePayload.
    switch (type) {
    case TYPE_ARRAY: delete static_cast<array_type*>(data); break;
    case TYPE_MAP: delete static_cast<map_type*>(data); break;
    case TYPE_INTEGER: delete static_cast<unsigned long long*>(data); break;
    case TYPE_STRING: delete static_cast<ustring*>(data); break;
    case TYPE_BINARY: delete static_cast<binary_type*>(data); break;
    case TYPE_BINARY_EX: delete static_cast<binary_ex_type*>(data); break;
    case TYPE_BUFFER: delete static_cast<buffer_type*>(data); break;
    default: break;
    }
}

void PObject::install(int type, void* data) noexcept
{
    // Detach the old payload first: it may own the value being installed's
    // source (assigning a value from one of its own members).
    PObject old;
    // `old` frees the previous payload in its destructor, when the function returns and the new
    // payload is already in place.
    old.type_ = type_;
    old.data_ = data_;
    type_ = type;
    data_ = data;
}

// Makes a deep copy: arrays and maps copy their elements with the PObject copy constructor, which
// comes back here for every nested value. A null value has no payload and yields nullptr.
void* PObject::clonePayload(const PObject& other)
{
    switch (other.type_) {
    case TYPE_ARRAY: return new array_type(*static_cast<const array_type*>(other.data_));
    case TYPE_MAP: return new map_type(*static_cast<const map_type*>(other.data_));
    case TYPE_INTEGER: return new unsigned long long(*static_cast<const unsigned long long*>(other.data_));
    case TYPE_STRING: return new ustring(*static_cast<const ustring*>(other.data_));
    case TYPE_BINARY: return new binary_type(*static_cast<const binary_type*>(other.data_));
    case TYPE_BINARY_EX: return new binary_ex_type(*static_cast<const binary_ex_type*>(other.data_));
    case TYPE_BUFFER: return new buffer_type(*static_cast<const buffer_type*>(other.data_));
    default: return nullptr;
    }
}

void PObject::copy(const PObject& other)
{
    // Cloning comes first. If it throws, this value is unchanged, and `other` may be a member of
    // the payload that install is about to free.
    void* data = clonePayload(other);
    install(other.type_, data);
}

// Must start as null, because install treats the current type and pointer as an old payload to
// free.
PObject::PObject(const PObject& other) : type_(TYPE_NULL), data_(nullptr) { copy(other); }

PObject::PObject(PObject&& other) noexcept : type_(other.type_), data_(other.data_)
{
    // The payload now has a new owner; a source left pointing at it would delete it a second time.
    other.type_ = TYPE_NULL;
    other.data_ = nullptr;
}

PObject::PObject(const char* text) : type_(TYPE_STRING), data_(new ustring(text)) {}

PObject::PObject(const ustring& text) : type_(TYPE_STRING), data_(new ustring(text)) {}

PObject::PObject(const buffer_type& buffer) : type_(TYPE_BUFFER), data_(new buffer_type(buffer)) {}

PObject::PObject(unsigned long long value) : type_(TYPE_INTEGER), data_(new unsigned long long(value)) {}

PObject::~PObject() { release(); }

// ---- assignment --------------------------------------------------------------

PObject& PObject::operator=(const PObject& other)
{
    if (this != &other) {
        copy(other);
    }
    return *this;
}

PObject& PObject::operator=(PObject&& other) noexcept
{
    if (this != &other) {
        int type = other.type_;
        void* data = other.data_;
        // The source is emptied before install because it may sit inside the payload being
        // replaced, as in moving a map's member over the map itself. Otherwise the moved payload
        // would be freed along with the old one.
        other.type_ = TYPE_NULL;
        other.data_ = nullptr;
        install(type, data);
    }
    return *this;
}

// A value that already has the type keeps its payload record and only
// changes its content (same result, one allocation fewer).
PObject& PObject::operator=(const ustring& text)
{
    if (type_ == TYPE_STRING) {
        *static_cast<ustring*>(data_) = text;
    } else {
        install(TYPE_STRING, new ustring(text));
    }
    return *this;
}

PObject& PObject::operator=(const char* text)
{
    if (type_ == TYPE_STRING) {
        *static_cast<ustring*>(data_) = ustring(text);  // the text may live in this payload
    } else {
        install(TYPE_STRING, new ustring(text));
    }
    return *this;
}

PObject& PObject::operator=(unsigned long long value)
{
    if (type_ == TYPE_INTEGER) {
        *static_cast<unsigned long long*>(data_) = value;
    } else {
        install(TYPE_INTEGER, new unsigned long long(value));
    }
    return *this;
}

// Widening through a signed type keeps the sign bits: -1 is stored as 18446744073709551615, and
// asInt64 and asInt32 both turn it back into -1.
PObject& PObject::operator=(int value) { return *this = static_cast<unsigned long long>(static_cast<long long>(value)); }
PObject& PObject::operator=(unsigned int value) { return *this = static_cast<unsigned long long>(value); }
PObject& PObject::operator=(long value) { return *this = static_cast<unsigned long long>(static_cast<long long>(value)); }
PObject& PObject::operator=(unsigned long value) { return *this = static_cast<unsigned long long>(value); }
PObject& PObject::operator=(long long value) { return *this = static_cast<unsigned long long>(value); }
PObject& PObject::operator=(bool value) { return *this = static_cast<unsigned long long>(value ? 1 : 0); }

// The type tag comes from type_trait<T>, so tag and payload type cannot drift apart. If building
// the copy throws, the old value stays.
template <typename T>
PObject& PObject::assignPayload(const T& value)
{
    // install builds the copy before it frees the old payload.
    install(type_trait<T>::value, new T(value));
    return *this;
}

PObject& PObject::operator=(const map_type& members) { return assignPayload(members); }
PObject& PObject::operator=(const array_type& elements) { return assignPayload(elements); }
PObject& PObject::operator=(const binary_type& binary) { return assignPayload(binary); }
PObject& PObject::operator=(const binary_ex_type& binary) { return assignPayload(binary); }
PObject& PObject::operator=(const buffer_type& buffer) { return assignPayload(buffer); }

// ---- tests -------------------------------------------------------------------

bool PObject::hasMember(const ustring& key) const
{
    return type_ == TYPE_MAP && static_cast<const map_type*>(data_)->count(key) != 0;
}

bool PObject::isEmpty() const
{
    // An integer is never empty, not even 0, while null always is. The other types ask their
    // payload.
    switch (type_) {
    case TYPE_ARRAY: return static_cast<const array_type*>(data_)->empty();
    case TYPE_MAP: return static_cast<const map_type*>(data_)->empty();
    case TYPE_INTEGER: return false;
    case TYPE_STRING: return static_cast<const ustring*>(data_)->empty();
    case TYPE_BINARY: return static_cast<const binary_type*>(data_)->empty();
    case TYPE_BINARY_EX: return static_cast<const binary_ex_type*>(data_)->empty();
    case TYPE_BUFFER: return static_cast<const buffer_type*>(data_)->empty();
    default: return true;
    }
}

bool PObject::asBool() const
{
    if (type_ == TYPE_NULL) {
        return false;
    }
    if (type_ == TYPE_INTEGER) {
        return *static_cast<const unsigned long long*>(data_) != 0;
    }
    // For other types truth means having content, so the string "0" is true and an empty array is
    // false.
    return !isEmpty();
}

// ---- payload accessors -------------------------------------------------------

template <typename T>
const T& PObject::payloadOr(const PObject& empty) const
{
    // A value of the wrong type is replaced by the shared empty one, so a reader gets an empty
    // result and neither an error nor a change to this value. A returned reference into this
    // value's own payload ends when that payload is replaced.
    const PObject& v = type_ == type_trait<T>::value ? *this : empty;
    return *static_cast<const T*>(v.data_);
}

const PObject::map_type& PObject::asMap() const { return payloadOr<map_type>(Empties().map); }
const PObject::array_type& PObject::asArray() const { return payloadOr<array_type>(Empties().array); }
const PObject::binary_type& PObject::asBinary() const { return payloadOr<binary_type>(Empties().binary); }
const PObject::binary_ex_type& PObject::asBinaryEx() const { return payloadOr<binary_ex_type>(Empties().binary_ex); }
const PObject::buffer_type& PObject::asBuffer() const { return payloadOr<buffer_type>(Empties().buffer); }

// The non-const forms install a fresh empty payload, which equals a copy of
// the shared empty of that type (and works while the shared empties are
// being built).
template <typename T>
T& PObject::payloadAs()
{
    // A mismatch is destructive: asking a string for its map throws the text away and leaves an
    // empty map. Check the type first, or read through a const reference, when the old value
    // matters.
    if (type_ != type_trait<T>::value) {
        install(type_trait<T>::value, new T());
    }
    return *static_cast<T*>(data_);
}

PObject::map_type& PObject::asMap() { return payloadAs<map_type>(); }
PObject::array_type& PObject::asArray() { return payloadAs<array_type>(); }
PObject::binary_type& PObject::asBinary() { return payloadAs<binary_type>(); }
PObject::binary_ex_type& PObject::asBinaryEx() { return payloadAs<binary_ex_type>(); }
PObject::buffer_type& PObject::asBuffer() { return payloadAs<buffer_type>(); }

// ---- scalars -----------------------------------------------------------------

unsigned long long PObject::asUInt64() const
{
    // Numbers in text are not parsed: the string "12" gives 0, like any other type that is not an
    // integer.
    return type_ == TYPE_INTEGER ? *static_cast<const unsigned long long*>(data_) : 0;
}

long long PObject::asInteger() const { return static_cast<long long>(asUInt64()); }
long long PObject::asInt64() const { return static_cast<long long>(asUInt64()); }
// The narrow forms keep the low bits and do not clamp: a stored 300 reads as 44 through asUInt8.
uint32_t PObject::asUInt32() const { return static_cast<uint32_t>(asUInt64()); }
int32_t PObject::asInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(asUInt64())); }
uint16_t PObject::asUInt16() const { return static_cast<uint16_t>(asUInt64()); }
int16_t PObject::asInt16() const { return static_cast<int16_t>(static_cast<uint16_t>(asUInt64())); }
uint8_t PObject::asUInt8() const { return static_cast<uint8_t>(asUInt64()); }
// First cut to 8 bits, then read as signed: 200 becomes -56. The 16 and 32 bit forms work the same
// way.
int8_t PObject::asInt8() const { return static_cast<int8_t>(static_cast<uint8_t>(asUInt64())); }

ustring PObject::asString() const
{
    if (type_ == TYPE_STRING) {
        return *static_cast<const ustring*>(data_);
    }
    if (type_ == TYPE_INTEGER) {
        char text[16];
        std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(asUInt32()));
        return ustring(text);
    }
    return ustring();
}

// ---- members -----------------------------------------------------------------

const PObject& PObject::operator[](const ustring& key) const
{
    // Reading never inserts. A missing key and a value that is not a map both give the shared
    // null, so a chained lookup through absent levels ends in null and needs no checks between.
    if (type_ != TYPE_MAP) {
        return Empties().object;
    }
    const map_type& members = *static_cast<const map_type*>(data_);
    map_type::const_iterator it = members.find(key);
    return it == members.end() ? Empties().object : it->second;
}

PObject& PObject::operator[](const ustring& key)
{
    // The writing form first turns a value of any other type into an empty map, dropping what it
    // held, and then creates the member if it is missing. Even a plain read through a non-const
    // value can therefore change it.
    return asMap()[key];
}

const PObject& PObject::operator[](size_t n) const
{
    if (type_ == TYPE_ARRAY) {
        const array_type& elements = *static_cast<const array_type*>(data_);
        return n < elements.size() ? elements[n] : Empties().object;
    }
    if (type_ == TYPE_MAP) {
        const map_type& members = *static_cast<const map_type*>(data_);
        if (n < members.size()) {
            map_type::const_iterator it = members.begin();
            // The n-th member follows the map's iteration order and is reached by walking from the
            // start, so looping over a large map by index is slow.
            std::advance(it, n);
            return it->second;
        }
    }
    return Empties().object;
}

PObject& PObject::operator[](size_t n)
{
    if (type_ == TYPE_ARRAY) {
        array_type& elements = *static_cast<array_type*>(data_);
        if (n < elements.size()) {
            return elements[n];
        }
    } else if (type_ == TYPE_MAP) {
        map_type& members = *static_cast<map_type*>(data_);
        if (n < members.size()) {
            map_type::iterator it = members.begin();
            std::advance(it, n);
            return it->second;
        }
    }
    // The shared null must not be handed out for writing, and an index does not create elements.
    // So a position past the end, or a value that is neither array nor map, throws here, while the
    // const form returns null.
    throw std::out_of_range("out_of_range: PObject::operator[]");
}

void PObject::swap(PObject& other) noexcept
{
    // Only tags and pointers change places. References into a payload stay valid but now belong to
    // the other value.
    std::swap(type_, other.type_);
    std::swap(data_, other.data_);
}

// Leaves a null value, not an empty one of the former type.
void PObject::clear() { release(); }

// ---- debug text --------------------------------------------------------------

namespace {

void AppendU64(std::string& out, unsigned long long value)
{
    // The largest value, 18446744073709551615, has 20 digits, so 24 bytes also hold the
    // terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%llu", value);
    out += text;
}

void AppendQuoted(std::string& out, const ustring& text)
{
    out += '"';
    // Passing the length keeps text after an embedded zero byte, which a plain C string append
    // would cut off.
    out.append(text.c_str(), text.length());
    out += '"';
}

}  // namespace

ustring PObject::toString() const
{
    // Built in a std::string, which grows geometrically: a large message
    // prints in linear time.
    std::string out;
    toStringInto(out);
    return ustring(out);
}

// No character is escaped: the text is for logs, not for parsing back.
void PObject::toStringInto(std::string& out) const
{
    switch (type_) {
    case TYPE_NULL:
        out += "null";
        break;
    case TYPE_INTEGER:
        AppendU64(out, asUInt64());
        break;
    case TYPE_STRING:
        AppendQuoted(out, *static_cast<const ustring*>(data_));
        break;
    case TYPE_ARRAY: {
        out += '[';
        const array_type& elements = *static_cast<const array_type*>(data_);
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            // Nested values append to the same string, so no temporary text is built for each
            // level.
            elements[i].toStringInto(out);
        }
        out += ']';
        break;
    }
    case TYPE_MAP: {
        out += '{';
        const map_type& members = *static_cast<const map_type*>(data_);
        bool first = true;
        for (const auto& member : members) {
            if (!first) {
                out += ", ";
            }
            first = false;
            AppendQuoted(out, member.first);
            out += ": ";
            // Requests carry passwords, session ids and tokens; a debug dump
            // must not show them. An empty secret still shows as empty.
            const bool secret = member.second.isString() ? Logger::IsSecretText(member.first)
                                                         : Logger::IsSecretKey(member.first);
            // The decision goes by the member's name, with a separate test for string values. A
            // secret name that holds a map or an array hides all of it, because the recursion
            // below is skipped.
            if (secret && !member.second.isEmpty()) {
                // Redact gets a fixed text and not the real value, so the output cannot depend on
                // the secret or its length.
                AppendQuoted(out, Logger::Redact(ustring("x")));
            } else {
                member.second.toStringInto(out);
            }
        }
        out += '}';
        break;
    }
    case TYPE_BINARY: {
        const binary_type& b = *static_cast<const binary_type*>(data_);
        out += "{offset: ";
        AppendU64(out, b.offset);
        out += ", length: ";
        AppendU64(out, b.length);
        out += ", path: ";
        AppendQuoted(out, b.path);
        // Only the presence of in-memory bytes is noted; their content stays out of the text.
        if (b.bytes)
            out += " (in memory)";
        out += '}';
        break;
    }
    case TYPE_BINARY_EX: {
        const binary_ex_type& b = *static_cast<const binary_ex_type*>(data_);
        out += "{offset: ";
        AppendU64(out, b.offset);
        out += ", length: ";
        AppendU64(out, b.length);
        out += ", path: ";
        AppendQuoted(out, b.path);
        if (b.bytes)
            out += " (in memory)";
        out += ", send_hash: ";
        AppendQuoted(out, b.send_hash);
        out += ", recv_hash: ";
        AppendQuoted(out, b.recv_hash);
        out += ", hash_algo: ";
        AppendQuoted(out, b.hash_algo);
        out += '}';
        break;
    }
    case TYPE_BUFFER:
        out += "{data_length: ";
        // Prints the number of bytes in use, not the capacity or the content.
        AppendU64(out, static_cast<const buffer_type*>(data_)->size);
        out += ", }";
        break;
    default:
        break;
    }
}
