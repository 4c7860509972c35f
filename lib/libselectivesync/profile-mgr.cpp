// Selective-sync profiles: loading profile filter files, the per-user, view
// and session sets, their hashes, and profiles built from JSON descriptions.
#include <openssl/evp.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <json/reader.h>

#include "ClientUtil.h"
#include "FileOp.h"
#include "Logger.h"
#include "ProfileManager.h"

namespace {

// Turns filter files and JSON descriptions into shared profiles and files them under user, view
// and session ids. A description is first written out as a filter file, then takes the same path
// as any other file: load, hash, add to the sets. Readers copy a set under the manager's mutex and
// test against the copy, where the first profile to object decides. The Add operations and Clear
// expect the mutex to be held already, while the Get operations, Initialize and LoadProfiles take
// it themselves.
const char kComponent[] = "sync_task_debug";

// HashMD5 takes a ustring, which ends at the first NUL byte; a profile file's
// digest must cover every byte, so it is made here with the same output form.
std::string Md5HexOfBytes(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success; any other result gives an empty text instead of a digest.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, each index staying within 0 to 15: byte 0x3f gives 3 and 15, so "3f".
        // The 16 bytes of an MD5 become 32 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    FILE* stream = fopen(path.c_str(), "rb");
    if (stream == nullptr) return false;
    content->clear();
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0) content->append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike, so only ferror tells them
    // apart, and it must be asked before fclose. After a failure the content may hold the part
    // that was read.
    bool ok = !ferror(stream);
    fclose(stream);
    return ok;
}

template <typename Set>
std::string SortedMd5s(const Set& set) {
    std::vector<std::string> md5s;
    for (size_t i = 0; i < set.size(); ++i) md5s.push_back(set[i]->GetMd5());
    // Sorting makes the hash independent of the order in which profiles were added: "b2", "a1" and
    // "a1", "b2" both give "a1b2". Without it, a folder listed in another order would look like a
    // change of profiles. Ids and names do not enter the hash.
    std::sort(md5s.begin(), md5s.end());
    std::string hash;
    for (const std::string& md5 : md5s) hash += md5;
    return hash;
}

