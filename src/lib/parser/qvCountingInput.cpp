/*
 * Puts a chunk buffer between a source stream and its reader, so that the reading position can be
 * told without asking the source. underflow fills the chunk, xsgetn drains it or bypasses it for
 * large reads, and seekoff leads to seekpos except for moves from the end. They share itsBase, the
 * source position of the chunk's first byte, or -1 when unknown; code that replaces the chunk must
 * update it too. The source itself stands at the chunk's end, ahead of the reader.
 */
#include "parser/qvCountingInput.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

void qvCountingBuffer::Unmap::operator()(char* inBlock) const noexcept { ::munmap(inBlock, kChunk); }

std::unique_ptr<char[], qvCountingBuffer::Unmap> qvCountingBuffer::mapBlock() {
    void* theBlock = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
    if (theBlock == MAP_FAILED) throw std::bad_alloc();
    return std::unique_ptr<char[], Unmap>(static_cast<char*>(theBlock));
}

qvCountingBuffer::qvCountingBuffer(std::streambuf* inSource) : itsSource(inSource), itsChunk(mapBlock()) {
    // A source that cannot tell its position, such as a pipe, answers -1. Reading still works
    // then, but no position is reported.
    const pos_type theStart = itsSource ? itsSource->pubseekoff(0, std::ios_base::cur, std::ios_base::in) : pos_type(-1);
    itsBase = theStart == pos_type(-1) ? -1 : static_cast<std::int64_t>(theStart);
    setg(itsChunk.get(), itsChunk.get(), itsChunk.get());
}

qvCountingBuffer::int_type qvCountingBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!itsSource) return traits_type::eof();
    // The used-up chunk is counted before the new one replaces it: base 100 with 40 bytes buffered
    // becomes 140. At the end of input the area is left empty, so repeated calls add nothing.
    if (itsBase >= 0) itsBase += egptr() - eback();
    const std::streamsize theRead = itsSource->sgetn(itsChunk.get(), static_cast<std::streamsize>(kChunk));
    setg(itsChunk.get(), itsChunk.get(), itsChunk.get() + (theRead > 0 ? theRead : 0));
    return theRead > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize qvCountingBuffer::xsgetn(char* outBytes, std::streamsize inCount) {
    std::streamsize theDone = 0;
    while (theDone < inCount) {
        // A chunk's worth or more, with nothing buffered, is read into the caller's room itself:
        // going through the chunk would copy every byte once more.
        if (gptr() == egptr() && itsSource && inCount - theDone >= static_cast<std::streamsize>(kChunk)) {
            if (itsBase >= 0) itsBase += egptr() - eback();
            // Emptying the area keeps the chunk just counted from being added again by the next
            // refill.
            setg(itsChunk.get(), itsChunk.get(), itsChunk.get());
            const std::streamsize theRead = itsSource->sgetn(outBytes + theDone, inCount - theDone);
            if (theRead <= 0) break;
            if (itsBase >= 0) itsBase += theRead;
            theDone += theRead;
            continue;
        }
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        const std::streamsize theTake = std::min<std::streamsize>(inCount - theDone, egptr() - gptr());
        traits_type::copy(outBytes + theDone, gptr(), static_cast<std::size_t>(theTake));
        gbump(static_cast<int>(theTake));
        theDone += theTake;
    }
    return theDone;
}

qvCountingBuffer::pos_type qvCountingBuffer::seekoff(off_type inOffset, std::ios_base::seekdir inWay,
                                                     std::ios_base::openmode inMode) {
    if (!itsSource || !(inMode & std::ios_base::in)) return pos_type(-1);
    // With base 100 and 7 bytes taken from the chunk, the reader is at 107, wherever the source
    // stands.
    const std::int64_t theHere = itsBase < 0 ? -1 : itsBase + (gptr() - eback());
    if (inWay == std::ios_base::cur) {
        // A pure position query, as tellg makes, leaves both the buffer and the source alone.
        if (inOffset == 0) return theHere < 0 ? pos_type(-1) : pos_type(theHere);
        if (theHere < 0) return pos_type(-1);
        return seekpos(pos_type(theHere + inOffset), inMode);
    }
    if (inWay == std::ios_base::beg) return seekpos(pos_type(inOffset), inMode);
    // From the end: the source moves; what was buffered no longer follows it.
    const pos_type theEnd = itsSource->pubseekoff(inOffset, std::ios_base::end, std::ios_base::in);
    if (theEnd == pos_type(-1)) return theEnd;
    itsBase = static_cast<std::int64_t>(theEnd);
    setg(itsChunk.get(), itsChunk.get(), itsChunk.get());
    return theEnd;
}

qvCountingBuffer::pos_type qvCountingBuffer::seekpos(pos_type inPosition, std::ios_base::openmode inMode) {
    if (!itsSource || !(inMode & std::ios_base::in)) return pos_type(-1);
    const std::int64_t theTarget = static_cast<std::int64_t>(inPosition);
    // Within the buffered chunk nothing needs to be read again.
    if (itsBase >= 0 && theTarget >= itsBase && theTarget <= itsBase + (egptr() - eback())) {
        setg(eback(), eback() + (theTarget - itsBase), egptr());
        return inPosition;
    }
    const pos_type theNew = itsSource->pubseekpos(inPosition, std::ios_base::in);
    if (theNew == pos_type(-1)) return theNew;
    // A successful seek also sets the base when it was unknown before; a failed one has returned
    // with buffer and base unchanged.
    itsBase = static_cast<std::int64_t>(theNew);
    setg(itsChunk.get(), itsChunk.get(), itsChunk.get());
    return theNew;
}

qvCountingInput::qvCountingInput(std::istream& inSource)
    : std::istream(nullptr), itsBuffer(inSource.rdbuf()) {
    // The base class is constructed before itsBuffer, so it starts with a null buffer and
    // therefore with badbit set. Attaching the buffer clears the state, which is why the source's
    // error bits are copied only afterwards.
    rdbuf(&itsBuffer);
    if (!inSource.good()) setstate(inSource.rdstate());
}
