/* A stand-in for loftra-desk in the launcher's tests. It writes its argv,
 * one argument a line, to the file LOFTRA_STUB_OPENED names (whole, through
 * a rename) and ends; with LOFTRA_STUB_MODE=hold it ignores SIGTERM first
 * and then waits until it is killed, as a desk that will not stop. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* mode = getenv("LOFTRA_STUB_MODE");
    const int hold = mode != NULL && strcmp(mode, "hold") == 0;
    if (hold)
        signal(SIGTERM, SIG_IGN);
    const char* opened = getenv("LOFTRA_STUB_OPENED");
    if (opened != NULL) {
        char part[4096];
        snprintf(part, sizeof part, "%s.%d", opened, (int)getpid());
        FILE* f = fopen(part, "w");
        if (f == NULL)
            return 1;
        for (int i = 0; i < argc; ++i)
            fprintf(f, "%s\n", argv[i]);
        if (fclose(f) != 0 || rename(part, opened) != 0)
            return 1;
    }
    while (hold)
        pause();
    return 0;
}
