// The desktop's own server calls, for command-line checks:
//   server CALL --conn FILE [--log FILE] [ARGS]
// makes one call with the connection described by FILE and prints
// "code N", then the call's outputs, one a line. With --log the call's log
// lines, debug lines of the server calls included, go to that file.
//
// FILE is a JSON object: "server_name", "server_ip", "server_port",
// "username", "password", "session", "computer_name", "use_ssl",
// "ssl_allow_untrust", "ssl_signature", "conn_mode", "build",
// "protocol_version", "ca" (the trusted roots), "proxy" {"use_proxy",
// "use_sys_proxy", "ip", "port", "user", "password", "auth_type"} and
// "tunnel" {"use_tunnel", "ip", "port"}; missing keys keep the defaults.
//
// CALL and its outputs:
//   login [OTP], renew [OTP]    "session yes|no", "signature S"
//   views [SSL], views-session  "VIEW NODE rw|ro|none NAME" per share
//   folders VIEW PATH           each sub-folder's name
//   nodes VIEW PATH [dirs]      "NODE NAME" per entry
//   activity VIEW NODE START END INTERVAL TZ
//                               "TIME COUNT" per bucket
//   versions NODE VIEW          "INDEX SIZE HASH PATH" per version
//   mkdir VIEW PATH             the new folder's node id
//   package [SSL]               "version MAJOR.MINOR.BUILD", "name ALIAS"
//   register VIEW RO PATH...    nothing
//   unlink [SSL]                nothing
//   backup VIEW [SSL]           each task's path
//   testconnect                 "route IP PORT MODE", "hb_id ID",
//                               "tunnel ON IP PORT"
//   sysproxy                    "proxy IP PORT"
// SSL is 0 or 1 (the connection's use_ssl when left out).
#include "server_calls.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <list>

#include "Channel.h"
#include "Logger.h"
#include "protocol-ui.h"

