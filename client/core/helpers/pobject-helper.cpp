// Request and reply helpers of the transfer handlers.
#include "pobject-helper.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileOp.h"

// The empty result is what ClearPObject takes to mean that there is no file to delete.
ustring PObjectHelper::GetDataPath(const PObject& value)
{
    if (value.isBinary())
        return value.asBinary().path;
    if (value.isBinaryEx())
        return value.asBinaryEx().path;
    return ustring();
}

bool PObjectHelper::IsInsideFolder(const ustring& path, const ustring& folder)
{
    // An empty folder would own every path, the user's files included; and
    // "/w/tmp" must not own "/w/tmp2/x".
    size_t n = strlen(folder.c_str());
    if (n == 0)
        return false;
    // Trailing slashes are dropped so that "/w/tmp/" compares like "/w/tmp" (n goes from 7 to 6).
    // One character is kept, or the root folder "/" would shrink to nothing.
    while (n > 1 && folder.c_str()[n - 1] == '/')
        --n;
    const char* p = path.c_str();
    // A path shorter than n differs at its end and returns here, so p[n] below is at worst the
    // terminating zero.
    if (strncmp(p, folder.c_str(), n) != 0)
        return false;
    // With n = 6 for "/w/tmp", "/w/tmp/x" has a slash at p[6] and is inside; "/w/tmp2/x" has "2"
    // there and is not, nor is the folder itself, where p[6] is the terminator. The first half
    // covers the root folder, whose own slash already ends the component.
    return folder.c_str()[n - 1] == '/' || p[n] == '/';
}

void PObjectHelper::ClearPObject(PObject& message, const ustring& folder)
{
    // Lookups through the const reference use the const operator[], not the one through which
    // MergeIfNotExist adds members.
    const PObject& constMessage = message;
    const PObject& file = constMessage["file"];
    const ustring data = GetDataPath(file["data"]);
    // Content in the working folder has the engine's own name, with no other
    // spelling to search for; after a placement it is gone already.
    if (!data.empty() && IsInsideFolder(data, folder) && unlink(data.c_str()) != 0 && errno != ENOENT)
        FSRemove(data);
    const ustring signature = GetDataPath(file["signature"]);
    if (!signature.empty())
        FSRemove(signature);
    const ustring mac = GetDataPath(constMessage["mac_attribute"]["data"]);
    if (!mac.empty())
        FSRemove(mac);
    // Comes last: the paths of the files to delete are read from the message.
    message.clear();
}

// Members of a win: {x:1} merged with {x:2, y:3} gives {x:1, y:3}. When b is not a map, the result
// is a plain copy of a.
PObject PObjectHelper::MergeIfNotExist(const PObject& a, const PObject& b)
{
    PObject merged = a;
    if (!b.isMap())
        return merged;
    for (const auto& member : b.asMap()) {
        if (!merged.hasMember(member.first))
            merged[member.first] = member.second;
    }
    return merged;
}

SupportedFileType PObjectHelper::GetSupportedFileType(const PObject& message)
{
    // A "file_type" that is present decides alone; an unknown text in it gives unsupported without
    // a look at "is_dir".
    if (message.hasMember("file_type")) {
        const ustring type = message["file_type"].asString();
        if (type == "file")
            return SUPPORTED_FILE_TYPE_FILE;
        if (type == "dir")
            return SUPPORTED_FILE_TYPE_DIRECTORY;
        if (type == "symlink")
            return SUPPORTED_FILE_TYPE_SYMLINK;
        return SUPPORTED_FILE_TYPE_UNSUPPORTED;
    }
    if (message.hasMember("is_dir"))
        return message["is_dir"].asBool() ? SUPPORTED_FILE_TYPE_DIRECTORY : SUPPORTED_FILE_TYPE_FILE;
    return SUPPORTED_FILE_TYPE_UNSUPPORTED;
}

ustring PObjectHelper::GetSupportedFileTypeString(SupportedFileType type)
{
    switch (type) {
    case SUPPORTED_FILE_TYPE_FILE:
        return "file";
    case SUPPORTED_FILE_TYPE_DIRECTORY:
        return "dir";
    case SUPPORTED_FILE_TYPE_SYMLINK:
        return "symlink";
    default:
        return "unknown";
    }
}

bool PObjectHelper::IsSafeServerName(const ustring& name)
{
    const std::string n(name.c_str(), name.length());
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

bool PObjectHelper::IsSafeServerPath(const ustring& path)
{
    const std::string p(path.c_str(), path.length());
    size_t start = 0;
    // The bound includes p.size(), so an empty path and the empty part after a final slash each
    // count as one component and pass. Parts are compared whole: "/a/../b" fails at its third
    // part, while "/a/..b" passes.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}
