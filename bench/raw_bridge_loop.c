/* The fastest possible bridge host: opens the device raw at 115200 8N1, then for each count read
 * from stdin runs that many exchanges of the NOP frame line "byp 1,1,1,0,00,00,00;" and its reply
 * line (read up to its ";"), and prints the exchanges per second. */
#include "bench_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) { fprintf(stderr, "usage: bench_raw_bridge_loop DEVICE\n"); return 2; }
    int fd = open_raw(argv[1], B115200, 0);
    if (fd < 0) return 1;
    const char* line = "byp 1,1,1,0,00,00,00;";
    const size_t len = strlen(line);
    long count;
    char reply[256];
    while (scanf("%ld", &count) == 1) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        for (long i = 0; i < count; ++i) {
            if (write(fd, line, len) != (ssize_t)len) { perror("write"); return 1; }
            size_t got = 0;
            while (!memchr(reply, ';', got)) {
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 1000) <= 0) { fprintf(stderr, "no reply\n"); return 1; }
                ssize_t n = read(fd, reply + got, sizeof reply - got);
                if (n > 0) got += (size_t)n;
            }
        }
        clock_gettime(CLOCK_MONOTONIC, &b);
        printf("%.1f\n", (double)count / ((double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9));
        fflush(stdout);
    }
    return 0;
}
