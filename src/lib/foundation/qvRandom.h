#pragma once
// Random values: the MT19937 generator object used for nonces, serials and GUIDs, the
// operating system's random source, and small draws from the C library's generator.

#include <cstddef>
#include <cstdint>
#include <string>

class qvRandom {
public:
    // Seeded from the process-wide seed word mixed with fresh operating-system entropy, so that
    // two generators made at the same moment do not repeat each other.
    qvRandom();
    explicit qvRandom(std::uint32_t inSeed);
    qvRandom(const std::uint32_t* inKeys, std::size_t inCount);

    std::uint32_t next();
    // Characters of kAlphabet (which lacks "w" and "W") at next() mod 60.
    std::string randomString(std::uint32_t inLength);
    // next() / 4294967295.0, both ends included.
    double nextUnit();
    // -ln(nextUnit()) / inRate.
    double exponential(double inRate);
    // A draw around inCentre: the mean of six units, spread so that inSpread is about one
    // standard deviation.
    double around(double inCentre, double inSpread);

    static constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ0123456789";
    static constexpr std::uint32_t kAlphabetLength = 60;

    // Fills the buffer from the operating system's random source; false when it cannot be read.
    static bool systemBytes(void* outBuffer, std::size_t inSize) noexcept;
    // Characters of kAlphabet drawn straight from the operating system (unbiased); throws
    // qvException 272 when the random source cannot be read.
    static std::string systemRandomString(std::uint32_t inLength);

private:
    void seed(std::uint32_t inSeed);
    void seedByArray(const std::uint32_t* inKeys, std::size_t inCount);
    void regenerate();

    static constexpr int kStateSize = 624;
    std::uint32_t itsState[kStateSize];
    std::int32_t itsIndex = kStateSize;
};

// Draws from the C library generator, seeded from the clock on first use.
std::uint32_t randomUInt32();
std::uint32_t randomBelow(std::uint32_t inMax);
std::uint32_t randomBetween(std::uint32_t inMin, std::uint32_t inMax);
int randomInt();
std::uint32_t random16Below(std::uint32_t inMax);
std::uint32_t random16Between(std::uint32_t inMin, std::uint32_t inMax);
void reseedRandom();
