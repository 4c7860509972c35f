// The running kernel's release numbers (uname), e.g. 6.1.0 for "6.1.0-18-amd64".
#ifndef LOFTRA_OS_VERSION_H
#define LOFTRA_OS_VERSION_H

// 0 with the three numbers filled in; -1 when the release cannot be read.
int GetKernelVersion(int& major, int& minor, int& bugfix);
// Parses a release text as GetKernelVersion does; missing parts are 0.
int ParseKernelRelease(const char* release, int& major, int& minor, int& bugfix);

// inotify with IN_EXCL_UNLINK and inotify_init1 came with 2.6.36.
bool KernelHasInotify(int major, int minor, int bugfix);

#endif  // LOFTRA_OS_VERSION_H
