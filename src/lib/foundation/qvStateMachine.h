#pragma once
// Table-driven recognisers that decide whether a text is a well-formed DNS name or IPv4
// address text before anything is built from it. A machine is made for one text: constructed
// in its start state, fed the characters, asked for the verdict, thrown away. Nothing resets
// it; a second process() goes on from where the first one stopped.
//
// The transition tables are process-wide constants; a machine costs only its own small object
// (and, for DNS names, filling its 256-byte token map). One map lookup and one table lookup
// per character, no allocation.

#include <cstddef>
#include <cstdint>

class qvStateMachine {
public:
    qvStateMachine() = default;
    virtual ~qvStateMachine() = default;
    qvStateMachine(const qvStateMachine&) = default;
    qvStateMachine& operator=(const qvStateMachine&) = default;

    // Consumes one character; true while the machine is alive. The dead state (0) is final:
    // later characters are neither taken nor counted.
    virtual bool step(char inChar);
    // Feeds the bytes through step() and gives isLegalEnd(); false at the first rejected
    // character, whose successors are not consumed. An empty text is decided by the start state.
    virtual bool process(const char* inText, std::size_t inLength);
    virtual bool isLegalEnd();
    virtual std::uint32_t getCount() { return itsCount; }

protected:
    // The tables are borrowed, never freed; each derived constructor sets them once.
    void setTables(const std::uint8_t* inTable, const std::uint8_t* inInputs, const std::uint8_t* inLegalEnds,
                   std::uint32_t inNumStates, std::uint32_t inNumTokens, std::uint32_t inNumLegalEnds);
    bool inLegalEndList(std::uint8_t inState) const;
    std::uint8_t getState() const { return itsState; }

private:
    const std::uint8_t* itsTable = nullptr;      // itsNumStates rows of itsNumTokens next states, 0 rejects
    const std::uint8_t* itsInputs = nullptr;     // the token of each byte value
    const std::uint8_t* itsLegalEnds = nullptr;  // states in which a text may end
    std::uint32_t itsNumStates = 0;
    std::uint32_t itsNumTokens = 0;
    std::uint32_t itsNumLegalEnds = 0;
    std::uint32_t itsCount = 0;  // characters consumed, the rejected one included
    std::uint8_t itsState = 1;
};

// Host and domain names: labels of letters, digits, '_' and '/' with '-' inside, separated by
// single dots, optionally ending in a dot; with wildcards a label may be a lone '*'. Lengths of
// labels and names are the callers' checks.
class qvDNSStateMachine : public qvStateMachine {
public:
    explicit qvDNSStateMachine(bool inAllowWildcard);
    // The base points into this object's own token map, so a copy would read another's.
    qvDNSStateMachine(const qvDNSStateMachine&) = delete;
    qvDNSStateMachine& operator=(const qvDNSStateMachine&) = delete;

    virtual void buildInputs(bool inAllowWildcard);

private:
    std::uint8_t itsInputMap[256] = {};
};

// Dotted IPv4 texts: four octets 0-255 (leading zeros allowed), optionally the four-number
// reverse form under "in-addr.arpa." (lower case) or a trailing wildcard octet "*".
class qvIPAddressStateMachine : public qvStateMachine {
public:
    qvIPAddressStateMachine(bool inUnderstandArpaFormat, bool inAllowWildcard);

    bool step(char inChar) override;
    bool isLegalEnd() override;

    // One to four octets such as "10" or "10.1.2", read so far without a rejected character.
    bool isPartialAddress();
    bool isArpaFormat();
    bool isWildcard();

private:
    bool itsUnderstandArpaFormatFlag;
    bool itsAllowWildcardFlag;
    std::uint32_t itsDotCount = 0;  // '.' characters seen, also after the machine died
};
