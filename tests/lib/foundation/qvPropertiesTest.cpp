/*
 * Exercises a list of string pairs whose keys match without regard to case but keep their first
 * spelling. Entries can be walked in the order they were added or sorted by key, and two helpers
 * turn these orders into vectors so that a test can compare a whole list at once. The tests build
 * small lists in memory and follow them through typed reads, groups of keys sharing a prefix,
 * loading from text, copying and swapping. Many also check the change flag or that a failed read
 * leaves its output alone.
 */
#include "foundation/qvProperties.h"

#include <gtest/gtest.h>

namespace {

// getAt returns false past the last entry, which ends the loop without asking for a count.
std::vector<std::string> insertionOrder(const qvProperties& inList) {
    std::vector<std::string> theKeys;
    std::string k, v;
    for (std::int32_t i = 0; inList.getAt(i, k, v); ++i) theKeys.push_back(k);
    return theKeys;
}

std::vector<std::string> keyOrder(const qvProperties& inList) {
    std::vector<std::string> theKeys;
    inList.getKeys(theKeys);
    return theKeys;
}

using Keys = std::vector<std::string>;

}  // namespace

TEST(qvPropertiesTest, KeySpellingPlaceAndValue) {
    qvProperties p;
    EXPECT_FALSE(p.isChanged());
    p.setValue("Port", "1");
    p.setValue("Host", "h");
    // Writes to the existing "Port": the value changes, while spelling, place and count stay.
    p.setValue("PORT", "2");
    EXPECT_EQ(p.getCount(), 2);
    EXPECT_EQ(insertionOrder(p), (Keys{"Port", "Host"}));
    EXPECT_EQ(p.getValue("port"), "2");
    EXPECT_TRUE(p.hasKey("pOrT"));
    EXPECT_EQ(p.getValue("missing"), "");
    EXPECT_EQ(p.getString("missing", "d"), "d");
    std::string k, v;
    // With two entries 0 and 1 are valid; one past the end and a negative index both fail quietly.
    EXPECT_FALSE(p.getAt(2, k, v));
    EXPECT_FALSE(p.getAt(-1, k, v));
}

TEST(qvPropertiesTest, ChangeFlag) {
    qvProperties p;
    p.setValue("a", "x");
    p.setChanged(false);
    // Same value under another spelling of the key, so nothing has changed. Values, unlike keys,
    // are compared with case, which is why "X" below does set the flag.
    p.setValue("A", "x");
    EXPECT_FALSE(p.isChanged());
    p.setValue("a", "X");
    EXPECT_TRUE(p.isChanged());
    p.setChanged(false);
    EXPECT_FALSE(p.removeKey("nothing"));
    EXPECT_FALSE(p.isChanged());
    qvProperties theCopy(p);
    EXPECT_FALSE(theCopy.isChanged());
    qvProperties theEmpty;
    // clear sets the flag even when there was nothing to remove.
    theEmpty.clear();
    EXPECT_TRUE(theEmpty.isChanged());
}

TEST(qvPropertiesTest, RemovedKeyComesBackLast) {
    qvProperties p;
    p.setValue("first", "1");
    p.setValue("second", "2");
    p.setValue("third", "3");
    // Removal closes the gap, so "second" moves to index 0, and a key that returns is appended
    // instead of getting its old place back.
    EXPECT_TRUE(p.removeKey("FIRST"));
    p.setValue("first", "1");
    EXPECT_EQ(insertionOrder(p), (Keys{"second", "third", "first"}));
    std::string k, v;
    ASSERT_TRUE(p.getAt(0, k, v));
    EXPECT_EQ(k, "second");
    EXPECT_EQ(v, "2");
}

// '_' lies between 'Z' and 'a' in ASCII. Folding to upper case puts it after B; folding to lower
// case would put it first.
TEST(qvPropertiesTest, KeyOrderFoldsToUpperCase) {
    qvProperties p;
    p.setValue("b", "");
    p.setValue("_x", "");
    p.setValue("A", "");
    EXPECT_EQ(keyOrder(p), (Keys{"A", "b", "_x"}));
}

