/* The yardstick for the exchange benchmark: a minimal client that sends the
 * two reading commands and reads each reply in bulk (one poll and one read
 * of everything queued per wake-up), nothing else.
 * Plain C style on purpose: nothing of the program is used.
 * Usage: varnel-bench-reference DEVICE CHAINS
 * Prints one line per chain (items then values): microseconds; then the
 * bytes sent and received per chain. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static size_t frame(unsigned char* out, unsigned code, const char* text) {
    size_t n = strlen(text), i;
    unsigned char lrc = 0;
    memcpy(out, "\x51\x4B\x54\x57", 4);
    out[4] = (unsigned char)(code >> 8);
    out[5] = (unsigned char)code;
    out[6] = (unsigned char)(n >> 8);
    out[7] = (unsigned char)n;
    memcpy(out + 8, text, n);
    for (i = 0; i < n + 8; ++i) lrc ^= out[i];
    out[n + 8] = lrc;
    return n + 9;
}

/* Sends one command and reads until its whole reply frame is in. */
static long exchange(int fd, unsigned code, const char* text, long* sent) {
    unsigned char buf[8192];
    size_t n = frame(buf, code, text), have = 0, need = 8;
    struct pollfd p = {fd, POLLIN, 0};
    if (write(fd, buf, n) != (ssize_t)n) exit(2);
    *sent += (long)n;
    while (have < need) {
        if (poll(&p, 1, 5000) <= 0) exit(3);
        ssize_t got = read(fd, buf + have, sizeof buf - have);
        if (got <= 0) exit(4);
        have += (size_t)got;
        if (have >= 8) need = 9 + ((size_t)buf[6] << 8 | buf[7]);
    }
    return (long)have;
}

int main(int argc, char** argv) {
    struct termios tio;
    struct timespec a, b;
    long sent = 0, received = 0;
    int chains = argc > 2 ? atoi(argv[2]) : 1, i;
    int fd = argc > 1 ? open(argv[1], O_RDWR | O_NOCTTY) : -1;
    if (fd < 0 || tcgetattr(fd, &tio) < 0) return 1;
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    for (i = 0; i < chains; ++i) {
        sent = 0;
        clock_gettime(CLOCK_MONOTONIC, &a);
        received = exchange(fd, 5, "#GET_PARAM.ITEMS", &sent);
        received += exchange(fd, 6, "#GET_PARAM.VALUE", &sent);
        clock_gettime(CLOCK_MONOTONIC, &b);
        printf("%ld\n", (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000);
    }
    printf("bytes %ld %ld\n", sent, received);
    return 0;
}
