// Records declared once with netFields: the bytes each kind writes, and what reading does to the
// values a record already holds.
#include "net/qvNetFields.h"

#include "foundation/qvIPv6.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The value of blue needs nine bits, so its 8-bit wire form keeps only 0xFF, which is no
// enumerator. The fixed underlying type makes that a valid value to hold after reading.
enum class Colour : std::uint32_t { red = 1, blue = 0x1FF };

// An element with operators of its own.
struct Tagged {
    std::string itsTag;
    bool operator==(const Tagged&) const = default;
    // std::set orders its elements by this, so tags go out sorted by text whatever order they were
    // inserted in.
    bool operator<(const Tagged& inOther) const { return itsTag < inOther.itsTag; }
};

qvNetWriter& operator<<(qvNetWriter& ioWriter, const Tagged& inValue) {
    ioWriter.writeString(inValue.itsTag);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, Tagged& ioValue) {
    ioValue.itsTag = ioReader.readString();
    return ioReader;
}

// A part without operators; a new one is {-1, 0}.
struct Pair {
    std::int32_t itsFirst = -1;
    std::uint16_t itsSecond = 0;
    bool operator==(const Pair&) const = default;
};

// Has its own netFields, which Sample runs as its first part, so these bytes lead the record.
struct Head {
    std::uint32_t itsNumber = 0;
};

struct Sample : Head {
    std::int32_t itsSigned = 0;        // 16 bits on the wire
    Colour itsColour = Colour::red;    // 8 bits on the wire
    std::uint8_t itsHeldFlag = 0;      // a flag held as a byte
    bool itsBool = false;
    std::uint64_t itsWide = 0;
    std::string itsText;
    qvIPv6 itsAddress;
    std::vector<qvIPv6> itsAddresses;
    std::set<Tagged> itsTags;
    std::vector<Pair> itsPairs;
    std::vector<Tagged> itsReplaced;
    std::map<std::string, std::vector<Tagged>> itsGroups;
    std::array<std::string, 2> itsFixed;
    std::optional<Pair> itsOptional;
    std::uint16_t itsTail = 7;
};

// Used both for a plain set of tags and for the lists inside itsGroups. The 1 is the least number
// of bytes an element can take, against which a count read from the payload is checked.
constexpr auto kTagged = qvNetFields::appended(qvNetFields::record, 1);

// One declaration serves writing and reading, so the order of the calls is the byte order.
// Swapping two of them changes the format in both directions at once.
void netFields(auto& ioVisitor, qvNetFields::Of<Pair> auto& ioPair) {
    ioVisitor(qvNetFields::u32, ioPair.itsFirst);
    ioVisitor(qvNetFields::u16, ioPair.itsSecond);
}

void netFields(auto& ioVisitor, qvNetFields::Of<Head> auto& ioHead) { ioVisitor(qvNetFields::u32, ioHead.itsNumber); }

void netFields(auto& ioVisitor, qvNetFields::Of<Sample> auto& ioSample) {
    ioVisitor(qvNetFields::part, qvNetFields::base<Head>(ioSample));
    // The field is wider than its wire form: -2 goes out as FF FE and comes back as 65534.
    ioVisitor(qvNetFields::u16, ioSample.itsSigned);
    ioVisitor(qvNetFields::u8, ioSample.itsColour);
    // One call may name several fields of the same kind; they take one byte each, in the order
    // given.
    ioVisitor(qvNetFields::flag, ioSample.itsHeldFlag, ioSample.itsBool);
    ioVisitor(qvNetFields::u64, ioSample.itsWide);
    ioVisitor(qvNetFields::text, ioSample.itsText);
    ioVisitor(qvNetFields::address, ioSample.itsAddress);
    ioVisitor(qvNetFields::appended(qvNetFields::address, 16), ioSample.itsAddresses);
    ioVisitor(kTagged, ioSample.itsTags);
    // A Pair takes 4 + 2 = 6 bytes, the least size that the count is checked with. Keep it in step
    // with the fields of Pair.
    ioVisitor(qvNetFields::resized(qvNetFields::part, 6), ioSample.itsPairs);
    ioVisitor(qvNetFields::replaced(qvNetFields::record, 1), ioSample.itsReplaced);
    // The least entry is 5 bytes: one for an empty key text and four for the count of an empty
    // list.
    ioVisitor(qvNetFields::appended(qvNetFields::entry(qvNetFields::text, kTagged), 5), ioSample.itsGroups);
    // The array's length is fixed by its type, so no count precedes the two texts.
    ioVisitor(qvNetFields::each(qvNetFields::text), ioSample.itsFixed);
    // One byte says whether a value follows; the Pair's six bytes are there only when it is 1.
    ioVisitor(qvNetFields::optional(qvNetFields::part), ioSample.itsOptional);
    // Has to stay last, because its absence is recognised by the payload ending here.
    ioVisitor(qvNetFields::tail(qvNetFields::u16), ioSample.itsTail);
}

