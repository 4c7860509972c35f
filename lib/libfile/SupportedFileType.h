// The kinds of entry the file library reports and the sync events carry.
// An int rather than an enum: the value is stored in the event database and
// sent in messages as a plain number, and -1 stands for every other kind.
#ifndef LOFTRA_FILE_SUPPORTED_FILE_TYPE_H
#define LOFTRA_FILE_SUPPORTED_FILE_TYPE_H

typedef int SupportedFileType;

enum : SupportedFileType {
    SUPPORTED_FILE_TYPE_UNSUPPORTED = -1,
    SUPPORTED_FILE_TYPE_FILE = 0,
    SUPPORTED_FILE_TYPE_DIRECTORY = 1,
    SUPPORTED_FILE_TYPE_SYMLINK = 2,
};

#endif  // LOFTRA_FILE_SUPPORTED_FILE_TYPE_H
