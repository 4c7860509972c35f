// loftra-sysdb: looks into the desktop programs' settings database and
// changes a few of its settings, for tests and for a user who wants to see
// what the desktop application stored.
//
//   loftra-sysdb [-v] --db FILE init
//   loftra-sysdb [-v] --db FILE get KEY
//   loftra-sysdb [-v] --db FILE set KEY VALUE
//   loftra-sysdb [-v] --db FILE connections
//   loftra-sysdb [-v] --db FILE sessions [CONNECTION_ID]
//
// Exit status: 0 done, 1 the database refused, 2 bad arguments. Passwords
// and login sessions are never printed.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Logger.h"
#include "SystemDB.h"

namespace {

// Parses the command line, opens the database through SystemDB and runs one command against it.
// Run checks the options and the number of arguments before it touches the file, then sets up
// logging, opens the database and hands over to Get, Set, Connections or Sessions, whose return
// value becomes the exit status. Bad input is thrown as UsageError from whatever depth finds it
// and becomes status 2 in main, while a refused database call goes through Failed and gives 1.
const char kProgram[] = "loftra-sysdb";

const char kUsage[] =
    "usage: loftra-sysdb [-v] --db FILE COMMAND\n"
    "commands:\n"
    "  init                      create the file (and its folder, 0700) or open it as it is\n"
    "  get KEY                   print one setting\n"
    "  set KEY VALUE             change one setting\n"
    "  connections               list the linked servers\n"
    "  sessions [CONNECTION_ID]  list the backup folders (of one connection)\n"
    "keys: backup_remote_path, conflict_policy (compare_mtime, overwrite_server, overwrite_client),\n"
    "      ignore_local_remove (0 or 1), language (def or a language code), last_query_time,\n"
    "      linked (get only), rename_conflict (0 or 1), target_client_version\n";

// The values the desktop programs act on; anything else would be stored and
// then silently treated as something else.
const std::vector<std::string> kConflictPolicies = {"compare_mtime", "overwrite_server", "overwrite_client"};
// "def" follows the system's language.
const std::vector<std::string> kLanguages = {"def", "chs", "cht", "csy", "dan", "deu", "enu", "esn",
                                             "fra", "hun", "ita", "jpn", "krn", "nld", "nor", "plk",
                                             "ptb", "ptg", "rus", "sve", "trk"};

struct UsageError {
    std::string message;
};

// [[noreturn]] lets Flag and OneOf end on this call without a return, and lets Set leave rc
// unassigned in its last branch.
[[noreturn]] void Usage(const std::string& message) { throw UsageError{message}; }

// A whole decimal number in [min, max]; anything else is a usage error.
long long Number(const std::string& what, const std::string& text, long long min, long long max)
{
    // Twenty characters are enough for the longest 64-bit value, -9223372036854775808. Empty text
    // must be refused here: strtoll would give 0 for it with end on the terminator, which the
    // check below accepts wherever 0 is in range.
    if (text.empty() || text.size() > 20)
        Usage(what + " must be a number, not '" + text + "'");
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for a new one. 9223372036854775808 passes the length test and is caught
    // this way.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        Usage(what + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
              text + "'");
    return v;
}

uint64_t Id(const std::string& text)
{
    // Digits only, since strtoull would accept a minus sign and wrap the value: -1 would become
    // 18446744073709551615. A text of 20 digits can still be too large, such as
    // 99999999999999999999, and is caught by errno below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 20)
        Usage("connection id must be a positive number, not '" + text + "'");
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0)
        Usage("connection id out of range: '" + text + "'");
    return v;
}

bool Flag(const std::string& what, const std::string& text)
{
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    Usage(what + " must be 0 or 1, not '" + text + "'");
}

// Returns the caller's own text, not a copy, so the reference is valid only as long as that
// argument. For conflict_policy, Set ignores the result and relies on the throw alone.
const std::string& OneOf(const std::string& what, const std::string& text, const std::vector<std::string>& allowed)
{
    for (const std::string& a : allowed)
        if (text == a)
            return text;
    std::string list;
    for (const std::string& a : allowed)
        list += (list.empty() ? "" : ", ") + a;
    Usage(what + " must be one of " + list + ", not '" + text + "'");
}

// Tabs and line breaks inside a value would break the listing's columns.
std::string Cell(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The backslash is doubled as well, so that the escapes can be undone: a real tab prints
        // as \t, while a backslash followed by the letter t prints as \\t.
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

void Row(const std::vector<std::string>& cells)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i)
        line += (i ? "\t" : "") + Cell(cells[i]);
    std::printf("%s\n", line.c_str());
}

int Failed(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
    return 1;
}

