// Reading and writing AppleDouble files: the format records, the writer's
// layout and the reader, which trusts no offset or length of the file.
#include "AppleDoubleFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "Logger.h"

namespace {

// Converts Mac metadata between memory and the big-endian AppleDouble file layout. The public
// Write methods choose a filler and the parts to store, then share one private Write that computes
// all sizes and offsets before it emits the file front to back. The Read methods share
// ReadContent, which parses the entry tables sequentially and then fetches attribute values and
// the resource fork by offset, after checking these against the real file size. Both directions
// keep their tables in state_, so one converter can serve only one call at a time.
const char kComponent[] = "adouble_debug";

// ---- Field transfer, big-endian, each field moved whole ----

bool ReadBytes(FILE* fp, void* out, size_t n) { return fread(out, 1, n, fp) == n; }
bool WriteBytes(FILE* fp, const void* in, size_t n) { return fwrite(in, 1, n, fp) == n; }

// The bytes are widened before shifting, because a first byte of 0x80 or more would overflow a
// signed int. Bytes 00 00 01 2C give 300 on a host of either byte order.
uint32_t Be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }
void PutBe32(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}
void PutBe16(uint8_t* b, uint16_t v) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

// The value is stored only after all four bytes have arrived, so a short read leaves *v unchanged.
// The prefix and field names serve the log alone.
bool GetU32(FILE* fp, uint32_t* v, const char* prefix, const char* field) {
    uint8_t b[4];
    if (!ReadBytes(fp, b, 4)) {
        LF_ERROR(kComponent, "can't read %s.%s", prefix, field);
        return false;
    }
    *v = Be32(b);
    LF_DEBUG(kComponent, "reading %s.%s: %llu", prefix, field, static_cast<unsigned long long>(*v));
    return true;
}

bool GetU16(FILE* fp, uint16_t* v, const char* prefix, const char* field) {
    uint8_t b[2];
    if (!ReadBytes(fp, b, 2)) {
        LF_ERROR(kComponent, "can't read %s.%s", prefix, field);
        return false;
    }
    *v = Be16(b);
    LF_DEBUG(kComponent, "reading %s.%s: %llu", prefix, field, static_cast<unsigned long long>(*v));
    return true;
}

bool GetU8(FILE* fp, uint8_t* v, const char* prefix, const char* field) {
    if (!ReadBytes(fp, v, 1)) {
        LF_ERROR(kComponent, "can't read %s.%s", prefix, field);
        return false;
    }
    LF_DEBUG(kComponent, "reading %s.%s: %llu", prefix, field, static_cast<unsigned long long>(*v));
    return true;
}

// For byte arrays, which have no byte order to convert. After a short read the target may be
// partly filled.
bool GetRaw(FILE* fp, void* v, size_t n, const char* prefix, const char* field) {
    if (!ReadBytes(fp, v, n)) {
        LF_ERROR(kComponent, "can't read %s.%s", prefix, field);
        return false;
    }
    LF_DEBUG(kComponent, "reading %s.%s ... ", prefix, field);
    return true;
}

// Success means that the stream accepted the bytes. They may still sit in its buffer, so the
// writer must also check the flush and the close.
bool PutU32(FILE* fp, uint32_t v, const char* prefix, const char* field) {
    uint8_t b[4];
    PutBe32(b, v);
    if (WriteBytes(fp, b, 4)) return true;
    LF_ERROR(kComponent, "can't write %s.%s", prefix, field);
    return false;
}

bool PutU16(FILE* fp, uint16_t v, const char* prefix, const char* field) {
    uint8_t b[2];
    PutBe16(b, v);
    if (WriteBytes(fp, b, 2)) return true;
    LF_ERROR(kComponent, "can't write %s.%s", prefix, field);
    return false;
}

bool PutRaw(FILE* fp, const void* v, size_t n, const char* prefix, const char* field) {
    if (WriteBytes(fp, v, n)) return true;
    LF_ERROR(kComponent, "can't write %s.%s", prefix, field);
    return false;
}

// Reads exactly length bytes at offset; the count actually read goes to *got.
bool ReadAt(int fd, uint64_t offset, uint8_t* buf, size_t length, size_t* got) {
    *got = 0;
    // pread may return fewer bytes than asked for, so the loop continues behind what has arrived.
    // It leaves the descriptor's position alone and thus does not disturb the stream on the same
    // file.
    while (*got < length) {
        ssize_t n = pread(fd, buf + *got, length - *got, static_cast<off_t>(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        // 0 means the end of the file. With errno possibly still 0 in that case, Read supplies the
        // error number.
        if (n <= 0) return false;
        *got += static_cast<size_t>(n);
    }
    return true;
}

// Yields null when memory is short instead of throwing, so that a large length claimed by a file
// ends in -1.
std::unique_ptr<uint8_t[]> Allocate(size_t n) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]); }

