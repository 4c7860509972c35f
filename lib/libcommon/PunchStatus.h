// The state of a connection bridge's punch task for one server, as the
// bridge reports it in a GetStatus reply ("status_code", "status_msg") and
// the engine's hole-punching worker reads it. The numbers are on the wire.
#ifndef LOFTRA_PUNCHSTATUS_H
#define LOFTRA_PUNCHSTATUS_H

enum PunchStatus {
    PUNCH_DISCONNECTED = 0,  // no task, or its link has ended
    PUNCH_WAITING = 1,       // task made, its thread not begun
    PUNCH_PUNCHING = 2,      // the relay session is being set up
    PUNCH_PUNCHED = 3,       // the link is up; the port is valid
    PUNCH_FAILED = 4,        // the relay session's set-up failed
};

// "Disconnected (or not connected ever)", ..., "Unknown status" for any
// other number.
const char* PunchStatusText(int status);

#endif  // LOFTRA_PUNCHSTATUS_H
