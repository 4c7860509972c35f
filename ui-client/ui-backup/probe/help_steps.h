// The probe's subcommands of the help and about windows and of the desk's
// accessibility interfaces (see help_steps.cpp).
#ifndef LOFTRA_PROBE_HELP_STEPS_H
#define LOFTRA_PROBE_HELP_STEPS_H

#include <QStringList>

bool IsHelpCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a check failed (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunHelpCommand(const QStringList& args);

#endif
