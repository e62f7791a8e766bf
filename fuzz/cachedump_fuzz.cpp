// The reader of named's cache dump ("rndc dumpdb -cache"), as the BIND 9 delegate searches it:
// the first byte gives the limit of entries (its low four bits, 0 for none) and whether the
// first line of the rest is the search text (0x10; else everything matches); the rest is the dump
// file. Every entry found must have an owner that ends with the search text, and no more entries
// than the limit may come back.

#include "qvFuzzFiles.h"

#include "bind/tyBIND9Delegate.h"
#include "foundation/qvStringCompare.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;

tyServerInfo localServer() {
    tyServerInfo theInfo;
    theInfo.serverID = 1;
    theInfo.name = "local";
    theInfo.isLocal = 1;
    theInfo.serverType = 2;
    return theInfo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize == 0 || inSize > kMaxInput) return 0;
    static ty::BIND9Delegate theDelegate(localServer());
    const qvFuzzDirectory& theDirectory = qvFuzzDirectory::instance();
    const std::uint8_t theChoice = inData[0];
    const std::uint32_t theLimit = theChoice & 0x0F;
    std::string theDump(reinterpret_cast<const char*>(inData) + 1, inSize - 1);
    std::string theSearch;
    if (theChoice & 0x10) {
        const std::size_t theEnd = theDump.find('\n');
        theSearch = theDump.substr(0, theEnd);
        theDump = theEnd == std::string::npos ? std::string() : theDump.substr(theEnd + 1);
    }
    theDirectory.write("dump.db", theDump);

    std::set<tyCacheEntry> theEntries;
    try {
        theDelegate.readCacheDump(theDirectory.file("dump.db"), theSearch, theEntries, theLimit);
    } catch (const std::exception&) {
        // A dump that cannot be read is an answer, not a fault.
        return 0;
    }
    if (theLimit != 0 && theEntries.size() > theLimit) fuzzFailure("more entries than the limit");
    for (const tyCacheEntry& theEntry : theEntries)
        if (!qvStringUtils::endsWithNoCase(theEntry.itsSecondText, theSearch))
            fuzzFailure("the owner \"" + theEntry.itsSecondText + "\" does not end with the search text");
    return 0;
}
