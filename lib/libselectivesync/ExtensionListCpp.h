// The white list of extensions (files whose names it does not accept are
// blocked) and the force-hash-check list (files always compared by content
// hash), each behind a mutex so the engine's threads can share them.
//
// Thread safety: every operation except GetWhiteList takes the object's
// mutex. GetWhiteList hands out the record unlocked, for readers that run
// while nothing loads the list.
#ifndef LOFTRA_EXTENSIONLISTCPP_H
#define LOFTRA_EXTENSIONLISTCPP_H

#include <mutex>

#include "lf_filter.h"
#include "ustring.h"

class WhiteListCpp {
public:
    WhiteListCpp();
    ~WhiteListCpp();
    WhiteListCpp(const WhiteListCpp&) = delete;
    WhiteListCpp& operator=(const WhiteListCpp&) = delete;

    // Empties the list and reads the file; 0, or -1 with the list empty (an
    // empty white list accepts nothing).
    int Load(const ustring& path);
    void Clear();
    // On the file name after the last '/': 0 accepted, -1 not (also for an
    // empty list or an empty name).
    int Test(const ustring& name) const;
    WhiteList* GetWhiteList() const;

private:
    mutable WhiteList list_;
    mutable std::mutex mutex_;
};

class ForceHashCheckListCpp {
public:
    ForceHashCheckListCpp();
    ~ForceHashCheckListCpp();
    ForceHashCheckListCpp(const ForceHashCheckListCpp&) = delete;
    ForceHashCheckListCpp& operator=(const ForceHashCheckListCpp&) = delete;

    // Empties the list and reads the file; 0, or -1 with the list empty.
    int Load(const ustring& path);
    void Clear();
    // 1 listed, 0 not listed or empty list, -1 for an empty name.
    int Test(const ustring& name) const;

private:
    ForceHashCheckList list_;
    mutable std::mutex mutex_;
};

#endif  // LOFTRA_EXTENSIONLISTCPP_H
