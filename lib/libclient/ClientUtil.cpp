// Small client services and path policy checks.
#include "ClientUtil.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "FileOp.h"
#include "Logger.h"

// Provides small text and system helpers, and decides which local paths may take part in syncing.
// IsValidNode looks up the devices of the root and the node and passes them to
// IsValidNodeOnDevices, which finishes with IsPrivateDirectory. That check compares against the
// home folder, which GetHomeFolder reads once and keeps. When a device cannot be found out, the
// private-folder rule decides alone.
#define POLICY "policy_debug"

ustring HashMD5(const ustring& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // On failure n is 0, so the loop is skipped and the result is an empty string rather than
    // digits from an unset digest.
    if (EVP_Digest(text.c_str(), text.length(), digest, &n, EVP_md5(), nullptr) != 1) n = 0;
    static const char kHex[] = "0123456789abcdef";
    char out[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < n; ++i) {
        // High half first: the byte 0xa7 becomes "a7".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    out[2 * n] = '\0';
    return ustring(out);
}

int GetSysHostName(ustring& name) {
    char buf[512] = {0};
    // The last byte is held back, so the zero-filled buffer stays terminated even if a long name
    // is cut.
    gethostname(buf, sizeof(buf) - 1);
    name = buf;
    return 0;
}

void ParseUsrName(ustring& name, ustring& domain) {
    size_t p = name.rfind('/');
    // Reached only when there is no slash, so "a/b\c" splits into domain "a" and name "b\c".
    if (p == ustring::npos) p = name.rfind('\\');
    if (p == ustring::npos) {
        domain.clear();
        return;
    }
    // The domain is taken first because the next line overwrites name.
    domain = name.substr(0, p);
    name = name.substr(p + 1);
}

void ParsingByDelimiter(const ustring& text, ustring& before, ustring& after, const ustring& delimiter) {
    // An empty delimiter counts as not found. With ".", the text "a.b.c" gives "a.b" and "c".
    size_t p = delimiter.empty() ? ustring::npos : text.rfind(delimiter);
    if (p == ustring::npos) {
        before = text;
        after.clear();
        return;
    }
    // Written while text is still needed for the second part, so before must not be the same
    // object as text.
    before = text.substr(0, p);
    after = text.substr(p + delimiter.length());
}

int UTF8ToNativeStr(const ustring& utf8, std::string& native) {
    // Passing the length keeps zero bytes inside the text, which a copy from a bare C string would
    // end at.
    native.assign(utf8.c_str(), utf8.length());
    return 0;
}

int NativeStrToUTF8(const std::string& native, ustring& utf8) {
    utf8.assign(native.data(), native.size());
    return 0;
}

int CodePageToNativeStr(const std::string& text, ustring& native) { return NativeStrToUTF8(text, native); }

int NativeStrToCodePage(const ustring& native, std::string& text) { return UTF8ToNativeStr(native, text); }

void SetFileHidden(const ustring& /*path*/) {}

const ustring& GetHomeFolder() {
    // Initialised on the first call, once even with several threads. The returned reference stays
    // valid, and a later change in the password database is not seen.
    static const ustring home = [] {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when it has no limit to suggest, and the fixed size then applies.
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd pw, *found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
            return ustring();
        // The entry's strings live in buf, so the path is copied before buf goes away.
        return ustring(found->pw_dir);
    }();
    return home;
}

bool IsValidSyncFolder(const ustring& path) {
    if (path.find('\\') != ustring::npos || path.find(':') != ustring::npos) return false;
    struct stat st;
    // lstat describes a link itself rather than its target, which is why a link to a folder fails
    // the S_ISDIR test.
    if (lstat(path.c_str(), &st) != 0) {
        LF_DEBUG(POLICY, "fail to lstat file on [%s]", path.c_str());
        return false;
    }
    return S_ISDIR(st.st_mode);
}

bool IsPrivateDirectory(const ustring& path) {
    // Asked for every entry a listing meets: compared in place, nothing joined.
    const ustring& home = GetHomeFolder();
    // The length is tested first so that memcmp cannot read past the end of path.
    if (path.length() < home.length() || std::memcmp(path.c_str(), home.c_str(), home.length()) != 0)
        return false;
    const char* rest = path.c_str() + home.length();
    const size_t left = path.length() - home.length();
    for (const char* folder : {"/.Loftra", "/.Vantrel"}) {
        const size_t n = std::strlen(folder);
        // No separator is required after the folder name: with home "/home/u", both
        // "/home/u/.Loftra/x" and "/home/u/.Loftra2" match.
        if (left >= n && std::memcmp(rest, folder, n) == 0)
            return true;
    }
    return false;
}

bool IsValidNode(const ustring& root, const ustring& node) {
    struct stat rootSt, nodeSt;
    if (lstat(root.c_str(), &rootSt) != 0) {
        LF_DEBUG(POLICY, "fail to lstat file on [%s]", root.c_str());
        // Without the root's device there is nothing to compare, so only the private-folder rule
        // is applied.
        return !IsPrivateDirectory(node);
    }
    if (lstat(node.c_str(), &nodeSt) != 0) {
        LF_DEBUG(POLICY, "fail to lstat file on [%s]", node.c_str());
        // A node that cannot be examined, such as one not created yet, is judged by its parent's
        // device; nodeSt is filled again from the parent.
        ustring parent = FSParentPath(node);
        if (lstat(parent.c_str(), &nodeSt) != 0) {
            LF_DEBUG(POLICY, "fail to lstat file on [%s]", parent.c_str());
            return !IsPrivateDirectory(node);
        }
    }
    return IsValidNodeOnDevices(rootSt.st_dev, nodeSt.st_dev, node);
}

bool IsValidNodeOnDevices(uint64_t rootDev, uint64_t nodeDev, const ustring& node) {
    // Refuses a node on another file system, for example below a mount point inside the root.
    if (nodeDev != rootDev) return false;
    return !IsPrivateDirectory(node);
}
