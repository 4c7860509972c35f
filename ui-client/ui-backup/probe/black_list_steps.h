// The probe's subcommand of a backup folder's default exclusions (see
// black_list_steps.cpp).
#ifndef LOFTRA_PROBE_BLACK_LIST_STEPS_H
#define LOFTRA_PROBE_BLACK_LIST_STEPS_H

#include <QStringList>

bool IsBlackListCommand(const QString& command);
// `args` starts with the subcommand. 0 done, 1 a rule was refused (said on
// stderr), 2 bad arguments (the caller prints the usage).
int RunBlackListCommand(const QStringList& args);

#endif
