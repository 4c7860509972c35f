// The MD4s of contents read, by their files' full stamps.
#include "read-contents.h"

ReadContents& ReadContents::Instance()
{
    // A function-local static is constructed once, even when several threads make the first call
    // together.
    static ReadContents instance;
    return instance;
}

std::string ReadContents::Key(const SourceStamp& s)
{
    // The separators keep neighbouring numbers apart: 1 and 23 must not give the same key as 12
    // and 3.
    return std::to_string(s.dev) + ":" + std::to_string(s.ino) + ":" + std::to_string(s.size) + ":" +
           std::to_string(s.mtime.tv_sec) + "." + std::to_string(s.mtime.tv_nsec) + ":" +
           std::to_string(s.ctime.tv_sec) + "." + std::to_string(s.ctime.tv_nsec);
}

void ReadContents::Note(const SourceStamp& stamp, const ustring& md4)
{
    if (!stamp.taken || md4.empty())
        return;
    const std::string key = Key(stamp);
    std::lock_guard<std::mutex> hold(lock_);
    auto found = md4s_.find(key);
    if (found != md4s_.end()) {
        // A stamp noted again keeps its place in order_, which must hold each key of md4s_ exactly
        // once for the eviction below to work.
        found->second = md4.c_str();
        return;
    }
    if (order_.size() >= kCapacity) {
        md4s_.erase(order_.front());
        order_.pop_front();
    }
    md4s_.emplace(key, md4.c_str());
    order_.push_back(key);
}

bool ReadContents::Holds(const struct stat& st, const ustring& md4)
{
    const std::string key = Key(SourceStamp::Of(st));
    std::lock_guard<std::mutex> hold(lock_);
    auto found = md4s_.find(key);
    return found != md4s_.end() && !md4.empty() && found->second == md4.c_str();
}
