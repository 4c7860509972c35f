// The legacy ladder's driver: for now only the notice of an old tree that
// this release leaves as it is.
#include <stdlib.h>

#include "ClientUpdater.h"
#include "FileOp.h"
#include "Logger.h"

#define UI_MGR_DEBUG "ui_mgr_debug"

int ClientUpdater::UpdateClient()
{
    // An unset HOME gives the empty text, as the old releases had it.
    const char* home = getenv("HOME");
    const ustring systemDB = ustring(home ? home : "") + "/.Loftra/db/sys.sqlite";
    if (IsFileExist(systemDB, false))
        LF_WARNING(UI_MGR_DEBUG, "Old data tree found (%s): this release does not upgrade it; its settings and "
                                 "sessions are not carried over", systemDB.c_str());
    return 0;
}
