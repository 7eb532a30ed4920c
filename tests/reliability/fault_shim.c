/* Makes one kind of file-system call fail for the files a program writes, so that the command
 * line can be tried against a full disk, a failing flush, a refused rename and a read-only folder.
 * Loaded with LD_PRELOAD; CRYPTBF_FAULT names the call: write (ENOSPC), fsync (EIO), rename
 * (EIO) or create (EROFS). The key store's database and its journal are spared. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int FaultIs(const char* name) {
    const char* fault = getenv("CRYPTBF_FAULT");
    return fault != NULL && strcmp(fault, name) == 0;
}

static int IsStore(const char* path) {
    return path != NULL && strstr(path, "store.sqlite3") != NULL;
}

/* A regular file other than the store, reached through an open descriptor. */
static int IsVictim(int fd) {
    struct stat info;
    if (fd <= 2 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) {
        return 0;
    }
    path[length] = '\0';
    return !IsStore(path) && strstr(path, ".log") == NULL;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL) {
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    if (FaultIs("write") && IsVictim(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) {
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    if (FaultIs("fsync") && IsVictim(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int renameat(int oldFolder, const char* oldPath, int newFolder, const char* newPath) {
    static int (*real)(int, const char*, int, const char*);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    }
    if (FaultIs("rename") && !IsStore(newPath)) {
        errno = EIO;
        return -1;
    }
    return real(oldFolder, oldPath, newFolder, newPath);
}

int openat(int folder, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (real == NULL) {
        real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    const int creates = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0;
    if (FaultIs("create") && creates && !IsStore(path) && strstr(path, ".log") == NULL) {
        errno = EROFS;
        return -1;
    }
    return real(folder, path, flags, mode);
}