bool ParseJson(const std::string& text, Json::Value* value) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Syntax errors come back as false, but the reader throws when the nesting is too deep; both
    // end as false here, so callers need no handler of their own.
    try {
        return reader->parse(text.data(), text.data() + text.size(), value, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

// A string-like JSON element as text; false for arrays and objects, and for
// text holding a NUL byte, which a rule would keep only up to that byte (a
// different, usually broader rule than the one described).
bool ElementText(const Json::Value& element, std::string* text) {
    // asString throws for arrays and objects, so they are turned away first. Other values are
    // converted: the number 7 becomes "7" and true becomes "true".
    if (element.isArray() || element.isObject()) return false;
    *text = element.asString();
    return text->find('\0') == std::string::npos;
}

}  // namespace

// ---- Profile ----

Profile::Profile() : id_(0), filter_(nullptr) {}

// The filter is still null if LoadFromFile never ran, which delete accepts. The destructor is not
// virtual, so a SessionProfile must not be deleted through a Profile pointer; the session
// containers hold SessionProfile pointers for that reason.
Profile::~Profile() { delete filter_; }

int Profile::LoadFromFile(const std::string& path) {
    if (filter_ == nullptr) filter_ = new BlackList2();
    // The result is held back rather than returned at once, so that the MD5 and path are recorded
    // for a file that does not load too. Repairing such a file then changes the set hash.
    int rc = filter_->Load(ustring(path));
    std::string content;
    bool read = ReadWholeFile(path, &content);
    // A partly read file gets no digest, since one made from the part would pass for that of a
    // complete file.
    md5_ = read ? Md5HexOfBytes(content) : std::string();
    path_ = path;
    if (rc != 0 || !read) {
        LF_ERROR(kComponent, "Profile '%s' does not load; it excludes every path until it does.\n", path.c_str());
        return -1;
    }
    return 0;
}

// A profile that never loaded has unknown rules: it excludes like a failed load.
int Profile::TestFilePath(const std::string& path) const {
    return filter_ != nullptr ? filter_->TestFilePath(ustring(path)) : FILTER_PATH_UNUSABLE;
}

int Profile::TestDirectoryPath(const std::string& path) const {
    return filter_ != nullptr ? filter_->TestDirectoryPath(ustring(path)) : FILTER_PATH_UNUSABLE;
}

int Profile::TestFileSize(uint64_t size) const {
    // The path code serves for sizes as well, so a profile that never loaded gives the same answer
    // in all four tests.
    return filter_ != nullptr ? filter_->TestFileSize(size) : FILTER_PATH_UNUSABLE;
}

int Profile::TestFullPathSize(uint64_t length) const {
    return filter_ != nullptr ? filter_->TestFullPathSize(length) : FILTER_PATH_UNUSABLE;
}

// ---- sets ----

namespace {

// The first negative result of test over the profiles in list order, else 0.
template <typename Profiles, typename Test>
int FirstFailure(const Profiles& profiles, Test test) {
    // Only negative results stop the loop, and later profiles are then not asked. Results 0, 1, -1
    // give -1, while 0, 1 give 0. An empty set gives 0, so it restricts nothing.
    for (const auto& profile : profiles) {
        int rc = test(*profile);
        if (rc < 0) return rc;
    }
    return 0;
}

}  // namespace

int ProfileSet::TestFilePath(const std::string& path) const {
    return FirstFailure(profiles_, [&](const Profile& p) { return p.TestFilePath(path); });
}
int ProfileSet::TestDirectoryPath(const std::string& path) const {
    return FirstFailure(profiles_, [&](const Profile& p) { return p.TestDirectoryPath(path); });
}
int ProfileSet::TestFileSize(uint64_t size) const {
    return FirstFailure(profiles_, [&](const Profile& p) { return p.TestFileSize(size); });
}
int ProfileSet::TestFullPathSize(uint64_t length) const {
    return FirstFailure(profiles_, [&](const Profile& p) { return p.TestFullPathSize(length); });
}
std::string ProfileSet::GetHash() const { return SortedMd5s(*this); }

// Session profiles whose key equals the caller's are skipped.
int SessionProfileSet::TestFilePath(const std::string& key, const std::string& path) const {
    // Returning 0 for an equal key makes FirstFailure move on to the next profile. With profiles
    // keyed "a" and "b" and the caller's key "a", only the "b" profile can reject the path.
    return FirstFailure(profiles_,
                        [&](const SessionProfile& p) { return p.GetKey() == key ? 0 : p.TestFilePath(path); });
}
int SessionProfileSet::TestDirectoryPath(const std::string& key, const std::string& path) const {
    return FirstFailure(profiles_,
                        [&](const SessionProfile& p) { return p.GetKey() == key ? 0 : p.TestDirectoryPath(path); });
}
int SessionProfileSet::TestFileSize(const std::string& key, uint64_t size) const {
    return FirstFailure(profiles_,
                        [&](const SessionProfile& p) { return p.GetKey() == key ? 0 : p.TestFileSize(size); });
}
int SessionProfileSet::TestFullPathSize(const std::string& key, uint64_t length) const {
    return FirstFailure(profiles_,
                        [&](const SessionProfile& p) { return p.GetKey() == key ? 0 : p.TestFullPathSize(length); });
}
std::string SessionProfileSet::GetHash() const { return SortedMd5s(*this); }

// ---- ProfileManager ----

ProfileManager* ProfileManager::GetInstance() {
    // The language makes this initialisation happen once even when several threads arrive
    // together. The destructor runs at process exit, so the pointer must not be used after that.
    static ProfileManager instance;
    return &instance;
}

ProfileManager::ProfileManager() : remove_on_clear_(false) {}

ProfileManager::~ProfileManager() {
    // Clear does not lock by itself, so the lock is taken for it here.
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
}

int ProfileManager::Initialize(const std::string& directory, bool remove_on_clear) {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_directory_ = directory;
    // The flag is consulted when a profile is added, not by Clear, so changing it later does not
    // affect files already put on the removal list.
    remove_on_clear_ = remove_on_clear;
    // An empty folder name is accepted and creates nothing; profiles from files still work, but
    // those from descriptions are refused. Both settings are stored even when the folder cannot be
    // made.
    if (!directory.empty() && FSMKDir(ustring(directory), true) != 0) {
        LF_ERROR(kComponent, "Cannot create the profile folder '%s'.\n", directory.c_str());
        return -1;
    }
    return 0;
}

int ProfileManager::LoadProfiles(uint64_t user, const ustring& directory) {
    DIR_HANDLE handle;
    // The folder is opened before anything is dropped, so an unreadable one leaves the current
    // profiles in place.
    if (FSOpenDir(directory, 0, handle) != 0) {
        LF_ERROR(kComponent, "Fail to open dir %s\n", directory.c_str());
        return kDirectoryUnreadable;
    }
    bool complete = true;
    {
        // Held from Clear to the last added file, so the Get operations see either the old
        // profiles or the finished new ones. AddProfileByFile relies on this lock and takes none.
        std::lock_guard<std::mutex> lock(mutex_);
        // This drops the view and session sets and those of other users too, not just the sets of
        // the given user.
        Clear();
        LF_DEBUG(kComponent, "Setting profile for user %lld, from folder '%s'\n", static_cast<long long>(user),
                 directory.c_str());
        uint64_t id = 0;
        const std::vector<uint64_t> users(1, user);
        const std::vector<uint64_t> no_views;
        DIR_ENTRY entry;
        for (;;) {
            int rc = FSReadDir(handle, entry);
            if (rc == 0) break;
            if (rc < 0) {
                // Profiles missing from the set would let their paths through;
                // keep what was read but tell the caller.
                LF_ERROR(kComponent, "Failed when FSReadDir %s.\n", directory.c_str());
                complete = false;
                break;
            }
            // Entries are not checked by type or extension: everything but these two is tried as a
            // profile.
            if (entry.name == ustring(".") || entry.name == ustring("..")) continue;
            ustring path = directory + "/" + entry.name;
            // The id advances even when a file fails. If the second of three files does not load,
            // ids 0, 1 and 2 are all added and the result is kProfileNotLoaded.
            if (AddProfileByFile(id++, ustring(""), path, users, no_views) != 0) complete = false;
        }
    }
    FSCloseDir(handle);
    return complete ? 0 : kProfileNotLoaded;
}

int ProfileManager::AddProfileByFile(uint64_t id, const ustring& name, const ustring& path,
                                     const std::vector<uint64_t>& users, const std::vector<uint64_t>& views) {
    shared_pointer<Profile> profile(new Profile());
    int rc = profile->LoadFromFile(path.c_str());
    profile->SetId(id);
    profile->SetName(name.c_str());
    // This list keeps the profile alive even when users and views are both empty and no set refers
    // to it. It is added whatever rc says, because leaving out a failed profile would lift its
    // restrictions.
    profiles_.push_back(profile);
    if (remove_on_clear_) removal_list_.push_back(path);
    for (uint64_t user : users) {
        // The index operator creates the set on first use. All sets share one object: users 1 and
        // 2 with view 9 give three entries pointing to the same profile.
        user_profile_sets_[user].push_back(profile);
        LF_DEBUG(kComponent, "Set profile into user_profile_set of userid '%llu' '%llu'\n",
                 static_cast<unsigned long long>(user), static_cast<unsigned long long>(id));
    }
    for (uint64_t view : views) {
        view_profile_sets_[view].push_back(profile);
        LF_DEBUG(kComponent, "Set profile into _view_profile_set of view_id '%llu' '%llu'\n",
                 static_cast<unsigned long long>(view), static_cast<unsigned long long>(id));
    }
    return rc == 0 ? 0 : -1;
}

int ProfileManager::AddSessionProfileByFile(uint64_t id, const ustring& name, const ustring& path,
                                            const std::string& key, const std::vector<uint64_t>& sessions) {
    shared_pointer<SessionProfile> profile(new SessionProfile());
    int rc = profile->LoadFromFile(path.c_str());
    profile->SetId(id);
    profile->SetName(name.c_str());
    // The key must be in place before the profile is tested, since the session tests compare it to
    // decide whom the profile applies to.
    profile->SetKey(key);
    session_profiles_.push_back(profile);
    if (remove_on_clear_) removal_list_.push_back(path);
    for (uint64_t session : sessions) session_profile_sets_[session].push_back(profile);
    return rc == 0 ? 0 : -1;
}

namespace {

// Steps 1-3 of adding a profile from a description: parse it and write it as
// a filter file at a fresh path in the profile folder.
int DescriptionToFile(const std::string& directory, const std::string& json, ustring* path) {
    Json::Value value;
    // A description that does not parse would become a profile that passes
    // everything; refuse it instead.
    if (!ParseJson(json, &value)) {
        LF_ERROR(kComponent, "Profile description is not valid JSON; no profile added.\n");
        return -1;
    }
    // Without a profile folder (the engine initialises with none) the fresh
    // path would name a file at the root of the file system.
    if (directory.empty() || FSCreateTempPath(ustring(directory), *path) != 0) {
        LF_ERROR(kComponent, "Profile update failed: tmpfile create fail..\n");
        return -1;
    }
    // The path is of use to the caller only when this succeeds; on failure no profile is added.
    if (JsonValueToFilterFile(value, *path) != 0) {
        LF_ERROR(kComponent, "fail JsonValueToFilterFile\n");
        return -1;
    }
    return 0;
}

}  // namespace

int ProfileManager::AddProfileByContext(uint64_t id, const ustring& name, const std::string& json,
                                        const std::vector<uint64_t>& users, const std::vector<uint64_t>& views) {
    ustring path;
    if (DescriptionToFile(profile_directory_, json, &path) != 0) return -1;
    int rc = AddProfileByFile(id, name, path, users, views);
    // Done whatever rc is, because a profile that did not load has been added all the same and its
    // file still needs removing. A -1 from here therefore differs from the one above, where
    // nothing was added.
    KeepForRemoval(path);
    return rc;
}

int ProfileManager::AddSessionProfileByContext(uint64_t id, const ustring& name, const std::string& json,
                                               const std::string& key, const std::vector<uint64_t>& sessions) {
    ustring path;
    if (DescriptionToFile(profile_directory_, json, &path) != 0) return -1;
    int rc = AddSessionProfileByFile(id, name, path, key, sessions);
    KeepForRemoval(path);
    return rc;
}

// A file written from a description belongs to the manager alone: nobody
// else knows its random name, so Clear removes it whatever the flag says
// (with the flag set, adding it already listed it).
void ProfileManager::KeepForRemoval(const ustring& path) {
    if (!remove_on_clear_) removal_list_.push_back(path);
}

int ProfileManager::GetUserProfileSet(uint64_t user, ProfileSet& set) const {
    std::lock_guard<std::mutex> lock(mutex_);
    LF_DEBUG(kComponent, "GetUserProfileSet profile get %lld \n", static_cast<long long>(user));
    // Looked up with find, as indexing would create an empty set for an unknown id and is not
    // allowed in a const method.
    auto it = user_profile_sets_.find(user);
    if (it == user_profile_sets_.end()) {
        LF_DEBUG(kComponent, "GetUserProfileSet Failed \n");
        return -1;
    }
    // Replaces the caller's set instead of adding to it. Only the pointers are copied, so the
    // profiles outlive a later Clear for as long as the copy exists.
    set = it->second;
    LF_DEBUG(kComponent, "GetUserProfileSet Success set size = %zd\n", static_cast<ssize_t>(set.size()));
    return 0;
}

int ProfileManager::GetViewProfileSet(uint64_t view, ProfileSet& set) const {
    std::lock_guard<std::mutex> lock(mutex_);
    LF_DEBUG(kComponent, "GetViewProfileSet profile get for view %lld \n", static_cast<long long>(view));
    auto it = view_profile_sets_.find(view);
    if (it == view_profile_sets_.end()) {
        LF_DEBUG(kComponent, "get profile set for view %llu is empty\n", static_cast<unsigned long long>(view));
        return -1;
    }
    set = it->second;
    LF_DEBUG(kComponent, "GetViewProfileSet Success set size = %zd\n", static_cast<ssize_t>(set.size()));
    return 0;
}

int ProfileManager::GetSessionProfileSet(uint64_t session, SessionProfileSet& set) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = session_profile_sets_.find(session);
    if (it == session_profile_sets_.end()) return -1;
    set = it->second;
    return 0;
}

