// loftra-watch: see watch-daemon.h.
#include "watch-daemon.h"

int main(int argc, char** argv) { return watch_main(argc, argv); }
