// The one place where Mac metadata meets the platform's extended attributes.
// Callers speak macOS attribute names ("com.apple.FinderInfo"); on Linux each
// name N lives as "user.N", so the mapping both ways sits here and nowhere
// else. Attributes in other namespaces (security., system., trusted.) are
// not ours: they are never listed, read, changed or removed.
//
// Descriptors are opened with O_PATH | O_NOFOLLOW (see FileHelper), so a
// symbolic link is handled itself, never its target. A link's own attributes
// are listed and read through its path without following it (llistxattr,
// lgetxattr); Linux keeps no user attributes on links, so a link reads as a
// file without any. Setting or removing one fails with ENOTSUP, as on a
// volume without extended-attribute support. A value too large for
// the file system (an ext4 attribute holds about one block; Linux caps any
// value at 64 KiB) fails with the platform's error, never cut short.
//
// Operations behave as the descriptor calls do: a result of -1 with errno set
// on failure. Tests install their own platform to fake failures.
// Thread safety: the default is stateless; Install must not race with users.
#ifndef LOFTRA_MACXATTRPLATFORM_H
#define LOFTRA_MACXATTRPLATFORM_H

#include <sys/types.h>

#include <string>

class MacXattrPlatform {
public:
    virtual ~MacXattrPlatform() = default;

    // "user." + mac_name.
    static std::string NativeName(const std::string& mac_name);
    // The macOS name of a native one; false for names outside "user.".
    static bool MacName(const std::string& native_name, std::string* mac_name);

    // The NUL-separated macOS names of fd's attributes. size 0 asks for the
    // size needed; a buffer too small fails with ERANGE.
    virtual ssize_t List(int fd, char* names, size_t size);
    // The same of the object at `path`, a link at its end not followed: one
    // call for the common answer "none", where List needs an open first.
    virtual ssize_t ListAt(const std::string& path, char* names, size_t size);
    // The value of one attribute; size 0 asks for its size.
    virtual ssize_t Get(int fd, const std::string& mac_name, void* value, size_t size);
    // Creates or replaces one attribute: 0 or -1.
    virtual int Set(int fd, const std::string& mac_name, const void* value, size_t size);
    virtual int Remove(int fd, const std::string& mac_name);

    // The platform in use.
    static MacXattrPlatform* Current();
    // Installs platform (null: the default) and returns the previous one
    // (null for the default); the caller keeps ownership.
    static MacXattrPlatform* Install(MacXattrPlatform* platform);

private:
    // List of the attributes at `path` (a link's own with `link`).
    static ssize_t ListNative(const std::string& path, bool link, char* names, size_t size);
};

#endif  // LOFTRA_MACXATTRPLATFORM_H
