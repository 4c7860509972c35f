// The probe's subcommands of the backup destination, the session filter
// files and the folder checks (see destination_steps.cpp).
#ifndef LOFTRA_PROBE_DESTINATION_STEPS_H
#define LOFTRA_PROBE_DESTINATION_STEPS_H

#include <QStringList>

bool IsDestinationCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a check failed (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunDestinationCommand(const QStringList& args);

#endif
