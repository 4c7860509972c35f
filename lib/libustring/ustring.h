// ustring: the string type of the whole system. UTF-8 bytes are the master
// copy; a UTF-16 copy is made on demand for ICU normalisation and for callers
// that pass text through UTF-16. Lengths and positions count UTF-8 bytes, and
// ordering is plain unsigned byte order, so std::map<ustring, ...> sorts paths
// byte-wise.
//
// Thread safety: none. c_str_utf16(), normalize() and the UTF-16 operations
// fill the UTF-16 copy even through a const reference, so one string must not
// be used from two threads at once. Distinct strings are independent.
//
// Failures: allocation failure throws std::bad_alloc (the string keeps its old
// buffers); substr() with pos > length() throws std::out_of_range("substr").
// Conversion and normalisation errors never throw: they warn on stderr and
// leave an empty UTF-16 copy, an emptied string or an empty result.
#ifndef LOFTRA_USTRING_H
#define LOFTRA_USTRING_H

#include <cstddef>
#include <iosfwd>
#include <string>

class ustring {
public:
    typedef std::size_t size_type;
    static const size_type npos = static_cast<size_type>(-1);

    enum normalization_form { NFC = 0, NFD = 1 };

    // Construction, assignment, release.
    ustring();
    ustring(const ustring& other);
    ustring(ustring&& other) noexcept;
    ustring(const char* text);
    ustring(const std::string& text);
    ustring(const unsigned short* text16);
    explicit ustring(char c);
    ~ustring();

    ustring& operator=(const ustring& other);
    ustring& operator=(ustring&& other) noexcept;
    ustring& operator=(const char* text);
    ustring& operator=(const std::string& text);
    ustring& operator=(const unsigned short* text16);
    ustring& operator=(char c);
    ustring& operator=(unsigned short unit);

    ustring& assign(const char* text);
    ustring& assign(const char* text, size_type n);
    ustring& assign(const ustring& other, size_type pos, size_type n = npos);
    ustring& assign(const std::string& other, size_type pos, size_type n = npos);
    ustring& assign(const unsigned short* text16);
    ustring& assign(const unsigned short* text16, size_type n);
    ustring& assign(char c, size_type n);
    ustring& assign(unsigned short unit, size_type n);

    void clear();
    void swap(ustring& other) noexcept;

    // Appending.
    ustring& append(const char* text);
    ustring& append(const char* text, size_type n);
    ustring& append(const ustring& other, size_type pos = 0, size_type n = npos);
    ustring& append(const std::string& other, size_type pos = 0, size_type n = npos);
    ustring& append(char c, size_type n);
    ustring& append(const unsigned short* text16);
    ustring& append(const unsigned short* text16, size_type n);
    ustring& append(unsigned short unit, size_type n);

    ustring& operator+=(const char* text) { return append(text); }
    ustring& operator+=(const ustring& other) { return append(other, 0, npos); }
    ustring& operator+=(const std::string& other) { return append(other, 0, npos); }
    ustring& operator+=(char c) { return append(c, 1); }
    ustring& operator+=(const unsigned short* text16) { return append(text16); }
    ustring& operator+=(unsigned short unit) { return append(unit, 1); }

    // Access.
    const char* c_str() const { return utf8_; }
    const char* c_str_utf8() const { return utf8_; }
    const unsigned short* c_str_utf16() const;
    size_type length() const { return len_; }
    size_type size() const { return len_; }
    bool empty() const { return len_ == 0; }
    // No range check. Writing through the writable form changes only the
    // UTF-8 side; the UTF-16 copy is not dropped.
    const char& operator[](size_type pos) const { return utf8_[pos]; }
    char& operator[](size_type pos)
    {
        if (cap_ == 0)
            reserve_utf8(1);  // the shared empty text is never written
        return utf8_[pos];
    }
    ustring substr(size_type pos = 0, size_type n = npos) const;

    ustring normalize(normalization_form form) const;
    static ustring normalize(const ustring& text, normalization_form form);
    static bool is_valid(const ustring& text);

