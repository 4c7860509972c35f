// The probe's windows that stay on the screen (window, kit, controls): shown
// until the probe is ended or, with "--quit-after MS", for MS milliseconds,
// so that screenshots can be scripted.
#ifndef LOFTRA_PROBE_SHOWN_WINDOW_H
#define LOFTRA_PROBE_SHOWN_WINDOW_H

#include <QStringList>

#include <functional>

class QWidget;

// Takes "--quit-after MS" out of `args` (the subcommand first); `ms` stays -1
// without it. False when the option is there but MS is not a count of
// milliseconds.
bool TakeQuitAfter(QStringList* args, int* ms);

// Shows `window` (the caller keeps ownership), then, once it is on the
// screen, runs `whenShown` (may be empty) and prints "shown <id>". Returns
// the event loop's status; 1 when the window never reached the screen.
int RunShown(QWidget* window, int quitAfterMs, const std::function<void()>& whenShown = {});

#endif
