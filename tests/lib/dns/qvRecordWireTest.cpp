/*
 * Writes resource records to a byte buffer, compares the exact layout, then reads a record back
 * through its setters. A payload cut short must throw and leave the target unchanged.
 */
#include "dns/qvRecordWire.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvResourceRecord.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace std::string_literals;

TEST(qvRecordWireTest, BytesOfARecord) {
    qvResourceRecord r(nullptr, "www", "300", kMXRecord, "10\tmail", "c", 0x01020304, false);
    qvDynamicNetWriter w;
    writeResourceRecord(w, r);
    const std::string theBytes(reinterpret_cast<const char*>(w.data()), w.length());
    // Texts end in NUL and numbers go high byte first: type, aging, enabled flag, then ref, which
    // is -1 when none was given. The literal is split after "www\0" because "\0300" would be read
    // as an octal escape, and the s suffix keeps the NULs.
    EXPECT_EQ(theBytes, "www\0" "300\0" "\x00\x0F" "10\tmail\0" "c\0" "\x01\x02\x03\x04" "\x00" "\xFF\xFF\xFF\xFF"s);

    qvResourceRecord c(nullptr, 0x7F000001, "", "", kCAARecord, "0\tissue\tca", "", 0, true);
    qvDynamicNetWriter w2;
    writeResourceRecord(w2, c);
    const std::string theCAA(reinterpret_cast<const char*>(w2.data()), w2.length());
    // CAA travels as 0x69, which is 105.
    EXPECT_EQ(theCAA, "\0\0\x00\x69" "0\tissue\tca\0" "\0" "\0\0\0\0" "\x01" "\x7F\0\0\x01"s);
}

TEST(qvRecordWireTest, RoundTripThroughTheSetters) {
    qvResourceRecord r(nullptr, 42, "host.example.com.", "1h", kSRVRecord, "0\t5\t5060\tsip.example.com.", "note",
                       4000000000u, true);
    qvDynamicNetWriter w;
    writeResourceRecord(w, r);
    qvNetReader theReader(w.data(), w.length());
    // Read into a record that belongs to a zone: the setters make the names relative to it.
    qvRecordCollection theZone("example.com.");
    qvResourceRecord theRead(&theZone, "", "", kSRVRecord, "");
    qvResourceRecord* theStored = &theRead;
    readResourceRecord(theReader, *theStored);
    EXPECT_EQ(theReader.remaining(), 0u);
    EXPECT_EQ(theStored->name(), "host");
    EXPECT_EQ(theStored->data(), "0\t5\t5060\tsip");
    EXPECT_EQ(theStored->ttl(), "1h");
    EXPECT_EQ(theStored->comment(), "note");
    // Above 2^31, so a signed 32-bit step would show.
    EXPECT_EQ(theStored->aging(), 4000000000u);
    EXPECT_EQ(theStored->ref(), 42);
    EXPECT_TRUE(theStored->isEnabled());

    // Only the last byte of ref is lacking, so every text is complete; storing must still wait
    // until everything is read.
    qvNetReader theShort(w.data(), w.length() - 1);
    qvResourceRecord theRecord(nullptr, "kept.", "5", kSRVRecord, "1\t2\t3\tkept.");
    EXPECT_THROW(readResourceRecord(theShort, theRecord), std::out_of_range);
    EXPECT_EQ(theRecord.name(), "kept.");  // nothing stored from a short payload
    EXPECT_EQ(theRecord.ttl(), "5");
}
