/* The fastest possible host: opens the device raw at 9600 8N1 (or the rate given after it), then for each count read from stdin
 * runs that many write/poll/read NOP exchanges and prints the exchanges per second. Staying alive
 * between bursts keeps it as warm as the host it is compared with. */
#include "bench_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int burst(int fd, long count, double* rate) {
    const unsigned char nop[4] = {0, 0, 0, 0};
    unsigned char reply[4];
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < count; ++i) {
        if (exchange_frame(fd, nop, reply)) return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    *rate = (double)count / ((double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) { fprintf(stderr, "usage: raw_nop_loop DEVICE [RATE]  (counts on stdin)\n"); return 2; }
    const speed_t speed = speed_arg(argc > 2 ? argv[2] : NULL);
    if (speed == B0) return 2;
    int fd = open_raw(argv[1], speed, O_NONBLOCK);
    if (fd < 0) return 1;
    long count;
    while (scanf("%ld", &count) == 1) {
        double rate;
        if (burst(fd, count, &rate)) return 1;
        printf("%.1f\n", rate);
        fflush(stdout);
    }
    return 0;
}
