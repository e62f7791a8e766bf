// Zones kept in zone files by the delegate base: containers and their locks, reading, creating
// and changing zones, against Debian's named where the server has to see the result.

#include "tyFileLock.h"
#include "tyZoneContainer.h"
#include "tyZoneFileIO.h"
#include "tyZoneUpdater.h"

#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvThreadRegistry.h"
#include "support/qvLogCapture.h"
#include "support/qvNamedFixture.h"
#include "support/tyTestDelegate.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvStream.h"
#include "parser/qvMasterFileParser.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace qvtest;

namespace {

// Many expectations below are counted from this text: the serial is 100, so the first update
// written makes it 101, and it holds five records, in the order SOA, NS, ns1's A, www's A and
// mail's MX, two of them of type A.
const char* kZoneText =
    "$TTL 3600\n"
    "@\tIN\tSOA\tns1.example.test. hostmaster.example.test. 100 3600 600 86400 300\n"
    "@\tIN\tNS\tns1\n"
    "ns1\tIN\tA\t192.0.2.1\n"
    "www\tIN\tA\t192.0.2.10\n"
    "mail\tIN\tMX\t10 ns1\n";

// Makes an enabled zone with update mode 1, the mode the tests treat as static; those that need
// another mode set it afterwards. Type 0 is read as a full zone that must have an SOA, type 7 as
// an include file. The identifier takes the view before the name, the reverse of this function's
// parameters.
tyZone zoneOf(const std::string& inName, const std::string& inFile, std::uint8_t inType = 0,
              const std::string& inView = "") {
    tyZone theZone;
    theZone.setZoneID(qvZoneIdentifier(inView, inName, "", ""));
    theZone.setZoneType(inType);
    theZone.setUpdateMode(1);
    theZone.setEnabled(1);
    theZone.setZoneFile(inFile);
    return theZone;
}

// The record belongs to no collection, has aging 0 and is enabled. Tests that need an aged or a
// disabled record call the constructor themselves with other last arguments.
qvResourceRecord record(const std::string& inName, std::int32_t inType, const std::string& inData,
                        const std::string& inTTL = "", const std::string& inComment = "") {
    return qvResourceRecord(nullptr, inName, inTTL, inType, inData, inComment, 0, true);
}

struct Delegate {
    explicit Delegate(tyServerInfo inInfo = qvtest::localServer())
        : itsDelegate(inInfo, std::make_shared<DelegateJournal>(), itsBehaviour) {}
    // The members are initialised in the order they are declared, and the constructor hands
    // itsBehaviour to itsDelegate. Declared after itsDelegate, the pointer would still be unset
    // when it is copied.
    std::shared_ptr<DelegateBehaviour> itsBehaviour = [] {
        auto theBehaviour = std::make_shared<DelegateBehaviour>();
        theBehaviour->baseZoneWork = true;
        return theBehaviour;
    }();
    TestDelegate itsDelegate;
    TestDelegate* operator->() { return &itsDelegate; }
};

// Turns records into comparable text: owner, type and data, with absolute names and in lower case.
// TTLs and comments are left out, so a difference in those does not show here, and a set drops
// duplicates and order.
std::set<std::string> recordLines(const qvRecordCollection& inRecords) {
    std::set<std::string> theLines;
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i) {
        const qvResourceRecord* theRecord = inRecords.getRecord(i, kAnyRecordType, 0);
        // A collection read from a zone file can also hold comment and empty lines as entries;
        // they have no owner or data to compare.
        if (!theRecord->isRecord()) continue;
        std::string theData;
        for (std::uint32_t f = 0; f < theRecord->countDataFields(); ++f)
            theData += (f ? " " : "") + qvStringUtils::toLower(theRecord->getDataField(f, true));
        theData.erase(std::remove(theData.begin(), theData.end(), '"'), theData.end());  // TXT quoting
        theLines.insert(qvStringUtils::toLower(theRecord->getQualifiedName()) + " " +
                        recordTypeName(theRecord->type()) + " " + theData);
    }
    return theLines;
}

// "dig axfr" output as the same lines: owner, type, data with absolute names, lower case.
std::set<std::string> digLines(const std::string& inOutput) {
    // A zone transfer gives the SOA record at its start and again at its end. The set merges the
    // two, so the result can be compared with a collection that holds one SOA.
    std::set<std::string> theLines;
    std::istringstream theStream(inOutput);
    for (std::string theLine; std::getline(theStream, theLine);) {
        // dig prints its own remarks behind a semicolon and separates parts with empty lines;
        // neither is a record.
        if (theLine.empty() || theLine[0] == ';') continue;
        std::istringstream theFields(theLine);
        std::string theOwner, theTTL, theClass, theType, theWord, theData;
        // The TTL and the class are read just to get past them. What follows the type is joined
        // with single blanks, so the tabs and padding of the output do not matter.
        theFields >> theOwner >> theTTL >> theClass >> theType;
        while (theFields >> theWord) theData += (theData.empty() ? "" : " ") + qvStringUtils::toLower(theWord);
        theData.erase(std::remove(theData.begin(), theData.end(), '"'), theData.end());
        theLines.insert(qvStringUtils::toLower(theOwner) + " " + theType + " " + theData);
    }
    return theLines;
}

std::string fileText(const std::string& inPath) { return readIfExists(inPath); }

// The regular files beside the zone file named as its temporary files are.
std::vector<std::string> temporariesOf(const std::string& inFile) {
    std::vector<std::string> theFound;
    // is_regular_file() follows links, so the separate test for a symbolic link is what leaves out
    // a link that points to a regular file. isTemporaryOf() is given the bare file name, not the
    // path.
    for (const auto& theEntry : std::filesystem::directory_iterator(std::filesystem::path(inFile).parent_path()))
        if (theEntry.is_regular_file() && !theEntry.is_symlink() &&
            qvStream::isTemporaryOf(inFile, theEntry.path().filename().string()))
            theFound.push_back(theEntry.path().string());
    return theFound;
}

// Sets the time in whole seconds. Two versions of a file can thus be given the very same time,
// which is how the tests below make a change that the time alone does not show.
void touchAt(const std::string& inPath, std::time_t inTime) {
    const qvDateTime theMoment(static_cast<std::uint32_t>(inTime));
    ASSERT_TRUE(qvStream::setFileTime(inPath, theMoment.getDate(), theMoment.getTime()));
}

}  // namespace

// ---- new zone files --------------------------------------------------------------------------

// A new zone file of several blocks is written on the output's own thread while the next block
// fills: the file holds the bytes given in their order, whatever pieces they came in, and the
// identity taken once it is in place matches it by its content. One given up before its sync
// leaves no file behind, and the zone file as it was.
TEST(tyZoneFileOutput, TheFileHoldsWhatWasGivenAndItsIdentityMatchesIt) {
    TempDir theDir;
    const std::string theZoneFile = theDir.file("db.output");
    // One block is 1048576 bytes. The sizes in the loop are chosen around it; the largest, five
    // and a half blocks and 7 bytes, is 5767175 bytes.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // None, less than a block, exactly one, and more than the blocks held at once.
    for (const std::size_t theSize : {std::size_t{0}, std::size_t{1000}, kBlock, 5 * kBlock + kBlock / 2 + 7}) {
        SCOPED_TRACE(theSize);
        std::string theText(theSize, '\n');
        // Lines of 60 letters and a line feed. The letter depends on the offset so that one block
        // later it has moved on by 14 places in the alphabet: 18 from the product and 22 from the
        // quotient, modulo 26. A block written twice, left out or swapped therefore changes the
        // text.
        for (std::size_t i = 0; i < theSize; ++i)
            if (i % 61 != 60) theText[i] = static_cast<char>('a' + (i * 7919 + i / 4096) % 26);
        writeFile(theZoneFile, "old\n");
        {
            tyZoneFileOutput theOutput(theZoneFile);
            // Single characters, short pieces, and one longer than a block.
            const std::size_t kPieces[] = {1, 37, 65536, kBlock + kBlock / 2};
            // The piece lengths repeat in the order 1, 37, 65536 and one and a half blocks, each
            // cut to what is left. For 1000 bytes that gives 1, 37 and 962. The single character
            // goes through put(), the other path into the stream.
            for (std::size_t i = 0, k = 0; i < theSize; ++k) {
                const std::size_t thePiece = std::min(theSize - i, kPieces[k % 4]);
                if (thePiece == 1)
                    theOutput.stream().put(theText[i]);
                else
                    theOutput.stream().write(theText.data() + i, static_cast<std::streamsize>(thePiece));
                i += thePiece;
            }
            ASSERT_TRUE(theOutput.stream());
            // The order matters: sync() comes before the rename, so that the complete text is in
            // the temporary file when it takes the zone file's name. kept() follows once the file
            // has moved, and the identity is asked for when it describes the file now in place.
            theOutput.sync();
            ASSERT_EQ(::rename(theOutput.path().c_str(), theZoneFile.c_str()), 0);
            theOutput.kept();
            EXPECT_TRUE(theOutput.identity().matches(theZoneFile));
        }
        // Compared inside EXPECT_TRUE, since a failing EXPECT_EQ would print both texts, up to
        // 5767175 bytes each.
        EXPECT_TRUE(fileText(theZoneFile) == theText);
    }

    std::string theTemporary;
    {
        tyZoneFileOutput theOutput(theZoneFile);
        theTemporary = theOutput.path();
        const std::string thePiece(kBlock / 2, 'z');
        // Nine halves make four and a half blocks, so the output is given up with full blocks
        // behind it and one half filled. Its destructor has to deal with both and remove the
        // temporary file.
        for (int i = 0; i < 9; ++i) theOutput.stream().write(thePiece.data(), static_cast<std::streamsize>(thePiece.size()));
    }
    EXPECT_FALSE(std::filesystem::exists(theTemporary));
    EXPECT_TRUE(temporariesOf(theZoneFile).empty());
    // The size is that of the last round of the loop above, whose text has to be still in place.
    EXPECT_EQ(fileText(theZoneFile).size(), 5 * kBlock + kBlock / 2 + 7);
}

// ---- containers and locks --------------------------------------------------------------------

TEST(tyZoneContainers, LoadingReloadingAndIncludeFiles) {
    TempDir theDir;
    Delegate theDelegate;
    // A missing file: an empty, loaded zone, and its directories are made.
    const tyZone theMissing = zoneOf("new.test", theDir.file("a/b/db.new.test"));
    theDelegate->publishZone(theMissing);
    std::shared_ptr<tyServerDelegate::tyZoneContainer> theContainer;
    // findZone() gives the shared zone object that loadZoneContainer() works on. The container
    // comes back through the second argument, which the later loads reuse.
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theMissing.getZoneID()), theContainer));
    EXPECT_TRUE(theContainer->itsLoaded);
    EXPECT_EQ(theContainer->itsUpdater.collection().recordCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(theDir.file("a/b")));

    // Parsed once; an outside change reparses, also one that keeps the file's time to the second.
    const std::string theFile = theDir.file("db.example.test");
    writeFile(theFile, kZoneText);
    touchAt(theFile, 1700000000);
    const tyZone theZone = zoneOf("example.test", theFile);
    theDelegate->publishZone(theZone);
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theZone.getZoneID()), theContainer));
    EXPECT_EQ(theContainer->itsUpdater.collection().countRecords(kARecord, 0), 2);
    // The count stays at 2: loading an unchanged file again does not add its records a second time
    // to those already held.
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theZone.getZoneID()), theContainer));
    EXPECT_EQ(theContainer->itsUpdater.collection().countRecords(kARecord, 0), 2);
    writeFile(theFile, std::string(kZoneText) + "ftp\tIN\tA\t192.0.2.11\n");
    // The time is set back to the very second of the first version, so a comparison of file times
    // in seconds would take the file for unchanged and leave the count at 2.
    touchAt(theFile, 1700000000);
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theZone.getZoneID()), theContainer));
    EXPECT_EQ(theContainer->itsUpdater.collection().countRecords(kARecord, 0), 3);

    // A master file without SOA is a parse error; an include file gets the placeholder SOA.
    const std::string theNoSOA = theDir.file("db.nosoa");
    writeFile(theNoSOA, "www\tIN\tA\t192.0.2.1\n");
    const tyZone theMaster = zoneOf("nosoa.test", theNoSOA);
    theDelegate->publishZone(theMaster);
    try {
        theDelegate->loadZoneContainer(theDelegate->findZone(theMaster.getZoneID()), theContainer);
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1831);
    }
    // The same file as before, now published with type 7. What was an error for a full zone is
    // accepted here, and a placeholder SOA is put in front as record 0.
    const tyZone theInclude = zoneOf("inc.test", theNoSOA, 7);
    theDelegate->publishZone(theInclude);
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theInclude.getZoneID()), theContainer));
    const qvResourceRecord* theFirst = theContainer->itsUpdater.collection().getRecord(0, kAnyRecordType, 0);
    EXPECT_EQ(theFirst->type(), kSOARecord);
    EXPECT_EQ(theFirst->comment(), kPseudoSOAComment);
    EXPECT_EQ(theFirst->data(), "localhost.\tnobody.invalid.\t1\t3600\t1200\t604800\t10800");

    // An unknown zone: 4609.
    try {
        // findZone() throws for a zone it does not know; lookupZone(), used further down, returns
        // an empty pointer instead.
        theDelegate->findZone(qvZoneIdentifier("", "nowhere.test", "", ""));
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 4609);
    }
}

