// The probe's "timeline" subcommand: the restore explorer's time line shown
// on its own and taken through steps, printing each request it sends on the
// bus and its buckets (see timeline_steps.cpp).
#ifndef LOFTRA_PROBE_TIMELINE_STEPS_H
#define LOFTRA_PROBE_TIMELINE_STEPS_H

#include <QStringList>

bool IsTimelineCommand(const QString& command);
// `args` starts with "timeline". 0 when every step ran, 1 when the log
// could not be written (said on stderr), 2 bad arguments (the caller prints
// the usage).
int RunTimelineCommand(const QStringList& args);

#endif
