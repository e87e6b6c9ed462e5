// The baseline of the end-to-end benchmark: the least a program must do to take continuous
// readings off the socket and log them. Plain C++ and POSIX, no Qt, no device object: it sends
// the start frame it is given, reads the stream for a while, decodes each reading block of a
// measuring range and writes the same lines into the same files as the tool (one file per
// channel, chN_yyyymmddhhmmss.txt, lines "N   \thh:mm:ss:zzz   \tVALUE\r\n"), handing the lines
// to the system every 100 ms. Then it sends the stop frame and drains the socket briefly.
//
//   bare_reader PORT FOLDER SECONDS START_HEX STOP_HEX

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
// Reads the text two hex digits at a time. A trailing odd digit is dropped because the loop needs
// both characters, so "0a1" gives the single byte 0x0a.
std::vector<unsigned char> fromHex(const char *hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back((unsigned char)std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16));
    return out;
}

// Gives wall-clock milliseconds since the epoch. The same value drives both the deadlines and the
// time-of-day text.
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "hh:mm:ss:zzz" of the local time, broken down once a second.
void timeText(long long ms, char out[12]) {
    // These statics are shared by every call. localtime_r runs only when the second changes, and
    // every other call reuses the cached "hh:mm:ss".
    static std::time_t second = -1;
    static char hms[9];
    const std::time_t s = std::time_t(ms / 1000);
    if (s != second) {
        std::tm t{};
        localtime_r(&s, &t);
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        second = s;
    }
    // Writes exactly 12 characters with no terminator; the caller appends exactly 12. For example,
    // ms ending in 1234 gives m = 234 and the tail ":234".
    std::memcpy(out, hms, 8);
    const int m = int(ms % 1000);
    out[8] = ':';
    out[9] = char('0' + m / 100);
    out[10] = char('0' + m / 10 % 10);
    out[11] = char('0' + m % 10);
}

// magnitude / 10^decimals as the shortest exact decimal.
int valueText(std::uint32_t mag, int decimals, bool negative, char *out) {
    // Zero prints as "0" with no sign, even when negative is set.
    if (mag == 0) {
        out[0] = '0';
        return 1;
    }
    char digits[16];
    int nd = 0;
    // Collects digits least significant first. A 32-bit magnitude has at most 10 digits, so 16 is
    // enough.
    for (; mag; mag /= 10)
        digits[nd++] = char('0' + mag % 10);
    // skip counts the trailing zeros of the fraction so they can be dropped. For example, 12500
    // with 4 decimals stores "00521", gets skip = 2, and prints "1.25".
    int skip = 0;
    while (skip < decimals && skip < nd && digits[skip] == '0')
        ++skip;
    int len = 0;
    if (negative) out[len++] = '-';
    // When there is no integer part, the output is padded after "0.". For example, 5 with 3
    // decimals gives "0.005", while 100 with 2 decimals takes the other branch and gives "1".
    if (nd <= decimals) {
        out[len++] = '0';
        if (skip < decimals) {
            out[len++] = '.';
            for (int i = 0; i < decimals - nd; ++i)
                out[len++] = '0';
            for (int i = nd - 1; i >= skip; --i)
                out[len++] = digits[i];
        }
    } else {
        for (int i = nd - 1; i >= decimals; --i)
            out[len++] = digits[i];
        if (skip < decimals) {
            out[len++] = '.';
            for (int i = decimals - 1; i >= skip; --i)
                out[len++] = digits[i];
        }
    }
    return len;
}

// Maps a range code to the decimals of its reading. -1 makes the caller skip the block.
int decimalsOf(int code) {
    switch (code) {
    case 0: case 1: return 5;
    case 2: case 3: case 6: case 7: case 8: case 9: return 4;
    case 4: case 5: return 6;
    case 10: case 11: return 3;
    case 200: case 216: return 2;
    default: return -1;
    }
}

