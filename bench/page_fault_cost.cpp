// What this machine charges for memory that a process gives back and then touches again: the figures that
// bench/computer_stream.sh prints beside its frame gaps. A web engine's allocator returns freed pages to the
// system and faults them in again as a page allocates; where a first touch of a page costs tens of times
// what it costs on an ordinary machine, one frame that reuses a few megabytes of such memory misses many
// frames' worth of time, whatever the page does.
//
// Usage: page_fault_cost [--megabytes N] [--rounds N]
// Prints one line: the median, over the rounds, of the microseconds per 4 KiB page of a first write to fresh
// anonymous memory, and of giving the pages back (madvise MADV_DONTNEED).
#include "median.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::size_t megabytes = 256;
    int rounds = 7;
};

bool read_options(int argc, char** argv, Options& options) {
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view name = argv[index];
        const long value = std::strtol(argv[index + 1], nullptr, 10);
        if (value <= 0) {
            return false;
        }
        if (name == "--megabytes") {
            options.megabytes = std::size_t(value);
        } else if (name == "--rounds") {
            options.rounds = int(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

// An anonymous mapping, unmapped when it goes.
class Mapping {
public:
    explicit Mapping(std::size_t size)
        : m_size(size),
          m_data(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (valid()) {
            munmap(m_data, m_size);
        }
    }
    [[nodiscard]] bool valid() const { return m_data != MAP_FAILED; }
    [[nodiscard]] char* bytes() const { return static_cast<char*>(m_data); }
    [[nodiscard]] std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    void* m_data;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--megabytes N] [--rounds N]\n", argv[0]);
        return 2;
    }
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const Mapping memory(options.megabytes << 20);
    if (!memory.valid()) {
        std::fprintf(stderr, "page_fault_cost: could not map %zu MB: %s\n", options.megabytes,
                     std::strerror(errno));
        return 1;
    }
    const double pages = double(memory.size() / page);
    std::vector<double> touch_us;
    std::vector<double> give_back_us;
    using clock = std::chrono::steady_clock;
    for (int round = 0; round < options.rounds; ++round) {
        const auto start = clock::now();
        for (std::size_t offset = 0; offset < memory.size(); offset += page) {
            // volatile: the write is the measurement, the compiler may not drop it.
            *static_cast<volatile char*>(memory.bytes() + offset) = 1;
        }
        const auto touched = clock::now();
        if (madvise(memory.bytes(), memory.size(), MADV_DONTNEED) != 0) {
            std::fprintf(stderr, "page_fault_cost: madvise failed: %s\n", std::strerror(errno));
            return 1;
        }
        const auto given_back = clock::now();
        touch_us.push_back(std::chrono::duration<double, std::micro>(touched - start).count() / pages);
        give_back_us.push_back(std::chrono::duration<double, std::micro>(given_back - touched).count() /
                               pages);
    }
    std::printf("page_fault_cost: first write to a given-back page %.2f us, giving a page back %.3f us "
                "(medians of %d rounds over %zu MB)\n",
                median(touch_us), median(give_back_us), options.rounds, options.megabytes);
    return 0;
}
