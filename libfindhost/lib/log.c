/* The library's pluggable logger: up to two sinks (errors, debug) behind an
 * optional lock. */
#include "findhost.h"

#include <stdarg.h>
#include <stdio.h>

/* Formats a message into a stack buffer and hands it to the sink registered for its level, holding
   the log's optional lock only around the sink call. */
#define FHOST_LOG_BUF 8192

static int LevelValid(int level)
{
    /* Also guards the index into rgfnLog. */
    return level == FHOST_LOG_ERR || level == FHOST_LOG_DEBUG;
}

int FHOSTLogLock(FHOSTLOG* log, int on)
{
    if (log == NULL)
        return -1;
    if (log->pfnLock == NULL)
        return 0;
    return log->pfnLock(on);
}

int FHOSTLog(FHOSTLOG* log, int level, char const* format, ...)
{
    if (log == NULL || format == NULL || !LevelValid(level))
        return -1;
    FHOSTLOGFUNC sink = log->rgfnLog[level];
    /* A level without a sink is silently dropped and counts as success. */
    if (sink == NULL)
        return 0;
    char text[FHOST_LOG_BUF];
    va_list ap;
    va_start(ap, format);
    /* Longer text is cut to 8191 characters and its terminator. */
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    /* Only -1 means the lock was not taken; the sink is then skipped and no unlock follows. */
    if (log->pfnLock != NULL && log->pfnLock(1) == -1)
        return -1;
    int ret = sink(text);
    if (log->pfnLock != NULL)
        log->pfnLock(0);
    return ret;
}

int FHOSTLogFuncSet(FHOSTLOG* log, int level, FHOSTLOGFUNC sink)
{
    if (log == NULL || !LevelValid(level))
        return -1;
    log->rgfnLog[level] = sink;
    return 0;
}

FHOSTLOGFUNC FHOSTLogFuncGet(FHOSTLOG* log, int level)
{
    if (log == NULL || !LevelValid(level))
        return NULL;
    return log->rgfnLog[level];
}

int FHOSTLogDefConsole(char const* text)
{
    fputs(text, stdout);
    return 0;
}

int FHOSTLogDefSyslogErr(char const* text)
{
    (void)text;
    return 0;
}

int FHOSTLogDefSyslogDebug(char const* text)
{
    (void)text;
    return 0;
}
