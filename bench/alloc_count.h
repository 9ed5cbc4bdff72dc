// Counts the calls of the global operator new, so that the benchmark can show that no timed
// loop allocates (QuantLib and Boost allocate through it when they do).
#ifndef TELMAROK_BENCH_ALLOC_COUNT_H
#define TELMAROK_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {
std::uint64_t allocation_count();
}

#endif
