// Locked wrappers of the white list and the force-hash-check list.
#include "ExtensionListCpp.h"

// Puts one mutex per list object around the C routines that fill and test the two extension lists.
// The constructors initialise the record, and Load and Clear rebuild it with a destroy and init
// pair, so it is ready for use whenever the lock is free.
WhiteListCpp::WhiteListCpp() { white_list_init(&list_); }

WhiteListCpp::~WhiteListCpp() {
    std::lock_guard<std::mutex> lock(mutex_);
    white_list_destroy(&list_);
}

int WhiteListCpp::Load(const ustring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old entries go before the file is read, all under one lock, so Test sees no half-read
    // list. Calling Clear here instead would lock mutex_ twice, which std::mutex does not allow.
    white_list_destroy(&list_);
    white_list_init(&list_);
    return white_list_read(&list_, path.c_str()) == 0 ? 0 : -1;
}

void WhiteListCpp::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    white_list_destroy(&list_);
    white_list_init(&list_);
}

int WhiteListCpp::Test(const ustring& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return white_list_test(&list_, name.c_str());
}

WhiteList* WhiteListCpp::GetWhiteList() const { return &list_; }

ForceHashCheckListCpp::ForceHashCheckListCpp() { force_hash_check_list_init(&list_); }

ForceHashCheckListCpp::~ForceHashCheckListCpp() {
    std::lock_guard<std::mutex> lock(mutex_);
    force_hash_check_list_destroy(&list_);
}

int ForceHashCheckListCpp::Load(const ustring& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    force_hash_check_list_destroy(&list_);
    force_hash_check_list_init(&list_);
    return force_hash_check_list_read(&list_, path.c_str()) == 0 ? 0 : -1;
}

void ForceHashCheckListCpp::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    force_hash_check_list_destroy(&list_);
    force_hash_check_list_init(&list_);
}

int ForceHashCheckListCpp::Test(const ustring& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return force_hash_extension_test(&list_, name.c_str());
}
