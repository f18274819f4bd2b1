/* A minimal instant responder on a pseudo-terminal: answers every 4-byte frame at once with a
 * well-formed NOP reply, or ("silent") never answers. Prints the device path, then serves until
 * stdin closes. Used by link_bench.py to measure the link against the fastest possible module. */
#include "bench_pty.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int silent = argc > 1 && strcmp(argv[1], "silent") == 0;
    int spin = argc > 1 && strcmp(argv[1], "spin") == 0;
    int master = serve_pty();
    if (master < 0) return 1;
    /* NOP reply: status OK, register 0, data 0; its BIP-4 is 0. */
    const unsigned char reply[4] = {0, 0, 0, 0};
    unsigned char buf[256];
    size_t have = 0;
    struct pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
    if (spin) fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (;;) {
        if (poll(fds, 2, spin ? 0 : -1) < 0) continue;
        if (fds[1].revents) break; /* stdin closed or written: stop */
        if (!spin && !(fds[0].revents & POLLIN)) continue;
        ssize_t n = read(master, buf + have, sizeof buf - have);
        if (n <= 0) continue;
        have += (size_t)n;
        while (have >= 4) {
            if (!silent && write(master, reply, 4) != 4) return 1;
            memmove(buf, buf + 4, have - 4);
            have -= 4;
        }
    }
    return 0;
}
