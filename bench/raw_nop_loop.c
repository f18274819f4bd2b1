/* The fastest possible host: opens the device raw at 9600 8N1, then for each count read from stdin
 * runs that many write/poll/read NOP exchanges and prints the exchanges per second. Staying alive
 * between bursts keeps it as warm as the host it is compared with. */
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
        if (write(fd, nop, 4) != 4) { perror("write"); return 1; }
        size_t got = 0;
        while (got < 4) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 250) <= 0) { fprintf(stderr, "no reply\n"); return 1; }
            ssize_t n = read(fd, reply + got, 4 - got);
            if (n > 0) got += (size_t)n;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &b);
    *rate = (double)count / ((double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) { fprintf(stderr, "usage: raw_nop_loop DEVICE  (counts on stdin)\n"); return 2; }
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) { perror(argv[1]); return 1; }
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
    long count;
    while (scanf("%ld", &count) == 1) {
        double rate;
        if (burst(fd, count, &rate)) return 1;
        printf("%.1f\n", rate);
        fflush(stdout);
    }
    return 0;
}
