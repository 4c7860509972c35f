// DownloadRemoteHandler: the pipeline stage that applies one server add or
// modify event of a session to its local folder (servers above build 3111).
// It runs the gates (sync direction, filters, session root, server echo,
// fake change, locks, free space), then fetches only the parts of the new
// version the disk does not already hold, builds the new content in the
// working directory (whole file, rdiff delta against the local basis, or a
// link), checks its MD4, resolves conflicts by the session's policy, moves it
// into place and commits the server's attributes to the event database.
//
// Every write, rename and removal below the session root goes through the
// parent folder reached without following links (ConfinedPath), so neither
// a server path nor a server-given link target can lead the handler out of
// the root; new content replaces the user's file only once it is complete
// and checked.
//
// One handler per event, made by the dispatcher and run once on a file
// worker; it keeps no state of its own. Logs go to "worker_debug".
#ifndef LOFTRA_CORE_DOWNLOAD_REMOTE_HANDLER_H
#define LOFTRA_CORE_DOWNLOAD_REMOTE_HANDLER_H

#include <sys/stat.h>

#include <ctime>
#include <set>
#include <string>

#include "PObject.h"
#include "RemovalStaging.h"
#include "handlers/EventHandler.h"

class File;
class TempFile;
struct FilteredEvent;

// The server's state of the item as the event carries it. The event headers
// and the file library spell the file-type vocabulary differently, so the
// handler reads the event once, in a unit of its own, into this value.
struct DownloadItem {
    struct UnixMode {
        uint32_t uid = 0, gid = 0, mode = 0;
        uint32_t GetUid() const { return uid; }
        uint32_t GetGid() const { return gid; }
        uint32_t GetMode() const { return mode; }
    };
    struct VantAcl {
        ustring acl, hash;
        const ustring& GetAcl() const { return acl; }
        const ustring& GetHash() const { return hash; }
    };
    struct SharePrivilege {
        bool disabled = false;
        ustring deny_list, ro_list, rw_list, hash;
        bool IsDisabled() const { return disabled; }
        const ustring& GetDenyList() const { return deny_list; }
        const ustring& GetRoList() const { return ro_list; }
        const ustring& GetRwList() const { return rw_list; }
        const ustring& GetHash() const { return hash; }
    };

    ustring path;
    int file_type = -1;
    unsigned long long sync_id = 0, max_sync_id = 0, file_size = 0, ea_size = 0;
    uint32_t mtime = 0, exec_bit = 0;
    ustring file_hash, ea_hash, rename_opt;
    UnixMode unix_mode;
    VantAcl acl;
    SharePrivilege share_priv;
    bool force = false;
    // A modify event (else an add event).
    bool modify = false;

    const ustring& GetPath() const { return path; }
    int GetFileType() const { return file_type; }
    bool IsRegularFile() const { return file_type == 0; }
    bool IsDirectory() const { return file_type == 1; }
    bool IsSymbolicLink() const { return file_type == 2; }
    unsigned long long GetSyncId() const { return sync_id; }
    unsigned long long GetMaxSyncId() const { return max_sync_id; }
    unsigned long long GetFileSize() const { return file_size; }
    uint32_t GetFileMTime() const { return mtime; }
    const ustring& GetFileHash() const { return file_hash; }
    const ustring& GetEaHash() const { return ea_hash; }
    unsigned long long GetEaSize() const { return ea_size; }
    uint32_t GetExecutionBit() const { return exec_bit; }
    const UnixMode& GetUnixMode() const { return unix_mode; }
    const VantAcl& GetVantAcl() const { return acl; }
    const SharePrivilege& GetSharePrivilege() const { return share_priv; }
    bool IsForce() const { return force; }

    // The file event of `event` (an add or modify event).
    static DownloadItem FromEvent(const EventHandle& event);
    // The event's filtered-event row of the given filter type.
    static FilteredEvent ToFilteredRow(const EventHandle& event, int filterType);
    // Counts one more failed patch on the event; the new count.
    static int AddErrorCount(EventHandle& event);
    // The follow-ups the handler asks for, made where the event headers live.
    static void IssueThreeWayMerge(unsigned long long session, const ustring& path, bool mergeMode);
    static ErrorCallback* MakeUploadCallback(const ustring& path, int fileType);
    static ErrorCallback* MakeReloadLocalCallback(const ustring& path, int attribute);
    // Queues the row again as a server event of the session.
    static void PushServerEvent(const FilteredEvent& row, unsigned long long session);
};

namespace ACL_API {
class ACL;
}

