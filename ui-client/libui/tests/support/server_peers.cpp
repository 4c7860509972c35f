// The test storage server, its certificates and the small file helpers of
// the server client's own tests, shared by the desktop tests that talk to it.
#include "../../../../lib/libprotocol/tests/support/ProtoTestUtil.cpp"
#include "../../../../lib/libprotocol/tests/support/StorageServer.cpp"
#include "../../../../lib/libprotocol/tests/support/io_peers.cpp"
