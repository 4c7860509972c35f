// Mac metadata of one file in memory: the 32-byte Finder info, the resource
// fork and the other extended attributes, plus the name filter that decides
// which attributes are ever converted. FileConverter (AppleDoubleFile.h)
// stores an AppleDouble in the AppleDouble file format; MacAttribute.h moves
// it to and from a file's native attributes.
//
// Value types own their bytes; copying copies them. Thread safety: none; a
// value belongs to the thread using it.
#ifndef LOFTRA_APPLEDOUBLE_H
#define LOFTRA_APPLEDOUBLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A growable byte buffer. Storage grows to exactly what a value needs and is
// never shrunk; length is the part in use.
class OSXAttribute {
public:
    // Capacity size, or 32 when size is 0; length 0.
    explicit OSXAttribute(uint32_t size = 0);
    // Capacity is the source's length (32 when 0).
    OSXAttribute(const OSXAttribute& other);
    OSXAttribute& operator=(const OSXAttribute& other);

    // Length 0, then copies n bytes, growing the storage when it is too small.
    // A null pointer with n > 0, or storage that cannot grow, leaves it empty.
    void SetValue(const void* bytes, size_t n);
    void Copy(const OSXAttribute& other) { *this = other; }
    void Clear() { length_ = 0; }

    const uint8_t* GetValue() const { return storage_.get(); }
    uint32_t GetLength() const { return length_; }
    uint32_t GetCapacity() const { return capacity_; }

private:
    uint32_t capacity_;
    uint32_t length_;
    std::unique_ptr<uint8_t[]> storage_;
};

class ResourceFork {
public:
    ResourceFork() : value_(1024) {}

    const uint8_t* GetValue() const { return value_.GetValue(); }
    uint32_t GetValueLength() const { return value_.GetLength(); }
    uint32_t GetSize() const { return value_.GetLength(); }
    void SetValue(const void* bytes, size_t n) { value_.SetValue(bytes, n); }
    bool IsEmpty() const { return value_.GetLength() == 0; }
    void Clear() { value_.Clear(); }

private:
    OSXAttribute value_;
};

// Always 32 bytes; all zero means "no Finder info".
class FinderInfo {
public:
    static const uint32_t kSize = 32;

    FinderInfo();
    FinderInfo(const FinderInfo& other);
    FinderInfo& operator=(const FinderInfo& other);

    // Accepts exactly 32 bytes; any other n leaves the value as it was.
    void SetValue(const void* bytes, size_t n);
    // Back to 32 zero bytes.
    void Clear();
    bool IsEmpty() const;

    const uint8_t* GetValue() const { return value_.GetValue(); }
    uint32_t GetValueLength() const { return value_.GetLength(); }
    uint32_t GetSize() const { return value_.GetLength(); }

private:
    OSXAttribute value_;
};

// One named extended attribute. The key is the name.
class ExtendedAttribute {
public:
    ExtendedAttribute() = default;
    ExtendedAttribute(const ExtendedAttribute& other);
    ExtendedAttribute& operator=(const ExtendedAttribute& other);
    void Copy(const ExtendedAttribute& other) { *this = other; }

    // An empty name is ignored.
    void SetName(const std::string& name);
    void SetKey(const std::string& key) { SetName(key); }
    const std::string& GetName() const { return name_; }
    const std::string& GetKey() const { return name_; }

    // n = 0 empties the value; a null pointer with n > 0, or storage that
    // cannot grow, changes nothing.
    void SetValue(const void* bytes, size_t n);
    // Grows the capacity to n: 0, or -1 when the storage cannot grow.
    int Resize(size_t n);

    const uint8_t* GetValue() const { return storage_.get(); }
    uint32_t GetValueLength() const { return length_; }
    uint32_t GetCapacity() const { return capacity_; }

private:
    std::string name_;
    uint32_t length_ = 0;
    uint32_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> storage_;
};

// Names that are never converted: not written, read back or removed.
class ConvertFilter {
public:
    virtual ~ConvertFilter() = default;
    // True for "com.apple.acl.text", "com.apple.quarantine" and every name
    // starting with "com.apple.system.".
    virtual bool IsInvalidExtendedAttributeName(const std::string& name) const;
};

class AppleDouble {
public:
    typedef std::vector<ExtendedAttribute> AttributeList;

    // Replaces the value of the first attribute of the same name (position
    // kept), or appends a copy.
    void AddExtendedAttribute(const ExtendedAttribute& attr);
    // Removes the first attribute of that name, if any.
    void RemoveExtendedAttribute(const std::string& name);

    AttributeList& GetExtendedAttributes() { return attributes_; }
    const AttributeList& GetExtendedAttributes() const { return attributes_; }
    size_t GetExtendedAttributeCount() const { return attributes_.size(); }
    FinderInfo& GetFinderInfo() { return finder_info_; }
    const FinderInfo& GetFinderInfo() const { return finder_info_; }
    ResourceFork& GetResourceFork() { return resource_fork_; }
    const ResourceFork& GetResourceFork() const { return resource_fork_; }
    void ClearResourceFork() { resource_fork_.Clear(); }

    // No attribute, zero Finder info, empty resource fork.
    bool IsEmpty() const;

private:
    AttributeList attributes_;
    FinderInfo finder_info_;
    ResourceFork resource_fork_;
};

#endif  // LOFTRA_APPLEDOUBLE_H
