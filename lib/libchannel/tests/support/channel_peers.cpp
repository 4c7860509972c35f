// The I/O tests' peers and fixtures (certificates, openssl and socat
// processes, temporary folders), shared with the channel tests.
#include "../../../../davurorozi/tests/support/io_peers.cpp"