    // Searching; pos is a byte position. A NUL char acts as the empty needle.
    size_type find(const std::string& needle, size_type pos = 0) const;
    size_type find(const char* needle, size_type pos = 0) const;
    size_type find(const ustring& needle, size_type pos = 0) const;
    size_type find(char needle, size_type pos = 0) const;
    size_type rfind(const std::string& needle, size_type pos = npos) const;
    size_type rfind(const char* needle, size_type pos = npos) const;
    size_type rfind(const ustring& needle, size_type pos = npos) const;
    size_type rfind(char needle, size_type pos = npos) const;
    size_type find_first_of(const std::string& set, size_type pos = 0) const;
    size_type find_first_of(const char* set, size_type pos = 0) const;
    size_type find_first_of(const ustring& set, size_type pos = 0) const;
    size_type find_first_of(char set, size_type pos = 0) const;
    size_type find_first_not_of(const std::string& set, size_type pos = 0) const;
    size_type find_first_not_of(const char* set, size_type pos = 0) const;
    size_type find_first_not_of(const ustring& set, size_type pos = 0) const;
    size_type find_first_not_of(char set, size_type pos = 0) const;
    size_type find_last_of(const std::string& set, size_type pos = npos) const;
    size_type find_last_of(const char* set, size_type pos = npos) const;
    size_type find_last_of(const ustring& set, size_type pos = npos) const;
    size_type find_last_of(char set, size_type pos = npos) const;
    size_type find_last_not_of(const std::string& set, size_type pos = npos) const;
    size_type find_last_not_of(const char* set, size_type pos = npos) const;
    size_type find_last_not_of(const ustring& set, size_type pos = npos) const;
    size_type find_last_not_of(char set, size_type pos = npos) const;

    // Trimming removes bytes that are in the set.
    ustring& ltrim(const ustring& set);
    ustring& ltrim(const char* set);
    ustring& rtrim(const ustring& set);
    ustring& rtrim(const char* set);
    ustring& trim(const ustring& set);
    ustring& trim(const char* set);
    ustring& replace(char from, char to);

    // Comparison: unsigned byte order, as strcmp.
    int compare(const ustring& other) const;
    int compare(const ustring& other, size_type n) const;
    // ignore_case folds only the ASCII letters A-Z.
    static int compare(const ustring& a, const ustring& b, bool ignore_case);

private:
    void set_utf8(const char* text, size_type n);
    void append_utf8(const char* text, size_type n);
    void reserve_utf8(size_type bytes);
    void reserve_utf16(size_type units) const;
    void drop_utf16()
    {
        len16_ = 0;
        if (cap16_ != 0)
            utf16_[0] = 0;
    }
    bool make_utf16(int line) const;
    void rebuild_utf8_from_utf16(int line);
    void set_utf16(const unsigned short* text16, size_type n);
    void append_utf16(const unsigned short* text16, size_type n);
    size_type find_impl(const char* needle, size_type nlen, size_type pos) const;
    size_type rfind_impl(const char* needle, size_type nlen, size_type pos) const;
    size_type find_of_impl(const char* set, size_type slen, size_type pos, bool in) const;
    size_type rfind_of_impl(const char* set, size_type slen, size_type pos, bool in) const;
    ustring& trim_impl(const char* set, size_type slen, bool left, bool right);

    char* utf8_;
    size_type len_;
    size_type cap_;
    mutable unsigned short* utf16_;
    mutable size_type len16_;
    mutable size_type cap16_;
};

void swap(ustring& a, ustring& b) noexcept;

ustring operator+(const ustring& a, const ustring& b);
ustring operator+(const ustring& a, const char* b);
ustring operator+(const ustring& a, char b);
ustring operator+(const ustring& a, const unsigned short* b);
ustring operator+(const ustring& a, unsigned short b);

bool operator==(const ustring& a, const ustring& b);
bool operator!=(const ustring& a, const ustring& b);
bool operator<(const ustring& a, const ustring& b);
bool operator>(const ustring& a, const ustring& b);

std::ostream& operator<<(std::ostream& out, const ustring& s);
std::istream& operator>>(std::istream& in, ustring& s);

#endif  // LOFTRA_USTRING_H
