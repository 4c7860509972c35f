// ThreadSanitizer and UDT 4: Debian's UDT is built without instrumentation,
// and its own threads share descriptors and buffers under locks the
// sanitizer only half sees. What races inside UDT is not ours to mend; this
// list keeps the sanitizer's eye on our code around it. The relay library
// hands it to every program that links it; a program that links UDT alone
// (the tests' relay end) returns it from its own
// __tsan_default_suppressions.
#ifndef LOFTRA_LIBPUNCH_UDT_TSAN_SUPPRESSIONS_H
#define LOFTRA_LIBPUNCH_UDT_TSAN_SUPPRESSIONS_H

namespace LibPunch {

constexpr const char* kUdtTsanSuppressions =
    "race:CUDTUnited\n"
    "race:CUDT::\n"
    "race:CChannel\n"
    "race:CRcvQueue\n"
    "race:CSndQueue\n"
    "race:CSndUList\n"
    "race:CRcvUList\n"
    "race:CRendezvousQueue\n"
    "race:CEPoll\n"
    "race:CTimer\n"
    "race:CSndBuffer\n"
    "race:CRcvBuffer\n"
    "race:CPktTimeWindow\n"
    "race:CACKWindow\n"
    "race:CSndLossList\n"
    "race:CRcvLossList\n"
    "race:CUDTCC\n"
    "race:CCC::\n"
    "race:UDT::\n"
    "mutex:CUDTUnited\n"
    "mutex:CUDT::\n"
    "mutex:UDT::\n";

}  // namespace LibPunch

#endif  // LOFTRA_LIBPUNCH_UDT_TSAN_SUPPRESSIONS_H
