/* The plainest TCP host: connects to HOST PORT with TCP_NODELAY, then for each count read from stdin
 * runs that many write/poll/read NOP exchanges and prints the exchanges per second and the median,
 * 99th-percentile and longest exchange times in microseconds. Stays connected between bursts, as the host
 * it is compared with does. */
#include "bench_pty.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double seconds_between(const struct timespec* a, const struct timespec* b) {
    return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static int connect_to(const char* host, const char* port) {
    struct addrinfo hints, *found;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &found) != 0) { fprintf(stderr, "cannot find %s\n", host); return -1; }
    int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) { perror("connect"); freeaddrinfo(found); return -1; }
    freeaddrinfo(found);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int main(int argc, char** argv) {
    if (argc < 3) { fprintf(stderr, "usage: raw_tcp_nop_loop HOST PORT  (counts on stdin)\n"); return 2; }
    int fd = connect_to(argv[1], argv[2]);
    if (fd < 0) return 1;
    const unsigned char nop[4] = {0, 0, 0, 0};
    unsigned char reply[4];
    long count;
    while (scanf("%ld", &count) == 1 && count > 0) {
        double* times = malloc((size_t)count * sizeof *times);
        if (!times) return 1;
        struct timespec start, a, b;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (long i = 0; i < count; ++i) {
            clock_gettime(CLOCK_MONOTONIC, &a);
            if (exchange_frame(fd, nop, reply)) return 1;
            clock_gettime(CLOCK_MONOTONIC, &b);
            times[i] = seconds_between(&a, &b);
        }
        const double total = seconds_between(&start, &b);
        qsort(times, (size_t)count, sizeof *times, by_value);
        printf("%.1f %.1f %.1f %.1f\n", (double)count / total, times[count / 2] * 1e6, times[(count * 99) / 100] * 1e6,
               times[count - 1] * 1e6);
        fflush(stdout);
        free(times);
    }
    return 0;
}
