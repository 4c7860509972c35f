// loftra-watch: the per-user file-event daemon. It watches the folders its
// clients register (the engine registers its sessions' roots), keeps the
// resulting record stream in one ring buffer, and delivers to each client,
// over its unix stream socket, the records under that client's folders.
//
//   loftra-watch [--socket PATH] [--pid-file PATH] [--replay FILE [--replay-clients N]]
//
// The socket "vazuvu-dadaz-idiriv" and the pid file "loftra-watch.pid" live
// in the user's private runtime folder (the one the engine's detector looks
// in: $XDG_RUNTIME_DIR, /run/user/<uid>, else ~/.Loftra/run), the socket
// 0600; only processes of the same user may connect. One daemon per pid
// file and one per socket (a lock file beside it, the socket's name with
// ".lock"): a second start ends with status 255, naming the first's pid, and
// a failed start leaves none of the files it made. It detaches, and ends on
// SIGINT or SIGTERM, removing its files unless another program's have taken
// their place; SIGUSR1 and SIGUSR2 raise and lower its log level. Messages
// go to the system log.
//
// Event sources: inotify over the registered folders; or, with --replay, a
// file of recorded records played once N clients (default 1) have
// registered, for tests.
//
// Threads: the event source on the main thread, an accept thread and a
// dispatch thread around the ring buffer.
#ifndef LOFTRA_WATCH_DAEMON_H
#define LOFTRA_WATCH_DAEMON_H

#include <string>

// The process's status: 0, 255 (-1) after a failure, 2 for a bad option.
int watch_main(int argc, char** argv);

// The folder of the socket and pid file when no option names them; empty
// when none can be found or made.
std::string DefaultRunFolder();

constexpr char kSocketName[] = "vazuvu-dadaz-idiriv";
constexpr char kPidFileName[] = "loftra-watch.pid";
constexpr char kSocketLockSuffix[] = ".lock";

#endif  // LOFTRA_WATCH_DAEMON_H
