/*
 * Builds lists of record changes and checks what happens to them on the way to a zone: sending
 * them over the net form, folding opposite or repeated entries, ordering them for applying,
 * validating them and putting them into words. Entries carry the record before and after, their
 * places in the zone and a change index that tells where they came from, so most checks use these
 * numbers to see which entry survived. Some results are visible only in the log, which the fixture
 * captures. The steps within a test build on one another, as later checks use the list left by
 * earlier calls.
 */
#include "support/qvLogCapture.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using List = qvRecordChangeList;

// The defaults give an enabled record with a TTL of 3600, so a test spells out only what matters
// to it. An empty name stands for the zone itself and an empty TTL for none of its own.
qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData,
                     const std::string& inTTL = "3600", bool inEnabled = true) {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData, {}, 0, inEnabled);
}

// Every test sees what the change list logs.
class ChangeListTest : public ::testing::Test {
protected:
    bool logged(const std::string& inText) { return itsLog->contains(inText); }
    // GoogleTest makes a new fixture object for each test, so each one starts with its own
    // capture.
    qvtest::LogCapture itsLog;
};

// Built before main runs, so the record's constructor must not depend on objects that other source
// files set up at start.
const qvResourceRecord kA = rec("www", kARecord, "10.0.0.1");

TEST_F(ChangeListTest, BuildingAndNetForm) {
    List theList;
    theList.addCreate(kA, 5, -1, -1);
    theList.addDelete(kA, 7, 2);
    // A create has no old place and a delete no new one; -1 marks the side that is missing.
    EXPECT_EQ(theList.itsChangeList[0].oldIndex, -1);
    EXPECT_EQ(theList.itsChangeList[0].newIndex, 5);
    EXPECT_EQ(theList.itsChangeList[1].oldIndex, 7);
    EXPECT_EQ(theList.itsChangeList[1].newIndex, -1);
    EXPECT_EQ(theList.itsChangeList[1].ref, -1);
    EXPECT_EQ(theList.itsChangeList[1].changeIndex, 2);
    theList.addModify(kA, rec("www", kARecord, "10.0.0.2"), 1, 1);
    // Set to a value that differs from the position, to show below that the change index does not
    // survive the transfer: the reader numbers the entries 0, 1, 2 instead.
    theList.itsChangeList[2].changeIndex = 40;

    qvDynamicNetWriter theWriter;
    theWriter << theList;
    qvNetReader theReader(theWriter.data(), theWriter.length());
    List theRead;
    theRead.addCreate(kA, 0, 0, 0);  // replaced by what is read
    theReader >> theRead;
    // Nothing may be left over, or the next object in the same stream would be read from the wrong
    // place.
    EXPECT_EQ(theReader.remaining(), 0u);
    ASSERT_EQ(theRead.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(theRead.itsChangeList[i].changeIndex, i);
    EXPECT_EQ(theRead.itsChangeList[1].type, List::type_delete);
    EXPECT_EQ(theRead.itsChangeList[1].oldIndex, 7);
    EXPECT_EQ(theRead.itsChangeList[2].after.data(), "10.0.0.2");

    List theEmpty;
    qvDynamicNetWriter theEmptyWriter;
    theEmptyWriter << theEmpty;
    // An empty list is just its 4-byte count.
    EXPECT_EQ(theEmptyWriter.length(), 4u);
    theEmpty.logChanges(3);
    EXPECT_TRUE(logged("The change list is empty."));

    // A huge announced count reads until the data ends, without reserving for it.
    const std::string theLie("\xff\xff\xff\xff", 4);
    // The four bytes announce 4294967295 entries and nothing follows, so reading the first one
    // already throws.
    qvNetReader theLieReader(theLie.data(), 4);
    EXPECT_THROW(theLieReader >> theEmpty, std::out_of_range);
}

TEST_F(ChangeListTest, MergeChanges) {
    {
        List theList;
        theList.addCreate(kA, 3, -1, 0);
        // Same name, type and data but another TTL, so the pair becomes a modify rather than
        // vanishing. The delete supplies the state before (600) and the create the state after
        // (3600), although the delete was added later. The place and change index come from the
        // create.
        theList.addDelete(rec("www", kARecord, "10.0.0.1", "600"), 9, 1);
        theList.mergeChanges();
        ASSERT_EQ(theList.size(), 1u);
        const auto& theEntry = theList.itsChangeList[0];
        EXPECT_EQ(theEntry.type, List::type_modify);
        EXPECT_EQ(theEntry.before.ttl(), "600");
        EXPECT_EQ(theEntry.after.ttl(), "3600");
        EXPECT_EQ(theEntry.newIndex, 3);
        EXPECT_EQ(theEntry.changeIndex, 0);
        // The log counts pairs, hence 2*1. The texts checked in this test differ, so a line from
        // an earlier block cannot satisfy a later check.
        EXPECT_TRUE(logged("Merged 2*1 entries in change list"));
    }
    {
        List theList;
        theList.addCreate(kA, 3, -1, 0);
        // With equal TTLs there is nothing to modify, and both entries go.
        theList.addDelete(kA, 9, 1);
        theList.mergeChanges();
        EXPECT_EQ(theList.size(), 0u);
        EXPECT_TRUE(logged("Erasing 2*1 entries from change list"));
    }
    {
        List theList;
        theList.addDelete(kA, 1, 0);
        theList.addCreate(kA, 1, -1, 1);
        theList.addDelete(kA, 1, 2);
        theList.mergeChanges();
        ASSERT_EQ(theList.size(), 1u);
        // The first delete and the create cancel each other, and the last delete remains, so the
        // record still ends up removed.
        EXPECT_EQ(theList.itsChangeList[0].changeIndex, 2);
    }
    {
        List theList;
        theList.addCreate(kA, 1, -1, 0);
        theList.addCreate(kA, 2, -1, 1);
        theList.addDelete(kA, 1, 2);
        theList.mergeChanges();
        // The one delete pairs with both equal creates, so all three entries go and two pairs are
        // logged.
        EXPECT_EQ(theList.size(), 0u);
        EXPECT_TRUE(logged("Erasing 2*2 entries from change list"));
    }
}

TEST_F(ChangeListTest, ReversedChangesAndDuplicates) {
    List theReversed;
    theReversed.addCreate(kA, 1, -1, 0);
    theReversed.addDelete(kA, 1, 1);
    theReversed.eraseReversedChanges();
    ASSERT_EQ(theReversed.size(), 1u);
    // Unlike mergeChanges, this drops only the earlier of two opposite changes and keeps the
    // later, which decides the outcome.
    EXPECT_EQ(theReversed.itsChangeList[0].type, List::type_delete);
    EXPECT_TRUE(logged("Erasing 1 entries from change list"));

    List theTwice;
    theTwice.addCreate(kA, 1, -1, 0);
    // Neither the case of the name nor the TTL makes a record different here. The later entry is
    // kept, as its change index 1 shows.
    theTwice.addCreate(rec("WWW", kARecord, "10.0.0.1", "60"), 2, -1, 1);
    theTwice.removeDuplicates();
    ASSERT_EQ(theTwice.size(), 1u);
    EXPECT_EQ(theTwice.itsChangeList[0].changeIndex, 1);

    List theAlternating;
    theAlternating.addCreate(kA, 1, -1, 0);
    theAlternating.addDelete(kA, 1, 1);
    theAlternating.addCreate(kA, 1, -1, 2);
    theAlternating.removeDuplicates();
    // The two creates are equal, but the delete between them makes the second one necessary again,
    // so none is dropped.
    EXPECT_EQ(theAlternating.size(), 3u);

    List theComments;
    qvResourceRecord theComment;
    theComment.setComment("c");
    qvResourceRecord theTTL;
    theTTL.setType(kControlTTL);
    theTTL.setTTL("60");
    for (int i = 0; i < 2; ++i) {
        theComments.addCreate(theComment, i, -1, i);
        theComments.addCreate(theTTL, i, -1, i);
    }
    theComments.removeDuplicates();
    // Comment lines and default TTL lines may repeat in a zone, so equal ones are all kept.
    EXPECT_EQ(theComments.size(), 4u);
}

TEST_F(ChangeListTest, SortForApplyAndSearches) {
    List theList;
    theList.addCreate(kA, 3, -1, -1);
    theList.addDelete(kA, 2, -1);
    theList.addDelete(kA, 9, -1);
    theList.addModify(kA, rec("www", kARecord, "10.0.0.1", "3600", false), 4, 4);
    theList.addCreate(kA, 1, -1, -1);
    theList.sortForApply();
    ASSERT_EQ(theList.size(), 5u);
    // Deletes come first, from the highest old index down: taking out 9 before 2 leaves place 2
    // valid. Modifies follow, then creates with rising new index, so that 1 is in place before 3
    // is counted.
    EXPECT_EQ(theList.itsChangeList[0].oldIndex, 9);
    EXPECT_EQ(theList.itsChangeList[1].oldIndex, 2);
    EXPECT_EQ(theList.itsChangeList[2].type, List::type_modify);
    EXPECT_EQ(theList.itsChangeList[3].newIndex, 1);
    EXPECT_EQ(theList.itsChangeList[4].newIndex, 3);

    // Starts at 5 to prove that a failed search resets the index to -1.
    std::int32_t theIndex = 5;
    // Without any record to compare, nothing matches, even though the list holds creates.
    EXPECT_EQ(theList.findChange(List::type_create, nullptr, nullptr, theIndex), nullptr);
    EXPECT_EQ(theIndex, -1);
    EXPECT_NE(theList.findChange(List::type_delete, &kA, nullptr, theIndex), nullptr);
    EXPECT_EQ(theIndex, 0);
    // The TTL is part of this comparison, unlike in removeDuplicates.
    const qvResourceRecord theOtherTTL = rec("www", kARecord, "10.0.0.1", "60");
    EXPECT_EQ(theList.findChange(List::type_delete, &theOtherTTL, nullptr, theIndex), nullptr);
    // Null fields are not compared: the entry has a TTL and data, yet matches without them. The
    // name is compared regardless of case.
    EXPECT_TRUE(theList.findChangeByFields(List::type_create, -1, 3, nullptr, nullptr, kAnyRecordType, nullptr, true,
                                           "WWW", nullptr, kARecord, nullptr, true, theIndex));
    EXPECT_EQ(theIndex, 4);
    // The count starts at 0, so 1 asks for the second delete in the sorted order, the one with old
    // index 2.
    EXPECT_EQ(theList.findNthChange(List::type_delete, kARecord, 1)->oldIndex, 2);
    EXPECT_EQ(theList.findNthChange(List::type_delete, kARecord, 2), nullptr);

    // The list has 5 entries, so 5 is just past the end. Setting there throws, while erasing at 99
    // below does nothing.
    EXPECT_THROW(theList.setEntry(5, List::Entry()), std::out_of_range);
    theList.ignoreEntry(0);
    theList.removeIgnored();
    EXPECT_EQ(theList.size(), 4u);
    theList.eraseEntry(99);
    EXPECT_EQ(theList.size(), 4u);
    // Marking changes the type of the two creates to type_ignore, which the next call then looks
    // for. Of the four entries, a delete and the modify remain.
    theList.markIgnored([](const List::Entry& e) { return e.type == List::type_create; });
    theList.removeIf([](const List::Entry& e) { return e.type == List::type_ignore; });
    EXPECT_EQ(theList.size(), 2u);

    qvRecordCollection theZone("zone.test.");
    theZone.addRecord(rec("", kSOARecord, "ns1\th\t1\t3600\t600\t86400\t3600"), kAnswerSection);
    theZone.addRecord(kA, kAnswerSection);
    List theCreates;
    theCreates.addRecords(theZone, true);
    ASSERT_EQ(theCreates.size(), 1u);
    // The SOA record at place 0 is left out, but the other record keeps its place 1 in the zone
    // instead of being renumbered.
    EXPECT_EQ(theCreates.itsChangeList[0].newIndex, 1);
}

TEST_F(ChangeListTest, ValidateAndTexts) {
    List theDeletes;
    theDeletes.addDelete(rec("bad name", kARecord, "0.0.0.0"), 1, 0);
    theDeletes.addCreate(rec("host", kARecord, "0.0.0.0", "", false), 1, -1, 1);
    // Neither entry is held against the list, although both contain the address that fails below:
    // the first is a delete, the second is disabled.
    EXPECT_EQ(theDeletes.validate(false), std::make_pair(true, std::string("Valid")));

    List theBad;
    theBad.addCreate(rec("host", kARecord, "10.0.0.1"), 1, -1, 0);
    theBad.addCreate(rec("host", kARecord, "0.0.0.0"), 2, -1, 1);
    const auto theResult = theBad.validate(false);
    EXPECT_FALSE(theResult.first);
    // The first record is fine; the message quotes the one that failed.
    EXPECT_EQ(theResult.second, "Syntax error in record: \"host\t3600\tIN\tA\t0.0.0.0\"");
    List theComment;
    qvResourceRecord theLine = rec("host", kARecord, "10.0.0.1", "3600", false);
    // A line break in a comment fails even on a disabled record, since it would split the record's
    // line in the zone text.
    theLine.setComment("a\nb");
    theComment.addCreate(theLine, 1, -1, 0);
    EXPECT_FALSE(theComment.validate(false).first);

    List theCreated;
    theCreated.addCreate(rec("", kSOARecord, "ns1\th\t1\t3600\t600\t86400\t3600", "900"), 0, -1, 0);
    theCreated.addCreate(rec("host", kARecord, "10.0.0.1", "", false), 1, -1, 1);
    theCreated.addDelete(kA, 2, 2);
    // The host has no TTL and gets 900, the TTL of the created SOA record, not the 3600 in its
    // data. The empty name is written as @, the disabled record starts with a semicolon, and the
    // delete does not appear.
    EXPECT_EQ(theCreated.createdRecordsText(),
              "@\t900\tSOA\tns1\th\t1\t3600\t600\t86400\t3600\n;host\t900\tA\t10.0.0.1\n");
}

TEST_F(ChangeListTest, Wording) {
    std::vector<std::string> theTexts;
    List theList;
    qvResourceRecord theOld;
    theOld.setComment("old");
    qvResourceRecord theNew;
    theNew.setComment("new");
    theList.addModify(theOld, theNew, 1, 1);
    // The flag picks the tense: true tells what was changed, false what is being changed.
    theList.describeChanges(theTexts, true);
    EXPECT_EQ(theTexts, (std::vector<std::string>{"Changed comment \"old\" to \"new\""}));

    List theDisable;
    theDisable.addModify(kA, rec("www", kARecord, "10.0.0.2", "3600", false), 1, 1);
    theDisable.describeChanges(theTexts, false);
    // One modify can yield two texts, here for the new data and for disabling. The text from the
    // previous call is gone, so the vector is replaced rather than extended.
    ASSERT_EQ(theTexts.size(), 2u);
    EXPECT_EQ(theTexts[0], "Changing record \"www\t3600\tA\t10.0.0.1\" to \"www\t3600\tA\t10.0.0.2\"");
    EXPECT_EQ(theTexts[1], "Disabling record \"www\t3600\tA\t10.0.0.2\"");

    qvResourceRecord theTTL1;
    theTTL1.setType(kControlTTL);
    theTTL1.setTTL("3600");
    qvResourceRecord theTTL2 = theTTL1;
    theTTL2.setTTL("7200");
    List theTTL;
    theTTL.addModify(theTTL1, theTTL2, 0, 0);
    theTTL.describeChanges(theTexts, false);
    EXPECT_EQ(theTexts, (std::vector<std::string>{"Changing default TTL from 3600 to 7200"}));
    theTTL.describeChanges(theTexts, true);
    // The two tenses also differ in their quotes: only the past form puts the TTLs in quotes.
    EXPECT_EQ(theTexts, (std::vector<std::string>{"Changed default TTL from \"3600\" to \"7200\""}));

    List theMixed;
    theMixed.addCreate(kA, 1, -1, 0);
    theMixed.addDelete(kA, 1, 1);
    theMixed.logChanges(3);
    EXPECT_TRUE(logged("Logging out <Change Type - DNS Record> - for the change list:"));
    EXPECT_TRUE(logged("type_create - www\t3600\tA\t10.0.0.1"));
    // A number that is no known kind still gets a name, so logging has something to print.
    EXPECT_EQ(List::changeKindName(9), std::string("type_unknown"));
}

}  // namespace