// The delegate is young for its first hour: the purge releases nothing.
TEST(tyZoneContainers, APurgeInTheFirstHourReleasesNothing) {
    TempDir theDir;
    Delegate theDelegate;
    writeFile(theDir.file("db.example.test"), kZoneText);
    const tyZone theZone = zoneOf("example.test", theDir.file("db.example.test"));
    theDelegate->publishZone(theZone);
    std::shared_ptr<tyServerDelegate::tyZoneContainer> theContainer;
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theZone.getZoneID()), theContainer));
    theDelegate->purgeZoneContainers();
    // The test's own pointer keeps the container alive whatever the purge does, so that it still
    // exists proves nothing. The loaded flag and the record count show that its contents were not
    // released.
    EXPECT_TRUE(theContainer->itsLoaded);
    EXPECT_EQ(theContainer->itsUpdater.collection().countRecords(kARecord, 0), 2);
}

TEST(tyZoneContainers, TwoThreadsLoadingOneNewZoneShareOneContainer) {
    TempDir theDir;
    Delegate theDelegate;
    writeFile(theDir.file("db.example.test"), kZoneText);
    const tyZone theZone = zoneOf("example.test", theDir.file("db.example.test"));
    theDelegate->publishZone(theZone);
    const tyZonePtr theShared = theDelegate->findZone(theZone.getZoneID());
    std::shared_ptr<tyServerDelegate::tyZoneContainer> theFirst, theSecond;
    // theFirst is written by the other thread and theSecond by this one; theFirst is read after
    // the join, so the two need no lock. Both threads are given the same zone object.
    std::thread theOther([&] { theDelegate->loadZoneContainer(theShared, theFirst); });
    theDelegate->loadZoneContainer(theShared, theSecond);
    theOther.join();
    EXPECT_EQ(theFirst, theSecond);
    EXPECT_EQ(theDelegate->containerCount(), 1u);
}

// Locks add up but are not undone one by one: three calls make the count 3, and a single unlock
// brings it to 0 and removes the lock file. Code that locks twice must not expect the lock to
// outlast the first unlock.
TEST(tyZoneContainers, LockZoneCountsAndOneUnlockReleases) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theFile = theDir.file("db.example.test");
    writeFile(theFile, kZoneText);
    const tyZone theZone = zoneOf("example.test", theFile);
    theDelegate->publishZone(theZone);
    tyZoneModInfo theInfo;
    for (int i = 0; i < 3; ++i) theDelegate->lockZone(theZone.getZoneID(), true, theInfo);
    EXPECT_FALSE(theInfo.itsModTime.isEmpty());
    EXPECT_EQ(theDelegate->containerOf(theZone.getZoneID())->itsLockCount, 3);
    // The lock file's format is the process ID in decimal, a line feed and the word "qvsuite",
    // with no line feed at the end. The cases of tyFileLock below decide by both lines whether a
    // lock found can be taken over.
    EXPECT_EQ(fileText(theFile + ".lock"), std::to_string(::getpid()) + "\nqvsuite");
    theDelegate->lockZone(theZone.getZoneID(), false, theInfo);
    EXPECT_EQ(theDelegate->containerOf(theZone.getZoneID())->itsLockCount, 0);
    EXPECT_FALSE(std::filesystem::exists(theFile + ".lock"));

    // A zone that is not static is left alone.
    tyZone theDynamic = zoneOf("dyn.test", theFile);
    theDynamic.setUpdateMode(3);
    theDelegate->publishZone(theDynamic);
    theDelegate->lockZone(theDynamic.getZoneID(), true, theInfo);
    EXPECT_TRUE(theInfo.itsModTime.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(theFile + ".lock"));
}

TEST(tyFileLock, ExistingLockFiles) {
    TempDir theDir;
    // A process id that is certainly not alive: one past the kernel's limit.
    const std::string theDead = std::to_string(4194304 + 7);
    struct Case {
        const char* name;
        std::string contents;  // of the lock file found; "-" none
        bool locks;
    };
    // A lock file is taken over when its second line is ours and its process is dead or is this
    // one. Text in another form, or an empty file, counts as somebody else's lock and stays.
    // Process 1 exists on a running system, which makes it the live owner.
    const std::vector<Case> theCases = {
        {"no lock file", "-", true},
        {"ours, dead process", theDead + "\nqvsuite", true},
        {"ours, dead process, trailing line feed", theDead + "\nqvsuite\n", true},
        {"ours, live process", "1\nqvsuite", false},
        {"ours, this process", std::to_string(::getpid()) + "\nqvsuite", true},
        {"foreign text", "locked by the editor", false},
        {"empty", "", false},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The index is the distance of this case from the start of the vector, which works because
        // theCase is a reference into it. Each case gets a file of its own, so a lock file left by
        // one cannot affect the next.
        const std::string theFile = theDir.file(std::string("zone-") + std::to_string(&theCase - theCases.data()));
        if (theCase.contents != "-") writeFile(theFile + ".lock", theCase.contents);
        {
            tyFileLock theLock(theFile);
            EXPECT_EQ(theLock.lock(), theCase.locks);
            if (theCase.locks) {
                EXPECT_EQ(fileText(theFile + ".lock"), std::to_string(::getpid()) + "\nqvsuite");
                // One lock per file in the process.
                tyFileLock theSecond(theFile);
                EXPECT_FALSE(theSecond.lock());
            } else {
                EXPECT_EQ(fileText(theFile + ".lock"), theCase.contents);
            }
        }
        // Checked after the block, when the destructor has run: a lock that was taken is gone with
        // its file, and a file that refused us is still there.
        EXPECT_EQ(std::filesystem::exists(theFile + ".lock"), !theCase.locks) << "released or left alone";
    }
    // A zone without a file can be locked without a lock file. The last check guards against one
    // named just ".lock" in the working directory.
    tyFileLock theNameless("");
    EXPECT_TRUE(theNameless.lock());
    EXPECT_TRUE(theNameless.isLocked());
    EXPECT_FALSE(std::filesystem::exists(".lock"));
}

// ---- the updater -------------------------------------------------------------------------------

namespace {

// Holds an updater filled straight from text, without a delegate or a file. The domain name is set
// before parsing, so that relative names belong to example.test. An include file is parsed without
// demanding an SOA, which is why the flag is passed on negated.
struct UpdaterZone {
    UpdaterZone(const std::string& inText = kZoneText, bool inInclude = false) {
        theUpdater.reset();
        theUpdater.itsIncludeFile = inInclude;
        theUpdater.collection().setDomainName("example.test.", false);
        std::istringstream theStream(inText);
        qvMasterFileParser theParser(&theStream, "zone", "example.test.", false, true);
        theParser.itsKeepEmptyLines = true;
        theParser.parse(theUpdater.collection(), !inInclude);
    }
    std::int32_t count(std::int32_t inType) const { return theUpdater.collection().countRecords(inType, 0); }
    tyZoneUpdater theUpdater;
};

}  // namespace

TEST(tyZoneUpdater, Rules) {
    {
        SCOPED_TRACE("an equal record moves instead of doubling");
        UpdaterZone z;
        // Adding a record the zone already holds puts it at the position asked for, here 0, in
        // front of the SOA. The count of A records stays 2, so the old entry is taken out.
        EXPECT_EQ(z.theUpdater.addRecord(record("www", kARecord, "192.0.2.10"), 0, nullptr), 0);
        EXPECT_EQ(z.count(kARecord), 2);
        EXPECT_EQ(z.theUpdater.collection().getRecord(0, kAnyRecordType, 0)->name(), "www");
    }
    {
        SCOPED_TRACE("absolute owner, second SOA, SOA delete, CNAME clash, bad syntax");
        UpdaterZone z;
        // Each refusal has its code: 4633 for an absolute owner, 4631 for a second SOA or the
        // deletion of the only one, 4632 for a CNAME beside other records, 4635 for bad data or a
        // line break in a comment. The count at the end shows that none of them left anything
        // behind.
        EXPECT_EQ(z.theUpdater.addRecord(record("x.example.test.", kARecord, "192.0.2.1"), -1, nullptr), 4633);
        EXPECT_EQ(z.theUpdater.addRecord(record("", kSOARecord, "a. b. 1 2 3 4 5"), -1, nullptr), 4631);
        EXPECT_EQ(z.theUpdater.deleteRecord(*z.theUpdater.collection().getRecord(0, kSOARecord, 0), 0, false), 4631);
        EXPECT_EQ(z.theUpdater.addRecord(record("www", kCNAMERecord, "ns1"), -1, nullptr), 4632);
        EXPECT_EQ(z.theUpdater.addRecord(record("bad", kARecord, "300.1.1.1"), -1, nullptr), 4635);
        EXPECT_EQ(z.theUpdater.addRecord(record("c", kARecord, "192.0.2.3", "", "one\ntwo"), -1, nullptr), 4635);
        EXPECT_EQ(z.count(kARecord), 2);
    }
    {
        SCOPED_TRACE("deleting: missing record, last apex NS, include zone, allow flag");
        UpdaterZone z;
        // Deleting a record that is not there counts as done: 0 is returned and the five records
        // remain. A change sent twice therefore does not fail the second time.
        EXPECT_EQ(z.theUpdater.deleteRecord(record("none", kARecord, "192.0.2.99"), 3, false), 0);
        EXPECT_EQ(z.theUpdater.collection().recordCount(), 5u);
        const qvResourceRecord theNS = record("", kNSRecord, "ns1");
        EXPECT_EQ(z.theUpdater.deleteRecord(theNS, 2, false), 4634);
        // The NS stands at index 1, yet the deletion with index 2 finds it: the index is a hint
        // and the record itself decides. The last NS of the apex goes when the third argument
        // allows it, or without that in an include file, which has no apex of its own to keep.
        EXPECT_EQ(z.theUpdater.deleteRecord(theNS, 2, true), 0);
        EXPECT_EQ(z.count(kNSRecord), 0);
        UpdaterZone theInclude(kZoneText, true);
        EXPECT_EQ(theInclude.theUpdater.deleteRecord(theNS, 2, false), 0);
    }
    {
        SCOPED_TRACE("modifying: SOA serials, a missing before record, a failed modify");
        UpdaterZone z;
        // A copy, not a reference: the modification below changes the record in the collection,
        // and theSOA has to go on describing what was there before.
        const qvResourceRecord theSOA = *z.theUpdater.collection().getRecord(0, kSOARecord, 0);
        qvResourceRecord theBetween = theSOA;
        theBetween.setDataField(2, "100");  // not above the zone's serial: kept as the zone's, then stepped
        EXPECT_EQ(z.theUpdater.modifyRecord(theSOA, 0, theBetween, 0), 0);
        z.theUpdater.markChanged(true);
        EXPECT_NE(z.theUpdater.getSOARecord(), "100");
        UpdaterZone theRaised;
        qvResourceRecord theHigher = theSOA;
        // Field 2 of an SOA is its serial. A serial raised by the change itself is kept, 5000
        // here, and markChanged() does not step it again; one that was not raised is stepped from
        // the zone's 100.
        theHigher.setDataField(2, "5000");
        EXPECT_EQ(theRaised.theUpdater.modifyRecord(theSOA, 0, theHigher, 0), 0);
        theRaised.theUpdater.markChanged(true);
        EXPECT_EQ(theRaised.theUpdater.getSOARecord(), "5000");

        // When the record to be replaced is missing, the modification still succeeds and the new
        // record is added.
        EXPECT_EQ(z.theUpdater.modifyRecord(record("gone", kARecord, "192.0.2.50"), 4,
                                            record("here", kARecord, "192.0.2.51"), 4),
                  0);
        EXPECT_TRUE(z.theUpdater.findRecord(record("here", kARecord, "192.0.2.51")));
        // www A cannot become a CNAME next to mail's... owner: make it clash with ns1's A.
        EXPECT_EQ(z.theUpdater.modifyRecord(record("www", kARecord, "192.0.2.10"), 3,
                                            record("ns1", kCNAMERecord, "www"), 3),
                  4632);
        // A modification that is refused has to leave the old record as it was. That it is enabled
        // is checked too, since a record that is present but switched off would be missing from
        // the zone.
        const qvResourceRecord* theKept = z.theUpdater.findRecord(record("www", kARecord, "192.0.2.10"));
        ASSERT_TRUE(theKept);
        EXPECT_TRUE(theKept->isEnabled());
    }
    {
        SCOPED_TRACE("applyChanges: a failing change does not stop the others");
        UpdaterZone z;
        qvRecordChangeList theChanges;
        theChanges.addCreate(record("a", kARecord, "192.0.2.20"), -1, -1, 0);
        theChanges.addCreate(record("b.example.test.", kARecord, "192.0.2.21"), -1, -1, 1);
        theChanges.addCreate(record("c", kARecord, "192.0.2.22"), -1, -1, 2);
        // The third argument of addCreate that follows the record's positions is the index
        // reported for a failure, so 1 names the second change. The two sound records are added
        // around it, which takes the A records from 2 to 4.
        const auto theFailures = z.theUpdater.applyChanges(theChanges, 0, false);
        ASSERT_EQ(theFailures.size(), 1u);
        EXPECT_EQ(theFailures[0].itsChangeIndex, 1u);
        EXPECT_EQ(theFailures[0].itsErrorCode, 4633);
        EXPECT_EQ(z.count(kARecord), 4);
    }
}

// ---- reading and changing zones against named ---------------------------------------------------

