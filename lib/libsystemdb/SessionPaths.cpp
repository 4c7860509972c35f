// Stored session paths and the whole-component prefix rule.
#include "SessionPaths.h"

namespace sessionpaths {

namespace {

// Turns folder paths into the stored form, which ends in one slash, and back into the form records
// hold. The two comparisons work on stored forms: that last slash is what makes a plain prefix
// test respect whole components. No function looks at the file system or keeps state.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasPrefix(const std::string& text, const std::string& prefix, Case rule)
{
    if (prefix.size() > text.size())
        return false;
    if (rule == Case::EXACT)
        return text.compare(0, prefix.size(), prefix) == 0;
    // Only A to Z are folded; the bytes of other letters must match exactly.
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string StoredFolder(const std::string& folder)
{
    size_t end = folder.size();
    while (end > 0 && folder[end - 1] == '/')
        --end;
    return folder.substr(0, end) + "/";
}

std::string ReadLocalFolder(const std::string& stored)
{
    size_t end = stored.size();
    while (end > 0 && (stored[end - 1] == '/' || stored[end - 1] == '\\'))
        --end;
    if (end == 0 && !stored.empty())
        return "/";
    return stored.substr(0, end);
}

std::string ReadRemoteFolder(const std::string& stored)
{
    size_t end = stored.size();
    while (end > 0 && stored[end - 1] == '/')
        --end;
    if (end == 0 && !stored.empty())
        return "/";
    return stored.substr(0, end);
}

bool IsInside(const std::string& path, const std::string& stored_folder, Case rule)
{
    return !stored_folder.empty() && stored_folder.back() == '/' && HasPrefix(path, stored_folder, rule);
}

bool Overlap(const std::string& a, const std::string& b, Case rule)
{
    // Only the shorter text can be a prefix of the other: /a/ and /a/b/ overlap, /a/b/ and /a/bc/
    // do not.
    return a.size() <= b.size() ? HasPrefix(b, a, rule) : HasPrefix(a, b, rule);
}

}  // namespace sessionpaths
