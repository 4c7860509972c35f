// The event-database record as a message value, for the commit logs.
#include "DBFileInfo.h"

#include "PObject.h"

// Copies the record field by field into a keyed value, each key spelled as its member.
// localFileModTime and localMtimeNs are not copied, so a log made from this value does not show
// them.
PObject DBFileInfo::ToPObject() const
{
    PObject out;
    out["isExist"] = isExist;
    out["syncID"] = syncID;
    out["maxSyncID"] = maxSyncID;
    // The enum goes out as its number, as in the fileType column: 0 file, 1 folder, 2 link.
    out["fileType"] = static_cast<int32_t>(fileType);
    out["fileSize"] = fileSize;
    out["fileCheckSum"] = fileCheckSum;
    out["macHash"] = macHash;
    out["fileModTime"] = fileModTime;
    out["execBit"] = execBit;
    out["unixUid"] = unixUid;
    out["unixGid"] = unixGid;
    out["unixMode"] = unixMode;
    out["unixHash"] = unixHash;
    out["aclAttribute"] = aclAttribute;
    out["aclHash"] = aclHash;
    out["sharePrivDisabled"] = sharePrivDisabled;
    out["sharePrivDenyList"] = sharePrivDenyList;
    out["sharePrivRoList"] = sharePrivRoList;
    out["sharePrivRwList"] = sharePrivRwList;
    out["sharePrivHash"] = sharePrivHash;
    out["inode"] = inode;
    out["path"] = path;
    // Not a column: getEventInfo builds it from the row's id, and clears it for folders.
    out["signaturePath"] = signaturePath;
    // In records from getServerEvent the server's values sit under the unprefixed keys instead, as
    // its query renames these columns.
    out["serverExecBit"] = serverExecBit;
    out["serverUnixUid"] = serverUnixUid;
    out["serverUnixGid"] = serverUnixGid;
    out["serverUnixMode"] = serverUnixMode;
    out["serverAclAttribute"] = serverAclAttribute;
    out["serverAclHash"] = serverAclHash;
    out["serverSharePrivDisabled"] = serverSharePrivDisabled;
    out["serverSharePrivDenyList"] = serverSharePrivDenyList;
    out["serverSharePrivRoList"] = serverSharePrivRoList;
    out["serverSharePrivRwList"] = serverSharePrivRwList;
    out["serverSharePrivHash"] = serverSharePrivHash;
    return out;
}
