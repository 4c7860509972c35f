// The probe's subcommands of the preferences' connection and backup source
// tabs (see prefs_pages_steps.cpp).
#ifndef LOFTRA_PROBE_PREFS_PAGES_STEPS_H
#define LOFTRA_PROBE_PREFS_PAGES_STEPS_H

#include <QStringList>

bool IsPrefsPagesCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a step failed or a sheet
// went unanswered (said on stderr), 2 bad arguments (the caller prints the
// usage).
int RunPrefsPagesCommand(const QStringList& args);

#endif
