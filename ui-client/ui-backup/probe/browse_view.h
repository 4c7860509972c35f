// The probe's "browse" subcommand: the explorer's four browse widgets (path
// bar, folder tree, file table, paging bar) in one window, filled from a
// fixture as the bus delivers a reply, and a picture of the window.
#ifndef LOFTRA_PROBE_BROWSE_VIEW_H
#define LOFTRA_PROBE_BROWSE_VIEW_H

#include <QStringList>

bool IsBrowseCommand(const QString& command);
// `args` starts with "browse". 0 when the picture was saved, 1 when the
// fixture or the picture failed (said on stderr), 2 bad arguments.
int RunBrowseCommand(const QStringList& args);

#endif
