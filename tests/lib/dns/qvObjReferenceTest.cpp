/*
 * Checks how object references, a type number with an id or a name, are read from and written to
 * their text forms. Several spellings lead to the same reference, while output uses one spelling
 * for each form. The name lookups run in both directions between type numbers, type names,
 * collection names and display names. Literal type numbers are used throughout, so renumbering a
 * type breaks these tests.
 */
#include "dns/qvObjReference.h"

#include <gtest/gtest.h>

namespace {

using Ref = qvObjReference;

TEST(ObjReference, TextsOfReferences) {
    EXPECT_EQ(Ref::toString(Ref(4, 123)), "{#4-#123}");
    EXPECT_EQ(Ref::toString(Ref()), "{#0-#0}");
    // kNoId is the highest 32-bit value and is written out like an ordinary id.
    EXPECT_EQ(Ref::toString(Ref(13, Ref::kNoId)), "{#13-#4294967295}");
    EXPECT_EQ(Ref::toString(Ref(0, 7)), "{#0-#7}");
    // Five-digit types overflow the 20-byte buffer and are cut after 19 characters.
    EXPECT_EQ(Ref::toString(Ref(4294967295u, 4294967295u)).size(), 19u);
}

TEST(ObjReference, FromTextParseAndBraced) {
    // The type may be a number, a type name in any case or a collection name, in braces or before
    // a slash.
    for (const char* theText : {"{#4-#123}", "{DNSZone-#123}", "{dnszone-#123}", "dnsZones/123", "4/123"}) {
        const Ref theRef = Ref::fromText(theText);
        EXPECT_EQ(theRef.itsType, 4u) << theText;
        EXPECT_EQ(theRef.itsId, 123u) << theText;
    }
    // An id that is not a number, an unknown type number, an unknown type name and an empty text
    // all give the empty reference.
    for (const char* theText : {"dnsZones/www", "{#43-#1}", "{Nothing-#1}", ""})
        EXPECT_TRUE(Ref::fromText(theText).isEmpty()) << theText;

    Ref theRef;
    std::string theName;
    // The tilde marks the rest as a name. It is removed from the name, and the id is set to kNoId.
    EXPECT_TRUE(Ref::parse("dnsZones/~abc", theRef, theName));
    EXPECT_EQ(theRef.itsType, 4u);
    EXPECT_EQ(theRef.itsId, Ref::kNoId);
    EXPECT_EQ(theName, "abc");
    EXPECT_TRUE(Ref::parse("foo", theRef, theName));
    EXPECT_EQ(theName, "foo");

    Ref theBraced(5, 6);
    std::string theBracedName;
    EXPECT_FALSE(Ref::parseBraced("{#4-#x}", theBraced, theBracedName));
    // A failed parse does not keep the old value: the type goes from 5 to 0.
    EXPECT_EQ(theBraced.itsType, 0u);
    Ref theSame(5, 6);
    // Braces without type and name count as parsed but leave the reference untouched, so a caller
    // must set it beforehand.
    EXPECT_TRUE(Ref::parseBraced("{-}", theSame, theBracedName));
    EXPECT_EQ(theSame, Ref(5, 6));
}

TEST(ObjReference, NamesOfTypes) {
    EXPECT_EQ(Ref::displayName(8, true), "IP Addresses");
    EXPECT_EQ(Ref::displayName(1, true), Ref::displayName(1, false));
    EXPECT_EQ(Ref::displayName(38, true), "Policys");
    EXPECT_EQ(Ref::displayName(42, true), "Client Classs");
    // 15 and 37 lie between numbers that have names, so a check against the highest type would not
    // be enough.
    for (const std::uint32_t theType : {0u, 15u, 37u, 43u, 4294967295u}) {
        EXPECT_EQ(Ref::displayName(theType, false), "Unknown");
        EXPECT_EQ(Ref::displayName(theType, true), "Unknown");
    }
    EXPECT_EQ(Ref::typeName(4294967295u), "Unknown");
    EXPECT_EQ(Ref::collectionName(43), "unknown");
    std::uint32_t theType = 0;
    // AddressSpace is a second name for type 25. It is accepted on input, but the name given back
    // is "Organization".
    EXPECT_TRUE(Ref::typeFromTypeName("addressspace", theType));
    EXPECT_EQ(theType, 25u);
    EXPECT_FALSE(Ref::typeFromCollectionName("unused", theType));
    EXPECT_TRUE(Ref::typeFromDisplayName("dns zone", theType));
    EXPECT_EQ(theType, 4u);
    EXPECT_EQ(Ref::typeNumber("DNSRecord"), 13u);
    // Zero doubles as the answer for an unknown name.
    EXPECT_EQ(Ref::typeNumber("nothing"), 0u);
    std::string theText;
    EXPECT_TRUE(Ref::collectionNameOf("dnsview", theText));
    EXPECT_EQ(theText, "dnsViews");
    EXPECT_TRUE(Ref::typeNameOf("ADDRESSSPACES", theText));
    EXPECT_EQ(theText, "Organization");
    // 41 names of the table (without the two unused rows) plus the alias.
    const auto theNames = Ref::typeNames(0);
    EXPECT_EQ(theNames.size(), 42u);
    EXPECT_EQ(theNames.front(), "AddressSpace");
    std::vector<Ref> theRefs;
    Ref::makeReferences(13, {1, 2}, theRefs);
    ASSERT_EQ(theRefs.size(), 2u);
    EXPECT_EQ(theRefs[1], Ref(13, 2));
}

TEST(ObjReference, NormalizeAndPath) {
    const std::pair<const char*, const char*> theCases[] = {
        {"dnsZones/123", "{#4-#123}"},   {"dnsZones/example.com.", "{#4-example.com.}"},
        {"123", "{-#123}"},              {"~123", "{-123}"},
        {"www", "{-www}"},               {"dnsZones", "{-dnsZones}"},
        {"10.0.0.1", "{-10.0.0.1}"},     {"10.0.0.0/24", "{-10.0.0.0/24}"},
        {"{#4-#1}", "{#4-#1}"},          {"dnsZones/~123", "{#4-123}"},
    };
    for (const auto& [theInput, theExpected] : theCases) EXPECT_EQ(Ref::normalize(theInput), theExpected) << theInput;
    EXPECT_EQ(Ref::normalize(nullptr), "");
    EXPECT_EQ(Ref::normalize(""), "");

    EXPECT_EQ(Ref::toPath("{#4-#123}"), "dnsZones/123");
    EXPECT_EQ(Ref::toPath("{#1-#2}"), Ref::collectionName(1) + "/2");
    // A reference whose type has no collection name is returned as it came, as is text that is
    // already a path.
    EXPECT_EQ(Ref::toPath("{#43-#1}"), "{#43-#1}");
    EXPECT_EQ(Ref::toPath("dnsZones/1"), "dnsZones/1");
}

}  // namespace