// Keys without a default have no value until something stores one: that is
// said as such, not printed as an empty value or a read failure.
int NotSet(const std::string& key)
{
    std::fprintf(stderr, "%s: %s is not set in this database\n", kProgram, key.c_str());
    return 1;
}

int Get(const std::string& key)
{
    // These keys go through getSystemValue first because it reports in stored whether there is a
    // value at all, which getTargetClientVersion below has no argument for.
    if (key == "backup_remote_path" || key == "last_query_time" || key == "target_client_version" ||
        key == "language") {
        ustring value;
        bool stored = false;
        if (SystemDB::getSystemValue(ustring(key), value, stored) != 0)
            return Failed("cannot read " + key);
        if (!stored && key != "language")
            return NotSet(key);
        if (key == "target_client_version") {
            long version = 0;
            if (SystemDB::getTargetClientVersion(version) != 0)
                return Failed("cannot read target_client_version");
            std::printf("%ld\n", version);
        } else {
            // No stored language means the system's, which the programs call "def".
            std::printf("%s\n", stored ? value.c_str() : "def");
        }
    } else if (key == "conflict_policy" || key == "rename_conflict") {
        ustring policy;
        bool rename = true;
        if (SystemDB::getConflictPolicy(policy, rename) != 0)
            return Failed("cannot read " + key);
        std::printf("%s\n", key == "conflict_policy" ? policy.c_str() : (rename ? "1" : "0"));
    } else if (key == "ignore_local_remove") {
        std::printf("%d\n", SystemDB::getIgnoreLocalRemove() ? 1 : 0);
    } else if (key == "linked") {
        int linked = 0;
        if (SystemDB::checkLinked(linked) != 0)
            return Failed("cannot read linked");
        std::printf("%d\n", linked);
    } else {
        Usage("unknown key for get: '" + key + "'");
    }
    return 0;
}

int Set(const std::string& key, const std::string& value)
{
    int rc;
    if (key == "backup_remote_path") {
        rc = SystemDB::setBackupRemotePath(ustring(value));
    } else if (key == "last_query_time") {
        rc = SystemDB::setLastUpdateQueryTime(ustring(value));
    } else if (key == "language") {
        rc = SystemDB::setLanguageOptions(ustring(OneOf(key, value, kLanguages)));
    } else if (key == "ignore_local_remove") {
        rc = SystemDB::setIgnoreLocalRemove(Flag(key, value));
    } else if (key == "target_client_version") {
        rc = SystemDB::setTargetClientVersion(static_cast<long>(Number(key, value, INT64_MIN, INT64_MAX)));
    } else if (key == "conflict_policy" || key == "rename_conflict") {
        // The new value is checked before anything is read or written. For conflict_policy the
        // false is a placeholder that the final call does not use.
        const bool rename_value = key == "rename_conflict" ? Flag(key, value) : false;
        if (key == "conflict_policy")
            OneOf(key, value, kConflictPolicies);
        ustring policy;
        bool rename = true;
        // setConflictPolicy takes both settings, so the one that is not being changed is read
        // first and passed back. With compare_mtime stored, "set rename_conflict 0" passes
        // compare_mtime and false. A failed read must stop here, or the initial values above could
        // replace stored ones.
        if (SystemDB::getConflictPolicy(policy, rename) != 0)
            return Failed("cannot read the conflict settings");
        rc = key == "conflict_policy" ? SystemDB::setConflictPolicy(ustring(value), rename)
                                      : SystemDB::setConflictPolicy(policy, rename_value);
    } else {
        Usage("unknown key for set: '" + key + "'");
    }
    return rc == 0 ? 0 : Failed("cannot write " + key);
}

int Connections()
{
    std::list<ConnectionEntry> list;
    if (SystemDB::getConnectionEntryList(list) != 0)
        return Failed("cannot read the connections");
    // Names and cells are matched by position alone, 15 of each, so a new column must go in at the
    // same place in both lists. An empty proxy address with port 0 shows as ":0".
    Row({"id", "hb_id", "server_name", "server_ip", "server_port", "username", "computer_name", "linked", "status",
         "error", "use_ssl", "use_proxy", "proxy", "use_tunnel", "package_version"});
    for (const ConnectionEntry& e : list) {
        const ConnectionInfo& c = e.conn_info;
        Row({std::to_string(c.conn_id), c.hb_id.c_str(), c.server_name.c_str(), c.server_ip.c_str(),
             std::to_string(c.server_port), c.username.c_str(), c.computer_name.c_str(), std::to_string(c.linked),
             std::to_string(c.status), std::to_string(c.error), c.use_ssl ? "1" : "0",
             e.proxy_info.use_proxy ? "1" : "0",
             e.proxy_info.proxy_ip + ":" + std::to_string(e.proxy_info.proxy_port),
             e.tunnel_info.use_tunnel ? "1" : "0", std::to_string(c.version_info.build_number)});
    }
    return 0;
}

