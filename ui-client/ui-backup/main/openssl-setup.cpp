// OpenSSL set-up: initialisation, callbacks and lock table.
#include "openssl-setup.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>

namespace {
// Holds the mutex table that the locking callback indexes by lock number; null means there is no
// table. Set-up fills the table before it installs the callbacks, and tear-down removes them
// before it destroys the mutexes, so OpenSSL is not left with a callback over missing locks.
pthread_mutex_t* g_locks = nullptr;
}

unsigned long my_thread_id_callback() { return static_cast<unsigned long>(pthread_self()); }

void my_locking_callback(int mode, int n, const char* /*file*/, int /*line*/)
{
    if (mode & CRYPTO_LOCK)
        pthread_mutex_lock(&g_locks[n]);
    else
        pthread_mutex_unlock(&g_locks[n]);
}

bool SetUpOpenSSL()
{
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1)
        return false;
    const int count = CRYPTO_num_locks();
    g_locks = static_cast<pthread_mutex_t*>(OPENSSL_malloc(static_cast<size_t>(count) * sizeof(pthread_mutex_t)));
    if (g_locks == nullptr)
        return false;
    for (int i = 0; i < count; ++i)
        pthread_mutex_init(&g_locks[i], nullptr);
    CRYPTO_set_id_callback(my_thread_id_callback);
    CRYPTO_set_locking_callback(my_locking_callback);
    return true;
}

void TearDownOpenSSL()
{
    CRYPTO_set_locking_callback(nullptr);
    CRYPTO_set_id_callback(nullptr);
    // Null when set-up failed or tear-down already ran, so calling this after a failed
    // SetUpOpenSSL does nothing here.
    if (g_locks == nullptr)
        return;
    for (int i = 0; i < CRYPTO_num_locks(); ++i)
        pthread_mutex_destroy(&g_locks[i]);
    OPENSSL_free(g_locks);
    g_locks = nullptr;
}
