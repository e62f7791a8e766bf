#include "foundation/qvStateMachine.h"

#include "foundation/qvLog.h"

#include <array>
#include <cstring>

namespace {

// ---- DNS names ------------------------------------------------------------------------------
// Tokens: 0 anything else, 1 letter '_' '/', 2 digit, 3 '-', 4 '.', 5 '*' (when allowed).
// States: 1 start, 2 in a label after a letter or digit, 3 in a label after '-', 4 after '.',
// 5 after a wildcard label.

constexpr std::uint32_t kDNSStates = 6;
constexpr std::uint32_t kDNSTokens = 6;

struct DNSRow {
    std::uint8_t itsState;
    std::uint8_t itsNext[kDNSTokens];
};

constexpr DNSRow kDNSRows[] = {
    //        other letter digit '-'  '.'  '*'
    {1, {0, 2, 2, 0, 0, 5}},
    {2, {0, 2, 2, 3, 4, 0}},
    {3, {0, 2, 2, 3, 0, 0}},
    {4, {0, 2, 2, 0, 0, 5}},
    {5, {0, 0, 0, 0, 4, 0}},
};

constexpr auto kDNSTable = [] {
    std::array<std::uint8_t, kDNSStates * kDNSTokens> theTable{};
    for (const DNSRow& theRow : kDNSRows)
        for (std::uint32_t theToken = 0; theToken < kDNSTokens; ++theToken)
            theTable[theRow.itsState * kDNSTokens + theToken] = theRow.itsNext[theToken];
    return theTable;
}();

constexpr std::uint8_t kDNSLegalEnds[] = {2, 4, 5};

// The two token maps a name machine copies into its own map, with and without wildcards.
constexpr std::array<std::uint8_t, 256> dnsInputs(bool inAllowWildcard) {
    std::array<std::uint8_t, 256> theMap{};
    for (int theByte = 0; theByte < 256; ++theByte) {
        const char c = static_cast<char>(theByte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '/')
            theMap[theByte] = 1;
        else if (c >= '0' && c <= '9')
            theMap[theByte] = 2;
        else if (c == '-')
            theMap[theByte] = 3;
        else if (c == '.')
            theMap[theByte] = 4;
        else if (c == '*' && inAllowWildcard)
            theMap[theByte] = 5;
    }
    return theMap;
}

constexpr auto kDNSInputs = dnsInputs(false);
constexpr auto kDNSInputsWildcard = dnsInputs(true);

// ---- IPv4 texts -----------------------------------------------------------------------------
// Tokens: 0 anything else, 1 'i', 2 'n', 3 '-', 4 '.', 5 '*', 6 'a', 7 'd', 8 'r', 9 'p',
// 10 + d for the digit d. Only lower-case letters: the reverse keyword is recognised as written.

constexpr std::uint32_t kIPStates = 21;
constexpr std::uint32_t kIPTokens = 20;
constexpr std::uint8_t kDigit0 = 10;

constexpr auto kIPInputs = [] {
    std::array<std::uint8_t, 256> theMap{};
    theMap[static_cast<unsigned char>('i')] = 1;
    theMap[static_cast<unsigned char>('n')] = 2;
    theMap[static_cast<unsigned char>('-')] = 3;
    theMap[static_cast<unsigned char>('.')] = 4;
    theMap[static_cast<unsigned char>('*')] = 5;
    theMap[static_cast<unsigned char>('a')] = 6;
    theMap[static_cast<unsigned char>('d')] = 7;
    theMap[static_cast<unsigned char>('r')] = 8;
    theMap[static_cast<unsigned char>('p')] = 9;
    for (int theDigit = 0; theDigit < 10; ++theDigit)
        theMap['0' + theDigit] = static_cast<std::uint8_t>(kDigit0 + theDigit);
    return theMap;
}();

constexpr auto kIPTable = [] {
    std::array<std::uint8_t, kIPStates * kIPTokens> theTable{};
    auto set = [&theTable](int inState, int inToken, int inNext) {
        theTable[inState * kIPTokens + inToken] = static_cast<std::uint8_t>(inNext);
    };
    auto digits = [&set](int inState, int inFirst, int inLast, int inNext) {
        for (int theDigit = inFirst; theDigit <= inLast; ++theDigit) set(inState, kDigit0 + theDigit, inNext);
    };
    // 1: start of an octet.
    digits(1, 0, 1, 3);
    digits(1, 2, 2, 2);
    digits(1, 3, 9, 4);
    set(1, 5, 20);
    set(1, 1, 7);
    // 2: after a first digit 2.
    digits(2, 0, 4, 4);
    digits(2, 5, 5, 5);
    digits(2, 6, 9, 6);
    set(2, 4, 1);
    // 3: after a first digit 0 or 1.
    digits(3, 0, 9, 4);
    set(3, 4, 1);
    // 4: an octet that takes one more digit.
    digits(4, 0, 9, 6);
    set(4, 4, 1);
    // 5: after 25.
    digits(5, 0, 5, 6);
    set(5, 4, 1);
    // 6: an octet that takes no more digits.
    set(6, 4, 1);
    // 7 to 18: "n-addr.arpa." after the 'i'; 19 is the complete keyword, 20 a wildcard octet.
    constexpr int kKeyword[] = {2, 3, 6, 7, 7, 8, 4, 6, 8, 9, 6, 4};
    for (int theIndex = 0; theIndex < 12; ++theIndex) set(7 + theIndex, kKeyword[theIndex], 8 + theIndex);
    return theTable;
}();

constexpr std::uint8_t kIPLegalEnds[] = {2, 3, 4, 5, 6, 19, 20};
constexpr std::uint8_t kArpaState = 19;
constexpr std::uint8_t kWildcardState = 20;

}  // namespace

