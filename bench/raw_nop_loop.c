/* The fastest possible host: opens the device raw at 9600 8N1 and runs N write/poll/read NOP
 * exchanges. Prints the exchanges per second. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) { fprintf(stderr, "usage: raw_nop_loop DEVICE COUNT\n"); return 2; }
    long count = atol(argv[2]);
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) { perror(argv[1]); return 1; }
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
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
    double s = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    printf("%.1f\n", (double)count / s);
    return 0;
}
