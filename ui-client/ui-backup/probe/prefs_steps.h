// The probe's preferences subcommands: the window's forms, the proxy and
// options pages and the unlink (see prefs_steps.cpp).
#ifndef LOFTRA_PROBE_PREFS_STEPS_H
#define LOFTRA_PROBE_PREFS_STEPS_H

#include <QStringList>

bool IsPrefsCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a step failed (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunPrefsCommand(const QStringList& args);

#endif
