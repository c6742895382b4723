/* Loaded ahead of the program (LD_PRELOAD) by the hand-over test: keeps the
 * program's GUI thread busy for as long as the test wants. The first time
 * that thread opens a file named OV_TEST_HOLD_NAME, it writes "hold: held"
 * on stderr and waits until the FIFO OV_TEST_HOLD_FIFO has been opened for
 * writing and closed again; then "hold: released", and the open goes on.
 * Other threads, and every other file, are left alone. Built without the
 * sanitizers: it runs before their runtime is set up. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int held;

static void say(const char *text)
{
    ssize_t unused = write(2, text, strlen(text));
    (void)unused;
}

static void holdFor(const char *path)
{
    if (gettid() != getpid() || held || !path)
        return;
    const char *name = getenv("OV_TEST_HOLD_NAME");
    const char *fifo = getenv("OV_TEST_HOLD_FIFO");
    if (!name || !fifo)
        return;
    const char *slash = strrchr(path, '/');
    if (strcmp(slash ? slash + 1 : path, name) != 0)
        return;
    held = 1;
    say("hold: held\n");
    /* Straight to the kernel: the open below must not come back here. */
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[64];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    say("hold: released\n");
}

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

FILE *fopen(const char *path, const char *mode)
{
    holdFor(path);
    return NEXT(FILE * (*)(const char *, const char *), "fopen")(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    holdFor(path);
    return NEXT(FILE * (*)(const char *, const char *), "fopen64")(path, mode);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdFor(path);
    return NEXT(int (*)(const char *, int, ...), "open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdFor(path);
    return NEXT(int (*)(const char *, int, ...), "open64")(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdFor(path);
    return NEXT(int (*)(int, const char *, int, ...), "openat")(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    holdFor(path);
    return NEXT(int (*)(int, const char *, int, ...), "openat64")(dir, path, flags, mode);
}
