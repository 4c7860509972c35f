// Tree events: the record, its names and text, and the list counters.
#include "TreeEvent.h"

#include "Logger.h"

namespace LFEvent {

namespace {

// Stores events and their metadata as plain members plus an optional heap block, allocated at the
// first write of a non-default value. Getters read the block if it exists and otherwise return a
// default, so they do not create one. Copying clones the block, which keeps source and copy
// independent. The name tables feed the text form, and a single pass over a list adds up its
// counters.
const char kComponent[] = "event_tree_debug";

// The getters return references, so their fallback must outlive the call. A local static does; a
// temporary would leave the reference dangling.
const std::string& EmptyString() {
    static const std::string empty;
    return empty;
}

}  // namespace

EventMeta::EventMeta(const EventMeta& other)
    : file_size_(other.file_size_),
      mac_size_(other.mac_size_),
      mtime_(other.mtime_),
      permission_(other.permission_),
      extra_(other.extra_ ? new Extra(*other.extra_) : nullptr) {}

EventMeta& EventMeta::operator=(const EventMeta& other) {
    if (this != &other) {
        file_size_ = other.file_size_;
        mac_size_ = other.mac_size_;
        mtime_ = other.mtime_;
        permission_ = other.permission_;
        // The clone is finished before reset deletes the old block. A source without a block
        // passes null, which drops the target's old values.
        extra_.reset(other.extra_ ? new Extra(*other.extra_) : nullptr);
    }
    return *this;
}

void EventMeta::Clear() {
    file_size_ = 0;
    mac_size_ = 0;
    mtime_ = 0;
    permission_.Clear();
    // Frees the block, so references taken earlier from getters that read it are no longer valid.
    extra_.reset();
}

EventMeta::Extra& EventMeta::MutableExtra() {
    if (!extra_)
        extra_.reset(new Extra());
    return *extra_;
}

const std::string& EventMeta::GetFileHash() const { return extra_ ? extra_->file_hash : EmptyString(); }

void EventMeta::SetFileHash(const std::string& v) {
    // Without a block the getter already reports empty, so nothing needs storing. With one, the
    // write must go through: setting "" after "fh" has to overwrite the old hash.
    if (extra_ || !v.empty())
        MutableExtra().file_hash = v;
}

const std::string& EventMeta::GetMacAttributeHash() const { return extra_ ? extra_->mac_hash : EmptyString(); }

void EventMeta::SetMacAttributeHash(const std::string& v) {
    if (extra_ || !v.empty())
        MutableExtra().mac_hash = v;
}

const EventMeta::VantAcl& EventMeta::GetVantAcl() const {
    static const VantAcl empty;
    return extra_ ? extra_->acl : empty;
}

void EventMeta::SetVantAcl(const VantAcl& v) {
    // A value that IsEmpty calls empty is not stored when there is no block, so IsEmpty must not
    // be true while a field holds something worth keeping.
    if (extra_ || !v.IsEmpty())
        MutableExtra().acl = v;
}

const EventMeta::SharePrivilege& EventMeta::GetSharePrivilege() const {
    static const SharePrivilege empty;
    return extra_ ? extra_->share : empty;
}

void EventMeta::SetSharePrivilege(const SharePrivilege& v) {
    if (extra_ || !v.IsEmpty())
        MutableExtra().share = v;
}

// Clear builds on this constructor, so a default changed here also changes what a cleared event
// looks like.
Event::Event(EventType type, EventSource source)
    : session_id_(0),
      sync_id_(0),
      max_sync_id_(0),
      source_(static_cast<uint8_t>(source)),
      type_(static_cast<uint8_t>(type)),
      status_(Waiting),
      file_type_(UnknownFileType),
      path_implied_(false),
      flags_(0),
      attributes_(0),
      error_count_(0) {}

// With with_path false the path stays empty, but the optional path and the error count are still
// copied. Members are listed by hand, so a new one must be added here or copies will lose it.
Event::Event(const Event& other, bool with_path)
    : path_(with_path ? other.path_ : std::string()),
      extra_(other.extra_ ? new Extra(*other.extra_) : nullptr),
      session_id_(other.session_id_),
      sync_id_(other.sync_id_),
      max_sync_id_(other.max_sync_id_),
      source_(other.source_),
      type_(other.type_),
      status_(other.status_),
      file_type_(other.file_type_),
      path_implied_(other.path_implied_),
      flags_(other.flags_),
      attributes_(other.attributes_),
      error_count_(other.error_count_),
      meta_(other.meta_) {}

Event& Event::operator=(const Event& other) {
    if (this != &other) {
        // Copying first means an exception leaves this event untouched. The std::move below
        // selects the move assignment; without it the statement would call this operator again
        // without end.
        Event copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Event::Clear() {
    // Saved first, because the assignment replaces the whole object and brings a count of 0.
    const uint32_t errors = error_count_;
    *this = Event(Empty, UnknownSource);
    error_count_ = errors;
}

Event::Extra& Event::MutableExtra() {
    if (!extra_)
        extra_.reset(new Extra());
    return *extra_;
}

const std::string& Event::GetOptPath() const { return extra_ ? extra_->opt_path : EmptyString(); }

void Event::SetOptPath(const std::string& v) {
    if (extra_ || !v.empty())
        MutableExtra().opt_path = v;
}

uint64_t Event::GetNodeId() const { return extra_ ? extra_->node_id : 0; }

void Event::SetNodeId(uint64_t v) {
    // Zero is also the default, so an event given node id 0 looks the same as one without an id.
    if (extra_ || v != 0)
        MutableExtra().node_id = v;
}

const std::string& Event::GetRemoteRenameOpt() const {
    return extra_ ? extra_->remote_rename_opt : EmptyString();
}

void Event::SetRemoteRenameOpt(const std::string& v) {
    if (extra_ || !v.empty())
        MutableExtra().remote_rename_opt = v;
}

const char* Event::GetEventTypeString(EventType type) {
    // Indexed by enumeration value: a new type needs its name at the same position and a new upper
    // bound in the check below.
    static const char* const kNames[] = {"Unknown", "Any",    "Empty",  "Create",        "Modify", "Remove",
                                         "Rename",  "RenameTo", "ThreeWayMerge", "Expand", "Rescan", "ExpandDelete"};
    // Must precede the lookup: ExpandDelete, 11, is the last of twelve entries, and 12 would read
    // past the end.
    LF_ASSERT(kComponent, type >= UnknownType && type <= ExpandDelete, "invalid event type");
    return kNames[type];
}

const char* Event::GetSourceString(EventSource source) {
    static const char* const kNames[] = {"Unknown", "Any", "Server", "Local"};
    LF_ASSERT(kComponent, source >= UnknownSource && source <= Local, "invalid event source");
    return kNames[source];
}

const char* Event::GetStatusString(EventStatus status) {
    static const char* const kNames[] = {"Unknown", "Any", "Waitting", "Processing", "Blocking", "Done", "Abort"};
    LF_ASSERT(kComponent, status >= UnknownStatus && status <= Abort, "invalid event status");
    return kNames[status];
}

const char* Event::GetFileTypeString(FileType type) {
    static const char* const kNames[] = {"Unknown", "Any", "File", "Dir", "SymLink"};
    LF_ASSERT(kComponent, type >= UnknownFileType && type <= SymLink, "invalid file type");
    return kNames[type];
}

std::string Event::ToStdString() const {
    std::string out = "{type: ";
    out += GetEventTypeString();
    out += ", source: ";
    out += GetSourceString();
    out += ", file_type: ";
    out += GetFileTypeString();
    out += ", path: ";
    // Added unescaped, so a comma or brace in the path looks like part of the surrounding format.
    out += path_;
    out += ", status: ";
    out += GetStatusString();
    out += ", sync_id: ";
    out += std::to_string(sync_id_);
    out += ", max_id: ";
    out += std::to_string(max_sync_id_);
    out += ", sess_id: ";
    out += std::to_string(session_id_);
    out += ", attribute: ";
    out += GetAttributeString();
    out += "}";
    return out;
}

ustring Event::ToString() const { return ustring(ToStdString()); }

// The counters overlap, as one event can raise all three. A waiting Modify gives (1, 0, 1), a
// processing Remove then makes it (2, 1, 1), and an aborted Modify (3, 2, 2). An empty list gives
// zeros.
EventStatistics EventStatistics::Stat(const EventList& events) {
    EventStatistics stat;
    for (const Event& event : events) {
        ++stat.count_;
        if (event.IsProcessing() || event.IsAbort())
            ++stat.processing_;
        if (!event.IsRemoveEvent())
            ++stat.non_remove_;
    }
    return stat;
}

std::string EventStatistics::ToString() const {
    return "{count: " + std::to_string(count_) + ", processing: " + std::to_string(processing_) +
           ", non-remove: " + std::to_string(non_remove_) + "}";
}

}  // namespace LFEvent
