/* Loaded ahead of the program (LD_PRELOAD) by a start-up test: a load of Qt's
 * GLX integration plugin takes 1.5 s longer on any thread but the main one,
 * as a slow disk or a cold memory card would make it. Code that sets the
 * integration up on two threads at once then does so every time. Built
 * without the sanitizers: it runs before their runtime is set up. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

void *dlopen(const char *file, int mode)
{
    static void *(*next)(const char *, int);
    if (!next)
        next = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    if (file && strstr(file, "libqxcb-glx-integration") && gettid() != getpid()) {
        struct timespec wait = {1, 500000000};
        while (nanosleep(&wait, &wait) != 0) {
        }
    }
    return next(file, mode);
}
