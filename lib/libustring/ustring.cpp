// ustring implementation: exact-size buffers, a lazily built UTF-16 copy and
// ICU for conversion and normalisation.
#include "ustring.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// Both types are 16 bits wide, so ICU can read and write the string's own buffer without a copy.
UChar* as_uchar(unsigned short* p) { return reinterpret_cast<UChar*>(p); }

// The line is the caller's __LINE__, handed down through the conversion helpers, so the message
// tells which operation started the failed conversion.
void warn(const char* what, int code, int line)
{
    std::fprintf(stderr, "Warning: %s: error code %d at line %d\n", what, code, line);
}

// Length of a UTF-16 text up to its terminating 0 unit, at most max units.
std::size_t utf16_len(const unsigned short* p, std::size_t max = static_cast<std::size_t>(-1))
{
    std::size_t n = 0;
    // The count is tested before the unit is read, so a counted text needs no terminator.
    while (n < max && p[n] != 0)
        ++n;
    return n;
}

// A NUL ends the text even when the count allows more, and a count of npos reads up to the NUL.
std::size_t bounded_strlen(const char* p, std::size_t max)
{
    return strnlen(p, max);
}

// Room for a text of a + b elements plus its terminator. A count that no
// buffer can hold (npos, say) is an allocation failure, never a wrapped size.
std::size_t need_for(std::size_t a, std::size_t b)
{
    const std::size_t limit = static_cast<std::size_t>(-1) / 4;  // leaves room for 16-bit units
    // Comparing b with limit - a avoids forming a + b before it is known to fit. The limit also
    // keeps the later multiplication by the element size from wrapping.
    if (a > limit || b > limit - a)
        throw std::bad_alloc();
    return a + b + 1;
}

// Buffer sizing: keep a buffer of capacity c for a need of k when
// k <= c && c/2 <= k, else reallocate to exactly k.
// A capacity of 0 means the buffer is the shared empty text below, which is
// never written or freed: the first room needed is a fresh allocation.
template <typename T>
void resize_buffer(T*& buf, std::size_t& cap, std::size_t need)
{
    // With a capacity of 100, needs of 50 to 100 keep the buffer, while 49 or 101 reallocate it.
    if (cap != 0 && need <= cap && cap / 2 <= need)
        return;
    // realloc keeps the old contents, which the append functions rely on. If it fails, buf and cap
    // are still unchanged, so the string keeps its text.
    T* p = static_cast<T*>(cap != 0 ? std::realloc(buf, need * sizeof(T)) : std::malloc(need * sizeof(T)));
    if (!p)
        throw std::bad_alloc();
    // A fresh block has no terminator yet; this makes it a valid empty text even if the caller
    // stops before writing.
    if (cap == 0)
        p[0] = 0;
    buf = p;
    cap = need;
}

// Empty strings (new, moved from, cleared before first use) share these, so
// making, moving and destroying them allocates nothing.
char g_empty8[1] = {0};
unsigned short g_empty16[1] = {0};

}  // namespace

// The constant has its value in the class, but needs this definition when something binds a
// reference to it.
const ustring::size_type ustring::npos;

// A capacity of 0 marks a side as shared and not owned. The other constructors delegate here
// first, so the setters they call find valid members.
ustring::ustring() : utf8_(g_empty8), len_(0), cap_(0), utf16_(g_empty16), len16_(0), cap16_(0) {}

ustring::ustring(const ustring& other) : ustring()
{
    // Only the UTF-8 side is copied; the new string builds its own UTF-16 text when that is first
    // needed.
    set_utf8(other.utf8_, other.len_);
}

ustring::ustring(ustring&& other) noexcept : ustring()
{
    // Swapping with the empty string just made leaves other empty and allocates nothing, so
    // noexcept holds.
    swap(other);
}

ustring::ustring(const char* text) : ustring()
{
    assign(text);
}

ustring::ustring(const std::string& text) : ustring()
{
    *this = text;
}

