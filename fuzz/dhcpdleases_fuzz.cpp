// The dhcpd.leases readers: the line scanner of the lease lists (over the bytes of the main file,
// every lease made into the record the lists return), the token reader of the lease records and
// the history (over up to three files, see qvFuzzFiles.h) and the binding states the scope counts
// keep. The first two bytes choose where the states' file is cut: dhcpd appends to its lease
// file between rewrites, and states read on from a first read of the part before the cut must
// equal the states of one read of the whole file.

#include "qvFuzzFiles.h"
#include "qvFuzzSupport.h"

#include "isc/isc_lease_parser.h"
#include "isc/qvISCLeasesParser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;
constexpr std::size_t kMaxFiles = 3;

void append(const std::string& inPath, std::string_view inText) {
    const int theFile = ::open(inPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (theFile < 0 || ::write(theFile, inText.data(), inText.size()) != static_cast<ssize_t>(inText.size()))
        fuzzFailure("cannot append to the lease file");
    ::close(theFile);
}

std::vector<std::uint32_t> statesReadOn(const qvFuzzDirectory& inDirectory, const std::string& inText, std::size_t inCut) {
    const std::string thePath = inDirectory.file("states");
    inDirectory.write("states", std::string_view(inText).substr(0, inCut));
    rkISCLeaseStates theStates;
    theStates.refresh(thePath);
    append(thePath, std::string_view(inText).substr(inCut));
    theStates.refresh(thePath);
    return theStates.currentAddresses();
}

std::vector<std::uint32_t> statesWhole(const qvFuzzDirectory& inDirectory, const std::string& inText) {
    inDirectory.write("states", inText);
    rkISCLeaseStates theStates;
    theStates.refresh(inDirectory.file("states"));
    return theStates.currentAddresses();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize > kMaxInput) return 0;
    qvFuzzInput theInput(inData, inSize);
    const std::uint16_t theCutChoice = theInput.u16();
    const std::vector<std::string> theFiles = splitFiles(theInput.rest(), kMaxFiles);
    const std::string& theMain = theFiles.front();

    // The scanner reads the bytes as mapped: no byte past the end is there to read.
    {
        const std::vector<char> theBytes(theMain.begin(), theMain.end());
        for (const auto& [theAddress, theEntry] : scan_lease_file(theBytes.size(), theBytes.data()))
            if (iscIsCurrentLeaseState(theEntry.bindingState)) make_lease(theEntry);
    }

    const qvFuzzDirectory& theDirectory = qvFuzzDirectory::instance();
    const std::size_t theCut = theMain.empty() ? 0 : theCutChoice % (theMain.size() + 1);
    if (statesReadOn(theDirectory, theMain, theCut) != statesWhole(theDirectory, theMain))
        fuzzFailure("the states read on after a cut at " + std::to_string(theCut) + " differ from one read");

    if (!includesOnly(theFiles, "include")) return 0;
    theDirectory.writeFiles(theFiles, kMaxFiles);
    try {
        qvISCLeasesParser4 theParser;
        if (!theParser.setInputFile(theDirectory.file(std::size_t{0}))) fuzzFailure("cannot open the lease file");
        std::map<qvIPv6, rkLease> theLeases;
        theParser.collectLeases(theLeases);
    } catch (const std::exception&) {
        // A refused lease file is an answer, not a fault.
    }
    return 0;
}
