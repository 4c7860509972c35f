// The probe's subcommands for the folder-tree dialog (see kit_treedialog.cpp).
#ifndef LOFTRA_PROBE_KIT_TREEDIALOG_H
#define LOFTRA_PROBE_KIT_TREEDIALOG_H

#include <QStringList>

bool IsTreeDialogCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 2 bad arguments (the caller
// prints the usage).
int RunTreeDialogCommand(const QStringList& args);

#endif