// Holds the state of one channel: its file, the lines not yet written, and the next record number,
// starting at 1.
struct Log {
    FILE *file = nullptr;
    std::string lines;
    long long record = 1;
};
} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bare_reader PORT FOLDER SECONDS START_HEX STOP_HEX\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string folder = argv[2];
    const double seconds = std::atof(argv[3]);
    const std::vector<unsigned char> start = fromHex(argv[4]), stop = fromHex(argv[5]);
    // Loads TZ, so localtime_r gives local time.
    tzset();

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        return 1;
    }
    int one = 1;
    // Turns off Nagle's delay, so the short start and stop frames go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Indexed directly by channel 1..16; entry 0 stays unused.
    Log logs[17];
    char stamp[16];
    {
        const std::time_t s = std::time(nullptr);
        std::tm t{};
        localtime_r(&s, &t);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &t);
    }
    // The start frame is taken as 10-byte blocks whose first byte names the channel. A file opens
    // once per named channel: repeats, out-of-range channels and a short tail are skipped. All
    // files share one stamp.
    for (size_t i = 0; i + 10 <= start.size(); i += 10) {
        const int ch = start[i];
        if (ch < 1 || ch > 16 || logs[ch].file) continue;
        const std::string name = folder + "/ch" + std::to_string(ch) + "_" + stamp + ".txt";
        logs[ch].file = std::fopen(name.c_str(), "wb");
        if (!logs[ch].file) {
            std::perror(name.c_str());
            return 1;
        }
        // The files are unbuffered, so the 100 ms batching in `lines` is the only buffering.
        std::setvbuf(logs[ch].file, nullptr, _IONBF, 0);
    }
    // A partial write of the start frame ends the program, leaving the files already created.
    if (write(fd, start.data(), start.size()) != ssize_t(start.size())) return 1;

    static unsigned char buffer[1 << 20];
    size_t have = 0;
    const long long begin = nowMs();
    long long lastFlush = begin, stopAt = begin + (long long)(seconds * 1000), endAt = -1;
    const auto flush = [&] {
        for (Log &l : logs)
            if (l.file && !l.lines.empty()) {
                std::fwrite(l.lines.data(), 1, l.lines.size(), l.file);
                l.lines.clear();
            }
    };
    for (;;) {
        const long long now = nowMs();
        // The stop frame is sent once. endAt then allows 300 ms of draining.
        if (endAt < 0 && now >= stopAt) {
            if (write(fd, stop.data(), stop.size()) != ssize_t(stop.size())) break;
            endAt = now + 300;
        }
        if (endAt >= 0 && now >= endAt) break;
        pollfd p{fd, POLLIN, 0};
        // The 20 ms poll keeps the deadlines and idle flushes running while no data arrives.
        if (poll(&p, 1, 20) <= 0) {
            if (now - lastFlush >= 100) flush(), lastFlush = now;
            continue;
        }
        const ssize_t got = read(fd, buffer + have, sizeof buffer - have);
        // End of stream or an error leaves the loop; the lines gathered so far are still written.
        if (got <= 0) break;
        have += size_t(got);
        char time[12];
        timeText(nowMs(), time); // one clock read per chunk
        size_t pos = 0;
        // A tail shorter than 10 bytes stays in the buffer for the next read.
        for (; pos + 10 <= have; pos += 10) {
            const unsigned char *b = buffer + pos;
            const int ch = b[0];
            if (b[1] != 0 || ch < 1 || ch > 16 || !logs[ch].file) continue;
            // Range bytes of 200 and above are used whole; others keep only their low 5 bits. For
            // example, 0x23 gives code 3, which has 4 decimals.
            const int rb = b[3], code = rb >= 200 ? rb : (rb & 0x1F);
            const int decimals = decimalsOf(code);
            if (decimals < 0) continue;
            // Assembles a big-endian word from bytes 4..7.
            const std::uint32_t word = (std::uint32_t(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
            // For codes of 200 and above, the top bit is the sign. Otherwise, odd codes below 10
            // are negative. For example, code 3 with word 12345 gives "-1.2345".
            bool negative = code >= 200 ? (word & 0x80000000u) != 0 : (code < 10 && (code & 1));
            char text[24];
            const int n = valueText(word & 0x7FFFFFFFu, decimals, negative, text);
            Log &l = logs[ch];
            l.lines += std::to_string(l.record++);
            l.lines.append("   \t", 4);
            l.lines.append(time, 12);
            l.lines.append("   \t", 4);
            l.lines.append(text, size_t(n));
            l.lines.append("\r\n", 2);
        }
        // Moves the unconsumed tail to the front of the buffer.
        std::memmove(buffer, buffer + pos, have - pos);
        have -= pos;
        if (nowMs() - lastFlush >= 100) flush(), lastFlush = nowMs();
    }
    // Writes what remains before the files close.
    flush();
    for (Log &l : logs)
        if (l.file) std::fclose(l.file);
    close(fd);
    return 0;
}
