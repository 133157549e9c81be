/*
 * Replaces the program's operator new and delete with malloc and free, adding one to a shared
 * atomic counter on each allocation, and takes the median of a series.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

long allocationsSoFar() { return g_allocations.load(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper middle value: index 2 of 4.
    return values[values.size() / 2];
}

}  // namespace bench
