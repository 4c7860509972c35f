// The probe's subcommand of the desk's accessibility interfaces (see
// accessible_steps.cpp).
#ifndef LOFTRA_PROBE_ACCESSIBLE_STEPS_H
#define LOFTRA_PROBE_ACCESSIBLE_STEPS_H

#include <QStringList>

bool IsAccessibleCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 2 bad arguments (the caller
// prints the usage).
int RunAccessibleCommand(const QStringList& args);

#endif
