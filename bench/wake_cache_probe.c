/* What a host's memory costs right after it wakes for a reply: follows a chain through LINES
 * cache lines scattered over 1 MiB right after each reply of an instant responder, then follows it
 * again at once, and prints both medians in microseconds. On a machine whose sleeping CPUs lose
 * their caches (or where the woken thread moves to another CPU), the first walk is several times
 * the second: the host pays for every cache line its code and data touch per exchange.
 *
 *     wake_cache_probe DEVICE [LINES] [EXCHANGES] */
#include "bench_pty.h"

#include <stdint.h>
#include <time.h>

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
    const long long x = *(const long long*)a, y = *(const long long*)b;
    return (x > y) - (x < y);
}

static void* walk(void* p, long steps) {
    for (long i = 0; i < steps; ++i) p = *(void**)p;
    return p;
}

int main(int argc, char** argv) {
    if (argc < 2) { fprintf(stderr, "usage: wake_cache_probe DEVICE [LINES] [EXCHANGES]\n"); return 2; }
    const long lines = argc > 2 ? strtol(argv[2], NULL, 10) : 256;
    const long exchanges = argc > 3 ? strtol(argv[3], NULL, 10) : 20000;
    const size_t slots = (1u << 20) / sizeof(void*), stride = slots / (size_t)lines;
    if (lines < 1 || (size_t)lines > slots / 8 || exchanges < 1) return 2;
    int fd = open_raw(argv[1], B9600, O_NONBLOCK);
    void** memory = calloc(slots, sizeof(void*));
    size_t* order = calloc((size_t)lines, sizeof(size_t));
    long long* cold = calloc((size_t)exchanges, sizeof(long long));
    long long* warm = calloc((size_t)exchanges, sizeof(long long));
    if (fd < 0 || !memory || !order || !cold || !warm) return 1;
    /* One cycle through the lines in a shuffled order, so the prefetcher cannot guess the next. */
    srand(1);
    for (long i = 0; i < lines; ++i) order[i] = (size_t)i * stride;
    for (long i = lines - 1; i > 0; --i) {
        const long j = rand() % (i + 1);
        const size_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (long i = 0; i < lines; ++i) memory[order[i]] = &memory[order[(i + 1) % lines]];
    void* p = &memory[order[0]];
    const unsigned char nop[4] = {0, 0, 0, 0};
    unsigned char reply[4];
    for (long k = 0; k < exchanges; ++k) {
        if (exchange_frame(fd, nop, reply)) return 1;
        const long long t0 = now_ns();
        p = walk(p, lines);
        const long long t1 = now_ns();
        p = walk(p, lines);
        cold[k] = t1 - t0;
        warm[k] = now_ns() - t1;
    }
    qsort(cold, (size_t)exchanges, sizeof *cold, by_value);
    qsort(warm, (size_t)exchanges, sizeof *warm, by_value);
    printf("%.2f %.2f %d\n", cold[exchanges / 2] / 1e3, warm[exchanges / 2] / 1e3, p != NULL);
    return 0;
}
