// ServerInfo: the storage server the user chose in the set-up wizard (found
// on the LAN or typed in), as the wizard hands it to the windows that work
// on that server's shares, the server folder tree among them. A plain
// value; its users copy it whole.
//
// Built on the desktop application's share record (View, libui's
// protocol-ui.h): whoever includes this links libui.
#ifndef LOFTRA_FINDHOST_SERVER_INFO_H
#define LOFTRA_FINDHOST_SERVER_INFO_H

#include <QString>
#include <cstdint>
#include <list>

#include "protocol-ui.h"

struct ServerInfo {
    // The connection's server_name; null until the wizard sets it.
    QString server_name;
    // The connection's row in the settings database.
    uint64_t conn_id = 0;
    // The server's shares in the order of its view list. Before the folder
    // tree opens, the chooser drops the shares without access, the
    // read-only ones and the encrypted ones that are not mounted.
    std::list<View> views;
};

#endif
