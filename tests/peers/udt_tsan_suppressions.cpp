// ThreadSanitizer and UDT 4: Debian's UDT is built without instrumentation,
// and its own threads share descriptors and buffers under locks the
// sanitizer only half sees. What races inside UDT is not ours to mend here;
// our code around it stays checked. The relay end peer links UDT without
// the relay library, which carries the same list for its programs.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:CUDTUnited\n"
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
           "race:UDT::\n"
           "mutex:CUDTUnited\n"
           "mutex:CUDT::\n"
           "mutex:UDT::\n";
}
