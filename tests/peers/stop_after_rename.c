/* A stop point for the fault table, loaded into a program under test with
 * LD_PRELOAD: after the n-th successful rename(), renameat() or renameat2()
 * whose target path holds a given text, the process writes a line to a marker file and stops itself
 * (SIGSTOP), so that the test can kill it -9 at exactly that step. The same
 * before the n-th such call (made or not), so that the test can change the
 * target first and let the process go on (SIGCONT).
 *
 *   LOFTRA_STOP_AFTER_RENAME   "<text>|<n>"  (n from 1)
 *   LOFTRA_STOP_BEFORE_RENAME  "<text>|<n>"
 *   LOFTRA_STOP_MARK           the marker file written before the stop
 *
 * Without either it only passes calls through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*rename_fn)(const char*, const char*);

static atomic_int g_seen_after;
static atomic_int g_seen_before;

/* True for the n-th target holding the text of the "<text>|<n>" rule in `variable`. */
static int matches(const char* variable, atomic_int* seen, const char* to)
{
    const char* rule = getenv(variable);
    if (rule == NULL || to == NULL)
        return 0;
    const char* bar = strrchr(rule, '|');
    if (bar == NULL)
        return 0;
    char text[1024];
    size_t n = (size_t)(bar - rule);
    if (n == 0 || n >= sizeof text)
        return 0;
    memcpy(text, rule, n);
    text[n] = '\0';
    if (strstr(to, text) == NULL)
        return 0;
    return atomic_fetch_add(seen, 1) + 1 == atoi(bar + 1);
}

static void stop_here(const char* from, const char* to)
{
    const char* mark = getenv("LOFTRA_STOP_MARK");
    if (mark != NULL) {
        int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dprintf(fd, "%s\n%s\n", from, to);
            fsync(fd);
            close(fd);
        }
    }
    raise(SIGSTOP);
}

/* Before a call: the stop, when this is the chosen one. */
static void before(const char* from, const char* to)
{
    if (matches("LOFTRA_STOP_BEFORE_RENAME", &g_seen_before, to)) {
        int saved = errno;
        stop_here(from, to);
        errno = saved;
    }
}

/* After a successful call: the stop, when this is the chosen one. */
static int after(int rc, const char* from, const char* to)
{
    if (rc == 0 && matches("LOFTRA_STOP_AFTER_RENAME", &g_seen_after, to)) {
        int saved = errno;
        stop_here(from, to);
        errno = saved;
    }
    return rc;
}

/* The libc function `name` wraps; NULL, with errno ENOSYS, when there is none. */
static void* next(const char* name)
{
    void* real = dlsym(RTLD_NEXT, name);
    if (real == NULL)
        errno = ENOSYS;
    return real;
}

/* glibc's rename() and renameat() make their system calls themselves, not
 * through renameat2(): each is wrapped on its own. */
int rename(const char* oldpath, const char* newpath)
{
    rename_fn real = (rename_fn)next("rename");
    before(oldpath, newpath);
    return real == NULL ? -1 : after(real(oldpath, newpath), oldpath, newpath);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    renameat_fn real = (renameat_fn)next("renameat");
    before(oldpath, newpath);
    return real == NULL ? -1 : after(real(olddirfd, oldpath, newdirfd, newpath), oldpath, newpath);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    renameat2_fn real = (renameat2_fn)next("renameat2");
    before(oldpath, newpath);
    return real == NULL ? -1 : after(real(olddirfd, oldpath, newdirfd, newpath, flags), oldpath, newpath);
}
