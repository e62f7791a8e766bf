// The global operator new and delete of every program that does not bring its own (the
// benchmarks that count allocations do): malloc and free, with the block's usable size counted
// into the meter of the calling thread. The other forms of new and delete of the standard library
// come here through these two.

#include "foundation/qvAllocationMeter.h"

#include <cstdlib>
#include <new>

#include <malloc.h>

// malloc and free keep new and delete paired; GCC cannot see that these replace the global pair
// together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t inSize) {
    for (;;) {
        if (void* thePointer = std::malloc(inSize ? inSize : 1)) {
            if (qvAllocationMeter* theMeter = qvAllocationCount::tMeter)
                theMeter->count(static_cast<std::int64_t>(::malloc_usable_size(thePointer)));
            return thePointer;
        }
        std::new_handler theHandler = std::get_new_handler();
        if (!theHandler) throw std::bad_alloc();
        theHandler();
    }
}

void operator delete(void* inPointer) noexcept {
    if (!inPointer) return;
    if (qvAllocationMeter* theMeter = qvAllocationCount::tMeter)
        theMeter->count(-static_cast<std::int64_t>(::malloc_usable_size(inPointer)));
    std::free(inPointer);
}

void operator delete(void* inPointer, std::size_t) noexcept { operator delete(inPointer); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer its runtime brings every form of new and delete, and would take over the ones
// the standard library otherwise routes through the two above: they are routed here too, so that
// a sanitized daemon measures its commands as the daemons do without it.
void* operator new[](std::size_t inSize) { return operator new(inSize); }

void* operator new(std::size_t inSize, const std::nothrow_t&) noexcept {
    try {
        return operator new(inSize);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t inSize, const std::nothrow_t&) noexcept {
    return operator new(inSize, std::nothrow);
}

void operator delete[](void* inPointer) noexcept { operator delete(inPointer); }
void operator delete[](void* inPointer, std::size_t) noexcept { operator delete(inPointer); }
void operator delete(void* inPointer, const std::nothrow_t&) noexcept { operator delete(inPointer); }
void operator delete[](void* inPointer, const std::nothrow_t&) noexcept { operator delete(inPointer); }
#endif

// Nothing else refers to this file, and a program takes it from the library only while no other
// library defines operator new first; the sanitizer's runtime does, so its builds ask for this
// symbol at the link, which brings the file in.
extern "C" const int qvAllocationCountAnchor = 0;
