#pragma once
// One owned heap block of bytes with its size. The caller chooses per call whether running out
// of memory throws std::bad_alloc or leaves the block null.

#include <cstdint>

class qvAlloc {
public:
    // A size of 0 is reported as an assertion and gives a zero-size block.
    explicit qvAlloc(std::uint32_t inSize, bool inThrow = true);
    // Adopts a block allocated with new[].
    qvAlloc(std::uint8_t* inBlock, std::uint32_t inSize);
    // A block of its own with the other's bytes (none copied when a non-throwing allocation failed).
    qvAlloc(const qvAlloc& inOther, bool inThrow = true);
    qvAlloc& operator=(const qvAlloc&) = delete;
    virtual ~qvAlloc();

    // Releases the block and allocates anew; true when a block exists afterwards.
    bool allocate(std::uint32_t inSize, bool inThrow = true);
    // Grows the block keeping its bytes at the start; a smaller or equal size changes nothing.
    // A failed non-throwing allocation returns false and leaves the buffer unchanged.
    bool reserve(std::uint32_t inSize, bool inThrow = true);
    void adopt(std::uint8_t* inBlock, std::uint32_t inSize);
    void release();

    std::uint8_t* getData() { return itsData; }
    const std::uint8_t* getData() const { return itsData; }
    std::uint32_t getSize() const { return itsSize; }

private:
    static std::uint8_t* newBlock(std::uint32_t inSize, bool inThrow);

    std::uint8_t* itsData = nullptr;
    std::uint32_t itsSize = 0;
};
