// Shared by the explorer's benchmarks: the test storage server over loopback
// TLS holding a tree of folders below the backup root, a settings database
// naming that root, this computer linked to the server with one session,
// and the controller's thread started. Header-only.
#ifndef LOFTRA_BENCH_BENCH_EXPLORER_H
#define LOFTRA_BENCH_BENCH_EXPLORER_H

#include <cstdio>
#include <memory>
#include <string>

#include "SystemDB.h"
#include "controller-thread-manager.h"
#include "hb-manager.h"
#include "io_peers.h"
#include "server_peers.h"
#include "support/StorageServer.h"

namespace bench_explorer {

constexpr int kView = 7;
constexpr int kSubfolders = 10;
constexpr int kFiles = 40;

struct World {
    std::unique_ptr<iotest::TempDir> dir;
    std::unique_ptr<prototest::StorageServer> server;
    std::unique_ptr<ControllerThreadManager> manager;
};

// `levels` levels below /backup, the first sub-folder d0 of each holding the
// next: each level kSubfolders folders d0, d1, ... and kFiles files.
inline void Start(World& w, int levels) {
    w.dir = std::make_unique<iotest::TempDir>();
    const iotest::Certs* certs = iotest::TestCerts();
    std::string tree;
    std::string folder = "/backup";
    char item[64];
    for (int level = 1; level <= levels; ++level) {
        for (int i = 0; i < kSubfolders; ++i) {
            std::snprintf(item, sizeof item, "/d%d", i);
            tree += ", \"" + folder + item + "\": {\"file_type\": \"dir\"}";
        }
        for (int i = 0; i < kFiles; ++i) {
            std::snprintf(item, sizeof item, "/f%02d.txt", i);
            tree += ", \"" + folder + item + "\": {\"content\": \"x\", \"mtime\": 1000}";
        }
        folder += "/d0";
    }
    w.server = std::make_unique<prototest::StorageServer>(
        R"({"sessions": ["bench"], "tree": {"7": {"/backup": {"file_type": "dir"})" + tree + "}}}",
        certs->self_cert, certs->self_key);
    SystemDB::initialize(ustring(w.dir->file("sys.sqlite").c_str()));
    SystemDB::setBackupRemotePath(ustring("/share/backup"));
    ConnectionEntry entry = desktest::PinnedEntry(w.server->port(), "bench", certs->self_cert, 4350, 1);
    entry.conn_info.computer_name = ustring("bench-pc");
    HBManager::getInstance()->addConnectionMember(entry);
    SessionInfo session;
    session.id = 3;
    session.conn_id = 1;
    session.view_id = kView;
    HBManager::getInstance()->addSessionMember(session);
    w.manager = std::make_unique<ControllerThreadManager>(nullptr);
    w.manager->startThread();
}

}  // namespace bench_explorer

#endif