namespace {

struct NamedZone {
    NamedZone() {
        // The key and the zone are set up before the start, which writes the configuration from
        // them. The delegate is then pointed at the file named itself serves, and reloads it
        // through rndc on the fixture's control port.
        itsKey = itsNamed.addKey("rndc-key", "hmac-sha256");
        itsNamed.addZone({"example.test.", kZoneText, "any;", ""});
        itsNamed.enableControls(itsKey);
        std::string theError;
        itsStarted = itsNamed.start(&theError);
        EXPECT_TRUE(itsStarted) << theError;
        itsFile = itsNamed.dir().file("db.example.test.zone");
        itsDelegate.itsBehaviour->rndcCommand = {"/usr/sbin/rndc", "-c", itsNamed.rndcConfPath(), "-s", "127.0.0.1",
                                                 "-p", std::to_string(itsNamed.controlPort())};
        itsDelegate->publishZone(zoneOf("example.test", itsFile));
    }
    qvZoneIdentifier id() const { return qvZoneIdentifier("", "example.test", "", ""); }
    std::set<std::string> axfr() { return digLines(itsNamed.dig("axfr example.test.")); }
    bool checkzone() {
        qvExec theExec;
        // theOk tells whether the program could be run, the exit code what it thought of the zone;
        // both are needed.
        auto [theOk, theText] =
            theExec.run({"/usr/bin/named-checkzone", "-q", "example.test", itsFile}, 60000, nullptr);
        return theOk && theExec.getExitCode() == 0;
    }
    // Until named serves the serial (a reload is asynchronous), bounded.
    bool waitSerial(std::uint32_t inSerial) {
        return waitUntil([&] { return itsNamed.serial("example.test.") == inSerial; }, 20000);
    }

    // Members are destroyed in reverse order, so the delegate at the end goes first, while named
    // and the directory with the zone file still exist.
    NamedServer itsNamed;
    NamedServer::Key itsKey;
    bool itsStarted = false;
    std::string itsFile;
    Delegate itsDelegate;
};

// The change index is the number under which a refusal of this change is reported. The positions
// in the zone keep their defaults.
qvRecordChangeList::Entry createOf(const qvResourceRecord& inRecord, std::int32_t inIndex) {
    qvRecordChangeList::Entry theEntry;
    theEntry.type = qvRecordChangeList::type_create;
    theEntry.after = inRecord;
    theEntry.changeIndex = inIndex;
    return theEntry;
}

// The zone example.test in a file of its own, changed through the delegate base.
struct FileZone {
    explicit FileZone(const std::string& inText = kZoneText) {
        writeFile(itsFile, inText);
        itsDelegate->publishZone(itsZone);
    }
    // The failures of one update; its modification information where asked.
    std::vector<tyFailedRecordChange> update(const qvRecordChangeList& inChanges, tyZoneModInfo* outInfo = nullptr) {
        // An update can be refused in two ways. A single bad change is listed in the failures
        // returned here, and the others are applied; a refusal of the whole update is thrown and
        // passes through to the test.
        tyZoneModInfo theInfo;
        bool theReloadFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        itsDelegate->updateZone(itsZone.getZoneID(), inChanges, false, theInfo, theReloadFailed, theFailures);
        if (outInfo) *outInfo = theInfo;
        return theFailures;
    }
    std::vector<tyFailedRecordChange> update(const qvRecordChangeList::Entry& inChange,
                                             tyZoneModInfo* outInfo = nullptr) {
        qvRecordChangeList theChanges;
        theChanges.add(inChange);
        return update(theChanges, outInfo);
    }

    // The order of these members matters: the file's path is made from the directory and the zone
    // from the path. The constructor's body runs after that, writes the file and publishes the
    // zone.
    TempDir itsDir;
    std::string itsFile = itsDir.file("db.example.test");
    tyZone itsZone = zoneOf("example.test", itsFile);
    Delegate itsDelegate;
};

}  // namespace

TEST(tyZoneFiles, GetZoneEqualsTheServersTransfer) {
    NamedZone z;
    ASSERT_TRUE(z.itsStarted);
    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    // The third argument asks for WINS records too, the fifth leaves DNSSEC records out. The
    // serial stays empty after a read; an update fills it in.
    z.itsDelegate->getZone(z.id(), theRecords, false, theInfo, true);
    EXPECT_FALSE(theInfo.itsModTime.isEmpty());
    EXPECT_TRUE(theInfo.itsSerial.empty());
    std::set<std::string> theServed = z.axfr();
    EXPECT_EQ(recordLines(theRecords), theServed);
    EXPECT_EQ(theRecords.countRecords(kSOARecord, 0), 1);
}

TEST(tyZoneFiles, DNSSECAndWINSFilters) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theFile = theDir.file("db.signed.test");
    writeFile(theFile, std::string(kZoneText) +
                           "@\tIN\tRRSIG\tSOA 8 2 3600 20300101000000 20200101000000 1 example.test. AAAA\n"
                           "@\tIN\tRRSIG\tDNSKEY 8 2 3600 20300101000000 20200101000000 1 example.test. AAAA\n"
                           "www\tIN\tRRSIG\tA 8 3 3600 20300101000000 20200101000000 1 example.test. AAAA\n"
                           "www\tIN\tNSEC\tns1 A RRSIG NSEC\n");
    theDelegate->publishZone(zoneOf("example.test", theFile));
    const qvZoneIdentifier theID("", "example.test", "", "");
    qvRecordCollection theAll, theFiltered;
    tyZoneModInfo theInfo;
    theDelegate->getZone(theID, theAll, true, theInfo, false);
    theDelegate->getZone(theID, theFiltered, true, theInfo, true);
    // Three signatures and one NSEC are in the file. With the filter on, the signatures over SOA
    // and DNSKEY stay, while the one over www's address and the NSEC go, which leaves 2 and 0.
    EXPECT_EQ(theAll.countRecords(kRRSIGRecord, 0), 3);
    EXPECT_EQ(theAll.countRecords(kNSECRecord, 0), 1);
    EXPECT_EQ(theFiltered.countRecords(kRRSIGRecord, 0), 2);
    EXPECT_EQ(theFiltered.countRecords(kNSECRecord, 0), 0);

    // A zone neither in a file on this host nor transferred: an error, not an empty zone.
    tyZone theOther = zoneOf("other.test", theFile);
    // The zone's file exists and can be read, so it is the update mode alone that makes this an
    // error.
    theOther.setUpdateMode(2);
    theDelegate->publishZone(theOther);
    try {
        theDelegate->getZone(theOther.getZoneID(), theAll, true, theInfo, false);
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 4608);
    }
}

// A zone signed by dnssec-signzone, read without DNSSEC records: only the signatures over SOA and
// DNSKEY stay, no NSEC; with them, everything the signer wrote.
TEST(tyZoneFiles, ASignedZoneWithoutDNSSEC) {
    TempDir theDir;
    writeFile(theDir.file("db"), kZoneText);
    int theStatus = -1;
    // The commands run inside the directory because dnssec-keygen writes its key files to the
    // current one, where dnssec-signzone then looks for them. The second key is made as a key
    // signing key, which gives the two DNSKEY records counted below.
    const std::string theOutput = runCommand(
        "cd " + theDir.str() +
            " && dnssec-keygen -q -a ECDSAP256SHA256 -n ZONE example.test >/dev/null && dnssec-keygen -q -a "
            "ECDSAP256SHA256 -f KSK -n ZONE example.test >/dev/null && dnssec-signzone -q -S -K . -o example.test "
            "-f db.signed db 2>&1",
        &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    Delegate theDelegate;
    theDelegate->publishZone(zoneOf("example.test", theDir.file("db.signed")));
    const qvZoneIdentifier theID("", "example.test", "", "");
    qvRecordCollection theAll, theFiltered;
    tyZoneModInfo theInfo;
    theDelegate->getZone(theID, theAll, false, theInfo, false);
    theDelegate->getZone(theID, theFiltered, false, theInfo, true);
    EXPECT_GT(theAll.countRecords(kRRSIGRecord, 0), 4);
    EXPECT_GT(theAll.countRecords(kNSECRecord, 0), 0);
    EXPECT_EQ(theFiltered.countRecords(kNSECRecord, 0), 0);
    // getRecord() with a type counts within that type, so i runs over the signatures alone. Field
    // 0 of an RRSIG is the type it covers.
    std::set<std::string> theCovered;
    for (std::int32_t i = 0; i < theFiltered.countRecords(kRRSIGRecord, 0); ++i)
        theCovered.insert(theFiltered.getRecord(static_cast<std::uint32_t>(i), kRRSIGRecord, 0)->getDataField(0, false));
    EXPECT_EQ(theCovered, (std::set<std::string>{"DNSKEY", "SOA"}));
    EXPECT_EQ(theFiltered.countRecords(kDNSKEYRecord, 0), 2);
    // The filter must not touch ordinary records, so the address records are counted on both
    // sides.
    EXPECT_EQ(theFiltered.countRecords(kARecord, 0), theAll.countRecords(kARecord, 0));
}

TEST(tyZoneFiles, UpdateZoneAgainstNamed) {
    NamedZone z;
    ASSERT_TRUE(z.itsStarted);
    const std::string theBefore = fileText(z.itsFile);
    qvRecordChangeList theChanges;
    theChanges.add(createOf(record("alpha", kARecord, "192.0.2.31"), 0));
    theChanges.add(createOf(record("beta.example.test.", kARecord, "192.0.2.32"), 1));  // absolute: refused
    theChanges.add(createOf(record("gamma", kTXTRecord, "hello"), 2));
    tyZoneModInfo theInfo;
    // Starts as true, so that the check for false after the call shows the update has set it.
    bool theReloadFailed = true;
    std::vector<tyFailedRecordChange> theFailures;
    z.itsDelegate->updateZone(z.id(), theChanges, false, theInfo, theReloadFailed, theFailures);
    EXPECT_FALSE(theReloadFailed);
    ASSERT_EQ(theFailures.size(), 1u);
    EXPECT_EQ(theFailures[0].itsChangeIndex, 1u);
    EXPECT_EQ(theFailures[0].itsErrorCode, 4633);
    // The serial goes up once per update, not once per change: two changes were applied and 100
    // became 101.
    EXPECT_EQ(theInfo.itsSerial, "101");
    EXPECT_TRUE(z.checkzone()) << fileText(z.itsFile);
    // The backup is the previous file byte for byte, serial 100 included, not a new rendering of
    // the old records.
    EXPECT_EQ(fileText(z.itsFile + ".bak"), theBefore);
    EXPECT_FALSE(std::filesystem::exists(z.itsFile + ".lock"));
    ASSERT_TRUE(z.waitSerial(101)) << z.itsNamed.dig("example.test. SOA");
    const std::set<std::string> theServed = z.axfr();
    EXPECT_TRUE(theServed.count("alpha.example.test. A 192.0.2.31"));
    EXPECT_TRUE(theServed.count("gamma.example.test. TXT hello")) << ::testing::PrintToString(theServed);
    EXPECT_FALSE(theServed.count("beta.example.test. A 192.0.2.32"));
    qvRecordCollection theRecords;
    z.itsDelegate->getZone(z.id(), theRecords, false, theInfo, true);
    // After the update the delegate's own records have to equal what named now serves, so the kept
    // records and the written file have not drifted apart.
    EXPECT_EQ(recordLines(theRecords), theServed);

    // An update in the same second as the previous file time gets that time plus one second.
    qvDate theDate;
    qvTime theTime;
    ASSERT_TRUE(qvStream::getFileTime(z.itsFile, theDate, theTime));
    const std::uint32_t theFirst = qvDateTime(theDate, theTime).getSeconds();
    qvRecordChangeList theNext;
    theNext.add(createOf(record("delta", kARecord, "192.0.2.33"), 0));
    z.itsDelegate->updateZone(z.id(), theNext, false, theInfo, theReloadFailed, theFailures);
    ASSERT_TRUE(qvStream::getFileTime(z.itsFile, theDate, theTime));
    EXPECT_GT(qvDateTime(theDate, theTime).getSeconds(), theFirst);
    // The time reported to the caller is the one the file was given, not the time of the call. A
    // client that compares the two must not see a change where there is none.
    EXPECT_EQ(theInfo.itsModTime.getSeconds(), qvDateTime(theDate, theTime).getSeconds());
    EXPECT_TRUE(z.waitSerial(102));

    // Refusals that leave the file byte for byte: an unsupported type, and a lost glue record.
    const std::string theCurrent = fileText(z.itsFile);
    qvRecordChangeList theUnsupported;
    theUnsupported.add(createOf(record("w", kWINSRecord, "192.0.2.1"), 0));
    qvRecordChangeList theNoGlue;
    qvRecordChangeList::Entry theDelete;
    theDelete.type = qvRecordChangeList::type_delete;
    // ns1's address is the glue of the zone's only NS record. Deleting it is sound as a single
    // change, so the refusal comes from the check of the whole zone and is thrown as 4636 instead
    // of being listed.
    theDelete.before = record("ns1", kARecord, "192.0.2.1");
    theDelete.oldIndex = 3;
    theNoGlue.add(theDelete);
    // Both refusals come after the lock was asked for, so besides the unchanged file the loop
    // checks that no lock file stays behind.
    for (const auto& [theList, theCode] : {std::pair{&theUnsupported, 4635}, std::pair{&theNoGlue, 4636}}) {
        try {
            z.itsDelegate->updateZone(z.id(), *theList, false, theInfo, theReloadFailed, theFailures);
            ADD_FAILURE() << "no error for " << theCode;
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), theCode) << e.what();
        }
        EXPECT_EQ(fileText(z.itsFile), theCurrent);
        EXPECT_FALSE(std::filesystem::exists(z.itsFile + ".lock"));
    }
    // The next read parses the file again: the refused deletion is not in memory either.
    z.itsDelegate->getZone(z.id(), theRecords, false, theInfo, true);
    EXPECT_TRUE(recordLines(theRecords).count("ns1.example.test. A 192.0.2.1"));
}

