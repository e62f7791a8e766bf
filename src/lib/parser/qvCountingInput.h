#pragma once
// An input stream over another stream's buffer that reads it in large chunks and knows its own
// read position. The lexer asks for the stream position at every line; on a file buffer each
// such question is a system call, here it is a subtraction.

#include "foundation/qvBlockStreamBuffer.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

class qvCountingBuffer : public qvBlockStreamBuffer {
public:
    explicit qvCountingBuffer(std::streambuf* inSource);
    qvCountingBuffer(const qvCountingBuffer&) = delete;
    qvCountingBuffer& operator=(const qvCountingBuffer&) = delete;

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* outBytes, std::streamsize inCount) override;
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inWay, std::ios_base::openmode inMode) override;
    pos_type seekpos(pos_type inPosition, std::ios_base::openmode inMode) override;

private:
    static constexpr std::size_t kChunk = 1 << 16;
    // The block is mapped straight from the system, not taken from the heap: giving a block of
    // this size back to the heap makes the allocator first sort every small block freed during
    // the load, which costs a large zone tens of milliseconds at the end of each read.
    struct Unmap {
        void operator()(char* inBlock) const noexcept;
    };
    static std::unique_ptr<char[], Unmap> mapBlock();

    std::streambuf* itsSource;
    // The source position of the first buffered byte; -1 when the source cannot tell.
    std::int64_t itsBase = 0;
    std::unique_ptr<char[], Unmap> itsChunk;
};

// Owns its buffer; the source stream must outlive it.
class qvCountingInput : public std::istream {
public:
    explicit qvCountingInput(std::istream& inSource);

private:
    qvCountingBuffer itsBuffer;
};
