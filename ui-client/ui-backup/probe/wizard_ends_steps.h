// The probe's subcommands of the wizard's first and last pages: the welcome
// page with its language menu and help overlay, and the finish page's
// summary (see wizard_ends_steps.cpp).
#ifndef LOFTRA_PROBE_WIZARD_ENDS_STEPS_H
#define LOFTRA_PROBE_WIZARD_ENDS_STEPS_H

#include <QStringList>

bool IsWizardEndsCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a step failed (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunWizardEndsCommand(const QStringList& args);

#endif