// A zone file of named holds no aging: aged records are written without it, and named loads the
// zone that holds them.
TEST(tyZoneFiles, AgedRecordsAreWrittenWithoutAging) {
    NamedZone z;
    ASSERT_TRUE(z.itsStarted);
    qvRecordChangeList theChanges;
    // The argument before the last is the record's aging, 1 here and 3675843 below. One aged
    // record arrives as a new one and one through a modification, the two ways by which aging
    // could get into the file.
    theChanges.add(createOf(qvResourceRecord(nullptr, "aged", "300", kARecord, "192.0.2.41", "", 1, true), 0));
    qvRecordChangeList::Entry theModify;
    theModify.type = qvRecordChangeList::type_modify;
    theModify.before = record("www", kARecord, "192.0.2.10");
    theModify.after = qvResourceRecord(nullptr, "www", "", kARecord, "192.0.2.11", "", 3675843, true);
    theModify.changeIndex = 1;
    theChanges.add(theModify);
    tyZoneModInfo theInfo;
    bool theReloadFailed = true;
    std::vector<tyFailedRecordChange> theFailures;
    z.itsDelegate->updateZone(z.id(), theChanges, false, theInfo, theReloadFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    EXPECT_FALSE(theReloadFailed);
    EXPECT_EQ(fileText(z.itsFile).find("AGE"), std::string::npos) << fileText(z.itsFile);
    EXPECT_TRUE(z.checkzone()) << fileText(z.itsFile);
    ASSERT_TRUE(z.waitSerial(101)) << z.itsNamed.dig("example.test. SOA");
    const std::set<std::string> theServed = z.axfr();
    EXPECT_TRUE(theServed.count("aged.example.test. A 192.0.2.41")) << ::testing::PrintToString(theServed);
    EXPECT_TRUE(theServed.count("www.example.test. A 192.0.2.11")) << ::testing::PrintToString(theServed);
    qvRecordCollection theRecords;
    z.itsDelegate->getZone(z.id(), theRecords, false, theInfo, false);
    // Read back without the DNSSEC filter, so that the loop sees the zone's complete set of
    // records.
    for (std::uint32_t i = 0; i < theRecords.recordCount(); ++i)
        EXPECT_EQ(theRecords.getRecord(i, kAnyRecordType, 0)->aging(), 0u);
}

// A record equal to one in the zone (TTL aside) replaces it: its TTL is written as given, so it
// is checked as a new record's would be, and so is the SOA record a change puts in.
TEST(tyZoneFiles, EveryRecordWrittenIsChecked) {
    FileZone z;
    const std::string& theFile = z.itsFile;
    const qvResourceRecord theSOA =
        record("", kSOARecord, "ns1.example.test.\thostmaster.example.test.\t100\t3600\t600\t86400\t300");
    // Leaves the positions and the change index at their defaults; the records in these cases are
    // found by their contents.
    const auto modifyOf = [](const qvResourceRecord& inBefore, const qvResourceRecord& inAfter) {
        qvRecordChangeList::Entry theEntry;
        theEntry.type = qvRecordChangeList::type_modify;
        theEntry.before = inBefore;
        theEntry.after = inAfter;
        return theEntry;
    };
    qvResourceRecord theSOABadTTL = theSOA;
    theSOABadTTL.setTTL("1 IN A 1.2.3.4 ;");
    qvResourceRecord theSOABadData = theSOA;
    theSOABadData.setData("ns1.example.test.\thostmaster.example.test.\tserial\t3600\t600\t86400\t300");
    struct Case {
        const char* name;
        qvRecordChangeList::Entry change;
    };
    const std::vector<Case> theCases = {
        {"equal record, TTL with a record behind it",
         createOf(record("www", kARecord, "192.0.2.10", "1 IN A 1.2.3.4 ;"), 0)},
        {"equal record, TTL that is no number", createOf(record("www", kARecord, "192.0.2.10", "abc"), 0)},
        {"modified into an equal record with a bad TTL",
         modifyOf(record("ns1", kARecord, "192.0.2.1"), record("www", kARecord, "192.0.2.10", "abc"))},
        {"SOA with a bad TTL", modifyOf(theSOA, theSOABadTTL)},
        {"SOA with a bad serial", modifyOf(theSOA, theSOABadData)},
        // Written raw, "(" opens a group that never closes and ";" makes the rest a comment.
        {"DNSKEY with a parenthesis in its key", createOf(record("k", kDNSKEYRecord, "257\t3\t8\tAw(EA"), 0)},
        {"DS with a semicolon in its digest", createOf(record("d", kDSRecord, "1\t8\t2\tAB;CD"), 0)},
        {"RRSIG with a quote in its signature",
         createOf(record("", kRRSIGRecord, "A\t8\t2\t300\t20300101000000\t20240101000000\t1\texample.test.\tAA\"=="), 0)},
    };
    const std::string theBefore = fileText(theFile);
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The bad change is the only one in its update. It has to be listed as a failure, and the
        // file must not be rewritten, not even with a new serial.
        const std::vector<tyFailedRecordChange> theFailures = z.update(theCase.change);
        ASSERT_EQ(theFailures.size(), 1u);
        EXPECT_EQ(theFailures[0].itsErrorCode, 4635);
        EXPECT_EQ(fileText(theFile), theBefore);
    }
    // A sound TTL on the equal record is taken over.
    EXPECT_TRUE(z.update(createOf(record("www", kARecord, "192.0.2.10", "600"), 0)).empty());
    // The record is still at its place with the TTL in its column, so an equal record that passes
    // the check replaces the old one rather than standing beside it.
    EXPECT_NE(fileText(theFile).find("www\t600\tIN\tA\t192.0.2.10"), std::string::npos) << fileText(theFile);
    qvExec theExec;
    auto [theOk, theText] = theExec.run({"/usr/bin/named-checkzone", "-q", "example.test", theFile}, 60000, nullptr);
    EXPECT_TRUE(theOk && theExec.getExitCode() == 0) << fileText(theFile);
}

// A record of a type the service cannot take is refused by the type's own name, also for a wire
// type that has no row of its own.
TEST(tyZoneFiles, AnUnsupportedTypeIsNamedInTheRefusal) {
    FileZone z;
    const std::string theBefore = fileText(z.itsFile);
    try {
        // The data is in the generic form for unknown types, a length of 2 and two bytes in hex,
        // so it is the type and not the data that is refused. The refusal is thrown; it is not one
        // of the failures update() returns.
        z.update(createOf(record("n", fromWireRecordType(104), "\\# 2 0001"), 0));
        FAIL() << "a type without a row was written to a zone file";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 4635);
        EXPECT_NE(std::string(e.what()).find("does not support TYPE104 records"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileText(z.itsFile), theBefore);
}

TEST(tyZoneFiles, UpdateKeepsALockAndSurvivesBadTemporaryFiles) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theFile = theDir.file("db.example.test");
    writeFile(theFile, kZoneText);
    const tyZone theZone = zoneOf("example.test", theFile);
    theDelegate->publishZone(theZone);
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.add(createOf(record("alpha", kARecord, "192.0.2.31"), 0));

    // A lock taken with lockZone survives the update with its count.
    theDelegate->lockZone(theZone.getZoneID(), true, theInfo);
    theDelegate->lockZone(theZone.getZoneID(), true, theInfo);
    // updateZone() needs the lock for itself as well. Finding it already held, it must neither
    // fail nor release it at its end: the count is still 2 afterwards and the lock file still
    // there.
    theDelegate->updateZone(theZone.getZoneID(), theChanges, false, theInfo, theReloadFailed, theFailures);
    EXPECT_TRUE(temporariesOf(theFile).empty());
    EXPECT_NE(fileText(theFile).find("alpha"), std::string::npos);
    EXPECT_EQ(theDelegate->containerOf(theZone.getZoneID())->itsLockCount, 2);
    EXPECT_TRUE(std::filesystem::exists(theFile + ".lock"));
    // The new zone file is another file than the old one, so its permissions have to be carried
    // over. The backup shows what they were.
    EXPECT_EQ((std::filesystem::status(theFile).permissions() & std::filesystem::perms::all),
              (std::filesystem::status(theFile + ".bak").permissions() & std::filesystem::perms::all));
    // Released here so that the last check of the test, that no lock file is left after the failed
    // update, speaks of the lock that update took.
    theDelegate->lockZone(theZone.getZoneID(), false, theInfo);

    // The previous file cannot be kept as the backup (a directory holds its name): 1543 with the
    // error number, the zone file unchanged and no temporary file left.
    const std::string theKept = fileText(theFile);
    // The directory is given an entry of its own, because an empty one could be replaced or
    // removed. It is made under another name and moved into place after the backup was deleted,
    // since a directory cannot be renamed onto a regular file.
    std::filesystem::create_directories(theFile + ".bak.tmp/inside");
    std::filesystem::remove(theFile + ".bak");
    std::filesystem::rename(theFile + ".bak.tmp", theFile + ".bak");
    qvRecordChangeList theMore;
    theMore.add(createOf(record("beta", kARecord, "192.0.2.32"), 0));
    try {
        theDelegate->updateZone(theZone.getZoneID(), theMore, false, theInfo, theReloadFailed, theFailures);
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1543) << e.what();
        // The parameter 'e' of the message carries the system's error number, without which the
        // code alone would not tell why the backup failed.
        EXPECT_FALSE(e.errorMessage.getParam('e').empty());
    }
    EXPECT_EQ(fileText(theFile), theKept);
    EXPECT_TRUE(temporariesOf(theFile).empty());
    EXPECT_FALSE(std::filesystem::exists(theFile + ".lock"));
}

// What a write killed before its rename leaves beside a zone file goes with the next write of
// that file; nothing else goes, nor is a link followed.
TEST(tyZoneFiles, StaleTemporaryFilesOfTheZoneAreSwept) {
    FileZone z;
    const TempDir& theDir = z.itsDir;
    const std::string& theFile = z.itsFile;
    const std::string theVictim = theDir.file("victim");
    writeFile(theVictim, "keep me\n");
    // A temporary file is named after the zone file, with ".qvtmp" and six letters or digits
    // behind it. These two match and are to go.
    const std::vector<std::string> theStale = {theFile + ".qvtmpAb12Cd", theFile + ".qvtmpZZZZZZ"};
    for (const std::string& theName : theStale) writeFile(theName, kZoneText);
    // Each name misses the pattern in one point: another zone's file, no ".qvtmp", five
    // characters, seven characters, a hyphen among the six, or the backup's name in front.
    const std::vector<std::string> theKept = {
        theDir.file("db.other.test.qvtmpAb12Cd"),  // another zone's
        theFile + ".140234567",                    // no temporary name of ours
        theFile + ".qvtmpAb12C",  theFile + ".qvtmpAb12Cd7", theFile + ".qvtmp-b12Cd", theFile + ".bak.qvtmpAb12Cd",
    };
    for (const std::string& theName : theKept) writeFile(theName, "not ours\n");
    // "Direct" and "Linked" have six letters, so these two names do match the pattern. What has to
    // save them is their kind, a directory and a symbolic link.
    std::filesystem::create_directory(theFile + ".qvtmpDirect");
    ASSERT_TRUE(qvStream::createSymbolicLink(theFile + ".qvtmpLinked", theVictim));

    // A read writes nothing and sweeps nothing.
    qvRecordCollection theRecords;
    tyZoneModInfo theInfo;
    // Reading alone must leave the files of another write alone, since such a write could still be
    // under way.
    z.itsDelegate->getZone(z.itsZone.getZoneID(), theRecords, false, theInfo, false);
    for (const std::string& theName : theStale) EXPECT_TRUE(std::filesystem::exists(theName)) << theName;

    EXPECT_TRUE(z.update(createOf(record("alpha", kARecord, "192.0.2.31"), 0)).empty());
    EXPECT_NE(fileText(theFile).find("alpha"), std::string::npos);
    for (const std::string& theName : theStale) EXPECT_FALSE(std::filesystem::exists(theName)) << theName;
    for (const std::string& theName : theKept) EXPECT_EQ(fileText(theName), "not ours\n") << theName;
    EXPECT_TRUE(std::filesystem::is_directory(theFile + ".qvtmpDirect"));
    EXPECT_TRUE(std::filesystem::is_symlink(theFile + ".qvtmpLinked"));
    // The link is still there and its target unchanged, so the sweep neither removed the link nor
    // wrote or deleted through it.
    EXPECT_EQ(fileText(theVictim), "keep me\n");
    EXPECT_TRUE(temporariesOf(theFile).empty());
}

namespace {

// Another program's edit of a zone file just after our write, in the same tick of the file
// clock: the time it leaves is put back to the one the file had, to the nanosecond.
enum class OutsideEdit { appended, sameSizeInPlace, replacedByRename };

void editOutside(const std::string& inFile, OutsideEdit inEdit) {
    // Taken before the edit, so that the time can be put back at the end. The status change time
    // cannot be set by a program and moves on, which leaves it and the contents as signs of the
    // edit.
    struct stat theBefore {};
    ASSERT_EQ(::stat(inFile.c_str(), &theBefore), 0);
    std::string theText = fileText(inFile);
    switch (inEdit) {
        case OutsideEdit::appended: {
            std::ofstream theStream(inFile, std::ios::app | std::ios::binary);
            theStream << "outside\tIN\tA\t192.0.2.99\n";
            break;
        }
        case OutsideEdit::sameSizeInPlace: {
            const std::size_t theAt = theText.find("192.0.2.10");
            ASSERT_NE(theAt, std::string::npos);
            theText[theAt + 9] = '9';  // www becomes 192.0.2.19, the size stays
            // Opened for reading and writing without truncation: the same file is overwritten in
            // place and its size does not change even for a moment.
            std::fstream theStream(inFile, std::ios::in | std::ios::out | std::ios::binary);
            theStream.write(theText.data(), static_cast<std::streamsize>(theText.size()));
            break;
        }
        // Here the file itself is another one afterwards. Its size differs too, but its time is
        // put back like that of the others.
        case OutsideEdit::replacedByRename:
            writeFile(inFile + ".editor", theText + "outside\tIN\tA\t192.0.2.99\n");
            ASSERT_EQ(::rename((inFile + ".editor").c_str(), inFile.c_str()), 0);
            break;
    }
    // The first entry is the access time, the second the modification time; both get the old
    // modification time, with its nanoseconds.
    const timespec theTimes[2] = {theBefore.st_mtim, theBefore.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, inFile.c_str(), theTimes, 0), 0);
}

