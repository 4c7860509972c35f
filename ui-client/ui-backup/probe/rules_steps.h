// The probe's backup rules subcommands: the rules page driven as a user
// would, and its editor's validator (see rules_steps.cpp).
#ifndef LOFTRA_PROBE_RULES_STEPS_H
#define LOFTRA_PROBE_RULES_STEPS_H

#include <QStringList>

bool IsRulesCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a step failed (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunRulesCommand(const QStringList& args);

#endif
