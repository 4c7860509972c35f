// Small client services: MD5 text digests, host and user names, string
// conversions for the platform, and the policy checks on local paths (what
// may be a sync folder, what belongs to the product's private folders).
// Logs go to "utility_debug"; the policy checks log to "policy_debug".
//
// Thread safety: every function may be called from any thread.
#ifndef LOFTRA_CLIENTUTIL_H
#define LOFTRA_CLIENTUTIL_H

#include <cstdint>
#include <string>

#include "ustring.h"

// 32 lower-case hexadecimal digits of the MD5 digest of text's bytes.
ustring HashMD5(const ustring& text);

// The computer's host name; 0.
int GetSysHostName(ustring& name);
// Splits "domain/user" or "domain\user" at the last "/" (tested first) or
// backslash; without either, domain is empty and name stays.
void ParseUsrName(ustring& name, ustring& domain);
// before: text up to the last delimiter; after: the rest after it (empty when
// the delimiter ends the text). Without the delimiter: before is the whole
// text and after is empty.
void ParsingByDelimiter(const ustring& text, ustring& before, ustring& after, const ustring& delimiter);

// The platform's native text is UTF-8: these copy unchanged; 0.
int UTF8ToNativeStr(const ustring& utf8, std::string& native);
int NativeStrToUTF8(const std::string& native, ustring& utf8);
int CodePageToNativeStr(const std::string& text, ustring& native);
int NativeStrToCodePage(const ustring& native, std::string& text);
// Nothing to do on this platform.
void SetFileHidden(const ustring& path);

// The current user's home folder (from the password database); empty when
// the user has no entry.
const ustring& GetHomeFolder();

// path may be a sync folder: no backslash or colon, and a folder itself (a
// link to a folder does not count).
bool IsValidSyncFolder(const ustring& path);
// path lies in one of the product's private folders under the home folder
// (a byte prefix test on home + "/.Loftra" and home + "/.Vantrel").
bool IsPrivateDirectory(const ustring& path);
// node is outside the private folders and on root's device.
bool IsValidNode(const ustring& root, const ustring& node);
// The same rule for a caller that has just examined both: no look-up.
bool IsValidNodeOnDevices(uint64_t rootDev, uint64_t nodeDev, const ustring& node);

#endif  // LOFTRA_CLIENTUTIL_H
