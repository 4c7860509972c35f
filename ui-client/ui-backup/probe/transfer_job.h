// The probe's "transfer" subcommand: one restore or download job run on a
// transfer task as the queue runs it (see transfer_job.cpp).
#ifndef LOFTRA_PROBE_TRANSFER_JOB_H
#define LOFTRA_PROBE_TRANSFER_JOB_H

#include <QStringList>

bool IsTransferCommand(const QString& command);
// `args` starts with "transfer". 0 when the job ran to its end (whatever
// its result), 1 when the settings database or its connection could not be
// read (said on stderr), 2 bad arguments (the caller prints the usage).
int RunTransferCommand(const QStringList& args);

#endif