// True when [offset, offset + length) lies inside a file of file_size bytes.
bool InsideFile(uint64_t offset, uint64_t length, uint64_t file_size) {
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With a file of 100 bytes, offset 90 and length 20 fail because only 10 bytes
    // remain; offset 100 with length 0 passes.
    return offset <= file_size && length <= file_size - offset;
}

// Exactly 16 characters padded with spaces and no NUL, since SetFiller copies the array as raw
// bytes.
const char kAppleDoubleFiller[16] = {'M', 'a', 'c', ' ', 'O', 'S', ' ', 'X',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
const char kResourceFiller[16] = {'V', 'A', 'N', 'T', 'R', 'E', 'L', ' ',
                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

}  // namespace

// ---- Record functions ----

int apple_double_header_read(FILE* fp, apple_double_header* h) {
    // The && chain reads the fields in file order and stops at the first failure, so reordering
    // the terms changes the format. The header takes 4 + 4 + 16 + 2 = 26 bytes.
    return GetU32(fp, &h->magic, "header", "magic") && GetU32(fp, &h->version, "header", "version") &&
                   GetRaw(fp, h->filler, sizeof(h->filler), "header", "filler") &&
                   GetU16(fp, &h->num_entries, "header", "num_entries")
               ? 0
               : -1;
}

// Written field by field, so that neither the struct's padding nor the host's byte order reaches
// the file. The order must mirror apple_double_header_read.
int apple_double_header_write(FILE* fp, const apple_double_header* h) {
    return PutU32(fp, h->magic, "header", "magic") && PutU32(fp, h->version, "header", "version") &&
                   PutRaw(fp, h->filler, sizeof(h->filler), "header", "filler") &&
                   PutU16(fp, h->num_entries, "header", "num_entries")
               ? 0
               : -1;
}

int apple_double_entry_read(FILE* fp, apple_double_entry* e) {
    return GetU32(fp, &e->type, "entry", "type") && GetU32(fp, &e->offset, "entry", "offset") &&
                   GetU32(fp, &e->length, "entry", "length")
               ? 0
               : -1;
}

// Each entry takes 12 bytes. Header and two entries make 26 + 24 = 50 bytes, and the Finder info
// follows directly.
int apple_double_entry_write(FILE* fp, const apple_double_entry* e) {
    return PutU32(fp, e->type, "entry", "type") && PutU32(fp, e->offset, "entry", "offset") &&
                   PutU32(fp, e->length, "entry", "length")
               ? 0
               : -1;
}

int attr_header_read(FILE* fp, attr_header* h) {
    return GetRaw(fp, h->pad, sizeof(h->pad), "header", "pad") && GetU32(fp, &h->magic, "header", "magic") &&
                   GetU32(fp, &h->debug_tag, "header", "debug_tag") &&
                   GetU32(fp, &h->total_size, "header", "total_size") &&
                   GetU32(fp, &h->data_start, "header", "data_start") &&
                   GetU32(fp, &h->data_length, "header", "data_length") &&
                   GetRaw(fp, h->reserved, sizeof(h->reserved), "header", "reserved") &&
                   GetU16(fp, &h->flags, "header", "flags") && GetU16(fp, &h->num_attrs, "header", "num_attrs")
               ? 0
               : -1;
}

// Must stay in step with attr_header_read, field for field; a term moved in only one of them
// shifts everything behind it.
int attr_header_write(FILE* fp, const attr_header* h) {
    return PutRaw(fp, h->pad, sizeof(h->pad), "header", "pad") && PutU32(fp, h->magic, "header", "magic") &&
                   PutU32(fp, h->debug_tag, "header", "debug_tag") &&
                   PutU32(fp, h->total_size, "header", "total_size") &&
                   PutU32(fp, h->data_start, "header", "data_start") &&
                   PutU32(fp, h->data_length, "header", "data_length") &&
                   PutRaw(fp, h->reserved, sizeof(h->reserved), "header", "reserved") &&
                   PutU16(fp, h->flags, "header", "flags") && PutU16(fp, h->num_attrs, "header", "num_attrs")
               ? 0
               : -1;
}

// Reads the fixed 11 bytes (4 + 4 + 2 + 1). The name and its padding follow in the stream and are
// left to the caller.
int attr_entry_read(FILE* fp, attr_entry* e) {
    return GetU32(fp, &e->offset, "entry", "offset") && GetU32(fp, &e->length, "entry", "length") &&
                   GetU16(fp, &e->flags, "entry", "flags") && GetU8(fp, &e->namelen, "entry", "namelen")
               ? 0
               : -1;
}

int attr_entry_write(FILE* fp, const attr_entry* e) {
    return PutU32(fp, e->offset, "entry", "offset") && PutU32(fp, e->length, "entry", "length") &&
                   PutU16(fp, e->flags, "entry", "flags") && PutRaw(fp, &e->namelen, 1, "entry", "namelen")
               ? 0
               : -1;
}

// Two entries is what the writer produces: one for the Finder info and one for the resource fork.
bool apple_double_header_is_valid(const apple_double_header* h) {
    return h->magic == adouble::kAppleDoubleMagic && h->version == adouble::kAppleDoubleVersion &&
           h->num_entries == 2;
}

bool attr_header_is_valid(const attr_header* h) { return h->magic == adouble::kAttrMagic; }

// The length counts the closing NUL, so 2 stands for a name of one character and 128 for one of
// 127.
bool attr_entry_is_valid(const attr_entry* e) { return e->namelen >= 2 && e->namelen <= 128; }

// ---- InternalState ----

void InternalState::Clear() {
    // A zeroed entry is how the reader recognises a part that the file lacks. The vector is not
    // plain memory and has to be cleared on its own.
    std::memset(&header, 0, sizeof(header));
    std::memset(entries, 0, sizeof(entries));
    std::memset(&attr, 0, sizeof(attr));
    attr_entries.clear();
}

// Call this after Clear, which wipes the header. The argument must supply 16 bytes.
void InternalState::SetFiller(const char filler[16]) { std::memcpy(header.filler, filler, sizeof(header.filler)); }

// ---- IOHelper ----

IOHelper::~IOHelper() { Close(); }

int IOHelper::Open(const std::string& path, const char* mode) {
    // One helper holds one file at a time. Opening again without Close would lose the first
    // stream.
    if (open_) return -1;
    FILE* fp = fopen(path.c_str(), mode);
    if (fp == nullptr) {
        int err = errno;
        LF_ERROR(kComponent, "fopen(%s): %s", path.c_str(), strerror(err));
        // Logging may change errno, so the reason for the failure is put back for the caller.
        errno = err;
        return -1;
    }
    int fd = fileno(fp);
    if (fd < 0) {
        int err = errno;
        LF_ERROR(kComponent, "fileno(%s): %s", path.c_str(), strerror(err));
        fclose(fp);
        errno = err;
        return -1;
    }
    fp_ = fp;
    // The descriptor belongs to the stream and is closed with it; it must not be closed
    // separately.
    fd_ = fd;
    open_ = true;
    return 0;
}

int IOHelper::Close() {
    if (!open_) return 0;
    int rc = fclose(fp_);
    // The state is reset even when fclose fails, because the stream is gone either way. A second
    // Close, such as the destructor's, then does nothing and returns 0.
    fp_ = nullptr;
    fd_ = -1;
    open_ = false;
    return rc == 0 ? 0 : -1;
}

// ---- Hex dump ----

namespace adouble {

// Dumps at most this many bytes: the trace is for eyeballing a value, and a
// resource fork of megabytes would flood the log with one call per line.
static const size_t kMaxDumpBytes = 512;

void DumpValue(const char* component, const void* bytes, size_t length, bool hex_counter) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    size_t n = length < kMaxDumpBytes ? length : kMaxDumpBytes;
    // Each line shows 16 bytes, and the last one is filled up with 00. The counter is the end of
    // the line, not its start: 20 bytes give lines numbered 16 and 20, or 00000010 and 00000014 in
    // hex. A length of 0 prints nothing.
    for (size_t line = 0; line < n; line += 16) {
        char text[16 * 3 + 1];
        size_t pos = 0;
        for (size_t i = line; i < line + 16; ++i)
            pos += static_cast<size_t>(snprintf(text + pos, sizeof(text) - pos, "%02x ", i < n ? p[i] : 0));
        size_t upto = line + 16 < n ? line + 16 : n;
        if (hex_counter)
            LF_DEBUG(component, "%08x : %s", static_cast<unsigned>(upto), text);
        else
            LF_DEBUG(component, "%08zd : %s", static_cast<ssize_t>(upto), text);
    }
}

}  // namespace adouble