bool holdsOutsideEdit(const std::set<std::string>& inLines, OutsideEdit inEdit) {
    return inEdit == OutsideEdit::sameSizeInPlace ? inLines.count("www.example.test. A 192.0.2.19") == 1
                                                  : inLines.count("outside.example.test. A 192.0.2.99") == 1;
}

// A delegate that lets another program in while the changes are made, after the zone file was
// read and before the new one is written.
class EditingDelegate : public TestDelegate {
public:
    using TestDelegate::TestDelegate;
    // The changes of an update pass through here one by one. itsDuring may be empty, and then
    // nothing is done.
    void beforeRecordChange(const qvRecordChangeList::Entry&, const std::string&) override {
        if (itsDuring) itsDuring();
    }
    std::function<void()> itsDuring;
};

}  // namespace

// Write, edit outside in the same second, write again: the edit is read and kept.
TEST(tyZoneFiles, AnEditInTheSecondOfAWriteIsKept) {
    const std::vector<std::pair<const char*, OutsideEdit>> theCases = {
        {"appended", OutsideEdit::appended},
        {"same size, in place", OutsideEdit::sameSizeInPlace},
        {"replaced by rename", OutsideEdit::replacedByRename},
    };
    for (const auto& [theName, theEdit] : theCases) {
        SCOPED_TRACE(theName);
        FileZone z;
        const std::string& theFile = z.itsFile;
        const auto update = [&](const std::string& inOwner) {
            EXPECT_TRUE(z.update(createOf(record(inOwner, kARecord, "192.0.2.31"), 0)).empty());
        };
        update("first");
        // The delegate has just written the file and holds its records in memory. The edit has to
        // show in the read that follows although the file's time is the one the write left.
        editOutside(theFile, theEdit);
        qvRecordCollection theRead;
        tyZoneModInfo theInfo;
        z.itsDelegate->getZone(z.itsZone.getZoneID(), theRead, false, theInfo, false);
        EXPECT_TRUE(holdsOutsideEdit(recordLines(theRead), theEdit)) << ::testing::PrintToString(recordLines(theRead));
        update("second");
        editOutside(theFile, theEdit == OutsideEdit::sameSizeInPlace ? OutsideEdit::appended : theEdit);
        update("third");
        qvRecordCollection theFinal("example.test.");
        // The file is parsed here without the delegate, so the check does not depend on the
        // records it keeps in memory. A line appended twice counts once in the set.
        std::ifstream theStream(theFile, std::ios::binary);
        qvMasterFileParser theParser(&theStream, theFile, "example.test.", false, false);
        theParser.parse(theFinal, true);
        const std::set<std::string> theLines = recordLines(theFinal);
        EXPECT_TRUE(holdsOutsideEdit(theLines, theEdit)) << fileText(theFile);
        for (const char* theOwner : {"first", "second", "third"})
            EXPECT_TRUE(theLines.count(std::string(theOwner) + ".example.test. A 192.0.2.31")) << fileText(theFile);
    }
}

