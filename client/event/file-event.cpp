// File events: defaults, clones and the text forms.
#include "FileEvent.h"

#include <string>

namespace {

// Builds the file events and renders them as text. The constructors pass their own type id down to
// FileEvent, which adds the common group id and sets the defaults; the path and other specifics
// are stored only after that. ToString starts from the base form and appends the fields in a fixed
// order, and the rename event extends both the clearing and the text with its target path.
const char* FileTypeText(SupportedFileType type) {
    switch (type) {
    case 0:
        return "file";
    case 1:
        return "dir";
    case 2:
        return "symlink";
    default:
        return "unknown";
    }
}

template <typename Number>
void AppendField(std::string& out, const char* label, Number value) {
    out += label;
    out += std::to_string(value);
}

// For a ustring this overload wins over the template, whose std::to_string takes numbers only.
void AppendField(std::string& out, const char* label, const ustring& value) {
    out += label;
    out.append(value.c_str(), value.length());
}

}  // namespace

FileEvent::FileEvent() : FileEvent(EventSystem::EventTrait<FileEvent>::type_id) {}

// Inside a constructor this call runs FileEvent's own Clear, not an override in a derived class,
// whose members do not exist yet.
FileEvent::FileEvent(int type) : EventBase(type, EventSystem::EventTrait<FileEvent>::type_id) { Clear(); }

EventBase* FileEvent::Clone() const { return new FileEvent(*this); }

void FileEvent::ClearFileFields() {
    // No type matches -1, so a fresh event prints as "unknown" until SetFileType is called.
    file_type_ = -1;
    path_.clear();
    sync_id_ = 0;
    max_sync_id_ = 0;
    file_size_ = 0;
    mtime_ = 0;
    file_hash_.clear();
    ea_hash_.clear();
    ea_size_ = 0;
    exec_bit_ = 0;
    unix_mode_ = UnixMode();
    acl_ = VantAcl();
    share_priv_ = SharePrivilege();
    remote_rename_ = RemoteRename();
    // The mergeable bit is the one mode bit set by default; plain 0 would make IsMergeable()
    // false.
    mode_ = MODE_MERGEABLE;
    error_count_ = 0;
}

void FileEvent::Clear() {
    ClearFileFields();
    EventBase::Clear();
}

ustring FileEvent::ToString() const {
    std::string out = BaseString();
    out += "{source: ";
    out += GetSource() == SOURCE_SERVER ? "server" : "local";
    out += ", type: ";
    out += FileTypeText(file_type_);
    out += ", path: '";
    out.append(path_.c_str(), path_.length());
    out += "'";
    AppendField(out, ", sync_id: ", sync_id_);
    AppendField(out, ", max_id: ", max_sync_id_);
    AppendField(out, ", file_size: ", file_size_);
    AppendField(out, ", file_hash: ", file_hash_);
    AppendField(out, ", ea_size: ", ea_size_);
    AppendField(out, ", ea_hash: ", ea_hash_);
    AppendField(out, ", exec_bit: ", exec_bit_);
    AppendField(out, ", uid: ", unix_mode_.uid);
    AppendField(out, ", gid: ", unix_mode_.gid);
    // Printed in decimal: octal 0644 appears as 420.
    AppendField(out, ", mode: ", unix_mode_.mode);
    AppendField(out, ", acl: ", acl_.acl);
    AppendField(out, ", acl_hash: ", acl_.hash);
    AppendField(out, ", share_priv_disabled = ", share_priv_.disabled ? 1 : 0);
    AppendField(out, ", share_priv_deny_list = ", share_priv_.deny_list);
    AppendField(out, ", share_priv_ro_list = ", share_priv_.ro_list);
    AppendField(out, ", share_priv_rw_list = ", share_priv_.rw_list);
    AppendField(out, ", share_priv_hash = ", share_priv_.hash);
    AppendField(out, ", is_force: ", IsForce() ? 1 : 0);
    AppendField(out, ", is_snapshot: ", IsSnapShot() ? 1 : 0);
    AppendField(out, ", is_mergeable: ", IsMergeable() ? 1 : 0);
    out += "}";
    return ustring(out);
}

FileAddEvent::FileAddEvent(const ustring& path) : FileEvent(EventSystem::EventTrait<FileAddEvent>::type_id) {
    SetPath(path);
}

FileModifyEvent::FileModifyEvent(const ustring& path)
    : FileEvent(EventSystem::EventTrait<FileModifyEvent>::type_id) {
    SetPath(path);
}

FileRemoveEvent::FileRemoveEvent(const ustring& path)
    : FileEvent(EventSystem::EventTrait<FileRemoveEvent>::type_id) {
    SetPath(path);
}

// The base part is built and cleared first, so to_path_ is not wiped by the defaults.
FileRenameEvent::FileRenameEvent(const ustring& path, const ustring& to_path)
    : FileEvent(EventSystem::EventTrait<FileRenameEvent>::type_id), to_path_(to_path) {
    SetPath(path);
}

void FileRenameEvent::Clear() {
    to_path_.clear();
    FileEvent::Clear();
}

// The base text has already closed its brace, so the target path follows after "}".
ustring FileRenameEvent::ToString() const {
    ustring text = FileEvent::ToString();
    text += ", to_path: ";
    text += to_path_;
    return text;
}

ExpandDeleteEvent::ExpandDeleteEvent(const ustring& path)
    : FileEvent(EventSystem::EventTrait<ExpandDeleteEvent>::type_id) {
    SetPath(path);
    // Has to come after the base constructor, which sets the type to -1.
    SetFileType(1);
}