// ---- FileConverter ----

FileConverter::FileConverter() : filter_(new ConvertFilter) {}

FileConverter::~FileConverter() { delete filter_; }

void FileConverter::SetFilter(ConvertFilter* filter) {
    // Setting the same filter again must not delete it, since the converter would then keep a
    // dangling pointer.
    if (filter == filter_) return;
    delete filter_;
    // The converter owns the filter from here on and frees it with delete, so it must come from
    // new. Null is allowed and lets every name pass the filter test.
    filter_ = filter;
}

// The writer's one test for "this attribute goes into the file", used alike
// when sizing the block and when writing it, so the sizes always agree.
bool FileConverter::Accepts(const ExtendedAttribute& attr) const {
    const std::string& name = attr.GetName();
    if (filter_ && filter_->IsInvalidExtendedAttributeName(name)) return false;
    return !name.empty() && name.size() <= adouble::kMaxNameLength;
}

int FileConverter::Write(const std::string& path, const AppleDouble& ad) {
    // Clear has to run before SetFiller. The private Write sets the remaining header fields but
    // leaves the filler alone.
    state_.Clear();
    state_.SetFiller(kAppleDoubleFiller);
    LF_DEBUG(kComponent, "writing apple double file to '%s'", path.c_str());
    return Write(path, ad.GetFinderInfo(), ad.GetResourceFork(), ad.GetExtendedAttributes());
}

