// Filter tests in their fixed order; see filter-helper.h.
#include "filter-helper.h"

#include <string>
#include <utility>

#include "BlackList2.h"
#include "ClientUtil.h"
#include "ExtensionListCpp.h"
#include "Logger.h"
#include "ProfileManager.h"

namespace {

// Shared by the log lines of this file, so rejections by either test appear under the one log
// name.
const char kLog[] = "worker_debug";

// The two list types take the path in their own text type.
int PathTest(BlackList2& list, const ustring& path, bool dir) {
    return dir ? list.TestDirectoryPath(path) : list.TestFilePath(path);
}
int PathTest(ProfileSet& set, const ustring& path, bool dir) {
    // Built with the explicit length, so the copy takes exactly length() bytes and does not depend
    // on where the first zero byte stands.
    std::string text(path.c_str(), path.length());
    return dir ? set.TestDirectoryPath(text) : set.TestFilePath(text);
}

// Runs the list's length limit before its path rules and returns the first non-zero code. The
// length is a parameter of its own because it need not be that of path: for "/a/b.txt" under
// "/home/u/s" the session black list matches the 8-character relative path but limits the
// 17-character full one.
template <typename List>
int TestPath(List& list, const ustring& path, unsigned long long pathLength, bool dir) {
    int code = list.TestFullPathSize(pathLength);
    if (code != 0) return code;
    return PathTest(list, path, dir);
}

}  // namespace

// The list pointers start out null and the local root empty; the setters add what a session has,
// and a test whose input was not set is skipped. The build number is narrowed to 32 bits here.
FilterContext::FilterContext(bool isDir, ustring path, ustring fullPath, ustring remotePath, long serverBuild)
    : m_path(std::move(path)),
      m_fullPath(std::move(fullPath)),
      m_remotePath(std::move(remotePath)),
      m_isDir(isDir),
      m_serverBuild(static_cast<int32_t>(serverBuild)) {}

template <typename List>
int FilterHelper::TestFileInternal(List& list, const ustring& path, unsigned long long pathLength) {
    return TestPath(list, path, pathLength, false);
}

template <typename List>
int FilterHelper::TestDirectoryInternal(List& list, const ustring& path, unsigned long long pathLength) {
    return TestPath(list, path, pathLength, true);
}

// The steps run in a fixed order and the first non-zero code ends the test, so a path that breaks
// several rules is reported under the earliest one.
int FilterHelper::TestSystemFilter(FilterContext& ctx) {
    BlackList2* system = BlackList2::getInstance(ctx.m_serverBuild, 0);
    // The limit applies to the full local path, while the list's rules at the end see the path
    // relative to the session's root.
    int code = system->TestFullPathSize(ctx.m_fullPath.length());
    if (code != 0) return code;
    code = CheckFileByPlatform(ctx.m_fullPath);
    if (code != 0) return code;
    if (!ctx.m_localWatch.empty()) {
        // Known devices go straight to the device comparison; otherwise the node is checked from
        // the two paths. Both ways end in ValidNodeCode, so a rejection gives the same code and
        // log line.
        code = ctx.m_devicesKnown ? ValidNodeCode(::IsValidNodeOnDevices(ctx.m_rootDev, ctx.m_nodeDev, ctx.m_fullPath),
                                                  ctx.m_fullPath)
                                  : IsValidNode(ctx.m_localWatch, ctx.m_fullPath);
        if (code != 0) return code;
    }
    system = BlackList2::getInstance(ctx.m_serverBuild, 0);
    return ctx.m_isDir ? system->TestDirectoryPath(ctx.m_path) : system->TestFilePath(ctx.m_path);
}

// Goes from the session's own lists to the server's and stops at the first rejection. A null list
// rejects nothing.
int FilterHelper::TestCommonFilter(FilterContext& ctx) {
    const char* kind = ctx.m_isDir ? "Directory" : "File";
    // Folders skip the white list, which judges extensions: a folder is not held back for its
    // name, and its files are judged one by one. The -1 of TestFile is replaced by a code that
    // tells the caller which list refused.
    if (!ctx.m_isDir && ctx.m_whiteList != nullptr && TestFile(*ctx.m_whiteList, ctx.m_path) != 0) {
        LF_DEBUG(kLog, "TestWhiteList: File '%s'. (blocked by white list)", ctx.m_path.c_str());
        return kNotInWhiteList;
    }
    if (ctx.m_blackList != nullptr) {
        int code = ctx.m_isDir ? TestDirectoryInternal(*ctx.m_blackList, ctx.m_path, ctx.m_fullPath.length())
                               : TestFileInternal(*ctx.m_blackList, ctx.m_path, ctx.m_fullPath.length());
        if (code != 0) {
            LF_DEBUG(kLog, "TestBlackListPath: %s '%s'. (blocked: %d)", kind, ctx.m_path.c_str(), code);
            return code;
        }
    }
    if (ctx.m_profileSet != nullptr) {
        // The profile set is the server's, so both its rules and its length limit get the path on
        // the server, not the local one.
        int code = ctx.m_isDir
                       ? TestDirectoryInternal(*ctx.m_profileSet, ctx.m_remotePath, ctx.m_remotePath.length())
                       : TestFileInternal(*ctx.m_profileSet, ctx.m_remotePath, ctx.m_remotePath.length());
        if (code != 0) {
            LF_DEBUG(kLog, "TestServerBlackLists: %s '%s'. (blocked: %d)", kind, ctx.m_path.c_str(), code);
            return code;
        }
    }
    return 0;
}

int FilterHelper::IsValidNode(const ustring& localWatch, const ustring& fullPath) {
    // The leading "::" selects the global function. Without it the name would resolve to this very
    // method, which would call itself without end.
    return ValidNodeCode(::IsValidNode(localWatch, fullPath), fullPath);
}

int FilterHelper::ValidNodeCode(bool valid, const ustring& fullPath) {
    if (valid) return 0;
    LF_INFO(kLog, "'%s' is not a valid node", fullPath.c_str());
    return kInvalidNode;
}

int FilterHelper::CheckFileByPlatform(const ustring&) {
    // Linux has no alias files (a symbolic link is synchronised as a link), so nothing is one.
    return 0;
}

// Only the base name reaches the list: "/docs/a.txt" has its last slash at index 5, so "a.txt" is
// tested. Any non-zero answer of the list becomes -1.
int FilterHelper::TestFile(WhiteListCpp& list, const ustring& path) {
    if (path.empty() || path == ustring("/")) return 0;
    ustring::size_type slash = path.rfind('/');
    ustring name = slash == ustring::npos ? path : path.substr(slash + 1);
    return list.Test(name) != 0 ? -1 : 0;
}

int FilterHelper::TestFile(BlackList2& list, const ustring& path, unsigned long long pathLength) {
    return TestFileInternal(list, path, pathLength);
}

int FilterHelper::TestDirectory(BlackList2& list, const ustring& path, unsigned long long pathLength) {
    return TestDirectoryInternal(list, path, pathLength);
}

int FilterHelper::TestFileRemote(ProfileSet& set, const ustring& path, unsigned long long pathLength) {
    return TestFileInternal(set, path, pathLength);
}

int FilterHelper::TestDirectoryRemote(ProfileSet& set, const ustring& path, unsigned long long pathLength) {
    return TestDirectoryInternal(set, path, pathLength);
}

int FilterHelper::CheckIfiWorkZipFile(const ustring&) { return 0; }
