/* Loaded into a host with LD_PRELOAD: measures the host's own time per exchange, from the end of
 * the read that took a 4-byte reply to the start of the write of the next 4-byte request, and the
 * time from that write to the end of the reply's read. The host runs its own code in the first
 * span only (returning the reply to its caller, making the next call); the second is the line's.
 *
 * It wraps read/write and recv/recvfrom/send/sendto, so a C loop, a Python driver and the `valdane`
 * module are measured alike. At exit it appends one line to the file named by VALDANE_GAP_FILE:
 * "gap_median_ns gap_p90_ns line_median_ns exchanges". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_EXCHANGES (1 << 20)

static long long reply_end, request_start;
static long long gaps[MAX_EXCHANGES], lines[MAX_EXCHANGES];
static int gap_count, line_count;

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Frames are 4 bytes; descriptors 0 to 2 are the host's own standard streams. */
static void took(int fd, ssize_t got) {
    if (got != 4 || fd <= 2) return;
    const long long t = now_ns();
    if (request_start && line_count < MAX_EXCHANGES) lines[line_count++] = t - request_start;
    reply_end = t;
}

static void sending(int fd, size_t size) {
    if (size != 4 || fd <= 2) return;
    const long long t = now_ns();
    if (reply_end && gap_count < MAX_EXCHANGES) gaps[gap_count++] = t - reply_end;
    request_start = t;
}

/* The wrapped function of the C library (the POSIX way to store what dlsym() returns). */
#define NEXT(type, name) \
    static type next;    \
    if (!next) *(void**)(&next) = dlsym(RTLD_NEXT, #name)

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*recv_fn)(int, void*, size_t, int);
typedef ssize_t (*recvfrom_fn)(int, void*, size_t, int, __SOCKADDR_ARG, socklen_t*);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*send_fn)(int, const void*, size_t, int);
typedef ssize_t (*sendto_fn)(int, const void*, size_t, int, __CONST_SOCKADDR_ARG, socklen_t);

ssize_t read(int fd, void* buffer, size_t size) {
    NEXT(read_fn, read);
    const ssize_t got = next(fd, buffer, size);
    took(fd, got);
    return got;
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
    NEXT(recv_fn, recv);
    const ssize_t got = next(fd, buffer, size, flags);
    took(fd, got);
    return got;
}

ssize_t recvfrom(int fd, void* restrict buffer, size_t size, int flags, __SOCKADDR_ARG from, socklen_t* restrict length) {
    NEXT(recvfrom_fn, recvfrom);
    const ssize_t got = next(fd, buffer, size, flags, from, length);
    took(fd, got);
    return got;
}

ssize_t write(int fd, const void* buffer, size_t size) {
    NEXT(write_fn, write);
    sending(fd, size);
    return next(fd, buffer, size);
}

ssize_t send(int fd, const void* buffer, size_t size, int flags) {
    NEXT(send_fn, send);
    sending(fd, size);
    return next(fd, buffer, size, flags);
}

ssize_t sendto(int fd, const void* buffer, size_t size, int flags, __CONST_SOCKADDR_ARG to, socklen_t length) {
    NEXT(sendto_fn, sendto);
    sending(fd, size);
    return next(fd, buffer, size, flags, to, length);
}

static int by_value(const void* a, const void* b) {
    const long long x = *(const long long*)a, y = *(const long long*)b;
    return (x > y) - (x < y);
}

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("VALDANE_GAP_FILE");
    if (!path || gap_count < 100 || line_count < 100) return;
    qsort(gaps, (size_t)gap_count, sizeof gaps[0], by_value);
    qsort(lines, (size_t)line_count, sizeof lines[0], by_value);
    FILE* out = fopen(path, "a");
    if (!out) return;
    fprintf(out, "%lld %lld %lld %d\n", gaps[gap_count / 2], gaps[gap_count * 9 / 10], lines[line_count / 2], gap_count);
    fclose(out);
}
