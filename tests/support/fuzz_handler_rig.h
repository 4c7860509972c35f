// What the fuzz targets of the engine's handlers share (targets that link
// the engine core): a connection whose pooled channel is one end of a socket
// pair holding the input as everything the server says, a session's entry
// on scratch folders, and small looks at what a handler left on disk.
#ifndef LOFTRA_TESTS_FUZZ_HANDLER_RIG_H
#define LOFTRA_TESTS_FUZZ_HANDLER_RIG_H

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Connection.h"
#include "FileEventDB.h"
#include "Registry.h"

namespace fuzzrig {

// A property that does not hold is a finding.
inline void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// The names in `folder`, none when it is missing.
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// A regular file's bytes, never through a link; "<missing>" when it cannot
// be read.
inline std::string ReadFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "<missing>";
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

inline int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Removes `folder` and everything in it, following no link.
inline void RemoveTree(const std::string& folder)
{
    nftw(folder.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Connection `id` as a linked one (protocol 7, build 4350, login
// "sid-fuzz", no route search), in `info`, added anew.
inline void AddConnection(unsigned long long id, ConnectionInfo& info)
{
    ConnectionManager::getInstance()->remove(id);
    info = ConnectionInfo();
    info.conn_id = id;
    info.server_ip = "127.0.0.1";
    info.session = "sid-fuzz";
    info.find_connection = false;
    info.version_info.major = 7;
    info.version_info.build_number = 4350;
    Check(ConnectionManager::getInstance()->add(info, ProxyInfo(), TunnelInfo()) == 0);
}

// Connection `id` added as above, its first pooled channel open and alive on
// one end of a socket pair; the other end, returned, holds `size` bytes of
// `reply` and has its writing side shut: every reply the server gives. The
// socket must take the whole input unless the caller reads that end while
// the handler writes.
inline int ServeFromSocketPair(unsigned long long id, const void* reply, size_t size, ConnectionInfo& info)
{
    AddConnection(id, info);
    int fds[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    Check(size == 0 || write(fds[0], reply, size) == static_cast<ssize_t>(size));
    shutdown(fds[0], SHUT_WR);
    Connection connection;
    Check(ConnectionManager::getInstance()->get(id, connection) == 0);
    Connection::ChannelStat entry = connection.pop();
    Check(entry.rawChannel() != nullptr && entry.rawChannel()->Open(fds[1], true) == 0);
    entry.setAliveInterval(3600);
    connection.push(entry);
    return fds[0];
}

// A recursive session of share 1 (node 11) on connection `conn`, on the
// given folders and database; its remote path is the share's root.
inline Registry::Entry SessionEntry(unsigned long long sess, unsigned long long conn, const std::string& local,
                                    const std::string& config, const std::string& work,
                                    const shared_pointer<FileEventDB>& db)
{
    Registry::Entry session;
    session.sess_id = sess;
    session.conn_id = conn;
    session.view_id = 1;
    session.node_id = 11;
    session.local_path = local;
    session.remote_path = "/";
    session.config_path = config;
    session.working_dir = work;
    session.recursive = true;
    session.rename_conflict = false;
    session.event_db = db;
    return session;
}

}  // namespace fuzzrig

#endif