class DownloadRemoteHandler : public EventHandler {
public:
    // A regular file up to this size (the upload's rule) comes in one plain
    // "download" request; a larger one resumably, a token first, so that an
    // interrupted transfer continues where it stopped.
    static constexpr unsigned long long kResumableAbove = 524288;

    // Bits of CompareLocalAndEvent's difference set.
    enum : unsigned {
        kDiffType = 1,
        kDiffMtime = 2,
        kDiffSize = 4,
        kDiffHash = 8,
        kDiffAcl = 16,
        kDiffMac = 32,
        kDiffSharePriv = 64,
        kDiffExecBit = 128,
        kDiffUnixPerm = 256,
        kNothingLocal = 510,
    };

    DownloadRemoteHandler() = default;

    EventHandler* Clone() override;
    int Handle() override;

    // Gates.
    int TestDownloadRemoteFilter(int& type);
    int HandleFilteredEvent(int type);
    int HandleDownloadRootFolder();
    bool IsFakeDownloadRemoteEvent(const DownloadItem& event, const File& local, const DBFileInfo& record);
    int CommitDatabaseForFakeEvent(const DownloadItem& event, const DBFileInfo& record);
    bool IsRenameSourcePassFilter(const ustring& source);

    // Commit.
    // With `deferred`, through the grouped commit (the record's signature
    // file is handed over with it).
    int CommitDatabase(const DBFileInfo& record, bool deferred = false,
                       const std::string* signatureBytes = nullptr);
    // With `signatureBytes`, the new content's signature made in memory
    // (signaturePath is then empty).
    int CommitDatabaseDownload(const PObject& response, const DBFileInfo& record, const ustring& signaturePath,
                               const std::string* signatureBytes = nullptr);

    // Attribute comparison.
    unsigned CompareLocalAndEvent(const File& local, const DownloadItem& event);
    void PrepareFilePartAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff, PObject& response);
    void PrepareMtimeAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff, PObject& response);
    void PrepareMacAttributeAfterCompare(const DownloadItem& event, unsigned diff, PObject& response);
    void PrepareExecBitAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff, PObject& response);
    void PrepareUnixPermissionAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff,
                                           PObject& response);
    void PrepareVantACLAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff, PObject& response);
    void PrepareSharePrivilegeAfterCompare(const DownloadItem& event, const DBFileInfo& db, unsigned diff,
                                           PObject& response);
    int PrepareFilePartFromLocal(PObject& response);
    int PrepareMacAttributeFromLocal(PObject& response);

    // Request, start and resume.
    int HandleDownload(File& local, DBFileInfo& record);
    bool IsDownloadResumable();
    ustring GetResumeToken() const;
    int StartNewDownload(const File& local, const DBFileInfo& record, PObject& request, PObject& response);
    int ResumeDownload(const File& local, const DBFileInfo& record, PObject& request, PObject& response);
    void PrepareDownloadResponseFromEvent(const File& local, PObject& response);
    void PrepareDownloadResponseFromLocal(const File& local, PObject& response);
    int GetUnsatisfiedAttributes(const PObject& prepared, PObject& request);
    void PrepareDownloadRequest(bool resumable, PObject& request);
    int HandleDownloadResponseError(unsigned code);
    int ProcessDownload(File& local, DBFileInfo& record, PObject& response, TempFile& signature);

    // Transfer modes.
    int SimpleDownload(const PObject& request, PObject& response);
    int ResumableDownload(PObject& request, PObject& response);
    int GetResumeDownloadToken(PObject& request, PObject& response);
    int ContinueResumeDownload(const PObject& request, PObject& response);
    static void AdjustMtimeForMSDOS(PObject& response);

    // Applying.
    int ProcessDownloadDirectory(File& target, const DBFileInfo& db, PObject& response);
    int ProcessDownloadFile(const File& target, PObject& response, TempFile& signature);
    int PrepareDownloadFile(const PObject& response, ustring& outPath, TempFile& signature);
    int MoveFileToTarget(const ustring& outPath, const PObject& response);
    // What stood at the target when its conflict check began. The new
    // content replaces only that; whatever else the move finds there (a
    // local edit made during the check) is the user's and becomes a
    // conflict copy.
    struct CheckedTarget {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        struct timespec mtime = {0, 0};
        static CheckedTarget Of(const struct stat& st);
        // `st` is still the item checked. The change time is left out: the
        // move that takes the item away sets it.
        bool Same(const struct stat& st) const;
    };
    CheckedTarget StampTarget() const;
    // Moves `from` (a file of the working directory) to the target. 0,
    // -100 for a name too long, ERR_SYSTEM otherwise.
    int MoveFile(const ustring& from, const CheckedTarget& checked);
    // Moves `from` into a new stage whose swap note names it and `checked`.
    // 0, or -1 with `from` in place.
    int StageSwap(const ustring& from, const CheckedTarget& checked, RemovalStaging::Stage& stage);
    // Closes the stage after the move: new content still in it goes back
    // to `from`; anything else stays staged (logged).
    void UnstageSwap(const ustring& from, const RemovalStaging::Stage& stage);
    // After the swap: what the target held, now at `displaced`, is removed
    // when it is the item checked, else kept as a conflict copy beside the
    // target (or swapped back when none can be made).
    int SettleDisplaced(const ustring& displaced, int folder, const std::string& leaf, const CheckedTarget& checked);
    int ReplaceWithoutExchange(const ustring& from, int folder, const std::string& leaf, const CheckedTarget& checked);
    int MoveFileToRecycleBin(const ustring& path, unsigned long long size, const ustring& hash,
                             const ustring& macHash);
    int HandleDownloadPatchError(const PObject& response);
    void HandleMkDirFailed(const ustring& parent);

    // Privilege and ACL checks. The gate: 1 the event goes on, else the
    // result that ends it (-3 or -32).
    int HandlePrivilegeGate();
    int GetGroupSet(const ustring& key, std::set<unsigned int>& groups);
    int GetisAdminGroupMember(bool& member);
    // `permission`: 0 none, 1 read, 2 read and write.
    int HandleACLPrivilegeCheck(const std::set<unsigned int>& groups, int& permission);
    int PreparePropagateACL(const ustring& path, int level, ACL_API::ACL& chain);
    int AppendSuperNode(int level, ACL_API::ACL& chain);
    void AdjustACLForSyncHome(ACL_API::ACL& chain, unsigned int uid);
    bool IsSubfolderSync() const;
    int ReloadServerACLFilteredEvent();

    // Conflicts and metadata.
    int TestDownloadConflict(const File& target, const DBFileInfo& db, const PObject& response);
    int HandleDownloadConflict(File& target, const DBFileInfo& db, const PObject& response);
    int HandleContentConflict(File& target, const DBFileInfo& db, const PObject& response);
    int UpdateMacAttribute(const ustring& path, const PObject& response);
    int UpdatePermission(const ustring& path, PObject& response);
    int UpdateExecBit(const ustring& path, const PObject& response);
    int UpdateModifyTime(const ustring& path, const PObject& response);

