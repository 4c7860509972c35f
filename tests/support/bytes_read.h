// BytesRead: the bytes this process has read so far (read(2) and friends,
// /proc/self/io's rchar), for tests that show a file was, or was not, read.
// Reading /proc itself adds a few hundred bytes to the next figure.
#ifndef LOFTRA_TESTS_BYTES_READ_H
#define LOFTRA_TESTS_BYTES_READ_H

#include <fstream>
#include <string>

inline unsigned long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

#endif  // LOFTRA_TESTS_BYTES_READ_H