ustring::ustring(const unsigned short* text16) : ustring()
{
    assign(text16);
}

ustring::ustring(char c) : ustring()
{
    // c has no terminator after it, so the count of 1 is what bounds the read.
    set_utf8(&c, 1);
}

ustring::~ustring()
{
    if (cap_ != 0)
        std::free(utf8_);
    if (cap16_ != 0)
        std::free(utf16_);
}

ustring& ustring::operator=(const ustring& other)
{
    if (this != &other)
        set_utf8(other.utf8_, other.len_);
    return *this;
}

ustring& ustring::operator=(ustring&& other) noexcept
{
    // The other string receives this one's old text and buffers instead of becoming empty; they
    // are freed with it.
    swap(other);
    return *this;
}

ustring& ustring::operator=(const char* text) { return assign(text); }

ustring& ustring::operator=(const std::string& text)
{
    set_utf8(text.c_str(), bounded_strlen(text.c_str(), text.size()));
    return *this;
}

ustring& ustring::operator=(const unsigned short* text16) { return assign(text16); }

ustring& ustring::operator=(char c)
{
    set_utf8(&c, 1);
    return *this;
}

ustring& ustring::operator=(unsigned short unit) { return assign(unit, 1); }

ustring& ustring::assign(const char* text)
{
    // The string already holds this text, so both its UTF-8 and its UTF-16 side can stay.
    if (text == utf8_)
        return *this;
    set_utf8(text, std::strlen(text));
    return *this;
}

ustring& ustring::assign(const char* text, size_type n)
{
    set_utf8(text, bounded_strlen(text, n));
    return *this;
}

ustring& ustring::assign(const ustring& other, size_type pos, size_type n)
{
    // substr returns a separate string, so other may be this very string, and a position past the
    // end throws before anything here has changed.
    ustring part = other.substr(pos, n);
    set_utf8(part.utf8_, part.len_);
    return *this;
}

ustring& ustring::assign(const std::string& other, size_type pos, size_type n)
{
    std::string part = other.substr(pos, n);
    set_utf8(part.c_str(), bounded_strlen(part.c_str(), part.size()));
    return *this;
}

ustring& ustring::assign(const unsigned short* text16)
{
    return assign(text16, npos);
}

ustring& ustring::assign(const unsigned short* text16, size_type n)
{
    // set_utf16 changes the UTF-16 side only. Until the rebuild on the next line the two sides
    // disagree, so these calls belong together.
    set_utf16(text16, utf16_len(text16, n));
    rebuild_utf8_from_utf16(__LINE__);
    return *this;
}

ustring& ustring::assign(char c, size_type n)
{
    // An impossible count throws here, before the old text is overwritten.
    resize_buffer(utf8_, cap_, need_for(0, n));
    std::memset(utf8_, c, n);
    utf8_[n] = 0;
    len_ = n;
    // The UTF-16 copy describes the old text, so it must go after each change to the UTF-8 bytes.
    drop_utf16();
    return *this;
}

ustring& ustring::assign(unsigned short unit, size_type n)
{
    reserve_utf16(need_for(0, n));
    for (size_type i = 0; i < n; ++i)
        utf16_[i] = unit;
    utf16_[n] = 0;
    len16_ = n;
    rebuild_utf8_from_utf16(__LINE__);
    return *this;
}

void ustring::clear()
{
    len_ = 0;
    // The shared empty text already holds its 0 and must not be written.
    if (cap_ != 0)
        utf8_[0] = 0;
    drop_utf16();
}

// Each capacity has to travel with its pointer, since it decides whether the buffer is freed.
// Nothing is allocated, and the move operations depend on that.
void ustring::swap(ustring& other) noexcept
{
    std::swap(utf8_, other.utf8_);
    std::swap(len_, other.len_);
    std::swap(cap_, other.cap_);
    std::swap(utf16_, other.utf16_);
    std::swap(len16_, other.len16_);
    std::swap(cap16_, other.cap16_);
}

