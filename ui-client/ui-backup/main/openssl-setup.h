// OpenSSL for the desktop application's threads: the library initialised
// once at start, and the thread-id and locking callbacks with their lock
// table. OpenSSL 3 locks for itself and takes the callbacks as no-ops; they
// stay so that the process keeps one place where OpenSSL's threading is set
// up, whichever library it is built against.
//
// Main thread only, once each: SetUpOpenSSL at start, TearDownOpenSSL at
// shutdown, after every thread that uses OpenSSL has ended.
#ifndef LOFTRA_DESK_OPENSSL_SETUP_H
#define LOFTRA_DESK_OPENSSL_SETUP_H

// The calling thread's id for OpenSSL.
unsigned long my_thread_id_callback();
// Locks (CRYPTO_LOCK set in `mode`) or unlocks OpenSSL's lock `n`.
void my_locking_callback(int mode, int n, const char* file, int line);

// Loads the error strings, initialises libssl and installs the callbacks over
// a table of CRYPTO_num_locks() mutexes. False when the initialisation or
// the table failed.
bool SetUpOpenSSL();
// Removes the callbacks, then destroys and frees the lock table.
void TearDownOpenSSL();

#endif  // LOFTRA_DESK_OPENSSL_SETUP_H