// Another program writes the zone file while an update makes its changes: the changes are made
// again on what it wrote; one that keeps writing gets the update refused, its file kept. One that
// only holds the file open for writing past the waits gets it refused with the same code, and
// the answer names that, not a change that never happened.
TEST(tyZoneFiles, AWriteDuringAnUpdateIsNotOverwritten) {
    enum class Other { writesOnce, writesAtEveryTry, holdsItOpen };
    for (const Other theOther : {Other::writesOnce, Other::writesAtEveryTry, Other::holdsItOpen}) {
        SCOPED_TRACE(theOther == Other::writesOnce         ? "writes once"
                     : theOther == Other::writesAtEveryTry ? "writes at every try"
                                                           : "holds it open for writing");
        TempDir theDir;
        auto theBehaviour = std::make_shared<DelegateBehaviour>();
        theBehaviour->baseZoneWork = true;
        EditingDelegate theDelegate(qvtest::localServer(), std::make_shared<DelegateJournal>(), theBehaviour);
        const std::string theFile = theDir.file("db.example.test");
        writeFile(theFile, kZoneText);
        const tyZone theZone = zoneOf("example.test", theFile);
        theDelegate.publishZone(theZone);
        int theEdits = 0;
        // Runs while the changes are being applied, after the file was read. "Writes once" stops
        // after the first line, so a second try finds a quiet file. "Writes at every try" adds a
        // numbered line per call, which lets the checks below see how far it got.
        theDelegate.itsDuring = [&] {
            if (theOther == Other::holdsItOpen || (theEdits > 0 && theOther == Other::writesOnce)) return;
            ++theEdits;
            std::ofstream theStream(theFile, std::ios::app | std::ios::binary);
            theStream << "outside" << theEdits << "\tIN\tA\t192.0.2.99\n";
        };
        // Just being open for writing is the point: nothing is written through this descriptor. It
        // is closed right after the update, before the checks.
        const int theWriter =
            theOther == Other::holdsItOpen ? ::open(theFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        qvRecordChangeList theChanges;
        theChanges.add(createOf(record("alpha", kARecord, "192.0.2.31"), 0));
        theChanges.add(createOf(record("beta.example.test.", kARecord, "192.0.2.32"), 1));  // refused
        tyZoneModInfo theInfo;
        bool theReloadFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        int theCode = 0;
        std::string theMessage;
        try {
            theDelegate.updateZone(theZone.getZoneID(), theChanges, false, theInfo, theReloadFailed, theFailures);
        } catch (const qvException& e) {
            theCode = e.getCode();
            theMessage = e.what();
        }
        if (theWriter >= 0) ::close(theWriter);
        const std::string theText = fileText(theFile);
        EXPECT_FALSE(std::filesystem::exists(theFile + ".lock"));
        EXPECT_TRUE(temporariesOf(theFile).empty());
        switch (theOther) {
            case Other::writesOnce:
                EXPECT_EQ(theCode, 0);
                EXPECT_NE(theText.find("outside1"), std::string::npos) << theText;
                EXPECT_NE(theText.find("alpha"), std::string::npos) << theText;
                // The hook was called again for the second try but wrote nothing, so the one line
                // in the file is the one the changes were made on top of.
                EXPECT_EQ(theEdits, 1);
                // The refused change is reported once, from the try that was written.
                ASSERT_EQ(theFailures.size(), 1u);
                EXPECT_EQ(theFailures[0].itsChangeIndex, 1u);
                break;
            case Other::writesAtEveryTry:
                EXPECT_EQ(theCode, 4630);
                EXPECT_EQ(theMessage, "Unable to lock the zone file for zone \"example.test\".");
                EXPECT_EQ(theText.find("alpha"), std::string::npos) << theText;
                // The third line shows that the changes were tried again before the update gave
                // up. The other program's lines are kept and alpha is not in the file.
                EXPECT_NE(theText.find("outside3"), std::string::npos) << theText;
                break;
            case Other::holdsItOpen:
                EXPECT_EQ(theCode, 4630);
                EXPECT_EQ(theMessage, "Unable to update the zone file for zone \"example.test\" since another program "
                                      "holds it open for writing.");
                // Refused before anything was replaced: the zone file is the original text and
                // there is no backup, although this code is the same as that of the case above.
                EXPECT_EQ(theText, kZoneText);
                EXPECT_FALSE(std::filesystem::exists(theFile + ".bak"));
                break;
        }
    }
}

namespace {

// Gives the zone file an old time and lets its status change time fall behind the margin, so
// that the next read takes the file to be told apart by its status alone.
void settle(const std::string& inFile) {
    touchAt(inFile, std::time(nullptr) - 3600);
    // The status change time cannot be set back as the file's time can, and setting the latter
    // renews it. So the wait has to come after touchAt(), not before.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Parses the file on its own, apart from the delegate, so a test can tell what was written from
// what is kept in memory. The domain name makes relative names comparable with absolute ones.
std::set<std::string> fileRecordLines(const std::string& inFile) {
    qvRecordCollection theRecords("example.test.");
    std::ifstream theStream(inFile, std::ios::binary);
    qvMasterFileParser theParser(&theStream, inFile, "example.test.", false, false);
    theParser.parse(theRecords, true);
    return recordLines(theRecords);
}

bool checkzoneAccepts(const std::string& inFile) {
    qvExec theExec;
    auto [theOk, theText] = theExec.run({"/usr/bin/named-checkzone", "-q", "example.test", inFile}, 60000, nullptr);
    return theOk && theExec.getExitCode() == 0;
}

}  // namespace

// GetZone, then another program's change that keeps the size and puts the time back, or only a
// chmod, then one one-record change: the edit is kept under the change, the chmod changes
// nothing, and the daemon's own write is not parsed again by the next change.
TEST(tyZoneFiles, AnEditThatPutsTheTimeBackIsKeptUnderTheNextChange) {
    struct Case {
        const char* what;
        bool edit;
    };
    for (const Case& theCase : {Case{"same size in place, time put back", true}, Case{"chmod", false}}) {
        SCOPED_TRACE(theCase.what);
        FileZone z;
        // Without this the file would still be fresh when it is read, and a fresh file is not told
        // apart by its status alone, which is the path to be tested.
        settle(z.itsFile);
        qvRecordCollection theRead;
        tyZoneModInfo theInfo;
        z.itsDelegate->getZone(z.itsZone.getZoneID(), theRead, false, theInfo, false);
        if (theCase.edit)
            editOutside(z.itsFile, OutsideEdit::sameSizeInPlace);
        else
            ASSERT_EQ(::chmod(z.itsFile.c_str(), 0640), 0);
        LogCapture theLog;
        EXPECT_TRUE(z.update(createOf(record("added", kARecord, "192.0.2.40"), 0)).empty());
        std::set<std::string> theLines = fileRecordLines(z.itsFile);
        EXPECT_EQ(theLines.count("www.example.test. A 192.0.2.19"), theCase.edit ? 1u : 0u) << fileText(z.itsFile);
        EXPECT_EQ(theLines.count("www.example.test. A 192.0.2.10"), theCase.edit ? 0u : 1u) << fileText(z.itsFile);
        EXPECT_EQ(theLines.count("added.example.test. A 192.0.2.40"), 1u) << fileText(z.itsFile);
        EXPECT_TRUE(checkzoneAccepts(z.itsFile)) << fileText(z.itsFile);
        if (!theCase.edit) {
            struct stat theStatus {};
            ASSERT_EQ(::stat(z.itsFile.c_str(), &theStatus), 0);
            // The update replaced the file, so the mode set by chmod had to be copied to the new
            // one.
            EXPECT_EQ(theStatus.st_mode & 07777, 0640u);
        }

        // Counted after the first update, so a load caused by the edit or the chmod is already
        // included. The second update must add none: the identity noted at the write has to match
        // the file.
        const std::size_t theLoads = theLog->count("loadZoneContainer: loading zone");
        EXPECT_TRUE(z.update(createOf(record("again", kARecord, "192.0.2.41"), 0)).empty());
        EXPECT_EQ(theLog->count("loadZoneContainer: loading zone"), theLoads) << "the own write is no change";
        theLines = fileRecordLines(z.itsFile);
        EXPECT_EQ(theLines.count("again.example.test. A 192.0.2.41"), 1u) << fileText(z.itsFile);
    }
}

// Another program appends to the zone file the moment the new file or the backup appears beside
// it, or the old backup goes (a file watcher that reacts at once), writing at once or a moment
// after its open (a writer the scheduler holds back between the two): the record it adds is in
// the zone file afterwards, never in the backup alone.
TEST(tyZoneFiles, AnAppendAsTheTemporaryOrTheBackupAppearsIsKept) {
    for (const std::string& theTrigger : {std::string(".qvtmp"), std::string(".bak")}) {
        for (int theRound = 0; theRound < 12; ++theRound) {
            // Every fourth round the writer pauses between its open and its write.
            const bool thePause = theRound % 4 == 3;
            SCOPED_TRACE(theTrigger + " round " + std::to_string(theRound) + (thePause ? " pausing" : ""));
            FileZone z;
            // A backup is there already: its replacement is watched too.
            if (theTrigger == ".bak") {
                // This first update leaves a backup behind, so the one that follows has to replace
                // it. That gives the watcher its deletion or rename events on a name that exists.
                ASSERT_TRUE(z.update(createOf(record("first", kARecord, "192.0.2.39"), 0)).empty());
            }
            const std::string theName = std::filesystem::path(z.itsFile).filename().string() + theTrigger;
            // Not blocking, so that the thread can look at theStop between reads. With no event
            // waiting, read() returns -1 and the inner loop is not entered. The watch is set up
            // before the thread and the update start, so no event can be missed.
            const int theWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(theWatch, 0);
            ASSERT_GE(::inotify_add_watch(theWatch, z.itsDir.str().c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE), 0);
            std::atomic<bool> theStop{false};
            std::atomic<bool> theFired{false};
            std::thread theWatcher([&] {
                alignas(inotify_event) char theBuffer[4096];
                // Spinning, not sleeping: the append follows the event as closely as it can.
                while (!theStop && !theFired) {
                    const ssize_t theCount = ::read(theWatch, theBuffer, sizeof theBuffer);
                    for (ssize_t theAt = 0; theAt < theCount && !theFired;) {
                        const auto* theEvent = reinterpret_cast<const inotify_event*>(theBuffer + theAt);
                        // Events differ in length, as the name follows the fixed part. The
                        // position is moved on before the test below, whose "continue" would
                        // otherwise look at the same event again without end.
                        theAt += static_cast<ssize_t>(sizeof(inotify_event) + theEvent->len);
                        // Compared as a prefix: the temporary file's name has six more characters
                        // that are not known beforehand. An event without a name concerns the
                        // directory itself.
                        if (theEvent->len == 0 || std::string(theEvent->name).rfind(theName, 0) != 0) continue;
                        // Opened by name at this moment, so depending on how far the update is,
                        // this is the old zone file or the new one. The added record has to end up
                        // in the zone file in both cases.
                        const int theFd = ::open(z.itsFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                        const std::string theLine = "outside\tIN\tA\t192.0.2.99\n";
                        if (theFd >= 0) {
                            if (thePause) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                            (void)!::write(theFd, theLine.data(), theLine.size());
                            ::close(theFd);
                        }
                        theFired = true;
                    }
                }
            });
            int theCode = 0;
            try {
                z.update(createOf(record("added", kARecord, "192.0.2.40"), 0));
            } catch (const qvException& e) {
                theCode = e.getCode();
            }
            // A watcher the scheduler held back reacts a moment after the write's last step.
            for (int i = 0; i < 400 && !theFired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            theStop = true;
            theWatcher.join();
            ::close(theWatch);
            ASSERT_TRUE(theFired);
            const std::set<std::string> theLines = fileRecordLines(z.itsFile);
            EXPECT_EQ(theLines.count("outside.example.test. A 192.0.2.99"), 1u) << fileText(z.itsFile);
            // Two outcomes are right: the update succeeded and its record stands beside the other
            // program's, or it was refused with 4630. The other program's record has to be there
            // in both.
            if (theCode == 0)
                EXPECT_EQ(theLines.count("added.example.test. A 192.0.2.40"), 1u) << fileText(z.itsFile);
            else
                EXPECT_EQ(theCode, 4630);
            EXPECT_TRUE(checkzoneAccepts(z.itsFile)) << fileText(z.itsFile);
        }
    }
}

// A long run of one-record changes to a zone large enough for the threaded paths, with another
// program's edit in the middle, against the same changes made by hand to the set of records the
// file should hold; named-checkzone reads what was written.
TEST(tyZoneFiles, ARunOfChangesToALargeZoneHoldsWhatTheyMake) {
    constexpr int kRecords = 70000;
    std::string theText = kZoneText;
    // The SOA is not in this set, since its serial changes with each update written; it is checked
    // apart from the others.
    std::set<std::string> theExpected = {"example.test. NS ns1.example.test.", "ns1.example.test. A 192.0.2.1",
                                         "www.example.test. A 192.0.2.10",
                                         "mail.example.test. MX 10 ns1.example.test."};
    // Spreads the index over the last three parts of the address, so that no two records share
    // one: 69999 is 65536 + 17 * 256 + 111 and gives 10.1.17.111.
    const auto addressOf = [](int i) {
        return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
               std::to_string(i & 255);
    };
    for (int i = 0; i < kRecords; ++i) {
        theText += "h" + std::to_string(i) + "\tIN\tA\t" + addressOf(i) + "\n";
        theExpected.insert("h" + std::to_string(i) + ".example.test. A " + addressOf(i));
    }
    FileZone z(theText);
    const std::string& theFile = z.itsFile;

    std::uint32_t theSerial = 100;
    // Applies one change and keeps the expected serial in step. A refused change returns before
    // the serial is stepped, so the next accepted one also proves that the refusal did not raise
    // it.
    const auto apply = [&](const qvRecordChangeList::Entry& inChange, std::uint16_t inRefusal) {
        tyZoneModInfo theInfo;
        const std::vector<tyFailedRecordChange> theFailures = z.update(inChange, &theInfo);
        if (inRefusal != 0) {
            ASSERT_EQ(theFailures.size(), 1u);
            EXPECT_EQ(theFailures[0].itsErrorCode, inRefusal);
            return;
        }
        EXPECT_TRUE(theFailures.empty());
        EXPECT_EQ(theInfo.itsSerial, std::to_string(++theSerial));
    };
    const auto line = [](const std::string& inOwner, const char* inType, const std::string& inData) {
        return inOwner + ".example.test. " + inType + " " + inData;
    };
    const auto checkFile = [&](const char* inWhen) {
        SCOPED_TRACE(inWhen);
        int theStatus = -1;
        const std::string theDump =
            runCommand("/usr/bin/named-checkzone -q -D -o - example.test " + theFile + " 2>&1", &theStatus);
        ASSERT_EQ(theStatus, 0) << theDump.substr(0, 2000);
        std::set<std::string> theWritten = digLines(theDump);
        std::set<std::string> theSOAs;
        // Takes the SOA out of the lines written and puts it aside. The lines are a set, so
        // insert() succeeds for each SOA and two different ones would make theSOAs hold two.
        std::erase_if(theWritten, [&](const std::string& inLine) {
            return inLine.find(" SOA ") != std::string::npos && theSOAs.insert(inLine).second;
        });
        ASSERT_EQ(theSOAs.size(), 1u);
        // The blanks around the number keep it from matching part of another one. Three of the
        // twelve changes of a run are refused, so the serial is 109 after the first run and 118
        // after the second.
        EXPECT_NE(theSOAs.begin()->find(" " + std::to_string(theSerial) + " "), std::string::npos) << *theSOAs.begin();
        std::vector<std::string> theLost, theExtra;
        // set_difference needs sorted ranges, which the sets are. Printing just the lost and the
        // extra lines keeps a failure readable with 70000 records.
        std::set_difference(theExpected.begin(), theExpected.end(), theWritten.begin(), theWritten.end(),
                            std::back_inserter(theLost));
        std::set_difference(theWritten.begin(), theWritten.end(), theExpected.begin(), theExpected.end(),
                            std::back_inserter(theExtra));
        EXPECT_TRUE(theLost.empty()) << ::testing::PrintToString(theLost);
        EXPECT_TRUE(theExtra.empty()) << ::testing::PrintToString(theExtra);
    };
    const auto runOfChanges = [&](int inFirst) {
        for (int k = inFirst; k < inFirst + 12; ++k) {
            // 7919 has no common factor with 70000, so the 24 values of k lead to 24 different
            // records. None is deleted or modified twice, and the refused CNAMEs meet owners that
            // still have their address.
            const int theVictim = (k * 7919) % kRecords;
            const std::string theOwner = "h" + std::to_string(theVictim);
            switch (k % 4) {
                case 0:
                    apply(createOf(record("n" + std::to_string(k), kARecord, "192.0.2." + std::to_string(k % 250 + 1)),
                                   k),
                          0);
                    theExpected.insert(line("n" + std::to_string(k), "A", "192.0.2." + std::to_string(k % 250 + 1)));
                    break;
                case 1: {
                    qvRecordChangeList::Entry theDelete;
                    theDelete.type = qvRecordChangeList::type_delete;
                    theDelete.before = record(theOwner, kARecord, addressOf(theVictim));
                    // Five records stand before h0 in the text, so h7919 began at index 7924.
                    // Earlier deletions and additions can have moved it since, and the record has
                    // to be found all the same.
                    theDelete.oldIndex = theVictim + 5;
                    apply(theDelete, 0);
                    theExpected.erase(line(theOwner, "A", addressOf(theVictim)));
                    break;
                }
                case 2: {
                    qvRecordChangeList::Entry theModify;
                    theModify.type = qvRecordChangeList::type_modify;
                    theModify.before = record(theOwner, kARecord, addressOf(theVictim));
                    // The remainder keeps the last part of the address between 1 and 250; k = 2
                    // gives 198.51.100.3. The new TTL does not show in the compared lines.
                    theModify.after = record(theOwner, kARecord, "198.51.100." + std::to_string(k % 250 + 1), "600");
                    theModify.oldIndex = theModify.newIndex = theVictim + 5;
                    apply(theModify, 0);
                    theExpected.erase(line(theOwner, "A", addressOf(theVictim)));
                    theExpected.insert(line(theOwner, "A", "198.51.100." + std::to_string(k % 250 + 1)));
                    break;
                }
                default:
                    // A CNAME beside the owner's address: refused, nothing written.
                    apply(createOf(record(theOwner, kCNAMERecord, "www"), k), tyZoneUpdater::kNameClash);
                    break;
            }
        }
    };
    runOfChanges(0);
    checkFile("after the first run");

    // Another program appends a record and drops one, rewriting the file in place.
    std::string theNow = fileText(theFile);
    // This is the line as the update writes it, not as the test built it: the empty TTL column
    // leaves two tabs between owner and class. Finding it also shows that the file was rewritten
    // in that form.
    const std::string theDropped = "h4\t\tIN\tA\t10.0.0.4\n";
    const std::size_t theAt = theNow.find(theDropped);
    ASSERT_NE(theAt, std::string::npos) << theNow.substr(0, 400);
    theNow.erase(theAt, theDropped.size());
    theNow += "outside\tIN\tA\t192.0.2.200\n";
    {
        // Truncated and written again under the same name, so the file stays the same one while
        // its contents change. The serial is left as it was, which is why the second run goes on
        // from 109.
        std::ofstream theStream(theFile, std::ios::binary | std::ios::trunc);
        theStream << theNow;
    }
    theExpected.erase(line("h4", "A", "10.0.0.4"));
    theExpected.insert(line("outside", "A", "192.0.2.200"));

    runOfChanges(12);
    checkFile("after the outside edit and a second run");
    qvRecordCollection theRead;
    tyZoneModInfo theInfo;
    z.itsDelegate->getZone(z.itsZone.getZoneID(), theRead, false, theInfo, false);
    std::set<std::string> theServed = recordLines(theRead);
    // theExpected holds no SOA, so it is taken out here as well before the two sets are compared.
    std::erase_if(theServed, [](const std::string& inLine) { return inLine.find(" SOA ") != std::string::npos; });
    EXPECT_EQ(theServed, theExpected);
}

// A new zone whose first update is refused stays empty: the refused changes are not kept.
TEST(tyZoneFiles, ARefusedFirstUpdateOfANewZoneKeepsNothing) {
    TempDir theDir;
    Delegate theDelegate;
    const tyZone theZone = zoneOf("new.test", theDir.file("db.new.test"));
    theDelegate->publishZone(theZone);
    qvRecordChangeList theChanges;
    theChanges.add(createOf(record("", kNSRecord, "ns1"), 0));  // an in-zone NS without its address
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    try {
        theDelegate->updateZone(theZone.getZoneID(), theChanges, false, theInfo, theReloadFailed, theFailures);
        ADD_FAILURE() << "no error";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 4636);
    }
    // The zone had no file before. It must not get one from the refused update, and the record
    // added in memory must be gone too, or the next update would write it.
    EXPECT_FALSE(std::filesystem::exists(theDir.file("db.new.test")));
    qvRecordCollection theRecords;
    theDelegate->getZone(theZone.getZoneID(), theRecords, false, theInfo, false);
    EXPECT_EQ(theRecords.recordCount(), 0u);
}

TEST(tyZoneFiles, ZonesSharingAFileReloadByNameThenView) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theFile = theDir.file("db.shared");
    writeFile(theFile, kZoneText);
    theDelegate->publishZone(zoneOf("example.test", theFile, 0, "internal"));
    theDelegate->publishZone(zoneOf("example.test", theFile, 0, "external"));
    theDelegate->publishZone(zoneOf("alias.test", theFile, 0, "internal"));
    tyZoneModInfo theInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.add(createOf(record("alpha", kARecord, "192.0.2.31"), 0));
    // Delegate keeps no handle on its journal, so a second delegate does the work here, with a
    // journal the test can read and the behaviour of the first.
    auto theJournal = std::make_shared<DelegateJournal>();
    TestDelegate theRecording(qvtest::localServer(), theJournal, theDelegate.itsBehaviour);
    theRecording.publishZone(zoneOf("example.test", theFile, 0, "internal"));
    theRecording.publishZone(zoneOf("example.test", theFile, 0, "external"));
    theRecording.publishZone(zoneOf("alias.test", theFile, 0, "internal"));
    theRecording.updateZone(qvZoneIdentifier("internal", "example.test", "", ""), theChanges, false, theInfo,
                            theReloadFailed, theFailures);
    std::vector<std::string> theReloads;
    for (const std::string& theLine : theJournal->lines())
        if (theLine.rfind("reloadZone", 0) == 0) theReloads.push_back(theLine);
    // One zone was updated, but three are made from the file, so all three are reloaded. They come
    // sorted by name and then by view: alias before example, and external before internal,
    // although internal was published first.
    EXPECT_EQ(theReloads, (std::vector<std::string>{"reloadZone internal:alias.test@1",
                                                    "reloadZone external:example.test@1",
                                                    "reloadZone internal:example.test@1"}));
}

// Which name servers of a zone lack an address record in it, by the forms their names take.
TEST(tyZoneGlue, InZoneTargetsNeedAnAddress) {
    struct Case {
        const char* name;
        std::vector<qvResourceRecord> records;
        std::vector<std::string> missing;  // the targets named in the messages, in NS order
    };
    // The names are compared in full and without regard to case, and an A or an AAAA record will
    // do. "ns1x" and "x.ns1" merely contain the target's name and do not count. Targets outside
    // the zone and disabled NS records need no address here.
    const std::vector<Case> theCases = {
        {"relative target, relative owner", {record("", kNSRecord, "ns1"), record("ns1", kARecord, "192.0.2.1")}, {}},
        {"absolute target, absolute owner in capitals",
         {record("", kNSRecord, "ns1.example.test."), record("NS1.EXAMPLE.TEST.", kARecord, "192.0.2.1")},
         {}},
        {"the apex itself", {record("", kNSRecord, "example.test."), record("@", kAAAARecord, "2001:db8::1")}, {}},
        {"outside the zone", {record("", kNSRecord, "ns.elsewhere.example.")}, {}},
        {"a longer name is no owner",
         {record("", kNSRecord, "ns1"), record("ns1x", kARecord, "192.0.2.1"), record("x.ns1", kARecord, "192.0.2.2")},
         {"ns1.example.test."}},
        {"one of two lacks its address",
         {record("", kNSRecord, "ns1"), record("", kNSRecord, "ns2"), record("ns2", kAAAARecord, "2001:db8::2")},
         {"ns1.example.test."}},
        {"a disabled name server needs none",
         {qvResourceRecord(nullptr, "", "", kNSRecord, "ns9", "", 0, false)},
         {}},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        // The collection knows its domain name, so "ns1" and "ns1.example.test." are the same
        // owner to the check.
        qvRecordCollection theRecords("example.test.");
        for (const qvResourceRecord& theRecord : theCase.records) theRecords.addRecord(theRecord, kAnswerSection);
        std::vector<std::string> theMessages;
        EXPECT_EQ(collectMissingGlue(theRecords, theMessages), !theCase.missing.empty());
        ASSERT_EQ(theMessages.size(), theCase.missing.size()) << ::testing::PrintToString(theMessages);
        // The quotation mark behind the target makes the match end with the name, so a message
        // about a longer name would not pass.
        for (std::size_t i = 0; i < theMessages.size(); ++i)
            EXPECT_NE(theMessages[i].find("NS " + theCase.missing[i] + "\""), std::string::npos) << theMessages[i];
    }
}

TEST(tyZoneFiles, CreateZone) {
    TempDir theDir;
    Delegate theDelegate;
    theDelegate.itsBehaviour->zoneDirectory = theDir.str();
    qvRecordCollection theRecords("new.test.");
    theRecords.addRecord(record("", kSOARecord, "ns1.new.test.\thostmaster.new.test.\t1\t3600\t600\t86400\t300"),
                         kAnswerSection);
    theRecords.addRecord(record("", kNSRecord, "ns1"), kAnswerSection);
    theRecords.addRecord(record("ns1", kARecord, "192.0.2.1"), kAnswerSection);
    std::vector<tyFailedRecordChange> theFailures;
    // Turns a thrown refusal into its code and success into 0, so the cases can be kept in a
    // table. The zone is passed by reference because createZone() fills in its file and its time.
    const auto create = [&](tyZone& ioZone, const qvRecordCollection& inRecords, bool inCheck) -> int {
        try {
            theDelegate->createZone(ioZone, inRecords, true, inCheck, theFailures);
            return 0;
        } catch (const qvException& e) {
            return e.getCode();
        }
    };
    tyZone theZone = zoneOf("new.test", "");
    ASSERT_EQ(create(theZone, theRecords, true), 0);
    // The zone was given no file. The name is made from the directory, "db.", the zone's name and
    // ".zone".
    EXPECT_EQ(theZone.getZoneFile(), theDir.file("db.new.test.zone"));
    EXPECT_FALSE(theZone.getTimestamp().isEmpty());
    {
        qvExec theExec;
        auto [theOk, theText] =
            theExec.run({"/usr/bin/named-checkzone", "-q", "new.test", theZone.getZoneFile()}, 60000, nullptr);
        EXPECT_TRUE(theOk && theExec.getExitCode() == 0) << fileText(theZone.getZoneFile());
    }
    EXPECT_NE(fileText(theZone.getZoneFile()).find("$TTL"), std::string::npos);
    {
        SCOPED_TRACE("an aged record is written without aging");
        qvRecordCollection theAged(theRecords);
        // The records are a copy of those of new.test. With the new domain name their relative
        // owners belong to aged.test, while the absolute names in the SOA data still point to
        // new.test.
        theAged.setDomainName("aged.test.", false);
        theAged.addRecord(qvResourceRecord(nullptr, "old", "", kARecord, "192.0.2.7", "", 3675843, true),
                          kAnswerSection);
        theAged.addRecord(record("", kNSRecord, "ns.elsewhere.example."), kAnswerSection);
        tyZone theNew = zoneOf("aged.test", "");
        ASSERT_EQ(create(theNew, theAged, false), 0);
        EXPECT_EQ(fileText(theNew.getZoneFile()).find("AGE"), std::string::npos) << fileText(theNew.getZoneFile());
        qvExec theExec;
        auto [theOk, theText] =
            theExec.run({"/usr/bin/named-checkzone", "-q", "aged.test", theNew.getZoneFile()}, 60000, nullptr);
        EXPECT_TRUE(theOk && theExec.getExitCode() == 0) << fileText(theNew.getZoneFile());
    }
    // Asked for without a file as the first was, so the zone of that name already published is
    // what causes the refusal.
    tyZone theAgain = zoneOf("new.test", "");
    EXPECT_EQ(create(theAgain, theRecords, true), 4610);

    struct Case {
        const char* name;
        std::string zone;
        qvResourceRecord extra;
        bool check;
        int code;
    };
    // The check covers enabled records, so a disabled bad one passes, and without the check a bad
    // address is written as given. A line break in a comment is refused even then, because the
    // rest of the comment would become a line of its own in the file. An NS inside the zone needs
    // its address; one outside does not.
    const std::vector<Case> theCases = {
        {"illegal name", "bad..name", record("x", kARecord, "192.0.2.1"), true, 2049},
        {"enabled bad record", "c1.test", record("x", kARecord, "300.0.0.1"), true, 4635},
        {"bad record unchecked", "c2.test", record("x", kARecord, "300.0.0.1"), false, 0},
        {"disabled bad record checked", "c6.test",
         qvResourceRecord(nullptr, "x", "", kARecord, "300.0.0.1", "", 0, false), true, 0},
        {"comment with a line break, unchecked", "c3.test", record("x", kARecord, "192.0.2.1", "", "a\nb"), false,
         4635},
        {"in-zone NS without address", "c4.test", record("", kNSRecord, "ns2"), true, 4636},
        {"out-of-zone NS", "c5.test", record("", kNSRecord, "ns.elsewhere.example."), true, 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        qvRecordCollection theSet(theCase.zone + ".");
        theSet.addRecord(record("", kSOARecord, "ns1\thostmaster\t1\t3600\t600\t86400\t300"), kAnswerSection);
        theSet.addRecord(theCase.extra, kAnswerSection);
        tyZone theNew = zoneOf(theCase.zone, "");
        EXPECT_EQ(create(theNew, theSet, theCase.check), theCase.code);
        // A refused zone must not stay registered: it is known afterwards exactly when its
        // creation succeeded.
        EXPECT_EQ(static_cast<bool>(theDelegate->lookupZone(qvZoneIdentifier("", theCase.zone, "", ""))),
                  theCase.code == 0);
    }
    {
        SCOPED_TRACE("a line break in data is escaped, not written as a line");
        qvRecordCollection theSet("esc.test.");
        theSet.addRecord(record("", kSOARecord, "ns1\thostmaster\t1\t3600\t600\t86400\t300"), kAnswerSection);
        theSet.addRecord(record("", kNSRecord, "ns.elsewhere.example."), kAnswerSection);
        theSet.addRecord(record("t", kTXTRecord, "one\ntwo"), kAnswerSection);
        tyZone theNew = zoneOf("esc.test", "");
        ASSERT_EQ(create(theNew, theSet, false), 0);
        const std::string theText = fileText(theNew.getZoneFile());
        // A line feed is byte 10, and a zone file writes such a byte as a backslash and three
        // decimal digits. The text therefore stays one record on one line.
        EXPECT_NE(theText.find("\\010"), std::string::npos) << theText;
        qvExec theExec;
        auto [theOk, theOutput] =
            theExec.run({"/usr/bin/named-checkzone", "-q", "esc.test", theNew.getZoneFile()}, 60000, nullptr);
        EXPECT_TRUE(theOk && theExec.getExitCode() == 0) << theText;
    }
    {
        SCOPED_TRACE("an absent zone is replaced, root hints refuse");
        tyZone theAbsent = zoneOf("absent.test", "");
        // A zone marked absent does not block its name, so creating a zone over it succeeds. A
        // zone of root hints does block it, with the code for an existing zone.
        theAbsent.setIsAbsent(1);
        theDelegate->publishZone(theAbsent);
        tyZone theNew = zoneOf("absent.test", "");
        EXPECT_EQ(create(theNew, theRecords, false), 0);
        tyZone theHints = zoneOf("hints.test", "");
        theHints.setIsRootHints(1);
        theDelegate->publishZone(theHints);
        tyZone theOther = zoneOf("hints.test", "");
        try {
            theDelegate->createZone(theOther, theRecords, false, false, theFailures);
            ADD_FAILURE();
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), 4610);
            EXPECT_NE(std::string(e.what()).find("because a zone with this name already exists"), std::string::npos);
        }
    }
    {
        SCOPED_TRACE("a failed write leaves no zone; 4692 keeps it");
        // The delegate is told to fail the write. With 1541 the zone has to be taken back out.
        // With 4692 the caller gets an error as well, but the zone stays registered, so an error
        // from createZone() does not by itself mean that there is no zone.
        theDelegate.itsBehaviour->writeZoneFileError = 1541;
        tyZone theFailing = zoneOf("fail.test", "");
        EXPECT_EQ(create(theFailing, theRecords, false), 1541);
        EXPECT_FALSE(theDelegate->lookupZone(theFailing.getZoneID()));
        theDelegate.itsBehaviour->writeZoneFileError = 4692;
        tyZone theKept = zoneOf("kept.test", "");
        EXPECT_EQ(create(theKept, theRecords, false), 4692);
        EXPECT_TRUE(theDelegate->lookupZone(theKept.getZoneID()));
        // Reset, because the behaviour object belongs to the delegate shared by this test's
        // blocks.
        theDelegate.itsBehaviour->writeZoneFileError = 0;
    }
    {
        SCOPED_TRACE("a server that is not local registers a static zone with update mode 2");
        tyServerInfo theRemote = qvtest::localServer();
        theRemote.isLocal = 0;
        Delegate theRemoteDelegate(theRemote);
        tyZone theNew = zoneOf("remote.test", "");
        theRemoteDelegate->createZone(theNew, theRecords, false, false, theFailures);
        // zoneOf() sets mode 1, so the 2 was put in by createZone() because the server is not
        // local.
        EXPECT_EQ(theNew.getUpdateMode(), 2);
    }
}

// An include file: written back without its placeholder SOA and without a "$TTL" line, and
// every distinct zone file that includes it is rewritten once.
TEST(tyZoneFiles, IncludeFileUpdateRewritesItsDependants) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theInclude = theDir.file("hosts.inc");
    writeFile(theInclude, "printer\tIN\tA\t192.0.2.50\n");
    const std::string theMain = theDir.file("db.example.test");
    writeFile(theMain, std::string(kZoneText) + "$INCLUDE " + theInclude + "\n");
    tyServerInfo theInfo = qvtest::localServer();
    // The directive is switched on for the server, so its absence from the include file below is
    // due to the kind of file and not to the setting.
    theInfo.useTTLDirective = 1;
    theDelegate->setServerInfo(theInfo);
    // The zone in two views on one file, and the include zone that both include.
    theDelegate->publishZone(zoneOf("example.test", theMain, 0, "a"));
    theDelegate->publishZone(zoneOf("example.test", theMain, 0, "b"));
    tyZone theIncludeZone = zoneOf("example.test", theInclude, 7, "inc");
    // The include zone names the zones that depend on it, two here. Both lie in the same file, and
    // the update has to notice that, or the file would be written twice and its serial would reach
    // 102.
    theIncludeZone.setDependentZones({qvZoneIdentifier("a", "example.test", "", ""),
                                      qvZoneIdentifier("b", "example.test", "", "")});
    theDelegate->publishZone(theIncludeZone);
    LogCapture theLog;
    tyZoneModInfo theModInfo;
    bool theReloadFailed = false;
    std::vector<tyFailedRecordChange> theFailures;
    qvRecordChangeList theChanges;
    theChanges.add(createOf(record("scanner", kARecord, "192.0.2.51"), 0));
    theDelegate->updateZone(theIncludeZone.getZoneID(), theChanges, false, theModInfo, theReloadFailed, theFailures);
    EXPECT_TRUE(theFailures.empty());
    const std::string theWritten = fileText(theInclude);
    EXPECT_NE(theWritten.find("scanner"), std::string::npos) << theWritten;
    EXPECT_EQ(theWritten.find("SOA"), std::string::npos) << theWritten;
    EXPECT_EQ(theWritten.find("$TTL"), std::string::npos) << theWritten;
    // The main file was rewritten once (serial 101) and kept its include directive.
    const std::string theMainText = fileText(theMain);
    // The main file's own records did not change; the new serial is what lets its zones be loaded
    // again with the changed include file.
    EXPECT_NE(theMainText.find("101"), std::string::npos) << theMainText;
    EXPECT_NE(theMainText.find("$INCLUDE"), std::string::npos) << theMainText;
    // The first number counts the files rewritten, the one in parentheses the zones that depend on
    // the include file.
    EXPECT_TRUE(theLog->contains("updateZone: updated 1 other zones (2) that depend on this include zone file"))
        << theLog->all();
}