void swap(ustring& a, ustring& b) noexcept { a.swap(b); }

ustring& ustring::append(const char* text) { return append(text, npos); }

ustring& ustring::append(const char* text, size_type n)
{
    append_utf8(text, bounded_strlen(text, n));
    return *this;
}

ustring& ustring::append(const ustring& other, size_type pos, size_type n)
{
    // A position equal to the length passes and appends nothing.
    if (pos > other.len_)
        throw std::out_of_range("substr");
    size_type take = other.len_ - pos;
    // The count is compared with what remains; pos + n could wrap when n is npos.
    if (n < take)
        take = n;
    // other may be this string; append_utf8 notices a source inside its own buffer and copies it
    // first.
    append_utf8(other.utf8_ + pos, take);
    return *this;
}

ustring& ustring::append(const std::string& other, size_type pos, size_type n)
{
    std::string part = other.substr(pos, n);
    append_utf8(part.c_str(), bounded_strlen(part.c_str(), part.size()));
    return *this;
}

ustring& ustring::append(char c, size_type n)
{
    resize_buffer(utf8_, cap_, need_for(len_, n));
    std::memset(utf8_ + len_, c, n);
    len_ += n;
    utf8_[len_] = 0;
    drop_utf16();
    return *this;
}

ustring& ustring::append(const unsigned short* text16) { return append(text16, npos); }

ustring& ustring::append(const unsigned short* text16, size_type n)
{
    append_utf16(text16, utf16_len(text16, n));
    rebuild_utf8_from_utf16(__LINE__);
    return *this;
}

ustring& ustring::append(unsigned short unit, size_type n)
{
    // The existing text must be in UTF-16 before the units are added, because the rebuild below
    // derives the whole UTF-8 side from that buffer.
    make_utf16(__LINE__);
    reserve_utf16(need_for(len16_, n));
    for (size_type i = 0; i < n; ++i)
        utf16_[len16_ + i] = unit;
    len16_ += n;
    utf16_[len16_] = 0;
    rebuild_utf8_from_utf16(__LINE__);
    return *this;
}

ustring operator+(const ustring& a, const ustring& b) { ustring r(a); r += b; return r; }
ustring operator+(const ustring& a, const char* b) { ustring r(a); r += b; return r; }
ustring operator+(const ustring& a, char b) { ustring r(a); r += b; return r; }
ustring operator+(const ustring& a, const unsigned short* b) { ustring r(a); r += b; return r; }
ustring operator+(const ustring& a, unsigned short b) { ustring r(a); r += b; return r; }

// Although const, the first call after a change allocates and fills the UTF-16 buffer. The pointer
// is good until the string next changes.
const unsigned short* ustring::c_str_utf16() const
{
    make_utf16(__LINE__);
    return utf16_;
}

ustring ustring::substr(size_type pos, size_type n) const
{
    if (pos > len_)
        throw std::out_of_range("substr");
    size_type take = len_ - pos;
    // A count past the end is cut to what is left: "hello" from 2 with 100 gives three bytes.
    if (n < take)
        take = n;
    ustring r;
    r.set_utf8(utf8_ + pos, take);
    return r;
}

ustring ustring::normalize(normalization_form form) const
{
    return normalize(*this, form);
}