QV_NET_FIELDS_OPERATORS(Sample)

std::string bytesOf(const qvNetWriter& inWriter) {
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would stop.
    return std::string(reinterpret_cast<const char*>(inWriter.data()), inWriter.length());
}

Sample sample() {
    Sample s;
    s.itsNumber = 0x01020304;
    s.itsSigned = -2;
    s.itsColour = Colour::blue;
    s.itsHeldFlag = 2;
    s.itsBool = true;
    s.itsWide = 0x0102030405060708ull;
    s.itsText = "txt";
    s.itsAddress = qvIPv6("10.0.0.1");
    s.itsAddresses = {qvIPv6("2001:db8::1")};
    // Inserted as b, a but expected on the wire as a, b.
    s.itsTags = {{"b"}, {"a"}};
    s.itsPairs = {{5, 6}};
    s.itsReplaced = {{"r"}};
    s.itsGroups = {{"k", {{"x"}}}};
    s.itsFixed = {"f1", ""};
    s.itsOptional = Pair{-1, 9};
    s.itsTail = 0x0A0B;
    return s;
}

// The sample's bytes, written field by field with the writer's own calls.
std::string sampleBytes() {
    // Built without netFields, so a mistake made alike in writing and reading still shows as a
    // difference from these bytes.
    qvDynamicNetWriter w;
    w.writeUInt32(0x01020304);
    w.writeUInt16(0xFFFE);
    w.writeUInt8(0xFF);
    w.writeUInt8(2);
    w.writeUInt8(1);
    w.writeUInt64(0x0102030405060708ull);
    w.writeString(std::string("txt"));
    w.writeIPAddress(qvIPv6("10.0.0.1"));
    // Each list, set or map starts with a 32-bit count of its elements.
    w.writeUInt32(1);
    w.writeIPAddress(qvIPv6("2001:db8::1"));
    w.writeUInt32(2);
    w.writeString(std::string("a"));
    w.writeString(std::string("b"));
    w.writeUInt32(1);
    w.writeUInt32(5);
    w.writeUInt16(6);
    w.writeUInt32(1);
    w.writeString(std::string("r"));
    w.writeUInt32(1);
    w.writeString(std::string("k"));
    w.writeUInt32(1);
    w.writeString(std::string("x"));
    w.writeString(std::string("f1"));
    w.writeString(std::string());
    w.writeUInt8(1);
    w.writeUInt32(0xFFFFFFFF);
    w.writeUInt16(9);
    w.writeUInt16(0x0A0B);
    return bytesOf(w);
}

// Takes the record by value, so the caller's copy keeps its held values, and returns the result.
// Nothing may remain afterwards: a field that read too few bytes fails here even if its value
// looks right.
Sample readSample(const std::string& inBytes, Sample inInto = Sample()) {
    qvNetReader r(inBytes.data(), static_cast<std::uint32_t>(inBytes.size()));
    r >> inInto;
    EXPECT_EQ(r.remaining(), 0u);
    return inInto;
}

TEST(qvNetFields, EveryKindWritesItsBytesAndReadsThemBack) {
    qvDynamicNetWriter w;
    w << sample();
    EXPECT_EQ(bytesOf(w), sampleBytes());

    const Sample theRead = readSample(sampleBytes());
    EXPECT_EQ(theRead.itsNumber, 0x01020304u);
    EXPECT_EQ(theRead.itsSigned, 0xFFFE);  // widened without sign
    EXPECT_EQ(theRead.itsColour, static_cast<Colour>(0xFF));
    EXPECT_EQ(theRead.itsHeldFlag, 1);  // a flag byte comes back as 0 or 1
    EXPECT_TRUE(theRead.itsBool);
    EXPECT_EQ(theRead.itsWide, 0x0102030405060708ull);
    EXPECT_EQ(theRead.itsText, "txt");
    EXPECT_EQ(theRead.itsAddress, qvIPv6("10.0.0.1"));
    EXPECT_EQ(theRead.itsAddresses, std::vector<qvIPv6>{qvIPv6("2001:db8::1")});
    EXPECT_EQ(theRead.itsTags, (std::set<Tagged>{{"a"}, {"b"}}));
    EXPECT_EQ(theRead.itsPairs, (std::vector<Pair>{{5, 6}}));
    EXPECT_EQ(theRead.itsReplaced, std::vector<Tagged>{{"r"}});
    EXPECT_EQ(theRead.itsGroups, (std::map<std::string, std::vector<Tagged>>{{"k", {{"x"}}}}));
    EXPECT_EQ(theRead.itsFixed, (std::array<std::string, 2>{"f1", ""}));
    EXPECT_EQ(theRead.itsOptional, (Pair{-1, 9}));
    EXPECT_EQ(theRead.itsTail, 0x0A0B);
}