TEST(tyZoneFiles, WINSRecordsAreLeftOutUnlessAsked) {
    TempDir theDir;
    Delegate theDelegate;
    const std::string theFile = theDir.file("db.example.test");
    writeFile(theFile, kZoneText);
    theDelegate->publishZone(zoneOf("example.test", theFile));
    const qvZoneIdentifier theID("", "example.test", "", "");
    // Into the cached zone as a change would put it.
    {
        tyZoneModInfo theInfo;
        bool theFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        qvRecordChangeList theChanges;
        // This refusal is part of the test, but no exception is demanded; if one comes, it has to
        // be the one for an unsupported record.
        theChanges.add(createOf(record("", kWINSRecord, "0\t900\t192.0.2.5"), 0));
        try {
            theDelegate->updateZone(theID, theChanges, false, theInfo, theFailed, theFailures);
        } catch (const qvException& e) {
            // BIND 9 carries no WINS records: refused before anything changes.
            EXPECT_EQ(e.getCode(), 4635);
        }
    }
    std::shared_ptr<tyServerDelegate::tyZoneContainer> theContainer;
    ASSERT_TRUE(theDelegate->loadZoneContainer(theDelegate->findZone(theID), theContainer));
    // Since an update does not take these records, they are put straight into the kept collection.
    // The zone file is not touched, so the reads below find it unchanged and answer from memory,
    // where the two records are.
    theContainer->itsUpdater.collection().addRecord(record("", kWINSRecord, "0\t900\t192.0.2.5"), kAnswerSection);
    theContainer->itsUpdater.collection().addRecord(record("", kWINSRRecord, "0\t900\tnbt.example.test."),
                                                    kAnswerSection);
    qvRecordCollection theWith, theWithout;
    tyZoneModInfo theInfo;
    theDelegate->getZone(theID, theWith, true, theInfo, false);
    theDelegate->getZone(theID, theWithout, false, theInfo, false);
    EXPECT_EQ(theWith.countRecords(kWINSRecord, 0) + theWith.countRecords(kWINSRRecord, 0), 2);
    EXPECT_EQ(theWithout.countRecords(kWINSRecord, 0) + theWithout.countRecords(kWINSRRecord, 0), 0);
}