namespace {

// Turns one command line into a single server call and prints nothing to standard output until the
// outcome is known. RunServerCommand takes the options off the arguments, ReadEntry lays the JSON
// file over a default ConnectionEntry, and Call picks the branch by name, checks its arguments and
// collects the output lines in a list. The trusted-roots path is static state on Channel and the
// logger is shared too, so both are set up before the call and put back after it. Only then is the
// result judged and printed, or dropped when the arguments did not fit.
void Line(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

// The length is passed along with the data, so the conversion does not stop at a zero byte inside
// a std::string. Callers that pass c_str() have already cut the text at the first one.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Fails only when the file cannot be opened, is not JSON, or has something other than an object at
// its root. A missing key or a value of the wrong type is not an error. The entry must come in
// with its defaults, since they serve as the fallbacks.
bool ReadEntry(const QString& path, ConnectionEntry* entry) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    ConnectionInfo& c = entry->conn_info;
    // Falls back only when the key is missing. A key that is there but holds no string, such as
    // "username": 5, gives an empty text, unlike the toInt and toBool reads below, which keep the
    // default for a wrong type.
    auto text = [](const QJsonObject& from, const char* key, const std::string& fallback) {
        return from.contains(key) ? from.value(key).toString().toStdString() : fallback;
    };
    c.server_name = ustring(text(o, "server_name", c.server_name.c_str()));
    c.server_ip = ustring(text(o, "server_ip", c.server_ip.c_str()));
    c.server_port = o.value("server_port").toInt(c.server_port);
    c.username = ustring(text(o, "username", c.username.c_str()));
    c.password = ustring(text(o, "password", c.password.c_str()));
    c.session = ustring(text(o, "session", c.session.c_str()));
    c.computer_name = ustring(text(o, "computer_name", c.computer_name.c_str()));
    c.use_ssl = o.value("use_ssl").toBool(c.use_ssl);
    c.ssl_allow_untrust = o.value("ssl_allow_untrust").toBool(c.ssl_allow_untrust);
    c.ssl_signature = ustring(text(o, "ssl_signature", c.ssl_signature.c_str()));
    c.mode = o.value("conn_mode").toInt(c.mode);
    c.version_info.build_number = o.value("build").toInt(c.version_info.build_number);
    c.protocol_ver = o.value("protocol_version").toInt(c.protocol_ver);
    // This reaches beyond the entry: the path is held by Channel, not by the connection. It is
    // changed only when the key is present, and RunServerCommand restores it.
    if (o.contains("ca")) Channel::SetVerifyCAPath(ustring(text(o, "ca", "")));
    // Without a "proxy" key this is an empty object, so each read below falls back to the default;
    // "tunnel" works the same way.
    const QJsonObject p = o.value("proxy").toObject();
    ProxyInfo& proxy = entry->proxy_info;
    proxy.use_proxy = p.value("use_proxy").toBool(proxy.use_proxy);
    proxy.use_sys_proxy = p.value("use_sys_proxy").toBool(proxy.use_sys_proxy);
    proxy.proxy_ip = text(p, "ip", proxy.proxy_ip);
    proxy.proxy_port = static_cast<uint16_t>(p.value("port").toInt(proxy.proxy_port));
    proxy.user_name = text(p, "user", proxy.user_name);
    proxy.password = text(p, "password", proxy.password);
    proxy.auth_type = p.value("auth_type").toInt(proxy.auth_type);
    const QJsonObject t = o.value("tunnel").toObject();
    entry->tunnel_info.use_tunnel = t.value("use_tunnel").toBool(entry->tunnel_info.use_tunnel);
    entry->tunnel_info.tunnel_ip = text(t, "ip", entry->tunnel_info.tunnel_ip);
    entry->tunnel_info.tunnel_port = static_cast<uint16_t>(t.value("port").toInt(entry->tunnel_info.tunnel_port));
    return true;
}

// Takes the whole text as an unsigned decimal number: "12" passes, while "", "12x" and "-1" are
// refused. On refusal the value is set to 0, so callers must test the result.
bool ToU64(const QString& text, uint64_t* value) {
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok;
}

// Reads an optional 0 or 1 at position `at`. A missing argument is a success with the fallback;
// any other text fails and leaves the value untouched. It does not look at extra arguments, so
// callers check the upper count themselves.
bool ToFlag(const QStringList& rest, int at, bool fallback, bool* value) {
    if (rest.size() <= at) {
        *value = fallback;
        return true;
    }
    if (rest[at] != "0" && rest[at] != "1") return false;
    *value = rest[at] == "1";
    return true;
}

// No privilege is tested first, so a view with both flags set prints "none", not "ro".
const char* Privilege(const View& view) { return view.is_no_privilege ? "none" : view.is_read_only ? "ro" : "rw"; }

// One call; -1000 for arguments that do not fit it.
int Call(const QString& call, const QStringList& rest, ConnectionEntry& entry, QStringList* out) {
    // RunServerCommand tests for the same number as a literal, so the two must change together.
    // Every branch checks its arguments before calling out, so kBad also means that no call was
    // made and no output was added.
    constexpr int kBad = -1000;
    ConnectionInfo& info = entry.conn_info;
    uint64_t a = 0, b = 0;
    if (call == "login" || call == "renew") {
        if (rest.size() > 1) return kBad;
        const std::string otp = rest.isEmpty() ? std::string() : rest[0].toStdString();
        // Both calls get a pointer to the info that is printed below. If a call leaves it alone,
        // the lines show what the connection file held, so "session yes" by itself does not prove
        // a new session; the code does.
        const int code = call == "login" ? ProHBGetSvrAuth(&info, entry.proxy_info, entry.tunnel_info, otp)
                                         : ProHBUpdateClientBySession(&info, entry.proxy_info, entry.tunnel_info, otp);
        // The session is a secret: only whether there is one.
        *out << QString("session %1").arg(info.session.empty() ? "no" : "yes")
             << "signature " + Utf8(info.ssl_signature.c_str());
        return code;
    }
    if (call == "views" || call == "views-session") {
        std::list<View> views;
        bool ssl = info.use_ssl;
        int code = 0;
        if (call == "views") {
            // The flag goes to the call as its own argument and is not written back to the info:
            // "views 0" on a connection with use_ssl true passes false while info.use_ssl stays
            // true.
            if (rest.size() > 1 || !ToFlag(rest, 0, info.use_ssl, &ssl)) return kBad;
            code = ProHBGetListView(&views, info, entry.proxy_info, entry.tunnel_info, ssl);
        } else {
            if (!rest.isEmpty()) return kBad;
            // Nothing here sets the flag after this, so the call cannot be cancelled from the
            // command line.
            int abort_flag = 0;
            code = ProHBGetListViewBySession(&views, info, entry.proxy_info, entry.tunnel_info, &abort_flag);
        }
        // Runs whatever the code is, so a failed call still lists the views it had filled in. The
        // name is substituted last because a "%1" inside it would be taken for a placeholder by a
        // later arg().
        for (const View& v : views)
            *out << QString("%1 %2 %3 %4").arg(v.view_id).arg(v.node_id).arg(Privilege(v)).arg(Utf8(v.name.c_str()));
        return code;
    }
    if (call == "folders") {
        if (rest.size() != 2 || !ToU64(rest[0], &a)) return kBad;
        std::list<ustring> names;
        const int code = ProHBGetSubFolderListBySession(&names, entry, a, ustring(rest[1].toStdString()));
        for (const ustring& n : names) *out << Utf8(n.c_str());
        return code;
    }
    if (call == "nodes") {
        // A third argument is accepted only if it is the word "dirs". That is why the count alone
        // can serve as the folders-only flag in the call below.
        if (rest.size() < 2 || rest.size() > 3 || !ToU64(rest[0], &a) || (rest.size() == 3 && rest[2] != "dirs"))
            return kBad;
        std::vector<Loftra::Node> nodes;
        const int code = ProHBGetNodeListBySession(&nodes, entry, a, ustring(rest[1].toStdString()), rest.size() == 3);
        for (const Loftra::Node& n : nodes) *out << QString("%1 %2").arg(n.node_id).arg(Utf8(n.name));
        return code;
    }
    if (call == "activity") {
        uint64_t start = 0, end = 0, interval = 0;
        bool tz_ok = false;
        if (rest.size() != 6 || !ToU64(rest[0], &a) || !ToU64(rest[1], &b) || !ToU64(rest[2], &start) ||
            !ToU64(rest[3], &end) || !ToU64(rest[4], &interval))
            return kBad;
        // The zone may be negative, which ToU64 would refuse, so it is read as a signed int with
        // its own check.
        const int tz = rest[5].toInt(&tz_ok);
        if (!tz_ok) return kBad;
        std::vector<Loftra::NodeActivity> list;
        const int code = ProHBGetActivityListBySession(&list, entry, a, b, start, end, static_cast<unsigned>(interval), tz);
        for (const Loftra::NodeActivity& x : list) *out << QString("%1 %2").arg(x.timestamp).arg(x.activity_count);
        return code;
    }
    if (call == "versions") {
        // The node comes first here, while "activity" takes the view first; `a` is the node and
        // `b` the view.
        if (rest.size() != 2 || !ToU64(rest[0], &a) || !ToU64(rest[1], &b)) return kBad;
        QList<VersionData> versions;
        const int code = ProHBGetListVersionBySessionAndNodeId(&versions, entry, a, b);
        // The two texts go in through one arg() call, which replaces both places in a single pass,
        // so a percent sign in the hash cannot swallow the path.
        for (const VersionData& v : versions)
            *out << QString("%1 %2 %3 %4").arg(v.index).arg(v.size).arg(v.hash, v.path);
        return code;
    }
    if (call == "mkdir") {
        if (rest.size() != 2 || !ToU64(rest[0], &a)) return kBad;
        // Starts at 0, so a call that sets no id prints "0"; read the line together with the code.
        uint64_t node = 0;
        const int code = ProHBUploadEmptyFolder(&node, entry, a, ustring(rest[1].toStdString()));
        *out << QString::number(node);
        return code;
    }
    if (call == "package") {
        bool ssl = info.use_ssl;
        if (rest.size() > 1 || !ToFlag(rest, 0, info.use_ssl, &ssl)) return kBad;
        ConnectionInfo::VersionInfo version;
        ustring name;
        const int code = ProtoQueryPkgInfo(entry, ssl, &version, &name);
        *out << QString("version %1.%2.%3").arg(version.major).arg(version.minor).arg(version.build_number)
             << "name " + Utf8(name.c_str());
        return code;
    }
    if (call == "register") {
        bool read_only = false;
        // At least three arguments means that the read-only flag is always given, so the fallback
        // is never used, and that there is at least one path. "register 5 1 /a /b" gives view 5,
        // read-only, and the paths /a and /b.
        if (rest.size() < 3 || !ToU64(rest[0], &a) || !ToFlag(rest, 1, false, &read_only)) return kBad;
        return ProtoRegisterSession(entry, a, read_only, rest.mid(2));
    }
    if (call == "unlink") {
        bool ssl = info.use_ssl;
        if (rest.size() > 1 || !ToFlag(rest, 0, info.use_ssl, &ssl)) return kBad;
        return ProtoUnlinkConnection(entry, ssl);
    }
    if (call == "backup") {
        bool ssl = info.use_ssl;
        // The view is required, so the optional SSL flag sits at index 1 here and not at 0 as in
        // the other calls.
        if (rest.isEmpty() || rest.size() > 2 || !ToU64(rest[0], &a) || !ToFlag(rest, 1, info.use_ssl, &ssl))
            return kBad;
        QStringList paths;
        const int code = ProtoQueryBackup(&paths, entry, ssl, a);
        *out << paths;
        return code;
    }
    if (call == "testconnect") {
        if (!rest.isEmpty()) return kBad;
        ConnectionInfo::VersionInfo version;
        // The call gets pointers into the entry itself, so the route, hb_id and tunnel lines show
        // the entry as the call left it. The version is only there to be filled and is not
        // printed.
        const int code = ProtoProxyConnectTest(&info, &entry.proxy_info, &entry.tunnel_info, &version, nullptr);
        *out << QString("route %1 %2 %3").arg(Utf8(info.server_ip.c_str())).arg(info.server_port).arg(info.mode)
             << "hb_id " + Utf8(info.hb_id.c_str())
             << QString("tunnel %1 %2 %3")
                    .arg(entry.tunnel_info.use_tunnel ? 1 : 0)
                    .arg(Utf8(entry.tunnel_info.tunnel_ip))
                    .arg(entry.tunnel_info.tunnel_port);
        return code;
    }
    if (call == "sysproxy") {
        if (!rest.isEmpty()) return kBad;
        // Works on the proxy settings read from the connection file, so values the call does not
        // replace are printed as they stood there.
        const int code = GetSysProxyInfo(entry.proxy_info);
        *out << QString("proxy %1 %2").arg(Utf8(entry.proxy_info.proxy_ip)).arg(entry.proxy_info.proxy_port);
        return code;
    }
    // Reached only by an unknown call name, which is thus answered like bad arguments.
    return kBad;
}

}  // namespace

