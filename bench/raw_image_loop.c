/* The fastest possible image streaming: opens the device raw at 9600 8N1 (or the rate given after
 * the image), reads an image file, and
 * for every line on stdin sends the image as EAR write frames (one 16-bit word each, with its
 * BIP-4), waiting for each 4-byte reply as the upgrade does, then prints "done". */
#include "bench_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) { fprintf(stderr, "usage: bench_raw_image_loop DEVICE IMAGE [RATE]\n"); return 2; }
    const speed_t speed = speed_arg(argc > 3 ? argv[3] : NULL);
    if (speed == B0) return 2;
    int fd = open_raw(argv[1], speed, 0);
    if (fd < 0) return 1;
    FILE* f = fopen(argv[2], "rb");
    if (!f) { perror("image"); return 1; }
    static unsigned char image[1 << 24];
    size_t size = fread(image, 1, sizeof image, f);
    fclose(f);
    if (size % 2) image[size++] = 0;
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        for (size_t i = 0; i < size; i += 2) {
            unsigned char frame[4] = {0x01, 0x10, image[i], image[i + 1]}, reply[4];
            frame[0] |= (unsigned char)(bip4(frame) << 4);
            if (exchange_frame(fd, frame, reply)) return 1;
        }
        printf("done\n");
        fflush(stdout);
    }
    return 0;
}
