// Filter tests: whether one path of a session may be synchronised. Callers
// ask the system test first (what no session may synchronise: over-long
// paths, alias files, entries that are not valid nodes of the session's
// root, the system black list of the server's build), then the common test
// (the session's extension white list and selective-sync black list, and the
// server's profile set for the session).
//
// Every test returns 0 when the path passes, else a negative filter code: the
// filter library's -(section * 256 + rule), or one of FilterHelper's own.
// Rejections are logged under "worker_debug".
//
// Thread safety: stateless; each list serialises its own tests. A
// FilterContext lives on the caller's stack for one test and does not own
// the lists it points to: the caller keeps them alive while the test runs.
#ifndef LOFTRA_FILTER_HELPER_H
#define LOFTRA_FILTER_HELPER_H

#include <cstdint>
#include <string>

#include "ustring.h"

class BlackList2;
class WhiteListCpp;
class ProfileSet;

// The inputs of one filter test.
struct FilterContext {
    // The paths are taken over (a listing's test of each entry moves them in).
    FilterContext(bool isDir, ustring path, ustring fullPath, ustring remotePath, long serverBuild);

    // Without a local root the valid-node check is skipped.
    void SetLocalWatch(const ustring& localWatch) { m_localWatch = localWatch; }
    // The devices of the local root and of the path, for a caller that has
    // just examined both (a folder's listing): the valid-node check then
    // looks nothing up.
    void SetDevices(uint64_t rootDev, uint64_t nodeDev)
    {
        m_devicesKnown = true;
        m_rootDev = rootDev;
        m_nodeDev = nodeDev;
    }
    void SetWhiteList(WhiteListCpp& list) { m_whiteList = &list; }
    void SetBlackList(BlackList2& list) { m_blackList = &list; }
    void SetProfileSet(ProfileSet& set) { m_profileSet = &set; }

    ustring m_path;        // relative to the session's root, "/" for the root
    ustring m_fullPath;    // local absolute path
    ustring m_remotePath;  // path on the server
    bool m_isDir;
    int32_t m_serverBuild;  // selects the system black list
    ustring m_localWatch;   // session's local root; empty unless set
    bool m_devicesKnown = false;
    uint64_t m_rootDev = 0;
    uint64_t m_nodeDev = 0;
    WhiteListCpp* m_whiteList = nullptr;
    BlackList2* m_blackList = nullptr;
    ProfileSet* m_profileSet = nullptr;
};

class FilterHelper {
public:
    // Codes of FilterHelper's own, beside the filter library's.
    static constexpr int kNotInWhiteList = -262;  // a file whose extension the white list does not take
    static constexpr int kAliasFile = -2457;      // the entry is an alias file
    static constexpr int kInvalidNode = -2563;    // not a valid node of the session's local root

    // Over-long full path, alias file, invalid node (only with a local
    // root), then the system black list of the server's build.
    static int TestSystemFilter(FilterContext& ctx);
    // White list (files only), session black list, then the profile set.
    static int TestCommonFilter(FilterContext& ctx);

    // 0 when the node lies under the root on its device and outside the
    // product's private folders; else kInvalidNode.
    static int IsValidNode(const ustring& localWatch, const ustring& fullPath);
    // 0 for a valid node, else kInvalidNode (logged).
    static int ValidNodeCode(bool valid, const ustring& fullPath);
    // kAliasFile for an alias file; 0 otherwise, also when the path cannot
    // be resolved.
    static int CheckFileByPlatform(const ustring& fullPath);

    // 0 for an empty path or "/"; else the white list's answer on the base
    // name: 0 accepted, -1 not.
    static int TestFile(WhiteListCpp& list, const ustring& path);
    // The list's path-length limit on pathLength, then its path test on path.
    static int TestFile(BlackList2& list, const ustring& path, unsigned long long pathLength);
    static int TestDirectory(BlackList2& list, const ustring& path, unsigned long long pathLength);
    static int TestFileRemote(ProfileSet& set, const ustring& path, unsigned long long pathLength);
    static int TestDirectoryRemote(ProfileSet& set, const ustring& path, unsigned long long pathLength);

    // Always 0; kept for callers of the older interface.
    static int CheckIfiWorkZipFile(const ustring& path);

private:
    template <typename List>
    static int TestFileInternal(List& list, const ustring& path, unsigned long long pathLength);
    template <typename List>
    static int TestDirectoryInternal(List& list, const ustring& path, unsigned long long pathLength);
};

#endif  // LOFTRA_FILTER_HELPER_H
