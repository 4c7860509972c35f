// The probe's backup chooser subcommand (see chooser_steps.cpp).
#ifndef LOFTRA_PROBE_CHOOSER_STEPS_H
#define LOFTRA_PROBE_CHOOSER_STEPS_H

#include <QStringList>

bool IsChooserCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a step named a folder that
// is not in the tree (said on stderr), 2 bad arguments (the caller prints
// the usage).
int RunChooserCommand(const QStringList& args);

#endif