int Sessions(bool one, uint64_t conn_id)
{
    std::list<SessionInfo> list;
    const int rc = one ? SystemDB::getSessionListByConnectionID(list, conn_id) : SystemDB::getUsedSession(list);
    if (rc != 0)
        return Failed("cannot read the sessions");
    Row({"id", "conn_id", "view_id", "share_name", "remote_path", "sync_folder", "enabled", "read_only",
         "sync_direction"});
    for (const SessionInfo& s : list) {
        Row({std::to_string(s.id), std::to_string(s.conn_id), std::to_string(s.view_id), s.share_name.c_str(),
             s.remote_path.c_str(), s.sync_folder.c_str(), s.is_daemon_enable ? "1" : "0",
             s.is_read_only ? "1" : "0", std::to_string(static_cast<int>(s.sync_direction))});
    }
    return 0;
}

// mkdir -p with 0700 for the folders it makes.
int MakeFolders(const std::string& file)
{
    const size_t slash = file.rfind('/');
    // A bare file name lies in the current folder, and a last slash at position 0 means the root
    // folder, so neither has a folder to make.
    if (slash == std::string::npos || slash == 0)
        return 0;
    const std::string folder = file.substr(0, slash);
    // Makes each prefix that ends before a slash, then the whole folder, parents first. For
    // /a/b/db the folder is /a/b: pos 2 makes /a and pos 4 makes /a/b. Starting at 1 skips the
    // leading slash, which would give an empty prefix.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string part = folder.substr(0, pos);
        // EEXIST is the usual answer for the upper folders; a folder that already exists keeps its
        // mode.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "%s: cannot create folder '%s': %s\n", kProgram, part.c_str(), std::strerror(errno));
            return -1;
        }
    }
    return 0;
}

int Run(int argc, char** argv)
{
    bool verbose = false;
    std::string db;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-v") {
            verbose = true;
        } else if (a == "--db") {
            if (i + 1 >= argc)
                Usage("--db needs a file");
            db = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-' && args.empty()) {
            // A leading dash is refused only before the command. Once args has an entry, a value
            // such as -5 is kept as an argument, as in "set target_client_version -5".
            Usage("unknown option '" + a + "'");
        } else {
            args.push_back(a);
        }
    }
    if (db.empty())
        Usage("--db FILE is required");
    if (args.empty())
        Usage("a command is required (init, get, set, connections, sessions)");
    const std::string& cmd = args[0];
    // The counts include the command word itself, which is why the message below prints want - 1.
    // 0 marks an unknown command; sessions gets 0 too, but is handled first because its id is
    // optional.
    const size_t want = cmd == "init" || cmd == "connections" ? 1 : cmd == "get" ? 2 : cmd == "set" ? 3 : 0;
    if (cmd == "sessions") {
        if (args.size() > 2)
            Usage("sessions takes at most one connection id");
    } else if (want == 0) {
        Usage("unknown command '" + cmd + "'");
    } else if (args.size() != want) {
        Usage(cmd + " takes " + std::to_string(want - 1) + " argument" + (want == 2 ? "" : "s"));
    }
    const bool one = cmd == "sessions" && args.size() == 2;
    // Parsed before the database is opened, so a malformed id ends with status 2 whatever state
    // the file is in.
    const uint64_t conn_id = one ? Id(args[1]) : 0;

    // Errors of the database go to standard error; -v adds its debug lines.
    Logger::Initialize(Logger::TYPE_STDERR, ustring(), ustring(), 0);
    Logger::SetThreshold(ustring("system_db_debug"), verbose ? Logger::LV_DEBUG : Logger::LV_ERROR);

    if (cmd == "init") {
        if (MakeFolders(db) != 0)
            return 1;
    } else if (access(db.c_str(), F_OK) != 0) {
        // Only init creates a file: a mistyped path must not leave an empty
        // database behind.
        return Failed("no settings database at '" + db + "' (create it with init)");
    }
    if (SystemDB::initialize(ustring(db)) != 0)
        return Failed("cannot open the settings database '" + db + "'");
    // init has no branch below: opening the database was its whole work, and rc stays 0.
    int rc = 0;
    if (cmd == "get")
        rc = Get(args[1]);
    else if (cmd == "set")
        rc = Set(args[1], args[2]);
    else if (cmd == "connections")
        rc = Connections();
    else if (cmd == "sessions")
        rc = Sessions(one, conn_id);
    SystemDB::destroy();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        // An unknown key or a refused value in Get or Set throws after initialize and skips the
        // destroy in Run, so it is called here. Errors in the command line also arrive here,
        // before anything was opened.
        SystemDB::destroy();
        std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, e.message.c_str());
        return 2;
    }
}