protected:
    // The variant for servers of build 3111 or older (DownloadRemoteHandlerV0).
    explicit DownloadRemoteHandler(bool oldServer) : old_server_(oldServer) {}
    bool IsOldServer() const { return old_server_; }
    // The old server's direct comparisons in place of the comparator.
    void PrepareDownloadResponseFromEventV0(const File& local, PObject& response);
    int TestDownloadConflictV0(const File& target, const DBFileInfo& db, const PObject& response);
    bool IsFakeDownloadRemoteEventV0(const DownloadItem& event, const File& local, const DBFileInfo& record);

private:
    bool old_server_ = false;
    // A small plain file's signature, made in memory while its body is
    // checked (PrepareDownloadFile) and written by its record in place: no
    // temporary file in the signature folder.
    std::string signature_in_memory_;
    bool signed_in_memory_ = false;

    DownloadItem Event() const;
    int BuildNumber() const;
    // The path of the target relative to the session root, checked to be
    // reachable without links among its parents: 0, or -1 (logged).
    int CheckTargetConfined() const;
    // Creates the folders of the session-relative `folder` one at a time
    // below the root, never following a link: true on success.
    bool MakeFoldersConfined(const ustring& folder) const;
    // `path` is the target itself (not a file of the working directory).
    bool IsTarget(const ustring& path) const;
    // What a path too long for the final rename leaves behind.
    int HandlePathTooLong();
};

// Downloads from servers of build 3111 or older: no privilege gate, no
// link, permission, ACL or share-privilege steps, direct comparisons of
// size, MD4, time, Mac metadata and execution bit. The steps both handlers
// share are one implementation, chosen per step by the handler kind.
class DownloadRemoteHandlerV0 : public DownloadRemoteHandler {
public:
    DownloadRemoteHandlerV0() : DownloadRemoteHandler(true) {}
    EventHandler* Clone() override;
};

#endif  // LOFTRA_CORE_DOWNLOAD_REMOTE_HANDLER_H
