// In-memory Mac metadata values and the container that holds one file's set.
#include "AppleDouble.h"

#include <cstring>
#include <new>

namespace {

// Storage of exactly n bytes, or null when it cannot be had.
std::unique_ptr<uint8_t[]> Allocate(size_t n) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]); }

}  // namespace

// ---- OSXAttribute ----

OSXAttribute::OSXAttribute(uint32_t size)
    : capacity_(size == 0 ? 32 : size), length_(0), storage_(Allocate(capacity_)) {
    // A capacity of 0 keeps the object usable without storage: the next SetValue sees that it must
    // grow and tries the allocation again.
    if (!storage_) capacity_ = 0;
}

// Delegation sizes the storage first, so SetValue normally has no need to grow it. If memory is
// short, the copy ends up empty.
OSXAttribute::OSXAttribute(const OSXAttribute& other) : OSXAttribute(other.length_) {
    SetValue(other.GetValue(), other.length_);
}

OSXAttribute& OSXAttribute::operator=(const OSXAttribute& other) {
    if (this != &other) SetValue(other.GetValue(), other.length_);
    return *this;
}

void OSXAttribute::SetValue(const void* bytes, size_t n) {
    // Set first, so that each early return below leaves an empty value and not the old one.
    length_ = 0;
    if (n == 0 || bytes == nullptr || n > UINT32_MAX) return;
    if (capacity_ < n) {
        std::unique_ptr<uint8_t[]> bigger = Allocate(n);
        if (!bigger) return;
        // The old bytes are dropped uncopied because the whole value is replaced. The source must
        // therefore not point into this object's own storage.
        storage_ = std::move(bigger);
        capacity_ = static_cast<uint32_t>(n);
    }
    std::memcpy(storage_.get(), bytes, n);
    length_ = static_cast<uint32_t>(n);
}

// ---- FinderInfo ----

FinderInfo::FinderInfo() : value_(kSize) { Clear(); }

// A source that does not hold 32 bytes is not copied, and the new object then has length 0.
FinderInfo::FinderInfo(const FinderInfo& other) : value_(kSize) {
    if (other.GetValueLength() == kSize) value_.SetValue(other.GetValue(), kSize);
}

FinderInfo& FinderInfo::operator=(const FinderInfo& other) {
    if (this != &other && other.GetValueLength() == kSize) value_.SetValue(other.GetValue(), kSize);
    return *this;
}

void FinderInfo::SetValue(const void* bytes, size_t n) {
    if (n != kSize || bytes == nullptr) return;
    value_.SetValue(bytes, n);
}

void FinderInfo::Clear() {
    // Going through SetValue also restores the length to 32, which clearing the inner buffer would
    // set to 0.
    static const uint8_t kZero[kSize] = {};
    value_.SetValue(kZero, kSize);
}

bool FinderInfo::IsEmpty() const {
    if (value_.GetLength() != kSize) return false;
    const uint8_t* v = value_.GetValue();
    for (uint32_t i = 0; i < kSize; ++i)
        if (v[i] != 0) return false;
    return true;
}

// ---- ExtendedAttribute ----

ExtendedAttribute::ExtendedAttribute(const ExtendedAttribute& other) { *this = other; }

ExtendedAttribute& ExtendedAttribute::operator=(const ExtendedAttribute& other) {
    if (this == &other) return *this;
    SetName(other.name_);
    SetValue(other.GetValue(), other.length_);
    return *this;
}

void ExtendedAttribute::SetName(const std::string& name) {
    if (!name.empty()) name_ = name;
}

void ExtendedAttribute::SetValue(const void* bytes, size_t n) {
    if (n == 0) {
        length_ = 0;
        return;
    }
    // Unlike OSXAttribute::SetValue, the failure paths here keep the old value, so length_ changes
    // only after the copy.
    if (bytes == nullptr) return;
    if (Resize(n) != 0) return;
    std::memcpy(storage_.get(), bytes, n);
    length_ = static_cast<uint32_t>(n);
}

int ExtendedAttribute::Resize(size_t n) {
    // Capacity never shrinks, and length_ stays as it is: resizing a 5-byte value to 100 still
    // leaves 5 bytes in use.
    if (n <= capacity_) return 0;
    if (n > UINT32_MAX) return -1;
    std::unique_ptr<uint8_t[]> bigger = Allocate(n);
    if (!bigger) return -1;
    // Growing keeps the value in use.
    if (length_ > 0) std::memcpy(bigger.get(), storage_.get(), length_);
    storage_ = std::move(bigger);
    capacity_ = static_cast<uint32_t>(n);
    return 0;
}

// ---- ConvertFilter ----

bool ConvertFilter::IsInvalidExtendedAttributeName(const std::string& name) const {
    // The comparison covers 17 characters, the final dot included. "com.apple.system.x" matches,
    // while "com.apple.system" does not.
    static const char kSystemPrefix[] = "com.apple.system.";
    return name == "com.apple.acl.text" || name == "com.apple.quarantine" ||
           name.compare(0, sizeof(kSystemPrefix) - 1, kSystemPrefix) == 0;
}

// ---- AppleDouble ----

void AppleDouble::AddExtendedAttribute(const ExtendedAttribute& attr) {
    for (ExtendedAttribute& existing : attributes_) {
        if (existing.GetName() == attr.GetName()) {
            // Assigning in place keeps the list order, which is also the order in which the
            // attributes are written to a file.
            existing = attr;
            return;
        }
    }
    attributes_.push_back(attr);
}

void AppleDouble::RemoveExtendedAttribute(const std::string& name) {
    for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
        if (it->GetName() == name) {
            // Erasing invalidates the iterator, so the loop must end here.
            attributes_.erase(it);
            return;
        }
    }
}

bool AppleDouble::IsEmpty() const {
    // An attribute with an empty value still counts, because its name alone is metadata.
    return finder_info_.IsEmpty() && resource_fork_.IsEmpty() && attributes_.empty();
}
