// The AppleDouble file format, version 2, in the form macOS uses for extended
// attributes: a header, a Finder-info entry that carries an "ATTR" attribute
// block after its 32 bytes, and a resource-fork entry. FileConverter writes
// an AppleDouble into such a file and reads one back; the record functions
// move the format's records on a stdio stream, integers big-endian.
//
// Files read here come from the server: every offset and length a file claims
// is checked against the file's real size before it is used, so a damaged or
// hostile file is refused, never read past and never allowed to size an
// allocation beyond its own bytes.
//
// Results are 0 or -1; failures are logged under "adouble_debug".
// Thread safety: none; a converter belongs to one thread.
#ifndef LOFTRA_APPLEDOUBLE_FILE_H
#define LOFTRA_APPLEDOUBLE_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AppleDouble.h"

// ---- Format records (sizes on file: 26, 12, 38, 11 + name) ----

struct apple_double_header {
    uint32_t magic;
    uint32_t version;
    uint8_t filler[16];
    uint16_t num_entries;
};

struct apple_double_entry {
    uint32_t type;
    uint32_t offset;  // from the start of the file
    uint32_t length;
};

struct attr_header {
    uint8_t pad[2];
    uint32_t magic;
    uint32_t debug_tag;
    uint32_t total_size;
    uint32_t data_start;
    uint32_t data_length;
    uint8_t reserved[12];
    uint16_t flags;
    uint16_t num_attrs;
};

struct attr_entry {
    uint32_t offset;  // from the start of the file
    uint32_t length;
    uint16_t flags;
    uint8_t namelen;  // name length + 1 (the NUL)
};

namespace adouble {

const uint32_t kAppleDoubleMagic = 0x00051607;
const uint32_t kAppleDoubleVersion = 0x00020000;
const uint32_t kAttrMagic = 0x41545452;  // "ATTR"
const uint32_t kEntryFinderInfo = 9;
const uint32_t kEntryResourceFork = 2;
const uint32_t kHeaderSize = 26;
const uint32_t kEntrySize = 12;
const uint32_t kAttrHeaderSize = 38;
const uint32_t kAttrEntrySize = 11;
const uint32_t kFinderInfoOffset = 50;    // header and two entries
const uint32_t kAttrBlockOffset = 82;     // after the Finder info
const uint32_t kAttrEntriesOffset = 120;  // after the attribute header
// Longest attribute name the format carries (namelen 128).
const size_t kMaxNameLength = 127;

// Bytes an attribute entry of that name takes on file, padding included.
inline uint32_t AttrEntryFileSize(size_t name_length) {
    return static_cast<uint32_t>((name_length + 15) & ~static_cast<size_t>(3));
}

}  // namespace adouble

int apple_double_header_read(FILE* fp, apple_double_header* header);
int apple_double_header_write(FILE* fp, const apple_double_header* header);
int apple_double_entry_read(FILE* fp, apple_double_entry* entry);
int apple_double_entry_write(FILE* fp, const apple_double_entry* entry);
int attr_header_read(FILE* fp, attr_header* header);
int attr_header_write(FILE* fp, const attr_header* header);
int attr_entry_read(FILE* fp, attr_entry* entry);
int attr_entry_write(FILE* fp, const attr_entry* entry);

bool apple_double_header_is_valid(const apple_double_header* header);
bool attr_header_is_valid(const attr_header* header);
bool attr_entry_is_valid(const attr_entry* entry);

struct AttributeEntry {
    attr_entry entry;
    std::string name;
};

// Working record of one conversion; all zero and empty when cleared.
struct InternalState {
    InternalState() { Clear(); }
    void Clear();
    void SetFiller(const char filler[16]);

    apple_double_header header;
    apple_double_entry entries[2];  // 0: Finder info, 1: resource fork
    attr_header attr;
    std::vector<AttributeEntry> attr_entries;
};

// Owns one stdio stream and its descriptor; closes it on destruction.
class IOHelper {
public:
    IOHelper() = default;
    ~IOHelper();
    IOHelper(const IOHelper&) = delete;
    IOHelper& operator=(const IOHelper&) = delete;

    // -1 when already open or on failure (logged).
    int Open(const std::string& path, const char* mode);
    int OpenForRead(const std::string& path) { return Open(path, "rb"); }
    int OpenForWrite(const std::string& path) { return Open(path, "wb"); }
    // Closes the stream: 0, or -1 when closing reported an error.
    int Close();

    bool IsOpen() const { return open_; }
    FILE* GetStream() const { return fp_; }
    int GetFd() const { return fd_; }

private:
    bool open_ = false;
    FILE* fp_ = nullptr;
    int fd_ = -1;
};

class FileConverter {
public:
    FileConverter();
    ~FileConverter();
    FileConverter(const FileConverter&) = delete;
    FileConverter& operator=(const FileConverter&) = delete;

    // The AppleDouble file: Finder info, attributes and resource fork.
    int Write(const std::string& path, const AppleDouble& ad);
    // Resource side file: Finder info and resource fork, no attributes.
    int WriteVantResource(const std::string& path, const AppleDouble& ad);
    // Attribute-stream side file: zero Finder info and the attributes.
    int WriteVantEAStream(const std::string& path, const AppleDouble& ad);
    // Common writer; writes the filler the working state holds.
    int Write(const std::string& path, const FinderInfo& finder_info, const ResourceFork& fork,
              const AppleDouble::AttributeList& attributes);

    // Finder info replaced when the file has one, resource fork replaced
    // (emptied when the file has none), attributes appended.
    int Read(const std::string& path, AppleDouble& ad);
    // Finder info and resource fork only.
    int ReadVantResource(const std::string& path, AppleDouble& ad);
    // Attributes only, appended.
    int ReadVantEAStream(const std::string& path, AppleDouble& ad);
    // Common reader.
    int Read(const std::string& path, FinderInfo& finder_info, ResourceFork& fork,
             AppleDouble::AttributeList& attributes);

    // Takes ownership of filter; the previous one is deleted.
    void SetFilter(ConvertFilter* filter);

    const InternalState& GetState() const { return state_; }

private:
    bool Accepts(const ExtendedAttribute& attr) const;
    int ReadContent(const std::string& path, FinderInfo& finder_info, ResourceFork& fork,
                    AppleDouble::AttributeList& attributes);
    int WriteAttributeBlock(FILE* fp, const AppleDouble::AttributeList& attributes);
    int ReadAttributeEntries(FILE* fp);
    int ReadAttributeValues(int fd, uint64_t file_size, AppleDouble::AttributeList& attributes);
    int ReadResourceFork(int fd, uint64_t file_size, ResourceFork& fork);

    InternalState state_;
    ConvertFilter* filter_;
};

namespace adouble {
// Level-7 hex dump of a value (the first bytes of a long one): lines of 16
// bytes led by the count dumped so far, in decimal or in hexadecimal.
void DumpValue(const char* component, const void* bytes, size_t length, bool hex_counter = false);
}  // namespace adouble

#endif  // LOFTRA_APPLEDOUBLE_FILE_H
