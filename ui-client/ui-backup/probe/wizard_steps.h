// The probe's wizard subcommands: the window, its server operations and
// the texts of the server's error codes (see wizard_steps.cpp).
#ifndef LOFTRA_PROBE_WIZARD_STEPS_H
#define LOFTRA_PROBE_WIZARD_STEPS_H

#include <QStringList>

bool IsWizardCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a sheet went unanswered or
// an answer did not fit it (said on stderr), 2 bad arguments (the caller
// prints the usage).
int RunWizardCommand(const QStringList& args);

#endif
