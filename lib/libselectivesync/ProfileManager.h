// Selective-sync profiles: filters chosen on the server for a user, a server
// view or a session, narrowing what a backup folder synchronises on top of
// the folder's own filter. Each profile is a black-list filter file; the
// process-wide ProfileManager keeps them in sets that the transfer, rename
// and remove handlers copy and test paths against. A change of profiles is
// noticed by comparing set hashes.
//
// A profile whose file does not load excludes every path (its filter reports
// -1) and the load is reported to the caller; it never silently passes
// everything.
//
// Thread safety: one mutex guards the manager. LoadProfiles and the Get*
// operations take it themselves; the Add* operations and Clear do not: a
// caller outside LoadProfiles wraps them in GetProfileManagerLock /
// PutProfileManagerLock. The mutex is not recursive. Profiles and sets are
// shared through shared_pointer; tests on a copied set need no manager lock
// (each profile's filter locks itself).
#ifndef LOFTRA_PROFILEMANAGER_H
#define LOFTRA_PROFILEMANAGER_H

#include <json/value.h>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BlackList2.h"
#include "shared_pointer.h"
#include "ustring.h"

class Profile {
public:
    Profile();
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // Loads the filter file and records its path and the MD5 of its bytes.
    // 0, or -1 when the file does not load: the profile then excludes every
    // path, while its MD5 still reflects what is on disk.
    int LoadFromFile(const std::string& path);

    // The tests of the profile's filter (BlackList2).
    int TestFilePath(const std::string& path) const;
    int TestDirectoryPath(const std::string& path) const;
    int TestFileSize(uint64_t size) const;
    int TestFullPathSize(uint64_t length) const;

    void SetMD5(const std::string& md5) { md5_ = md5; }
    const std::string& GetMd5() const { return md5_; }
    void SetId(uint64_t id) { id_ = id; }
    uint64_t GetId() const { return id_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    const std::string& GetPath() const { return path_; }

private:
    uint64_t id_;
    std::string name_;
    std::string path_;
    std::string md5_;      // lowercase hex MD5 of the whole file
    BlackList2* filter_;   // owned; made by LoadFromFile
};

class SessionProfile : public Profile {
public:
    void SetKey(const std::string& key) { key_ = key; }
    const std::string& GetKey() const { return key_; }

private:
    std::string key_;
};

// An ordered list of shared profiles; copies share the profiles.
class ProfileSet {
public:
    // Each profile's test in list order; the first negative result, else 0.
    int TestFilePath(const std::string& path) const;
    int TestDirectoryPath(const std::string& path) const;
    int TestFileSize(uint64_t size) const;
    int TestFullPathSize(uint64_t length) const;

    size_t size() const { return profiles_.size(); }
    shared_pointer<Profile> operator[](size_t i) { return profiles_[i]; }
    shared_pointer<Profile> operator[](size_t i) const { return profiles_[i]; }
    void push_back(const shared_pointer<Profile>& profile) { profiles_.push_back(profile); }

    // The profiles' MD5 texts sorted in byte order and concatenated; "" when empty.
    std::string GetHash() const;

private:
    std::vector<shared_pointer<Profile>> profiles_;
};

// The same over session profiles; the tests consult only the profiles whose
// key differs from the key given.
class SessionProfileSet {
public:
    int TestFilePath(const std::string& key, const std::string& path) const;
    int TestDirectoryPath(const std::string& key, const std::string& path) const;
    int TestFileSize(const std::string& key, uint64_t size) const;
    int TestFullPathSize(const std::string& key, uint64_t length) const;

    size_t size() const { return profiles_.size(); }
    shared_pointer<SessionProfile> operator[](size_t i) { return profiles_[i]; }
    shared_pointer<SessionProfile> operator[](size_t i) const { return profiles_[i]; }
    void push_back(const shared_pointer<SessionProfile>& profile) { profiles_.push_back(profile); }

    std::string GetHash() const;

private:
    std::vector<shared_pointer<SessionProfile>> profiles_;
};

class ProfileManager {
public:
    // LoadProfiles results besides 0.
    static constexpr int kDirectoryUnreadable = -1;  // nothing changed
    static constexpr int kProfileNotLoaded = -2;     // profiles replaced; some exclude every path

    // The process-wide manager, made on first use, cleared at exit.
    static ProfileManager* GetInstance();

    ProfileManager();
    ~ProfileManager();
    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

    // Stores the profile folder (created when missing) and whether Clear
    // removes the files of added profiles (files written from descriptions
    // are removed either way). 0, or -1 when the folder cannot be made.
    int Initialize(const std::string& directory, bool remove_on_clear);

    // Replaces every profile with the files of one folder, in listing order,
    // ids from 0, for one user. 0; kDirectoryUnreadable; kProfileNotLoaded
    // when some file did not load (see Profile::LoadFromFile).
    int LoadProfiles(uint64_t user, const ustring& directory);

    // Caller holds the manager lock. 0, or -1 when the file did not load (the
    // profile is still added and excludes every path).
    int AddProfileByFile(uint64_t id, const ustring& name, const ustring& path, const std::vector<uint64_t>& users,
                         const std::vector<uint64_t>& views);
    // Writes a filter file from a JSON description into the profile folder
    // and adds it as AddProfileByFile. 0 or -1 (nothing added; also when no
    // profile folder was set). Clear removes the written file.
    int AddProfileByContext(uint64_t id, const ustring& name, const std::string& json,
                            const std::vector<uint64_t>& users, const std::vector<uint64_t>& views);
    int AddSessionProfileByFile(uint64_t id, const ustring& name, const ustring& path, const std::string& key,
                                const std::vector<uint64_t>& sessions);
    int AddSessionProfileByContext(uint64_t id, const ustring& name, const std::string& json, const std::string& key,
                                   const std::vector<uint64_t>& sessions);

    // Copy the stored set into set under the lock; 0, or -1 when the id has
    // no set (set unchanged).
    int GetUserProfileSet(uint64_t user, ProfileSet& set) const;
    int GetViewProfileSet(uint64_t view, ProfileSet& set) const;
    int GetSessionProfileSet(uint64_t session, SessionProfileSet& set) const;

    // The user's set hash, "" when the user has none.
    std::string GetHash(uint64_t user) const;
    // MD5 (lowercase hex) of: each user id and its set hash in ascending id,
    // ",", the same for views, ",", the same for sessions.
    std::string GetProfileDigest() const;

    void GetProfileManagerLock();
    void PutProfileManagerLock();

    // Caller holds the manager lock. Drops every set and profile (copied sets
    // keep theirs alive), then removes the files on the removal list.
    void Clear();

private:
    void KeepForRemoval(const ustring& path);

    std::map<uint64_t, ProfileSet> user_profile_sets_;
    std::map<uint64_t, ProfileSet> view_profile_sets_;
    std::map<uint64_t, SessionProfileSet> session_profile_sets_;
    std::list<shared_pointer<SessionProfile>> session_profiles_;
    std::list<shared_pointer<Profile>> profiles_;
    std::list<ustring> removal_list_;
    std::string profile_directory_;
    bool remove_on_clear_;
    mutable std::mutex mutex_;
};

// Builds a filter from a profile description (a JSON object) and writes it
// to path. 0 or -1.
int JsonValueToFilterFile(const Json::Value& json, const ustring& path);
// Empties set and fills it with the array's elements as strings. 0 or -1
// (also for a value that is neither an array nor null).
int SetFilterProperty(const Json::Value& array, value_type_string_set* set);

#endif  // LOFTRA_PROFILEMANAGER_H
