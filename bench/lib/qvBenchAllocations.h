#pragma once
// Every allocation of a benchmark program counted, through the replaced global operator new, for
// the benchmarks that report allocations per call or per record. A replacement may not be
// inline: one source file of a program includes this.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qvbench {
inline std::atomic<std::uint64_t> gAllocations{0};
}  // namespace qvbench

// malloc and free keep new and delete paired; GCC cannot see that these replace the global pair
// together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t inSize) {
    qvbench::gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* thePointer = std::malloc(inSize ? inSize : 1)) return thePointer;
    throw std::bad_alloc();
}
void operator delete(void* inPointer) noexcept { std::free(inPointer); }
void operator delete(void* inPointer, std::size_t) noexcept { std::free(inPointer); }
