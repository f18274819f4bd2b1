/* Helpers shared by the benchmark's instant responders and raw host loops. */
#ifndef VALDANE_BENCH_PTY_H
#define VALDANE_BENCH_PTY_H

#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

/* Opens a raw pseudo-terminal, keeps its slave side open (so the line stays up between client
 * opens), prints the slave's path on stdout and returns the master, or -1. */
static inline int serve_pty(void) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) { perror("pty"); return -1; }
    struct termios t;
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    const char* path = ptsname(master);
    if (open(path, O_RDWR | O_NOCTTY) < 0) { perror(path); return -1; }
    printf("%s\n", path);
    fflush(stdout);
    return master;
}

/* Opens a serial device raw, 8N1, at the given speed; -1 on failure. */
static inline int open_raw(const char* device, speed_t speed, int flags) {
    int fd = open(device, O_RDWR | O_NOCTTY | flags);
    if (fd < 0) { perror(device); return -1; }
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

/* The speed of a rate given on the command line (absent: 9600); B0 for one it does not know. */
static inline speed_t speed_arg(const char* text) {
    const long rate = text ? strtol(text, NULL, 10) : 9600;
    switch (rate) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: fprintf(stderr, "unknown rate %s\n", text); return B0;
    }
}

/* Writes a 4-byte frame and waits (poll, then read) for the 4-byte reply; 0, or 1 after saying why. */
static inline int exchange_frame(int fd, const unsigned char* frame, unsigned char* reply) {
    if (write(fd, frame, 4) != 4) { perror("write"); return 1; }
    size_t got = 0;
    while (got < 4) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 250) <= 0) { fprintf(stderr, "no reply\n"); return 1; }
        ssize_t n = read(fd, reply + got, 4 - got);
        if (n > 0) got += (size_t)n;
    }
    return 0;
}

/* BIP-4 of a 4-byte frame (the high nibble of byte 0 left out). */
static inline unsigned bip4(const unsigned char* b) {
    unsigned x = (b[0] & 0x0Fu) ^ b[1] ^ b[2] ^ b[3];
    return (x >> 4) ^ (x & 0x0Fu);
}

#endif
