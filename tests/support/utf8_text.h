// UTF-8 text from Unicode code points, through ICU, for tests that read
// Unicode's own data files.
#ifndef LOFTRA_TESTS_UTF8_TEXT_H
#define LOFTRA_TESTS_UTF8_TEXT_H

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::string Utf8FromCodePoints(const std::vector<unsigned long>& cps)
{
    std::string out;
    for (unsigned long cp : cps) {
        uint8_t buf[U8_MAX_LENGTH];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(cp));
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

}  // namespace testsupport

#endif  // LOFTRA_TESTS_UTF8_TEXT_H