int FileConverter::WriteVantResource(const std::string& path, const AppleDouble& ad) {
    state_.Clear();
    state_.SetFiller(kResourceFiller);
    LF_DEBUG(kComponent, "writing resource fork file to '%s'", path.c_str());
    // The empty list leaves out the attribute block, so the file holds just the Finder info and
    // the fork.
    return Write(path, ad.GetFinderInfo(), ad.GetResourceFork(), AppleDouble::AttributeList());
}

int FileConverter::WriteVantEAStream(const std::string& path, const AppleDouble& ad) {
    state_.Clear();
    state_.SetFiller(kAppleDoubleFiller);
    LF_DEBUG(kComponent, "writing eastream file to '%s'", path.c_str());
    // The default FinderInfo still occupies its 32 bytes as zeros, and the empty fork gets an
    // entry of length 0.
    return Write(path, FinderInfo(), ResourceFork(), ad.GetExtendedAttributes());
}

int FileConverter::Write(const std::string& path, const FinderInfo& finder_info, const ResourceFork& fork,
                         const AppleDouble::AttributeList& attributes) {
    using namespace adouble;
    IOHelper io;
    if (io.OpenForWrite(path) != 0) return -1;
    FILE* fp = io.GetStream();

    state_.header.magic = kAppleDoubleMagic;
    state_.header.version = kAppleDoubleVersion;
    state_.header.num_entries = 2;
    state_.entries[0] = {kEntryFinderInfo, kFinderInfoOffset, 0};
    // Offsets and lengths still at 0 are filled in below, once the size of the attribute block is
    // known.
    state_.entries[1] = {kEntryResourceFork, 0, 0};
    // pad, reserved and flags are written as zero, also when this converter
    // has read a file before and its state still holds that file's bytes.
    state_.attr = attr_header();
    state_.attr.magic = kAttrMagic;
    state_.attr.debug_tag = 0;

    // Sums are kept in 64 bits so that the limit check sees the true totals, not wrapped ones.
    uint64_t entries_size = 0, data_size = 0, count = 0;
    for (const ExtendedAttribute& a : attributes) {
        if (filter_ && filter_->IsInvalidExtendedAttributeName(a.GetName())) {
            LF_DEBUG(kComponent, "skipping extended attributes '%s'", a.GetName().c_str());
            continue;
        }
        if (!Accepts(a)) {
            LF_ERROR(kComponent, "skipping extended attribute '%s': name of %zu bytes does not fit the format",
                     a.GetName().c_str(), a.GetName().size());
            // A skipped attribute does not fail the write: the method can return 0 although the
            // file lacks this one, and the log is the only trace.
            continue;
        }
        entries_size += AttrEntryFileSize(a.GetName().size());
        data_size += a.GetValueLength();
        ++count;
    }
    // Offsets and lengths are 32-bit and the count 16-bit: refuse what would wrap.
    uint64_t file_size = kAttrEntriesOffset + entries_size + data_size + fork.GetValueLength();
    if (count > UINT16_MAX || file_size > UINT32_MAX) {
        LF_ERROR(kComponent, "metadata of %llu attributes and %llu bytes does not fit an apple double file",
                 static_cast<unsigned long long>(count), static_cast<unsigned long long>(file_size));
        return -1;
    }
    // Narrowing loses nothing here, because the check above bounds the sum of both.
    const uint32_t e = static_cast<uint32_t>(entries_size), d = static_cast<uint32_t>(data_size);
    if (count > 0) {
        // The layout is the attribute header, all entries (e bytes), all values (d bytes), then
        // the fork. With e = 44 and d = 8, the values start 44 bytes past kAttrEntriesOffset and
        // the fork 52 bytes past it.
        state_.attr.num_attrs = static_cast<uint16_t>(count);
        state_.attr.data_start = kAttrEntriesOffset + e;
        state_.attr.total_size = kAttrEntriesOffset + e + d;
        state_.attr.data_length = d;
        // The Finder info entry spans more than its 32 bytes: it also covers the attribute header,
        // the entries and the values. A length above 32 is what tells the reader that attributes
        // follow.
        state_.entries[0].length = kAttrEntriesOffset - kFinderInfoOffset + e + d;
        state_.entries[1].offset = kAttrEntriesOffset + e + d;
        LF_DEBUG(kComponent, "with extended attributes, finder info size = %ubytes", state_.entries[0].length);
    } else {
        state_.entries[0].length = FinderInfo::kSize;
        // Without attributes the whole block is left out, its header included, and the fork moves
        // up to directly behind the Finder info.
        state_.entries[1].offset = kAttrBlockOffset;
        LF_DEBUG(kComponent, "no extended attributes, finder info will be 32 bytes");
    }
    // The fork's entry is written even for an empty fork; the reader takes length 0 as no fork.
    state_.entries[1].length = fork.GetValueLength();

    LF_DEBUG(kComponent, "writing apple double file header");
    if (apple_double_header_write(fp, &state_.header) != 0 || apple_double_entry_write(fp, &state_.entries[0]) != 0 ||
        apple_double_entry_write(fp, &state_.entries[1]) != 0)
        return -1;

    // Starts as zeros, so a FinderInfo without its full 32 bytes is stored as none and the offsets
    // after it still hold.
    uint8_t info[FinderInfo::kSize] = {};
    if (finder_info.GetValueLength() == FinderInfo::kSize) std::memcpy(info, finder_info.GetValue(), sizeof(info));
    if (!WriteBytes(fp, info, sizeof(info))) {
        LF_ERROR(kComponent, "failed to write finder info");
        return -1;
    }
    DumpValue(kComponent, info, sizeof(info));

    // The same test as the reader's: the block exists exactly when the announced length exceeds
    // the bare Finder info.
    if (state_.entries[0].length > FinderInfo::kSize && WriteAttributeBlock(fp, attributes) != 0) return -1;

    if (!fork.IsEmpty()) {
        if (!WriteBytes(fp, fork.GetValue(), fork.GetValueLength())) {
            int err = errno;
            LF_ERROR(kComponent, "failed to write resource fork");
            LF_ERROR(kComponent, "fwrite(length = %zd): %s", static_cast<ssize_t>(fork.GetValueLength()),
                     strerror(err));
            return -1;
        }
        DumpValue(kComponent, fork.GetValue(), fork.GetValueLength());
    }

    // The stream buffers its output, so an error such as a full disk may first show up here.
    if (fflush(fp) != 0) {
        LF_ERROR(kComponent, "can't flush");
        return -1;
    }
    // A failed close may mean data never reached the file.
    if (io.Close() != 0) {
        LF_ERROR(kComponent, "can't close '%s': %s", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

// Writes the header, then all entries, then all values. Both loops walk the list in the same order
// with the same Accepts test; if they differed, the offsets stored in the entries would point at
// other attributes' bytes.
int FileConverter::WriteAttributeBlock(FILE* fp, const AppleDouble::AttributeList& attributes) {
    if (attr_header_write(fp, &state_.attr) != 0) return -1;

    // Values are packed without gaps. With values of 5 and 3 bytes, the first entry points at
    // data_start and the second at data_start + 5.
    uint32_t value_offset = state_.attr.data_start;
    for (const ExtendedAttribute& a : attributes) {
        if (!Accepts(a)) continue;
        const std::string& name = a.GetName();
        attr_entry entry;
        entry.offset = value_offset;
        entry.length = a.GetValueLength();
        entry.flags = 0;
        // The stored length includes the NUL, so "user.a" gets 7. Accepts has already limited the
        // name, which keeps the cast from cutting it.
        entry.namelen = static_cast<uint8_t>(name.size() + 1);
        if (attr_entry_write(fp, &entry) != 0) return -1;
        // The name and its NUL.
        size_t written = fwrite(name.c_str(), 1, entry.namelen, fp);
        if (written != entry.namelen) {
            LF_ERROR(kComponent, "fwrite(length = %zd): only %zd bytes written (%s)",
                     static_cast<ssize_t>(entry.namelen), static_cast<ssize_t>(written), strerror(errno));
            return -1;
        }
        // Entries are padded, values are not. The padding must equal what ReadAttributeEntries
        // skips, or the reader loses its place in the table.
        size_t pad = adouble::AttrEntryFileSize(name.size()) - (adouble::kAttrEntrySize + entry.namelen);
        for (size_t i = 0; i < pad; ++i) {
            if (fputc(0, fp) == EOF) {
                LF_ERROR(kComponent, "fwrite: (%s)", strerror(errno));
                return -1;
            }
        }
        value_offset += entry.length;
    }

    for (const ExtendedAttribute& a : attributes) {
        // An empty value has its entry but no bytes here, so it shares its offset with the value
        // that follows.
        if (!Accepts(a) || a.GetValueLength() == 0) continue;
        if (!WriteBytes(fp, a.GetValue(), a.GetValueLength())) {
            LF_ERROR(kComponent, "fwrite(length = %zd): %s", static_cast<ssize_t>(a.GetValueLength()),
                     strerror(errno));
            return -1;
        }
        adouble::DumpValue(kComponent, a.GetValue(), a.GetValueLength());
    }
    return 0;
}

int FileConverter::Read(const std::string& path, AppleDouble& ad) {
    LF_DEBUG(kComponent, "reading apple double file from '%s'", path.c_str());
    return Read(path, ad.GetFinderInfo(), ad.GetResourceFork(), ad.GetExtendedAttributes());
}

int FileConverter::ReadVantResource(const std::string& path, AppleDouble& ad) {
    LF_DEBUG(kComponent, "reading resource fork from '%s'", path.c_str());
    // The attributes are still parsed and checked although they are thrown away, so a damaged
    // attribute section fails this read too.
    AppleDouble::AttributeList dropped;
    return Read(path, ad.GetFinderInfo(), ad.GetResourceFork(), dropped);
}

int FileConverter::ReadVantEAStream(const std::string& path, AppleDouble& ad) {
    LF_DEBUG(kComponent, "reading eastream from '%s'", path.c_str());
    // Finder info and fork go into temporaries, which leaves those of the caller untouched. Errors
    // in them still fail the read.
    FinderInfo info;
    ResourceFork fork;
    return Read(path, info, fork, ad.GetExtendedAttributes());
}

int FileConverter::Read(const std::string& path, FinderInfo& finder_info, ResourceFork& fork,
                        AppleDouble::AttributeList& attributes) {
    // Cleared first, so that an error number left over from earlier work is not taken for the
    // cause of this failure.
    errno = 0;
    int rc = ReadContent(path, finder_info, fork, attributes);
    // A file cut short or refused leaves no error number of its own.
    if (rc != 0 && errno == 0) errno = EINVAL;
    return rc;
}

// Fills its outputs step by step. When a later part fails, the Finder info and the attributes
// already stored stay with the caller, so the outputs are complete only if 0 is returned.
int FileConverter::ReadContent(const std::string& path, FinderInfo& finder_info, ResourceFork& fork,
                               AppleDouble::AttributeList& attributes) {
    using namespace adouble;
    IOHelper io;
    if (io.OpenForRead(path) != 0) return -1;
    FILE* fp = io.GetStream();

    // Every claim of the file is held against its real size.
    struct stat st;
    if (fstat(io.GetFd(), &st) != 0) {
        LF_ERROR(kComponent, "fstat(%s): %s", path.c_str(), strerror(errno));
        return -1;
    }
    const uint64_t file_size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;

    // Nothing of an earlier read may stand in for what this file lacks.
    state_.Clear();

    if (apple_double_header_read(fp, &state_.header) != 0) {
        LF_ERROR(kComponent, "failed to read applue double header");
        return -1;
    }
    // The count comes from the file, but each turn has to read 12 more bytes, so an inflated count
    // ends in a read error once the file runs out.
    for (int i = 0; i < state_.header.num_entries; ++i) {
        apple_double_entry entry;
        if (apple_double_entry_read(fp, &entry) != 0) {
            LF_ERROR(kComponent, "failed to read file entry #%d", i);
            return -1;
        }
        LF_DEBUG(kComponent, "found file entry: type = %u, offset = %u, length = %u", entry.type, entry.offset,
                 entry.length);
        // Entries may come in either order, and a later one of the same type replaces the earlier.
        // Other types are passed over.
        if (entry.type == kEntryFinderInfo)
            state_.entries[0] = entry;
        else if (entry.type == kEntryResourceFork)
            state_.entries[1] = entry;
        else
            LF_DEBUG(kComponent, "file entry is skipped");
    }

    const apple_double_entry& info_entry = state_.entries[0];
    // An entry that was never found is still zero from Clear and fails the type test. A file
    // without Finder info is valid; the caller's value stays as it was and no attributes are
    // looked for.
    if (info_entry.type != kEntryFinderInfo || info_entry.length == 0) {
        LF_DEBUG(kComponent, "finder info does not exists");
    } else if (info_entry.length < FinderInfo::kSize) {
        LF_ERROR(kComponent, "invalid finder info size %u", info_entry.length);
        return -1;
    } else {
        if (!InsideFile(info_entry.offset, info_entry.length, file_size)) {
            LF_ERROR(kComponent, "finder info entry (offset = %u, length = %u) runs past the end of the file (%llu bytes)",
                     info_entry.offset, info_entry.length, static_cast<unsigned long long>(file_size));
            return -1;
        }
        // The info need not follow the entry table directly, so the position is taken from its
        // entry.
        if (fseek(fp, static_cast<long>(info_entry.offset), SEEK_SET) != 0) {
            LF_ERROR(kComponent, "fseek: %s (%d)", strerror(errno), errno);
            return -1;
        }
        uint8_t info[FinderInfo::kSize];
        if (!ReadBytes(fp, info, sizeof(info))) {
            int err = errno;
            LF_ERROR(kComponent, "failed to read finder info");
            LF_ERROR(kComponent, "fread: %s (%d)", strerror(err), err);
            return -1;
        }
        DumpValue(kComponent, info, sizeof(info));
        finder_info.SetValue(info, sizeof(info));

        // The stream now stands right behind the 32 bytes, where the attribute header begins.
        // Another read or seek in between would break this.
        if (info_entry.length > FinderInfo::kSize) {
            if (attr_header_read(fp, &state_.attr) != 0) {
                LF_ERROR(kComponent, "failed to read attribute header");
                return -1;
            }
            if (ReadAttributeEntries(fp) != 0) return -1;
        }
    }

    // These run even without an attribute block, when the empty entry list adds nothing.
    if (ReadAttributeValues(io.GetFd(), file_size, attributes) != 0) return -1;
    if (ReadResourceFork(io.GetFd(), file_size, fork) != 0) return -1;
    // The result can be ignored, as nothing was written that a failed close could lose.
    io.Close();
    return 0;
}

// Collects names, offsets and lengths only. The entries have variable size and must be read one
// after another, and their values wait until all of the claims have been checked.
int FileConverter::ReadAttributeEntries(FILE* fp) {
    for (unsigned i = 0; i < state_.attr.num_attrs; ++i) {
        AttributeEntry item;
        if (attr_entry_read(fp, &item.entry) != 0) {
            LF_ERROR(kComponent, "failed to read attribute entry");
            return -1;
        }
        // The length is a single byte and thus at most 255, so the buffer holds whatever the file
        // claims.
        char name[256];
        const uint8_t namelen = item.entry.namelen;
        if (fread(name, 1, namelen, fp) != namelen) {
            LF_ERROR(kComponent, "fread(length = %u): %s", static_cast<unsigned>(namelen), strerror(errno));
            LF_ERROR(kComponent, "failed to read attribute entry");
            return -1;
        }
        // Entries are padded to a multiple of 4 bytes.
        size_t pad = ((namelen + 14u) & ~3u) - (namelen + 11u);
        // The fixed part and the name take namelen + 11 bytes, rounded up to a multiple of 4. A
        // namelen of 6 gives 17, rounded to 20, so 3 bytes are skipped; a namelen of 5 gives 16
        // and none. The padding never exceeds 3 bytes.
        while (pad > 0) {
            uint8_t skip[4];
            size_t want = pad < sizeof(skip) ? pad : sizeof(skip);
            size_t got = fread(skip, 1, want, fp);
            if (got != want) {
                LF_ERROR(kComponent, "fread(length = %zd): only %zd bytes read (%s)", static_cast<ssize_t>(want),
                         static_cast<ssize_t>(got), strerror(errno));
                LF_ERROR(kComponent, "failed to discard %zd bytes", static_cast<ssize_t>(pad));
                LF_ERROR(kComponent, "failed to read attribute entry");
                return -1;
            }
            pad -= got;
        }
        // Drops the closing NUL and anything behind it. The bound matters because a file may store
        // a name without a NUL.
        item.name.assign(name, strnlen(name, namelen));
        // An attribute without a name cannot be set on any file.
        if (item.name.empty()) {
            LF_ERROR(kComponent, "attribute entry #%u has no name", i);
            LF_ERROR(kComponent, "failed to read attribute entry");
            return -1;
        }
        // Tested only after the name and padding have been consumed, so the stream already stands
        // at the next entry.
        if (filter_ && filter_->IsInvalidExtendedAttributeName(item.name)) {
            LF_DEBUG(kComponent, "skipping extended attribute '%s'", item.name.c_str());
            continue;
        }
        state_.attr_entries.push_back(item);
    }
    return 0;
}

// Appends to the list without clearing it or looking for equal names, so the caller should pass an
// empty one if it wants the file's attributes alone.
int FileConverter::ReadAttributeValues(int fd, uint64_t file_size, AppleDouble::AttributeList& attributes) {
    // Check every claim before the first allocation. Values of a sound file
    // do not overlap, so together they cannot exceed the file either; this
    // stops many entries pointing at one large range from multiplying memory.
    uint64_t total = 0;
    for (const AttributeEntry& item : state_.attr_entries) {
        if (!InsideFile(item.entry.offset, item.entry.length, file_size)) {
            LF_ERROR(kComponent,
                     "attribute '%s' (offset = %u, length = %u) runs past the end of the file (%llu bytes)",
                     item.name.c_str(), item.entry.offset, item.entry.length,
                     static_cast<unsigned long long>(file_size));
            return -1;
        }
        total += item.entry.length;
    }
    // In a file of 1000 bytes, three entries of 400 bytes each may lie inside it one by one, but
    // their 1200 bytes together are refused.
    if (total > file_size) {
        LF_ERROR(kComponent, "attribute values claim %llu bytes, more than the file's %llu",
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(file_size));
        return -1;
    }

    for (const AttributeEntry& item : state_.attr_entries) {
        ExtendedAttribute attr;
        attr.SetName(item.name);
        const uint32_t length = item.entry.length;
        // An attribute of length 0 skips the read but is still added, with its name and an empty
        // value.
        if (length > 0) {
            std::unique_ptr<uint8_t[]> buf = Allocate(length);
            if (!buf) return -1;
            size_t got = 0;
            if (!ReadAt(fd, item.entry.offset, buf.get(), length, &got)) {
                LF_ERROR(kComponent, "read(offset = %llu, length = %zd): read %zd bytes (%s)",
                         static_cast<unsigned long long>(item.entry.offset), static_cast<ssize_t>(length),
                         static_cast<ssize_t>(got), strerror(errno));
                return -1;
            }
            adouble::DumpValue(kComponent, buf.get(), length);
            attr.SetValue(buf.get(), length);
            // SetValue does not report a failed allocation; only the length shows it. Without this
            // check the attribute would be passed on with an empty value.
            if (attr.GetValueLength() != length) return -1;
        }
        attributes.push_back(attr);
    }
    return 0;
}

int FileConverter::ReadResourceFork(int fd, uint64_t file_size, ResourceFork& fork) {
    const apple_double_entry& entry = state_.entries[1];
    // Also covers a file without a fork entry, because Clear left the length at 0. Unlike missing
    // Finder info, a missing fork empties the caller's value.
    if (entry.length == 0) {
        fork.Clear();
        LF_DEBUG(kComponent, "reading resource fork: 0 bytes");
        return 0;
    }
    // A fork cut short would be applied to the user's file as if whole.
    if (!InsideFile(entry.offset, entry.length, file_size)) {
        LF_ERROR(kComponent, "resource fork (offset = %u, length = %u) runs past the end of the file (%llu bytes)",
                 entry.offset, entry.length, static_cast<unsigned long long>(file_size));
        return -1;
    }
    // The fork is read into its own buffer first, so a failed read leaves the caller's fork as it
    // was.
    std::unique_ptr<uint8_t[]> buf = Allocate(entry.length);
    if (!buf) return -1;
    size_t got = 0;
    if (!ReadAt(fd, entry.offset, buf.get(), entry.length, &got)) {
        LF_ERROR(kComponent, "read(offset = %llu, length = %zd): read %zd bytes (%s)",
                 static_cast<unsigned long long>(entry.offset), static_cast<ssize_t>(entry.length),
                 static_cast<ssize_t>(got), strerror(errno));
        return -1;
    }
    adouble::DumpValue(kComponent, buf.get(), entry.length);
    fork.SetValue(buf.get(), entry.length);
    // As with the attributes, a shorter length is the sign that the fork's storage could not grow.
    if (fork.GetValueLength() != entry.length) return -1;
    return 0;
}
