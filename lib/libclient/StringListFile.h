// String-list files: a one-line JSON array of strings (compact, UTF-8 written
// as is) plus a newline, read and rewritten under a lock file named by the
// caller. The desktop application keeps its machine identity and clean list
// this way. A rewrite goes to a temporary file in the same folder, flushed,
// then renamed over the list, so the stored list is never lost half way.
// The lock file exists only while a list is read or written: it is removed
// while still held, which the lock's check of the file at the path makes
// safe for a process waiting on the old one.
#ifndef LOFTRA_STRINGLISTFILE_H
#define LOFTRA_STRINGLISTFILE_H

#include <list>

#include "ustring.h"

// Puts the file's strings in front of list, in file order; elements that are
// not strings are skipped. With removeAfter the file is removed. 0, or -1
// when the file cannot be opened.
int ReadStringListFromFileNoLock(const ustring& path, std::list<ustring>& list, bool removeAfter);
// The same under the lock file lockPath.
int ReadStringListFromFile(const ustring& lockPath, const ustring& path, std::list<ustring>& list, bool removeAfter);
// Under the lock: list becomes the file's strings followed by list's own
// (duplicates kept), and the file is replaced by that list. 0 or -1; on -1
// the stored file is unchanged.
int WriteStringListToFile(const ustring& lockPath, const ustring& path, std::list<ustring>& list);

#endif  // LOFTRA_STRINGLISTFILE_H