// ---- Engine ---------------------------------------------------------------------------------

void qvStateMachine::setTables(const std::uint8_t* inTable, const std::uint8_t* inInputs,
                               const std::uint8_t* inLegalEnds, std::uint32_t inNumStates, std::uint32_t inNumTokens,
                               std::uint32_t inNumLegalEnds) {
    if (itsTable != nullptr) QV_ASSERT_TEXT("itsTable == 0");
    if (!((inTable != nullptr) && (inInputs != nullptr) && (inLegalEnds != nullptr)))
        QV_ASSERT_TEXT("(theTable != 0) && (theInputs != 0) && (theLegalEnds != 0)");
    if (!((inNumStates > 0) && (inNumTokens > 0) && (inNumLegalEnds > 0)))
        QV_ASSERT_TEXT("(numStates > 0) && (numTokens > 0) && (numLegalEnds > 0)");
    itsTable = inTable;
    itsInputs = inInputs;
    itsLegalEnds = inLegalEnds;
    itsNumStates = inNumStates;
    itsNumTokens = inNumTokens;
    itsNumLegalEnds = inNumLegalEnds;
}

bool qvStateMachine::step(char inChar) {
    if (itsTable == nullptr || itsInputs == nullptr) {
        QV_ASSERT_TEXT("itsTable != 0");
        return false;
    }
    if (itsState == 0) return false;
    ++itsCount;
    const std::uint32_t theToken = itsInputs[static_cast<unsigned char>(inChar)];
    // A table row or token outside the declared shape would read past the table: reject.
    if (itsState >= itsNumStates || theToken >= itsNumTokens) {
        itsState = 0;
        return false;
    }
    itsState = itsTable[itsState * itsNumTokens + theToken];
    return itsState != 0;
}

bool qvStateMachine::process(const char* inText, std::size_t inLength) {
    if (itsTable == nullptr) {
        QV_ASSERT_TEXT("itsTable != 0");
        return false;
    }
    for (std::size_t theIndex = 0; theIndex < inLength; ++theIndex)
        if (!step(inText[theIndex])) return false;
    return isLegalEnd();
}

bool qvStateMachine::inLegalEndList(std::uint8_t inState) const {
    if (itsLegalEnds == nullptr) return false;
    for (std::uint32_t theIndex = 0; theIndex < itsNumLegalEnds; ++theIndex)
        if (itsLegalEnds[theIndex] == inState) return true;
    return false;
}

bool qvStateMachine::isLegalEnd() { return inLegalEndList(itsState); }

// ---- DNS names ------------------------------------------------------------------------------

qvDNSStateMachine::qvDNSStateMachine(bool inAllowWildcard) {
    buildInputs(inAllowWildcard);
    setTables(kDNSTable.data(), itsInputMap, kDNSLegalEnds, kDNSStates, kDNSTokens, std::size(kDNSLegalEnds));
}

void qvDNSStateMachine::buildInputs(bool inAllowWildcard) {
    const auto& theMap = inAllowWildcard ? kDNSInputsWildcard : kDNSInputs;
    std::memcpy(itsInputMap, theMap.data(), sizeof itsInputMap);
}

// ---- IPv4 texts -----------------------------------------------------------------------------

qvIPAddressStateMachine::qvIPAddressStateMachine(bool inUnderstandArpaFormat, bool inAllowWildcard)
    : itsUnderstandArpaFormatFlag(inUnderstandArpaFormat), itsAllowWildcardFlag(inAllowWildcard) {
    if (itsUnderstandArpaFormatFlag && itsAllowWildcardFlag)
        QV_ASSERT_TEXT("!itsUnderstandArpaFormatFlag || !itsAllowWildcardFlag");
    setTables(kIPTable.data(), kIPInputs.data(), kIPLegalEnds, kIPStates, kIPTokens, std::size(kIPLegalEnds));
}

bool qvIPAddressStateMachine::step(char inChar) {
    if (inChar == '.') ++itsDotCount;
    return qvStateMachine::step(inChar);
}

bool qvIPAddressStateMachine::isLegalEnd() {
    const std::uint8_t theState = getState();
    if (!inLegalEndList(theState)) return false;
    if (theState == kArpaState) return itsUnderstandArpaFormatFlag && itsDotCount == 6;
    if (theState == kWildcardState) return itsAllowWildcardFlag && itsDotCount <= 3;
    return itsDotCount == 3;
}

bool qvIPAddressStateMachine::isPartialAddress() {
    return getCount() != 0 && inLegalEndList(getState()) && itsDotCount <= 3;
}

bool qvIPAddressStateMachine::isArpaFormat() { return isLegalEnd() && getState() == kArpaState; }

bool qvIPAddressStateMachine::isWildcard() { return isLegalEnd() && getState() == kWildcardState; }