// A GetZone that read the zone file leaves the bookkeeping the next UpdateZone judges its changes
// by: made from the records read (on a zone large enough to be made on several threads), and made
// anew when an editor's save replaced the file since. A GetZone after the change shows it, and
// the file keeps the editor's line.
TEST(tyZoneFiles, TheFirstChangeAfterAGetZoneJudgesByTheFileAsItIsNow) {
    std::string theText = std::string(kZoneText) + "alias\tIN\tCNAME\twww\n";
    // 70000 records of a type that plays no part in the checks below; they just make the zone
    // large. The CNAME before them is what the first change clashes with.
    for (int i = 0; i < 70000; ++i) theText += "h" + std::to_string(i) + "\tIN\tTXT\t\"" + std::to_string(i) + "\"\n";
    for (const bool theSaved : {false, true}) {
        SCOPED_TRACE(theSaved ? "an editor saved the file after the GetZone" : "no edit after the GetZone");
        FileZone z(theText);
        const auto getZone = [&] {
            qvRecordCollection theRead;
            tyZoneModInfo theInfo;
            z.itsDelegate->getZone(z.itsZone.getZoneID(), theRead, false, theInfo, false);
            return recordLines(theRead);
        };
        ASSERT_TRUE(getZone().count("alias.example.test. CNAME www.example.test."));
        // Made by the GetZone, for the change to find.
        const auto theContainer = z.itsDelegate->containerOf(z.itsZone.getZoneID());
        ASSERT_TRUE(theContainer);
        EXPECT_TRUE(theContainer->itsUpdater.itsNamesNoted);
        if (theSaved) {
            // A save as editors do it: a new file moved over the old one. The bookkeeping made by
            // the GetZone knows nothing of "late" and is out of date from here on.
            writeFile(z.itsFile + ".editor", theText + "late\tIN\tCNAME\twww\n");
            ASSERT_EQ(::rename((z.itsFile + ".editor").c_str(), z.itsFile.c_str()), 0);
        }
        qvRecordChangeList theChanges;
        theChanges.add(createOf(record("alias", kARecord, "192.0.2.40"), 0));
        // This change tells the two rounds apart. Without the save "late" is a new owner and is
        // added; after it "late" is a CNAME, and the address beside it has to be refused.
        theChanges.add(createOf(record("late", kARecord, "192.0.2.41"), 1));
        qvRecordChangeList::Entry theLastNS;
        theLastNS.type = qvRecordChangeList::type_delete;
        theLastNS.before = record("", kNSRecord, "ns1");
        theLastNS.oldIndex = 1;
        theLastNS.changeIndex = 2;
        theChanges.add(theLastNS);
        theChanges.add(createOf(record("fresh", kARecord, "192.0.2.42"), 3));
        // Refusals by change index, so the comparison covers which changes were refused as well as
        // why. Change 3 is in neither round's list and has to be applied in both.
        std::map<std::uint32_t, std::uint16_t> theRefused;
        for (const tyFailedRecordChange& theFailure : z.update(theChanges))
            theRefused[theFailure.itsChangeIndex] = theFailure.itsErrorCode;
        std::map<std::uint32_t, std::uint16_t> theExpected = {{0, tyZoneUpdater::kNameClash},
                                                              {2, tyZoneUpdater::kLastApexNS}};
        if (theSaved) theExpected[1] = tyZoneUpdater::kNameClash;
        EXPECT_EQ(theRefused, theExpected);

        const std::set<std::string> theLines = getZone();
        EXPECT_TRUE(theLines.count("fresh.example.test. A 192.0.2.42"));
        EXPECT_EQ(theLines.count("late.example.test. A 192.0.2.41"), theSaved ? 0u : 1u);
        EXPECT_EQ(theLines.count("late.example.test. CNAME www.example.test."), theSaved ? 1u : 0u);
        // The last record of the large zone, as a sign that the rewriting reached its end.
        EXPECT_TRUE(theLines.count("h69999.example.test. TXT 69999"));
        // What the file holds, read apart from the kept records.
        qvRecordCollection theWritten("example.test.");
        std::ifstream theStream(z.itsFile, std::ios::binary);
        qvMasterFileParser theParser(&theStream, z.itsFile, "example.test.", false, false);
        theParser.parse(theWritten, true);
        // Through a copy, whose records all know the collection that qualifies their names.
        EXPECT_EQ(recordLines(qvRecordCollection(theWritten)), theLines);
    }
}

// A large zone written by hand (comment lines, trailing comments, records over two lines in
// parentheses, owner-less records under the owner before them), read by a GetZone, then edited
// in its middle by another program in place, the size kept and the time put back: the first
// change after that keeps the edit, whether it is to a comment line, to a record in parentheses
// or to an owner-less one, and a comment line the change deletes goes alone.
TEST(tyZoneFiles, AnEditInTheMiddleOfAZoneWrittenByHandIsKeptUnderTheNextChange) {
    // $ORIGIN, a TTL for the whole file, blanks instead of tabs: a form the delegate's own output
    // does not have. Records and lines do not correspond one to one here, so an index into the
    // records does not give a line in the file.
    std::string theText =
        "$ORIGIN example.test.\n$TTL 3600\n"
        "@ IN SOA ns1.example.test. hostmaster.example.test. 100 3600 600 86400 300\n"
        "@ IN NS ns1\nns1 IN A 192.0.2.1\n";
    // One block is an A, a TXT, an SRV and 17 AAAA records, 20 in all, so the zone has 70000
    // records besides those of its apex.
    constexpr int kBlocks = 3500;  // 20 records each: a zone read and indexed on several threads
    for (int i = 0; i < kBlocks; ++i) {
        const std::string b = "b" + std::to_string(i);
        const std::string theAddress = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        theText += "; block " + std::to_string(i) + "\n" + b + " IN A " + theAddress + " ; by hand\n";
        theText += "\tIN TXT ( \"one\"\n\t\t\"two " + std::to_string(i) + "\" )\n";
        theText += "_sip._tcp." + b + " IN SRV ( 10 5 5060\n\t\t" + b + " )\n";
        for (int k = 0; k < 17; ++k)
            theText += b + "x" + std::to_string(k) + " 300 IN AAAA 2001:db8::" + std::to_string(k) + "\n";
    }
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        // The record before and after, as the records of a file read hold it; none for a comment.
        const char* gone;
        const char* line;
    };
    // Each replacement has the length of what it replaces, so the size of the file gives nothing
    // away. Block 1750 is the middle one of 3500, far from both ends of the file.
    const Case theCases[] = {
        {"a comment line", "; block 1750\n", "; BLOCK 1750\n", nullptr, nullptr},
        {"a record in parentheses", "10 5 5060\n\t\tb1750 )", "10 5 5061\n\t\tb1750 )",
         "_sip._tcp.b1750.example.test. SRV 10 5 5060 b1750.example.test.",
         "_sip._tcp.b1750.example.test. SRV 10 5 5061 b1750.example.test."},
        {"an owner-less record", "\"two 1750\"", "\"two 1751\"", "b1750.example.test. TXT one two 1750",
         "b1750.example.test. TXT one two 1751"},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.what);
        FileZone z(theText);
        settle(z.itsFile);
        qvRecordCollection theRead;
        tyZoneModInfo theInfo;
        z.itsDelegate->getZone(z.itsZone.getZoneID(), theRead, false, theInfo, false);
        const auto theContainer = z.itsDelegate->containerOf(z.itsZone.getZoneID());
        ASSERT_TRUE(theContainer);
        EXPECT_TRUE(theContainer->itsUpdater.itsNamesNoted);

        // The edit, in place: the same size, the time put back.
        struct stat theBefore {};
        ASSERT_EQ(::stat(z.itsFile.c_str(), &theBefore), 0);
        std::string theEdited = fileText(z.itsFile);
        const std::size_t theAt = theEdited.find(theCase.from);
        ASSERT_NE(theAt, std::string::npos);
        // The length to replace is that of the old text. As the new one is equally long, nothing
        // behind it moves.
        theEdited.replace(theAt, std::strlen(theCase.from), theCase.to);
        {
            std::fstream theStream(z.itsFile, std::ios::in | std::ios::out | std::ios::binary);
            theStream.write(theEdited.data(), static_cast<std::streamsize>(theEdited.size()));
        }
        const timespec theTimes[2] = {theBefore.st_mtim, theBefore.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, z.itsFile.c_str(), theTimes, 0), 0);

        // The change: one record added, and the comment line of block 10 deleted where the
        // GetZone found it.
        qvRecordChangeList theChanges;
        theChanges.add(createOf(record("added", kARecord, "192.0.2.40"), 0));
        // Looks for the comment that ends in "block 10": the text has 8 characters, and its
        // position plus 8 has to be the comment's length. "block 100" and "block 1000" contain it
        // too but go on behind it. The copy and the index come from the read made before the edit.
        for (std::uint32_t i = 0; i < theRead.recordCount(); ++i) {
            const qvResourceRecord& theRecord = *theRead.getRecord(i, kAnyRecordType, 0);
            if (!theRecord.isCommentOrEmptyLine() || theRecord.comment().find("block 10") == std::string::npos ||
                theRecord.comment().find("block 10") + 8 != theRecord.comment().size())
                continue;
            qvRecordChangeList::Entry theDelete;
            theDelete.type = qvRecordChangeList::type_delete;
            theDelete.before = theRecord;
            theDelete.oldIndex = static_cast<std::int32_t>(i);
            theDelete.changeIndex = 1;
            theChanges.add(theDelete);
        }
        // One added record and one deleted comment: the search above has to have found exactly one
        // line.
        ASSERT_EQ(theChanges.size(), 2u);
        EXPECT_TRUE(z.update(theChanges).empty());

        const std::string theWritten = fileText(z.itsFile);
        qvRecordCollection theFile("example.test.");
        std::istringstream theStream(theWritten);
        qvMasterFileParser theParser(&theStream, z.itsFile, "example.test.", false, false);
        theParser.parse(theFile, true);
        // Through a copy, whose records all know the collection that qualifies their names.
        const std::set<std::string> theLines = recordLines(qvRecordCollection(theFile));
        EXPECT_TRUE(theLines.count("added.example.test. A 192.0.2.40"));
        // One more than was read: the added record. The edited record replaces its old form, the
        // SOA changes its serial but stays one line, and the deleted comment was not counted as a
        // record.
        EXPECT_EQ(theLines.size(), recordLines(theRead).size() + 1);
        if (theCase.line) {
            EXPECT_TRUE(recordLines(theRead).count(theCase.gone)) << theCase.gone;
            EXPECT_FALSE(theLines.count(theCase.gone)) << theCase.gone;
            EXPECT_TRUE(theLines.count(theCase.line)) << theCase.line;
        } else {
            // A comment is not among the record lines, so this case is judged by the text of the
            // file.
            EXPECT_NE(theWritten.find(theCase.to), std::string::npos);
            EXPECT_EQ(theWritten.find(theCase.from), std::string::npos);
        }
        EXPECT_EQ(theWritten.find("; block 10\n"), std::string::npos);
        // The neighbours of the deleted line, one whose number starts with the same digits, and
        // the last one of the file. The line feed in each search text makes the number match in
        // full.
        for (const char* theKept : {"; block 9\n", "; block 11\n", "; block 100\n", "; block 3499\n"})
            EXPECT_NE(theWritten.find(theKept), std::string::npos) << theKept;
        EXPECT_TRUE(checkzoneAccepts(z.itsFile));
    }
}