std::string ProfileManager::GetHash(uint64_t user) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = user_profile_sets_.find(user);
    return it == user_profile_sets_.end() ? std::string() : it->second.GetHash();
}

std::string ProfileManager::GetProfileDigest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    // The map yields ids in ascending order, so equal contents give equal text. User 7 with hash
    // "ab", no views and session 3 with "cd" give "7ab,,3cd"; the commas keep user 7 apart from
    // view 7.
    for (const auto& item : user_profile_sets_) text += std::to_string(item.first) + item.second.GetHash();
    text += ",";
    for (const auto& item : view_profile_sets_) text += std::to_string(item.first) + item.second.GetHash();
    text += ",";
    for (const auto& item : session_profile_sets_) text += std::to_string(item.first) + item.second.GetHash();
    // The text holds only digits, hex letters and commas, so the ustring cannot cut it short at a
    // NUL byte.
    return HashMD5(ustring(text)).c_str();
}

// This is the mutex that LoadProfiles, Initialize and the Get operations lock, so none of them may
// be called by the thread holding it. That same thread must release it with PutProfileManagerLock,
// on early returns too.
void ProfileManager::GetProfileManagerLock() { mutex_.lock(); }

void ProfileManager::PutProfileManagerLock() { mutex_.unlock(); }

void ProfileManager::Clear() {
    // The maps and lists hold shared pointers, so both must be emptied before a profile can be
    // freed.
    user_profile_sets_.clear();
    view_profile_sets_.clear();
    session_profile_sets_.clear();
    session_profiles_.clear();
    profiles_.clear();
    for (const ustring& path : removal_list_) {
        LF_DEBUG(kComponent, "removing '%s'\n for Profile Manager clear.\n", path.c_str());
        // The result is not checked, so one file that cannot be removed does not stop the others.
        FSRemove(path);
    }
}

