// The shared I/O peers (certificates, peer processes) of the I/O tests.
#include "../../../../davurorozi/tests/support/io_peers.cpp"
