// The stop signals (SIGHUP, SIGINT, SIGQUIT, SIGTERM) of a program whose
// main thread waits for control connections. They only set a flag; they
// stay blocked everywhere except inside WaitReadable, which takes them
// atomically with its wait, so a stop that comes between the flag test and
// the wait is not left waiting for the whole wait.
#ifndef LOFTRA_STOPSIGNALS_H
#define LOFTRA_STOPSIGNALS_H

namespace StopSignals {

// Installs the handler, ignores SIGPIPE and blocks the stop signals in the
// calling thread (threads it makes later inherit the mask). Call once, in
// main, before any thread is made.
void Install();
// A stop signal has come.
bool Requested();
// Waits up to `seconds` for `fd` to become readable, ending at once on a
// stop signal. True when readable.
bool WaitReadable(int fd, int seconds);

}  // namespace StopSignals

#endif  // LOFTRA_STOPSIGNALS_H