// Works in UTF-16: it converts the source, lets ICU normalise into the result's UTF-16 buffer and
// derives the result's UTF-8 from that. On failure it prints a warning and returns an empty
// string, leaving the source's text unchanged.
ustring ustring::normalize(const ustring& text, normalization_form form)
{
    ustring result;
    if (text.len_ == 0)
        return result;
    UErrorCode err = U_ZERO_ERROR;
    // ICU's "nfc" data serves both forms, and the mode picks composing or decomposing. The
    // instance belongs to ICU and is not freed here.
    const UNormalizer2* norm = unorm2_getInstance(
        nullptr, "nfc", form == NFD ? UNORM2_DECOMPOSE : UNORM2_COMPOSE, &err);
    // ICU's warnings are negative codes and pass; only positive codes are errors.
    if (err > U_ZERO_ERROR || !norm) {
        warn("unorm2_getInstance", err, __LINE__);
        return result;
    }
    if (!text.make_utf16(__LINE__))
        return result;
    // With no buffer, ICU only reports the length it needs, and sets U_BUFFER_OVERFLOW_ERROR while
    // doing so. That code is therefore the expected outcome here: an e with U+0301 composed gives
    // a need of 1.
    int32_t need = unorm2_normalize(norm, as_uchar(text.utf16_), static_cast<int32_t>(text.len16_),
                                    nullptr, 0, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        warn("unorm2_normalize", err, __LINE__);
        return result;
    }
    result.reserve_utf16(static_cast<size_type>(need) + 1);
    // ICU functions do nothing when they are handed a failure code, so the overflow from the
    // measuring call must be cleared first.
    err = U_ZERO_ERROR;
    int32_t got = unorm2_normalize(norm, as_uchar(text.utf16_), static_cast<int32_t>(text.len16_),
                                   as_uchar(result.utf16_), need + 1, &err);
    if (U_FAILURE(err)) {
        warn("unorm2_normalize", err, __LINE__);
        result.drop_utf16();
        return result;
    }
    result.utf16_[got] = 0;
    result.len16_ = static_cast<size_type>(got);
    // Up to here only the UTF-16 side of the result is filled; this gives it its UTF-8 text and
    // length.
    result.rebuild_utf8_from_utf16(__LINE__);
    return result;
}

bool ustring::is_valid(const ustring& text)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    // This is a measuring call whose length is ignored. A valid non-empty text ends in a buffer
    // overflow code, which counts as valid; -1 makes ICU read up to the NUL.
    u_strFromUTF8(nullptr, 0, &len, text.utf8_, -1, &err);
    return err != U_INVALID_CHAR_FOUND;
}

// --- searching ---------------------------------------------------------------

ustring::size_type ustring::find_impl(const char* needle, size_type nlen, size_type pos) const
{
    // This test precedes the one for an empty needle, so even that gives npos when pos is the
    // length.
    if (pos >= len_)
        return npos;
    if (nlen == 0)
        return pos;
    // The needle holds no NUL, so a match never reaches past the text's end.
    for (size_type i = pos; i + nlen <= len_ && utf8_[i] != 0; ++i)
        if (utf8_[i] == needle[0] && std::memcmp(utf8_ + i, needle, nlen) == 0)
            return i;
    return npos;
}

ustring::size_type ustring::rfind_impl(const char* needle, size_type nlen, size_type pos) const
{
    if (len_ == 0)
        return npos;
    // len_ - 1 cannot wrap because the empty text has already returned.
    size_type start = (pos == npos || pos >= len_) ? len_ - 1 : pos;
    if (nlen == 0)
        return start;
    // The decrement inside the condition visits index 0 and still ends with an unsigned counter: a
    // start of 2 visits 2, 1, 0. Unlike the forward search, this one does not stop at a NUL in the
    // text.
    for (size_type i = start + 1; i-- > 0;)
        if (i + nlen <= len_ && std::memcmp(utf8_ + i, needle, nlen) == 0)
            return i;
    return npos;
}

ustring::size_type ustring::find_of_impl(const char* set, size_type slen, size_type pos, bool in) const
{
    if (pos >= len_)
        return npos;
    // No byte belongs to an empty set, so a search for a member fails and a search for a
    // non-member succeeds at pos.
    if (slen == 0)
        return in ? npos : pos;
    // Forward scans end at the first NUL, like every scan of the text.
    for (size_type i = pos; i < len_ && utf8_[i] != 0; ++i)
        if ((std::memchr(set, utf8_[i], slen) != nullptr) == in)
            return i;
    return npos;
}