TEST(qvPropertiesTest, TypedGetters) {
    qvProperties p;
    p.setValue("n", "500");
    p.setValue("bad", "12x");
    p.setValue("neg", "-4");
    std::int32_t i = 0;
    EXPECT_TRUE(p.getInt("n", i));
    EXPECT_EQ(i, 500);
    // The whole text has to be a number; the leading 12 of "12x" is not accepted.
    EXPECT_FALSE(p.getInt("bad", i));
    // A readable number is pulled to the nearest limit: 500 becomes 100 and -4 becomes 1. The
    // default stands in for an absent or unreadable value and is not clamped itself, so 700 comes
    // back although the upper limit is 100.
    EXPECT_EQ(p.getIntClamped("n", 7, 1, 100), 100);
    EXPECT_EQ(p.getIntClamped("neg", 7, 1, 100), 1);
    EXPECT_EQ(p.getIntClamped("bad", 7, 10, 100), 7);
    EXPECT_EQ(p.getIntClamped("missing", 700, 10, 100), 700);
    EXPECT_EQ(p.getUIntClamped("n", 3, 1, 100), 100u);
    // A negative number is unreadable as unsigned, so the default 3 is returned and not the lower
    // limit 1.
    EXPECT_EQ(p.getUIntClamped("neg", 3, 1, 100), 3u);
    std::uint16_t s = 0;
    EXPECT_TRUE(p.getUInt16("n", s));
    EXPECT_EQ(s, 500);
    p.setValue("big", "70000");
    // 70000 exceeds 65535 and is refused, not wrapped.
    EXPECT_FALSE(p.getUInt16("big", s));
}

// getBoolWord takes yes, true and nonzero numbers as true and any other present text, even an
// empty one, as a successful false. getBool reads numbers and reports failure for words.
TEST(qvPropertiesTest, BooleanWords) {
    struct Case {
        const char* value;
        bool word;
        bool wordRead;
        bool numberRead;
    };
    const Case theCases[] = {
        {"yes", true, true, false}, {"TRUE", true, true, false}, {"Yes", true, true, false},
        {"5", true, true, true},    {"0", false, true, true},    {"no", false, true, false},
        {"on", false, true, false}, {"", false, true, false},
    };
    for (const Case& c : theCases) {
        qvProperties p;
        p.setValue("k", c.value);
        // Starts as the opposite of the expected value, so a match proves that the call wrote it.
        bool theWord = !c.word;
        EXPECT_EQ(p.getBoolWord("k", theWord), c.wordRead) << c.value;
        EXPECT_EQ(theWord, c.word) << c.value;
        bool theNumber = false;
        EXPECT_EQ(p.getBool("k", theNumber), c.numberRead) << c.value;
    }
    qvProperties p;
    p.setValue("k", "yes");
    // A literal selects the form that takes a default and returns the value. A bool variable
    // selects the form that fills it and returns whether the read succeeded, hence false below
    // although theOut is true.
    EXPECT_TRUE(p.getBool("k", true));
    EXPECT_FALSE(p.getBool("k", false));
    bool theOut = true;
    EXPECT_FALSE(p.getBool("k", theOut));
    EXPECT_TRUE(theOut);
    EXPECT_FALSE(p.getBoolWord("missing", false));
    EXPECT_TRUE(p.getBoolWord("missing", true));
    bool theMissing = true;
    EXPECT_FALSE(p.getBoolWord("missing", theMissing));
}

TEST(qvPropertiesTest, ListsOfAValue) {
    qvProperties p;
    p.setValue("l", "a,b,,c");
    std::vector<std::string> theVector;
    ASSERT_TRUE(p.getVector("l", theVector, ','));
    EXPECT_EQ(theVector, (Keys{"a", "b", "", "c"}));
    // A missing key leaves the caller's list as it was, while a successful read replaces it: four
    // elements afterwards, not five.
    std::list<std::string> theList{"untouched"};
    EXPECT_FALSE(p.getList("missing", theList, ','));
    EXPECT_EQ(theList.size(), 1u);
    ASSERT_TRUE(p.getList("l", theList, ','));
    EXPECT_EQ(theList.size(), 4u);
}

TEST(qvPropertiesTest, FindEntry) {
    qvProperties p;
    p.setValue("a:x", "1");
    p.setValue("a", "2");
    // An exact key wins over "a:x", although that one was added first.
    ASSERT_NE(p.findEntry("A"), nullptr);
    EXPECT_EQ(p.findEntry("A")->first, "a");

    qvProperties q;
    q.setValue("a:x", "1");
    q.setValue("a#", "3");
    // With no exact key, an entry that continues the name after a separator is found. "a:x" is the
    // one returned, even though "a#" sorts before it.
    ASSERT_NE(q.findEntry("a"), nullptr);
    EXPECT_EQ(q.findEntry("a")->first, "a:x");
    // Writes into the entry that findEntry would return, so no third entry appears.
    q.setFoundValue("A", "9");
    EXPECT_EQ(q.getValue("a:x"), "9");
    EXPECT_EQ(q.getCount(), 2);

    qvProperties r;
    r.setValue("ab", "1");
    // Beginning with the name is not enough: "ab" is a different key. setFoundValue therefore adds
    // a new entry "a" below.
    EXPECT_EQ(r.findEntry("a"), nullptr);
    std::string v = "keep";
    EXPECT_FALSE(r.findValue("a", v));
    EXPECT_EQ(v, "keep");
    r.setFoundValue("a", "new");
    EXPECT_EQ(r.getValue("a"), "new");
    r.removeFound("a");
    EXPECT_FALSE(r.hasKey("a"));
}

