// The probe's "explorer" subcommand: the restore explorer's controller on
// its own thread, driven through the signal bus (see explorer_steps.cpp).
#ifndef LOFTRA_PROBE_EXPLORER_STEPS_H
#define LOFTRA_PROBE_EXPLORER_STEPS_H

#include <QStringList>

bool IsExplorerCommand(const QString& command);
// `args` starts with "explorer". 0 when every step ran (whatever the
// replies), 1 when the settings database could not be opened (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunExplorerCommand(const QStringList& args);

#endif
