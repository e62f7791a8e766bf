#pragma once
// The growth of a record collection's vectors: by a quarter. The vectors of a large zone are its
// largest arrays after the records, and doubling would leave up to half of each unused.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qvCompactGrowth {

// The rare growth stays out of line, so that the common append is a store and a compare.
template <typename T>
[[gnu::noinline]] void grow(std::vector<T>& ioVector) {
    ioVector.reserve(ioVector.size() + ioVector.size() / 4 + 8);
}

template <typename T>
inline void append(std::vector<T>& ioVector, T inValue) {
    if (ioVector.size() == ioVector.capacity()) [[unlikely]]
        grow(ioVector);
    ioVector.push_back(inValue);
}

// Room for inCount more at the end, as that many appends would have made at the least.
template <typename T>
void reserve(std::vector<T>& ioVector, std::size_t inCount) {
    const std::size_t theNeeded = ioVector.size() + inCount;
    if (theNeeded > ioVector.capacity())
        ioVector.reserve(std::max(theNeeded, ioVector.size() + ioVector.size() / 4 + 8));
}

}  // namespace qvCompactGrowth