// ---- descriptions ----

int SetFilterProperty(const Json::Value& array, value_type_string_set* set) {
    // Checked before the set is touched, so a value of the wrong type leaves the old elements in
    // place. A null passes, has size 0, and so empties the set.
    if (!array.isNull() && !array.isArray()) return -1;
    // The set must already be initialised when it comes in, because it is destroyed before being
    // made anew.
    vt_string_set_destroy(set);
    if (vt_string_set_init(set, 0) != 0) return -1;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        std::string text;
        // Elements inserted before a bad one stay in the set, so after -1 the caller has to
        // discard it.
        if (!ElementText(array[i], &text) || vt_string_set_insert(set, text.c_str()) != 0) return -1;
    }
    return 0;
}

namespace {

int FillFilter(const Json::Value& json, Filter* f) {
    // A key that is absent leaves the field as filter_init made it, while a key present with null
    // empties the set.
    if (json.isMember("black_path_prefix_selective_sync") &&
        SetFilterProperty(json["black_path_prefix_selective_sync"], &f->common.black_dir_prefix) != 0) {
        LF_ERROR(kComponent, "Failed to set vt_string_set\n");
        return -1;
    }
    if (json.isMember("filtered_extensions")) {
        const Json::Value& extensions = json["filtered_extensions"];
        // Done by hand instead of through SetFilterProperty because each extension gets a leading
        // dot: "tmp" is stored as ".tmp". A description that already writes ".tmp" ends up as
        // "..tmp".
        vt_string_set_destroy(&f->file.black_suffix);
        if (vt_string_set_init(&f->file.black_suffix, 0) != 0) {
            LF_ERROR(kComponent, "Failed to init vt_string_set_init\n");
            return -1;
        }
        if (!extensions.isNull() && !extensions.isArray()) {
            LF_ERROR(kComponent, "Failed to set vt_string_set\n");
            return -1;
        }
        for (Json::ArrayIndex i = 0; i < extensions.size(); ++i) {
            std::string text;
            if (!ElementText(extensions[i], &text) ||
                vt_string_set_insert(&f->file.black_suffix, ("." + text).c_str()) != 0) {
                LF_ERROR(kComponent, "Failed to set vt_string_set\n");
                return -1;
            }
        }
    }
    if (json.isMember("filtered_names") && SetFilterProperty(json["filtered_names"], &f->file.black_name) != 0) {
        LF_ERROR(kComponent, "Failed to set vt_string_set\n");
        return -1;
    }
    static const char* const kLimits[] = {"filtered_max_upload_size", "filtered_max_name_length"};
    // Runs parallel to kLimits: a new limit needs an entry at the same position in both arrays and
    // a higher loop bound.
    uint64_t* fields[] = {&f->file.max_size, &f->common.max_length};
    for (int i = 0; i < 2; ++i) {
        if (!json.isMember(kLimits[i])) continue;
        const Json::Value& value = json[kLimits[i]];
        // 4294967295 is accepted; 4294967296, -1, the string "100" and null are refused. Unlike
        // the lists, a limit that is present must have a value.
        if (!value.isUInt()) {
            LF_ERROR(kComponent, "Profile description: '%s' is not an unsigned 32-bit number.\n", kLimits[i]);
            return -1;
        }
        *fields[i] = value.asUInt();
    }
    return 0;
}

}  // namespace

