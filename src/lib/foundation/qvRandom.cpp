#include "foundation/qvRandom.h"

#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "foundation/qvTimer.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// The seed of every default-constructed generator, stirred by every output of every generator.
std::atomic<std::uint32_t>& seedWord() {
    static std::atomic<std::uint32_t> theWord{qvDateTime(true, false).getSeconds() ^ qvTimer::getTickCount()};
    return theWord;
}

// Set before main runs, as the generators made during start-up expect.
[[maybe_unused]] const bool gSeedWordSet = (seedWord(), true);

std::atomic<bool> gCLibrarySeeded{false};

void seedCLibraryOnce() {
    if (!gCLibrarySeeded.load(std::memory_order_relaxed)) reseedRandom();
}

constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7fffffffu;
constexpr std::uint32_t kMatrixA = 0x9908b0dfu;
constexpr int kShift = 397;

}  // namespace

qvRandom::qvRandom() {
    std::uint32_t theKeys[5] = {seedWord().load(std::memory_order_relaxed), 0, 0, 0, 0};
    if (!systemBytes(theKeys + 1, sizeof(theKeys) - sizeof(theKeys[0]))) {
        // Without the system source the clock still separates generators made apart.
        theKeys[1] = qvTimer::getTickCount();
        theKeys[2] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
    }
    seedByArray(theKeys, 5);
}

qvRandom::qvRandom(std::uint32_t inSeed) { seed(inSeed); }

qvRandom::qvRandom(const std::uint32_t* inKeys, std::size_t inCount) { seedByArray(inKeys, inCount); }

void qvRandom::seed(std::uint32_t inSeed) {
    itsState[0] = inSeed;
    for (int i = 1; i < kStateSize; ++i) {
        itsState[i] = 1812433253u * (itsState[i - 1] ^ (itsState[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    itsIndex = kStateSize;
}

void qvRandom::seedByArray(const std::uint32_t* inKeys, std::size_t inCount) {
    seed(19650218u);
    int i = 1;
    std::size_t j = 0;
    for (std::size_t k = (kStateSize > static_cast<int>(inCount) ? kStateSize : inCount); k > 0; --k) {
        itsState[i] = (itsState[i] ^ ((itsState[i - 1] ^ (itsState[i - 1] >> 30)) * 1664525u)) +
                      (inCount > 0 ? inKeys[j] : 0u) + static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= kStateSize) {
            itsState[0] = itsState[kStateSize - 1];
            i = 1;
        }
        if (j >= inCount) j = 0;
    }
    for (int k = kStateSize - 1; k > 0; --k) {
        itsState[i] = (itsState[i] ^ ((itsState[i - 1] ^ (itsState[i - 1] >> 30)) * 1566083941u)) -
                      static_cast<std::uint32_t>(i);
        ++i;
        if (i >= kStateSize) {
            itsState[0] = itsState[kStateSize - 1];
            i = 1;
        }
    }
    itsState[0] = 0x80000000u;
    itsIndex = kStateSize;
}

void qvRandom::regenerate() {
    for (int k = 0; k < kStateSize; ++k) {
        const std::uint32_t y = (itsState[k] & kUpperMask) | (itsState[(k + 1) % kStateSize] & kLowerMask);
        itsState[k] = itsState[(k + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    itsIndex = 0;
}

std::uint32_t qvRandom::next() {
    if (itsIndex >= kStateSize) regenerate();
    std::uint32_t y = itsState[itsIndex++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    seedWord().fetch_xor(y >> 1, std::memory_order_relaxed);
    return y;
}

std::string qvRandom::randomString(std::uint32_t inLength) {
    std::string theText;
    theText.reserve(inLength);
    for (std::uint32_t i = 0; i < inLength; ++i) theText += kAlphabet[next() % kAlphabetLength];
    return theText;
}

double qvRandom::nextUnit() { return static_cast<double>(next()) / 4294967295.0; }

double qvRandom::exponential(double inRate) { return -std::log(nextUnit()) / inRate; }

double qvRandom::around(double inCentre, double inSpread) {
    double theSum = 0.0;
    for (int i = 0; i < 6; ++i) theSum += nextUnit();
    // The sum of six units has mean 3 and variance 0.5.
    return inCentre + (theSum - 3.0) * std::sqrt(2.0) * inSpread;
}

bool qvRandom::systemBytes(void* outBuffer, std::size_t inSize) noexcept {
    auto* theBytes = static_cast<unsigned char*>(outBuffer);
    while (inSize > 0) {
        const ssize_t theCount = ::getrandom(theBytes, inSize, 0);
        if (theCount < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        theBytes += theCount;
        inSize -= static_cast<std::size_t>(theCount);
    }
    return true;
}

std::string qvRandom::systemRandomString(std::uint32_t inLength) {
    std::string theText;
    theText.reserve(inLength);
    unsigned char theBytes[64];
    while (theText.size() < inLength) {
        if (!systemBytes(theBytes, sizeof theBytes)) {
            throw qvException(272, "Unable to initialize crypting library. Random device not readable.");
        }
        for (unsigned char theByte : theBytes) {
            // 240 is the largest multiple of 60 below 256: taking only bytes under it keeps
            // every character equally likely.
            if (theByte < 240 && theText.size() < inLength) theText += kAlphabet[theByte % kAlphabetLength];
        }
    }
    return theText;
}

std::uint32_t randomUInt32() {
    seedCLibraryOnce();
    const std::uint32_t theHigh = static_cast<std::uint32_t>(std::rand());
    const std::uint32_t theLow = static_cast<std::uint32_t>(std::rand());
    return (theHigh << 16) | theLow;
}

std::uint32_t randomBelow(std::uint32_t inMax) { return randomUInt32() % inMax; }

std::uint32_t randomBetween(std::uint32_t inMin, std::uint32_t inMax) {
    return inMin + randomUInt32() % (inMax - inMin);
}

int randomInt() {
    seedCLibraryOnce();
    return std::rand();
}

std::uint32_t random16Below(std::uint32_t inMax) {
    seedCLibraryOnce();
    return (static_cast<std::uint32_t>(std::rand()) % 65536u) % (inMax % 65536u);
}

std::uint32_t random16Between(std::uint32_t inMin, std::uint32_t inMax) {
    seedCLibraryOnce();
    return inMin + (static_cast<std::uint32_t>(std::rand()) % 65536u) % ((inMax % 65536u) - (inMin % 65536u));
}

void reseedRandom() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    gCLibrarySeeded.store(true, std::memory_order_relaxed);
}
