// The writes' yardstick: the whole job of a download done plainly in one
// process, as a page's download is done in the client: open with truncate,
// write the blocks from memory one by one, close. The blocks are read from
// the source file before the clock starts. Prints the job's MB/s, then the
// seconds of its three phases apart: open, the writes, close.
//   mv-bench-plain-write <source file> <out file> <bytes> <block bytes>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "mv-bench-plain-write: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mv-bench-plain-write <source file> <out file> <bytes> <block bytes>\n");
        return 2;
    }
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    const std::size_t block = std::strtoull(argv[4], nullptr, 10);
    if (size == 0 || block == 0 || size % block != 0) {
        std::fprintf(stderr, "mv-bench-plain-write: the bytes must be a whole number of blocks\n");
        return 2;
    }
    std::vector<unsigned char> bytes(size);
    {
        const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
        if (source < 0) return fail("open the source");
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = read(source, bytes.data() + got, size - got);
            if (n <= 0) {
                close(source);
                return fail("read the source");
            }
            got += static_cast<std::size_t>(n);
        }
        close(source);
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("open the out file");
    const auto opened = Clock::now();
    for (std::size_t off = 0; off < size; off += block) {
        std::size_t written = 0;
        while (written < block) {
            const ssize_t n = write(out, bytes.data() + off + written, block - written);
            if (n <= 0) {
                close(out);
                return fail("write");
            }
            written += static_cast<std::size_t>(n);
        }
    }
    const auto written = Clock::now();
    if (close(out) != 0) return fail("close");
    const auto closed = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("%.3f %.6f %.6f %.6f\n", static_cast<double>(size) / 1e6 / seconds(closed - start),
                seconds(opened - start), seconds(written - opened), seconds(closed - written));
    return 0;
}
