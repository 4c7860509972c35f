// Link files: a symbolic link's target carried as {"path":"<target>"}.
#include "SymlinkUtil.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Logger.h"

#define SYMLINK_UTIL "symlink_util_debug"

namespace {

// jsoncpp's compact form: no spaces, UTF-8 bytes as they are (only quotation
// mark, backslash and control characters escaped).
std::string CompactJson(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

// The link file's bytes for a link to target.
std::string LinkFileText(const ustring& target) {
    Json::Value root(Json::objectValue);
    root["path"] = std::string(target.c_str(), target.length());
    return CompactJson(root) + '\n';
}

}  // namespace

int getLinkTarget(const ustring& link, ustring& target) {
    struct stat st;
    if (lstat(link.c_str(), &st) != 0) {
        LF_ERROR(SYMLINK_UTIL, "Cannot lstat %s", link.c_str());
        return -1;
    }
    size_t room = static_cast<size_t>(st.st_size) + 1;
    std::vector<char> buf;
    try {
        buf.resize(room);
    } catch (const std::bad_alloc&) {
        LF_ERROR(SYMLINK_UTIL, "Insufficient memory when readlink");
        return -1;
    }
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) > static_cast<size_t>(st.st_size)) {
        LF_ERROR(SYMLINK_UTIL, "readlink '%s' failed (rc = %zd, errno = %d)", link.c_str(), n, errno);
        return -1;
    }
    target.assign(buf.data(), static_cast<size_t>(n));
    return 0;
}

int getFileFromSymlink(const ustring& link, const ustring& file) {
    ustring target;
    if (getLinkTarget(link, target) != 0) {
        LF_ERROR(SYMLINK_UTIL, "getLinkTarget failed");
        return -1;
    }
    std::ofstream out(file.c_str(), std::ios::binary | std::ios::trunc);
    if (!out) {
        LF_ERROR(SYMLINK_UTIL, "Cannot open link file %s", file.c_str());
        return -1;
    }
    const std::string text = LinkFileText(target);
    LF_DEBUG(SYMLINK_UTIL, "link json '%s'", text.c_str());
    out << text;
    out.close();
    if (!out) {
        LF_ERROR(SYMLINK_UTIL, "Cannot write link file %s", file.c_str());
        return -1;
    }
    return 0;
}

int getLinkFileSize(const ustring& link, uint64_t& size) {
    ustring target;
    if (getLinkTarget(link, target) != 0) return -1;
    size = LinkFileText(target).size();
    return 0;
}

int getSymlinkFromFile(const ustring& file, ustring& target) {
    std::ifstream in(file.c_str(), std::ios::binary);
    Json::Value root;
    Json::CharReaderBuilder b;
    // Only a JSON document is a link file: no comments, nothing after it.
    b["allowComments"] = false;
    b["failIfExtra"] = true;
    std::string errs;
    bool parsed = false;
    try {
        // The file comes from the server; the reader throws on nesting
        // deeper than its stack limit.
        parsed = in && Json::parseFromStream(b, in, &root, &errs);
    } catch (const Json::Exception&) {
    }
    if (!parsed) {
        LF_ERROR(SYMLINK_UTIL, "parse input symlink file %s failed", file.c_str());
        return -1;
    }
    if (!root.isObject() || !root.isMember("path")) {
        LF_ERROR(SYMLINK_UTIL, "input symlink file %s has no member 'path'", file.c_str());
        return -1;
    }
    const Json::Value& p = root["path"];
    // A "path" that is not a string names no target.
    if (!p.isString()) {
        LF_ERROR(SYMLINK_UTIL, "input symlink file %s has no member 'path'", file.c_str());
        return -1;
    }
    std::string s = p.asString();
    target.assign(s.data(), s.size());
    return 0;
}