int JsonValueToFilterFile(const Json::Value& json, const ustring& path) {
    // Valid JSON need not be an object. A bare null would answer no to every isMember and yield a
    // filter without rules, and an array would make isMember throw.
    if (!json.isObject()) {
        LF_ERROR(kComponent, "Profile description is not a JSON object.\n");
        return -1;
    }
    Filter f;
    if (filter_init(&f) != 0) {
        LF_ERROR(kComponent, "Failed to init vt_string_set_init\n");
        return -1;
    }
    int rc;
    // Caught here and not further out, so that filter_destroy below also runs after a conversion
    // error.
    try {
        rc = FillFilter(json, &f);
    } catch (const Json::Exception&) {
        LF_ERROR(kComponent, "Failed to set vt_string_set\n");
        rc = -1;
    }
    // Nothing is written unless the whole description was accepted, so a half-filled filter never
    // reaches the file.
    if (rc == 0) {
        LF_DEBUG(kComponent, "======= filePath '%s' created as profile. =====\n", path.c_str());
        if (filter_write(&f, path.c_str()) != 0) {
            LF_ERROR(kComponent, "Failed to write black filter list to file '%s' \n", path.c_str());
            rc = -1;
        }
    }
    // Reached on success and on failure alike once filter_init has succeeded; the filter is only
    // needed until it is written.
    filter_destroy(&f);
    return rc;
}
