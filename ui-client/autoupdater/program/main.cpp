// loftra-refresh: one update check, from its command line to the started
// updater (see refresh-start.h for the statuses).
#include "refresh-start.h"

int main(int argc, char** argv) { return refresh::RunRefresh(argc, argv); }
