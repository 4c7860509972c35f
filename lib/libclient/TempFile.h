// TempFile: a handle on a temporary file that removes the file when the last
// handle goes away, unless it was made permanent. Copies share the file and
// its permanence.
//
// Thread safety: a handle and its copies belong to one thread.
#ifndef LOFTRA_TEMPFILE_H
#define LOFTRA_TEMPFILE_H

#include <memory>

#include "ustring.h"

class TempFile {
public:
    // Sets the folder used by handles made with an empty folder; 0.
    static int initialize(const ustring& folder);

    explicit TempFile(const ustring& folder = ustring());
    TempFile(const TempFile& other) = default;
    TempFile& operator=(const TempFile& other);
    ~TempFile();

    void setPrefix(const ustring& folder) { folder_ = folder; }
    // Makes a new empty file (mode 0644) in the folder; 0, or -1 when this
    // handle already has a file or the file cannot be made.
    int create();
    // The same, keeping the file open for appending: its descriptor, which
    // the caller owns, or -1.
    int createOpen();
    // The file's path; empty before create().
    ustring getPath() const { return shared_->path; }
    // The file outlives every handle.
    void convert_permanent() { shared_->permanent = true; }
    // Removes the file now and forgets it.
    void remove();

private:
    struct Shared {
        ustring path;
        bool created = false;
        bool permanent = false;
    };
    void Release();

    ustring folder_;
    std::shared_ptr<Shared> shared_;
};

#endif  // LOFTRA_TEMPFILE_H
