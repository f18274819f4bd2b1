/* An instant module for the upgrade benchmark on a pseudo-terminal: answers every 4-byte frame at
 * once with status OK, echoing its register and data (DLSTATUS reads VALID), and times the image
 * frames (writes of EAR, 0x10) it receives. Prints the device path, then for every line on stdin
 * prints "<frames> <seconds>" for the image frames since the last such line (first to last frame)
 * and starts counting afresh; stops when stdin closes. */
#include "bench_pty.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(void) {
    int master = serve_pty();
    if (master < 0) return 1;
    unsigned char buf[256], reply[4];
    char line[64];
    size_t have = 0;
    long frames = 0;
    double first = 0, last = 0;
    struct pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) {
            if (!fgets(line, sizeof line, stdin)) break;
            printf("%ld %.9f\n", frames, frames > 1 ? last - first : 0.0);
            fflush(stdout);
            frames = 0;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t n = read(master, buf + have, sizeof buf - have);
        if (n <= 0) continue;
        have += (size_t)n;
        while (have >= 4) {
            unsigned address = buf[1];
            if (address == 0x10 && (buf[0] & 1)) {
                last = now();
                if (frames++ == 0) first = last;
            }
            reply[0] = 0;
            reply[1] = buf[1];
            reply[2] = address == 0x15 ? 0 : buf[2];
            reply[3] = address == 0x15 ? 1 : buf[3];
            reply[0] = (unsigned char)(bip4(reply) << 4);
            if (write(master, reply, 4) != 4) return 1;
            memmove(buf, buf + 4, have - 4);
            have -= 4;
        }
    }
    return 0;
}
