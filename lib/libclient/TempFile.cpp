// Temporary files removed by their last handle.
#include "TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "FileOp.h"
#include "Logger.h"

// Ties a temporary file's life to a reference-counted record that copied handles share. Creation
// fills in the record, and Release, run by the destructor and by assignment, deletes the file when
// the last handle lets go. An empty folder is replaced by the default once, at construction, so
// initialize must come before such handles are made.
#define UTILITY "utility_debug"

namespace {

std::mutex g_defaultLock;
ustring& DefaultFolder() {
    static ustring folder;
    return folder;
}

}  // namespace

int TempFile::initialize(const ustring& folder) {
    std::lock_guard<std::mutex> guard(g_defaultLock);
    DefaultFolder() = folder;
    return 0;
}

TempFile::TempFile(const ustring& folder) : folder_(folder), shared_(std::make_shared<Shared>()) {
    if (folder_.empty()) {
        std::lock_guard<std::mutex> guard(g_defaultLock);
        folder_ = DefaultFolder();
    }
}

TempFile& TempFile::operator=(const TempFile& other) {
    if (this != &other) {
        // Without the self-check, Release would drop the very record about to be copied.
        Release();
        folder_ = other.folder_;
        shared_ = other.shared_;
    }
    return *this;
}

TempFile::~TempFile() { Release(); }

void TempFile::Release() {
    // The last handle of a created file removes it unless it is permanent.
    if (shared_ && shared_.use_count() == 1 && shared_->created && !shared_->permanent) FSRemove(shared_->path);
    shared_.reset();
}

int TempFile::create() {
    const int fd = createOpen();
    if (fd < 0) return -1;
    if (close(fd) != 0) {
        LF_ERROR(UTILITY, "failed to close TempFile '%s'", shared_->path.c_str());
        return -1;
    }
    return 0;
}

int TempFile::createOpen() {
    // The flag is shared, so copies refuse too until remove() clears it.
    if (shared_->created) return -1;
    ustring path;
    const int fd = FSMktempOpen(folder_, path, O_APPEND);
    if (fd < 0) {
        LF_ERROR(UTILITY, "failed to create TempFile ...");
        return -1;
    }
    shared_->path = path;
    shared_->created = true;
    LF_DEBUG(UTILITY, "creating TempFile '%s'", path.c_str());
    return fd;
}

void TempFile::remove() {
    LF_DEBUG(UTILITY, "removing TempFile '%s'", shared_->path.c_str());
    if (shared_->created) FSRemove(shared_->path);
    // Every copy sees the cleared record: create() works again, and the last handle has nothing
    // left to delete.
    shared_->created = false;
    shared_->path.clear();
}
