// The launcher package's unpacking: a counting pass, then one pass that
// writes each entry below the destination folder.
#include "extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Logger.h"
#include "notify-adapter.h"
#include "str-table.h"

namespace {

const char kComponent[] = "extractor_debug";
constexpr size_t kBlockSize = 10240;
constexpr int kPreparingText = 197;  // "Loftra Backup is initializing..."

// Relative entries and every check libarchive offers against leaving the
// destination. No owner, mode bits beyond the umask or times are restored,
// and no Mac metadata: it has nothing to restore on Linux, where "._"
// entries land as the plain files they are.
constexpr int kWriteOptions = ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

const char* ErrorText(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The working folder moved into `folder` for this object's life, then back.
class WorkingFolder {
public:
    explicit WorkingFolder(const char* folder)
    {
        saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (saved_ < 0) {
            LF_ERROR(kComponent, "Cannot keep the working folder: %s", strerror(errno));
            return;
        }
        if (chdir(folder) != 0) {
            LF_ERROR(kComponent, "Cannot enter '%s': %s", folder, strerror(errno));
            return;
        }
        entered_ = true;
    }
    ~WorkingFolder()
    {
        if (entered_ && fchdir(saved_) != 0)
            LF_ERROR(kComponent, "Cannot return to the working folder: %s", strerror(errno));
        if (saved_ >= 0)
            close(saved_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool entered() const { return entered_; }

private:
    int saved_ = -1;
    bool entered_ = false;
};

// One unpacking pass over an open reader; 0 or -1.
int UnpackEntries(archive* reader, archive* writer, int total)
{
    for (int index = 1;; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader, &entry);
        if (r == ARCHIVE_EOF)
            return 0;
        if (r != ARCHIVE_OK) {
            LF_ERROR(kComponent, "archive_read_next_header failed: '%s'", ErrorText(reader));
            return -1;
        }
        if (archive_entry_pathname(entry) == nullptr) {
            LF_ERROR(kComponent, "archive_entry_pathname failed");
            return -1;
        }
        if (archive_read_extract2(reader, entry, writer) != ARCHIVE_OK) {
            // A damaged package fails in the reader, a full disk in the
            // writer: the one that says something says why.
            LF_ERROR(kComponent, "archive_read_extract2 failed: '%s'",
                     ErrorText(archive_error_string(reader) ? reader : writer));
            return -1;
        }
        Notify_Adapter::GetInstance()->UpdateProgress(total, index);
        if (archive_write_finish_entry(writer) != ARCHIVE_OK) {
            LF_ERROR(kComponent, "archive_write_finish_entry failed: '%s'", ErrorText(writer));
            return -1;
        }
    }
}

}  // namespace

int Extractor::Count()
{
    if (dest_folder.empty() || archive_file.empty()) {
        LF_ERROR(kComponent, "Invalid argument");
        return -1;
    }
    archive* reader = archive_read_new();
    if (reader == nullptr) {
        LF_ERROR(kComponent, "Allocate archive failed");
        return -1;
    }
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    if (archive_read_open_filename(reader, archive_file.c_str_utf8(), kBlockSize) != ARCHIVE_OK) {
        LF_ERROR(kComponent, "archive_read_open_filename failed: '%s'", ErrorText(reader));
        archive_read_free(reader);
        return -1;
    }
    int count = 0;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        ++count;
        archive_read_data_skip(reader);
    }
    archive_read_free(reader);
    return count;
}

int Extractor::Extract()
{
    if (archive_file.empty() || dest_folder.empty()) {
        LF_ERROR(kComponent, "Invalid Argument");
        return -1;
    }
    LF_DEBUG(kComponent, "decompress from '%s' to '%s'", archive_file.c_str(), dest_folder.c_str());
    Notify_Adapter::GetInstance()->UpdateDialogText(StrTable::LoadStr(kPreparingText));

    const int total = Count();
    if (total < 1) {
        LF_ERROR(kComponent, "Failed to calculate total file numbers, ret: %d", total);
        return -1;
    }

    archive* reader = archive_read_new();
    archive* writer = archive_write_disk_new();
    if (reader == nullptr || writer == nullptr) {
        LF_ERROR(kComponent, "Allocate extractor failed");
        if (reader)
            archive_read_free(reader);
        if (writer)
            archive_write_free(writer);
        return -1;
    }
    archive_write_disk_set_options(writer, kWriteOptions);
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);

    int result = -1;
    if (archive_read_open_filename(reader, archive_file.c_str_utf8(), kBlockSize) != ARCHIVE_OK) {
        LF_ERROR(kComponent, "Failed to read file '%s' ('%s')", archive_file.c_str(), ErrorText(reader));
    } else {
        const WorkingFolder inside(dest_folder.c_str_utf8());
        if (inside.entered()) {
            result = UnpackEntries(reader, writer, total);
            // Closing sets the folders' deferred modes by their relative
            // names, so it runs inside the destination, and can fail too.
            if (archive_write_close(writer) != ARCHIVE_OK && result == 0) {
                LF_ERROR(kComponent, "archive_write_close failed: '%s'", ErrorText(writer));
                result = -1;
            }
        }
    }
    archive_read_free(reader);
    archive_write_free(writer);
    return result;
}
