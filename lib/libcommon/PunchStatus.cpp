// Texts of the punch task states.
#include "PunchStatus.h"

// Maps a punch state to a fixed text. It takes a plain int, so a number outside the enum is
// accepted and ends in the default branch.
const char* PunchStatusText(int status)
{
    switch (status) {
    case PUNCH_DISCONNECTED:
        return "Disconnected (or not connected ever)";
    case PUNCH_WAITING:
        return "Waiting to be punched";
    case PUNCH_PUNCHING:
        return "Punching";
    case PUNCH_PUNCHED:
        return "Punched";
    case PUNCH_FAILED:
        return "Punch failed";
    default:
        return "Unknown status";
    }
}