TEST(qvNetFields, ReadingIntoHeldValues) {
    Sample theHeld;
    theHeld.itsAddresses = {qvIPv6("10.9.9.9")};
    theHeld.itsTags = {{"a"}, {"z"}};
    theHeld.itsPairs = {{1, 1}, {2, 2}, {3, 3}};
    theHeld.itsReplaced = {{"old"}, {"older"}};
    // The payload has the same key with the list {x}. That list must still be consumed from the
    // payload although the held one stays, or the fields after it would be read from the wrong
    // place.
    theHeld.itsGroups = {{"k", {{"kept"}}}};
    theHeld.itsOptional = Pair{4, 4};

    const Sample theRead = readSample(sampleBytes(), theHeld);
    // Appended lists keep what they held; a set or map keeps an element or key it had.
    EXPECT_EQ(theRead.itsAddresses, (std::vector<qvIPv6>{qvIPv6("10.9.9.9"), qvIPv6("2001:db8::1")}));
    EXPECT_EQ(theRead.itsTags, (std::set<Tagged>{{"a"}, {"b"}, {"z"}}));
    EXPECT_EQ(theRead.itsGroups, (std::map<std::string, std::vector<Tagged>>{{"k", {{"kept"}}}}));
    // Resized and replaced lists hold what was read.
    EXPECT_EQ(theRead.itsPairs, (std::vector<Pair>{{5, 6}}));
    EXPECT_EQ(theRead.itsReplaced, std::vector<Tagged>{{"r"}});
    EXPECT_EQ(theRead.itsOptional, (Pair{-1, 9}));

    // An absent optional empties the one held; a payload ending before the tail leaves it.
    std::string theBytes = sampleBytes();
    // Cuts the tail (2 bytes), the Pair (6) and the presence byte (1); the zero added next stands
    // for an absent optional and ends the payload.
    theBytes.resize(theBytes.size() - 2 - 6 - 1);
    theBytes.push_back('\0');
    Sample theCut;
    theCut.itsOptional = Pair{4, 4};
    theCut.itsTail = 99;
    theCut = readSample(theBytes, theCut);
    EXPECT_FALSE(theCut.itsOptional.has_value());
    EXPECT_EQ(theCut.itsTail, 99);
}

TEST(qvNetFields, CountsAgainstThePayload) {
    // A checked count that the bytes left cannot hold fails before any element, the cursor on it.
    qvDynamicNetWriter w;
    // Announces three addresses but only two follow. At 16 bytes each, three need 48, more than is
    // left.
    w.writeUInt32(3);
    w.writeIPAddress(qvIPv6("10.0.0.1"));
    w.writeIPAddress(qvIPv6("10.0.0.2"));
    std::vector<qvIPv6> theAddresses;
    qvNetReader r(w.data(), w.length());
    EXPECT_THROW(qvNetFields::appended(qvNetFields::address, 16).read(r, theAddresses), std::out_of_range);
    EXPECT_TRUE(theAddresses.empty());
    EXPECT_EQ(r.count(), 0u);

    // Unchecked, each element is read until the payload ends, keeping those before.
    qvNetReader theUnchecked(w.data(), w.length());
    EXPECT_THROW(qvNetFields::appended(qvNetFields::address, qvNetFields::kUnchecked).read(theUnchecked, theAddresses),
                 std::out_of_range);
    // Exactly these two, since the checked read above left the list empty and an appended list
    // would have kept anything it held.
    EXPECT_EQ(theAddresses, (std::vector<qvIPv6>{qvIPv6("10.0.0.1"), qvIPv6("10.0.0.2")}));

    // A replaced list keeps what it held when its count fails.
    std::vector<Tagged> theList{{"held"}};
    // Four bytes are just the count of 3, so nothing is left for even one-byte elements.
    qvNetReader theReplaced(w.data(), 4);
    EXPECT_THROW(qvNetFields::replaced(qvNetFields::record, 1).read(theReplaced, theList), std::out_of_range);
    EXPECT_EQ(theList, std::vector<Tagged>{{"held"}});
}

}  // namespace