TEST(qvPropertiesTest, SubLists) {
    qvProperties p;
    p.setValue("dhcp:b", "2");
    p.setValue("DHCP:a", "1");
    p.setValue("dhcpx", "x");
    qvProperties theSub;
    theSub.setValue("stale", "s");
    // The prefix up to the colon is matched without case and stripped from the keys; "dhcpx" has
    // no colon and stays out. The target is emptied first, so "stale" is gone. The last argument
    // chooses the order: false sorts by key, true keeps insertion order.
    ASSERT_TRUE(p.getSubProperties("dhcp", theSub, false));
    EXPECT_EQ(theSub.getName(), "dhcp");
    EXPECT_EQ(insertionOrder(theSub), (Keys{"a", "b"}));
    ASSERT_TRUE(p.getSubProperties("dhcp", theSub, true));
    EXPECT_EQ(insertionOrder(theSub), (Keys{"b", "a"}));
    // A group that does not exist still empties the target.
    EXPECT_FALSE(p.getSubProperties("zzz", theSub, true));
    EXPECT_EQ(theSub.getCount(), 0);

    qvProperties q;
    q.setValue("n:old", "o");
    q.setValue("other", "x");
    qvProperties theNew;
    theNew.setName("n");
    theNew.setValue("k", "v");
    // Replaces the whole group named by the list, so "n:old" goes even though the new list does
    // not mention it.
    q.setSubProperties(theNew);
    EXPECT_FALSE(q.hasKey("n:old"));
    EXPECT_EQ(q.getValue("n:k"), "v");
    q.setChanged(false);
    q.removeSubProperties("N");
    EXPECT_TRUE(q.isChanged());
    EXPECT_EQ(insertionOrder(q), (Keys{"other"}));
}

TEST(qvPropertiesTest, FromText) {
    // Keys and values alternate between tabs; a last key without a value gets an empty one.
    qvProperties p(std::string("a\t1\tb"));
    EXPECT_TRUE(p.isChanged());
    EXPECT_EQ(insertionOrder(p), (Keys{"a", "b"}));
    EXPECT_EQ(p.getValue("a"), "1");
    EXPECT_TRUE(p.hasKey("b"));
    EXPECT_EQ(p.getValue("b"), "");

    // Braces are needed: with parentheses this line would declare a function.
    qvProperties theEmpty{std::string()};
    EXPECT_EQ(theEmpty.getCount(), 0);
    EXPECT_TRUE(theEmpty.isChanged());

    // The final tab opens another pair, whose key is empty.
    qvProperties theTrailing(std::string("a\t1\t"));
    EXPECT_EQ(theTrailing.getCount(), 2);
    EXPECT_TRUE(theTrailing.hasKey(""));

    qvProperties theMerged;
    theMerged.setValue("keep", "k");
    // false keeps the entries already present, and '=' takes the place of the tab.
    theMerged.fromText("x=1", false, '=');
    EXPECT_EQ(insertionOrder(theMerged), (Keys{"keep", "x"}));
}

TEST(qvPropertiesTest, EqualityCopyAndSwap) {
    qvProperties a;
    a.setValue("x", "1");
    a.setValue("y", "2");
    qvProperties b;
    b.setValue("y", "2");
    b.setValue("x", "1");
    // Equality ignores insertion order but counts the spelling of keys and the name of the list.
    EXPECT_TRUE(a == b);
    qvProperties c;
    c.setValue("X", "1");
    c.setValue("y", "2");
    EXPECT_FALSE(a == c);
    b.setName("other");
    EXPECT_FALSE(a == b);

    qvProperties theCopy;
    theCopy.setValue("gone", "1");
    theCopy = a;
    EXPECT_EQ(insertionOrder(theCopy), (Keys{"x", "y"}));
    // Self-assignment must not clear the source before it is copied.
    theCopy = theCopy;
    EXPECT_EQ(theCopy.getCount(), 2);

    qvProperties d;
    d.setValue("z", "3");
    d.swap(theCopy);
    EXPECT_EQ(insertionOrder(d), (Keys{"x", "y"}));
    EXPECT_EQ(insertionOrder(theCopy), (Keys{"z"}));
    // The order bookkeeping has to move along with the entries, or a key added after the swap
    // would not land at the end.
    d.setValue("w", "4");
    EXPECT_EQ(insertionOrder(d), (Keys{"x", "y", "w"}));

    std::map<std::string, std::string> theMap{{"b", "2"}, {"a", "1"}};
    // A std::map iterates in key order, so a comes first whatever order the initializer had.
    qvProperties fromMap(theMap);
    EXPECT_EQ(insertionOrder(fromMap), (Keys{"a", "b"}));
    // Merging a list into itself must end and must not double its entries.
    a.merge(a);
    EXPECT_EQ(a.getCount(), 2);
}