ustring::size_type ustring::rfind_of_impl(const char* set, size_type slen, size_type pos, bool in) const
{
    if (len_ == 0)
        return npos;
    // npos and positions past the end both mean the last byte.
    size_type start = (pos == npos || pos >= len_) ? len_ - 1 : pos;
    if (slen == 0)
        return in ? npos : start;
    for (size_type i = start + 1; i-- > 0;)
        if ((std::memchr(set, utf8_[i], slen) != nullptr) == in)
            return i;
    return npos;
}

// Generates the four overloads of one search. strlen cuts each needle at its first NUL, and the
// character '\0' counts as an empty needle, which keeps the promise find_impl relies on. The ##
// drops the comma when no extra argument is given.
#define LOFTRA_USTRING_SEARCH(name, impl, ...)                                              \
    ustring::size_type ustring::name(const std::string& n, size_type pos) const            \
    { return impl(n.c_str(), std::strlen(n.c_str()), pos, ##__VA_ARGS__); }                \
    ustring::size_type ustring::name(const char* n, size_type pos) const                   \
    { return impl(n, std::strlen(n), pos, ##__VA_ARGS__); }                                \
    ustring::size_type ustring::name(const ustring& n, size_type pos) const                \
    { return impl(n.utf8_, std::strlen(n.utf8_), pos, ##__VA_ARGS__); }                    \
    ustring::size_type ustring::name(char n, size_type pos) const                          \
    { return impl(&n, n == 0 ? 0 : 1, pos, ##__VA_ARGS__); }

// Where a third argument is given, it is the in flag: true seeks a byte of the set, false a byte
// outside it.
LOFTRA_USTRING_SEARCH(find, find_impl)
LOFTRA_USTRING_SEARCH(rfind, rfind_impl)
LOFTRA_USTRING_SEARCH(find_first_of, find_of_impl, true)
LOFTRA_USTRING_SEARCH(find_first_not_of, find_of_impl, false)
LOFTRA_USTRING_SEARCH(find_last_of, rfind_of_impl, true)
LOFTRA_USTRING_SEARCH(find_last_not_of, rfind_of_impl, false)

#undef LOFTRA_USTRING_SEARCH

// --- trimming ----------------------------------------------------------------

ustring& ustring::trim_impl(const char* set, size_type slen, bool left, bool right)
{
    // An empty string leaves here, so the writes below never reach the shared empty text.
    if (slen == 0 || len_ == 0)
        return *this;
    // The right end is cut first and then bounds the left scan, so a text made up only of set
    // characters ends with begin equal to end. For "  a  " the bounds become 2 and 3.
    size_type end = len_;
    if (right)
        while (end > 0 && std::memchr(set, utf8_[end - 1], slen))
            --end;
    size_type begin = 0;
    if (left)
        while (begin < end && std::memchr(set, utf8_[begin], slen))
            ++begin;
    // Nothing was cut, so the UTF-16 copy is still right and is kept.
    if (begin == 0 && end == len_)
        return *this;
    // Source and target may overlap, hence memmove. The buffer keeps its capacity.
    std::memmove(utf8_, utf8_ + begin, end - begin);
    len_ = end - begin;
    utf8_[len_] = 0;
    drop_utf16();
    return *this;
}

ustring& ustring::ltrim(const ustring& set) { return trim_impl(set.utf8_, std::strlen(set.utf8_), true, false); }
ustring& ustring::ltrim(const char* set) { return trim_impl(set, std::strlen(set), true, false); }
ustring& ustring::rtrim(const ustring& set) { return trim_impl(set.utf8_, std::strlen(set.utf8_), false, true); }
ustring& ustring::rtrim(const char* set) { return trim_impl(set, std::strlen(set), false, true); }
ustring& ustring::trim(const ustring& set) { return trim_impl(set.utf8_, std::strlen(set.utf8_), true, true); }
ustring& ustring::trim(const char* set) { return trim_impl(set, std::strlen(set), true, true); }

ustring& ustring::replace(char from, char to)
{
    bool changed = false;
    for (size_type i = 0; i < len_; ++i)
        if (utf8_[i] == from) {
            utf8_[i] = to;
            changed = true;
        }
    // The UTF-16 copy survives when no byte matched.
    if (changed)
        drop_utf16();
    return *this;
}

// --- comparison --------------------------------------------------------------

namespace {

// Returns the difference of the first unequal bytes, or 0 after n bytes or at a common NUL. "ab"
// against "abc" gives 0 - 99. With the largest n, the terminators alone end the loop.
int compare_bytes(const char* a, const char* b, std::size_t n, bool fold)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Going through unsigned char makes bytes from 0x80 up sort after ASCII whether or not
        // plain char is signed.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (fold) {
            if (ca >= 'A' && ca <= 'Z')
                ca = static_cast<unsigned char>(ca - 'A' + 'a');
            if (cb >= 'A' && cb <= 'Z')
                cb = static_cast<unsigned char>(cb - 'A' + 'a');
        }
        if (ca != cb || ca == 0)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

}  // namespace

int ustring::compare(const ustring& other) const
{
    return compare_bytes(utf8_, other.utf8_, static_cast<std::size_t>(-1), false);
}

int ustring::compare(const ustring& other, size_type n) const
{
    return compare_bytes(utf8_, other.utf8_, n, false);
}

int ustring::compare(const ustring& a, const ustring& b, bool ignore_case)
{
    return compare_bytes(a.utf8_, b.utf8_, static_cast<std::size_t>(-1), ignore_case);
}

// These operators go through compare, so they judge the text only up to its first NUL.
bool operator==(const ustring& a, const ustring& b) { return a.compare(b) == 0; }
bool operator!=(const ustring& a, const ustring& b) { return a.compare(b) != 0; }
bool operator<(const ustring& a, const ustring& b) { return a.compare(b) < 0; }
bool operator>(const ustring& a, const ustring& b) { return a.compare(b) > 0; }

std::ostream& operator<<(std::ostream& out, const ustring& s)
{
    return out << s.c_str();
}

std::istream& operator>>(std::istream& in, ustring& s)
{
    std::string word;
    // If no word can be read, s keeps its old text and the stream carries the failure.
    if (in >> word)
        s = word;
    return in;
}

// --- buffers and conversion --------------------------------------------------

void ustring::reserve_utf8(size_type bytes) { resize_buffer(utf8_, cap_, bytes); }

// It is const because the UTF-16 side is a cache that const methods such as c_str_utf16 fill on
// demand.
void ustring::reserve_utf16(size_type units) const { resize_buffer(utf16_, cap16_, units); }

void ustring::set_utf8(const char* text, size_type n)
{
    // Clearing avoids an allocation for an empty text, so copying an empty string leaves the new
    // one on the shared text.
    if (n == 0) {
        clear();
        return;
    }
    // The source may lie inside our own buffer, which the resize may move.
    if (text >= utf8_ && text < utf8_ + cap_) {
        // The copy lies outside the buffer, so the nested call cannot enter this branch again. A
        // string on the shared text has capacity 0 and never enters it.
        std::string copy(text, n);
        set_utf8(copy.c_str(), n);
        return;
    }
    reserve_utf8(n + 1);
    std::memcpy(utf8_, text, n);
    utf8_[n] = 0;
    len_ = n;
    drop_utf16();
}

void ustring::append_utf8(const char* text, size_type n)
{
    // The text does not change, so the UTF-16 copy stays.
    if (n == 0)
        return;
    if (text >= utf8_ && text < utf8_ + cap_) {
        std::string copy(text, n);
        append_utf8(copy.c_str(), n);
        return;
    }
    reserve_utf8(len_ + n + 1);
    // The source is outside the buffer by now, so memcpy cannot overlap and the resize has not
    // moved it.
    std::memcpy(utf8_ + len_, text, n);
    len_ += n;
    utf8_[len_] = 0;
    drop_utf16();
}

// Returns true when the UTF-16 side matches the text, building it if needed, and false after a
// warning when the UTF-8 is invalid.
bool ustring::make_utf16(int line) const
{
    // A len16_ of 0 beside a non-empty text means the copy is not built. A failed conversion
    // leaves it that way, so each later call tries and warns again.
    if (len16_ != 0 || len_ == 0)
        return true;
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    // Measures first, as in normalize; the overflow code is expected and the real conversion
    // follows with a cleared err.
    u_strFromUTF8(nullptr, 0, &need, utf8_, -1, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        warn("u_strFromUTF8", err, line);
        return false;
    }
    reserve_utf16(static_cast<size_type>(need) + 1);
    err = U_ZERO_ERROR;
    u_strFromUTF8(as_uchar(utf16_), need + 1, &need, utf8_, -1, &err);
    if (U_FAILURE(err)) {
        warn("u_strFromUTF8", err, line);
        // Discards whatever the failed conversion left behind. The cast is needed because
        // drop_utf16 is not const.
        const_cast<ustring*>(this)->drop_utf16();
        return false;
    }
    utf16_[need] = 0;
    len16_ = static_cast<size_type>(need);
    return true;
}

// Derives the UTF-8 side from len16_ units of UTF-16 and keeps both. If they cannot be converted,
// as with half a surrogate pair, the whole string is cleared.
void ustring::rebuild_utf8_from_utf16(int line)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    u_strToUTF8(nullptr, 0, &need, as_uchar(utf16_), static_cast<int32_t>(len16_), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
        warn("u_strToUTF8", err, line);
        clear();
        return;
    }
    reserve_utf8(static_cast<size_type>(need) + 1);
    err = U_ZERO_ERROR;
    u_strToUTF8(utf8_, need + 1, &need, as_uchar(utf16_), static_cast<int32_t>(len16_), &err);
    if (U_FAILURE(err)) {
        warn("u_strToUTF8", err, line);
        clear();
        return;
    }
    utf8_[need] = 0;
    // The UTF-16 copy is not dropped here, since it is the source of this text and matches it.
    len_ = static_cast<size_type>(need);
}

// Leaves the UTF-8 bytes and len_ as they were, so the caller has to run rebuild_utf8_from_utf16
// next.
void ustring::set_utf16(const unsigned short* text16, size_type n)
{
    if (text16 >= utf16_ && text16 < utf16_ + cap16_) {
        // Our own UTF-16 buffer: truncate in place (or keep as is).
        if (text16 == utf16_ && n <= len16_) {
            len16_ = n;
            utf16_[n] = 0;
            return;
        }
        // A source further inside the buffer is copied out first, because the resize could move
        // it.
        std::vector<unsigned short> copy(text16, text16 + n);
        copy.push_back(0);
        set_utf16(copy.data(), n);
        return;
    }
    reserve_utf16(n + 1);
    std::memcpy(utf16_, text16, n * sizeof(unsigned short));
    utf16_[n] = 0;
    len16_ = n;
}

void ustring::append_utf16(const unsigned short* text16, size_type n)
{
    // This test must come before the reserve below, which may move the units that text16 points
    // at.
    if (text16 >= utf16_ && text16 < utf16_ + cap16_) {
        std::vector<unsigned short> copy(text16, text16 + n);
        copy.push_back(0);
        append_utf16(copy.data(), n);
        return;
    }
    // Does nothing if the copy exists; otherwise it converts the present text so that the new
    // units follow it.
    make_utf16(__LINE__);
    reserve_utf16(len16_ + n + 1);
    std::memcpy(utf16_ + len16_, text16, n * sizeof(unsigned short));
    len16_ += n;
    utf16_[len16_] = 0;
}