bool IsServerCommand(const QString& command) { return command == "server"; }

int RunServerCommand(const QStringList& args) {
    // The places are fixed: "server", the call, "--conn", the file, then the rest. Four entries is
    // the least that holds them, as in "server testconnect --conn c.json".
    if (args.size() < 4 || args.at(2) != "--conn") return 2;
    const QString call = args.at(1);
    QStringList rest = args.mid(4);
    QString log;
    // Recognised only right after the file; anywhere later it is passed on as an argument of the
    // call. "--log l.txt 3 /docs" leaves "3" and "/docs" for the call.
    if (rest.size() >= 2 && rest.at(0) == "--log") {
        log = rest.at(1);
        rest = rest.mid(2);
    }
    ConnectionEntry entry;
    // Copied before ReadEntry runs, since that may replace the path.
    const ustring saved_ca = Channel::m_ca_path;
    // No restore is needed on this way out: ReadEntry gives up before it touches the trusted-roots
    // path.
    if (!ReadEntry(args.at(3), &entry)) {
        std::fprintf(stderr, "cannot read the connection file \"%s\"\n", qPrintable(args.at(3)));
        return 1;
    }
    if (!log.isEmpty()) {
        if (Logger::Initialize(Logger::TYPE_FILE, ustring(log.toStdString()), ustring(), 0) != 0) {
            std::fprintf(stderr, "cannot write the log \"%s\"\n", qPrintable(log));
            // By now ReadEntry may have changed the path, so this early return has to restore it
            // too.
            Channel::SetVerifyCAPath(saved_ca);
            return 1;
        }
        Logger::SetThreshold(ustring("proto_ui_debug"), Logger::LV_DEBUG);
    }
    QStringList out;
    const int code = Call(call, rest, entry, &out);
    if (!log.isEmpty()) Logger::Destroy();
    // Done before the code is looked at, so the bad-arguments return below also leaves the path as
    // it was found.
    Channel::SetVerifyCAPath(saved_ca);
    if (code == -1000) return 2;
    Line(QString("code %1").arg(code));
    for (const QString& line : out) Line(line);
    return 0;
}
