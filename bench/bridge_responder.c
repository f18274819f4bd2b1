/* An instant chassis controller for the bridge benchmark on a pseudo-terminal: answers a pass line
 * with "OK;" and every "byp" frame line at once with the short reply line of a unit that echoes the
 * register and data with status OK. Prints the device path, then serves until stdin closes. */
#include "bench_pty.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static void answer(int fd, const char* line) {
    char out[64];
    unsigned c, s, d, a, r, h, l;
    if (strncmp(line, "byp ", 4) == 0 && sscanf(line + 4, "%u,%u,%u,%u,%x,%x,%x", &c, &s, &d, &a, &r, &h, &l) == 7) {
        unsigned char f[4] = {0, (unsigned char)r, (unsigned char)h, (unsigned char)l};
        f[0] = (unsigned char)(bip4(f) << 4);
        snprintf(out, sizeof out, "%02X,%02X,%02X,%02X;\r\n", f[0], f[1], f[2], f[3]);
    } else {
        snprintf(out, sizeof out, "OK;\r\n");
    }
    size_t len = strlen(out);
    if (write(fd, out, len) != (ssize_t)len) exit(1);
}

int main(void) {
    int master = serve_pty();
    if (master < 0) return 1;
    char buf[512];
    size_t have = 0;
    struct pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) break; /* stdin closed or written: stop */
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t n = read(master, buf + have, sizeof buf - 1 - have);
        if (n <= 0) continue;
        have += (size_t)n;
        buf[have] = '\0';
        char* end;
        while ((end = memchr(buf, ';', have)) != NULL) {
            *end = '\0';
            answer(master, buf);
            size_t used = (size_t)(end - buf) + 1;
            memmove(buf, buf + used, have - used);
            have -= used;
        }
        if (have == sizeof buf - 1) have = 0; /* a line that never ends: drop it */
    }
    return 0;
}
