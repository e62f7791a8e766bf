// The resolver cache of the local named: "rndc dumpdb -cache" into named's dump file, a wait until
// named has closed it, then a search of the dump for owners that end with the text asked for.

#include "bind/tyBIND9Delegate.h"

#include "bind/qvBIND9NameTables.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"
#include "foundation/qvTimer.h"
#include "runtime/qvExec.h"
#include "runtime/qvThread.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ty {

namespace {

constexpr std::uint32_t kDumpWaitLimit = 60999;
constexpr std::size_t kMaxOwner = 1023;
constexpr std::size_t kMaxParenthesised = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Lines of the dump, CR and LF both ending one, through a buffer of its own.
class DumpReader {
public:
    explicit DumpReader(const std::string& inPath) {
        itsStream.rdbuf()->pubsetbuf(itsBuffer, sizeof itsBuffer);
        itsStream.open(inPath, std::ios::binary);
    }
    bool isOpen() const { return itsStream.is_open(); }
    bool nextLine(std::string& outLine) {
        outLine.clear();
        std::streambuf* theBuffer = itsStream.rdbuf();
        for (;;) {
            const int c = theBuffer->sbumpc();
            if (c == std::char_traits<char>::eof()) return !outLine.empty();
            if (c == '\r' || c == '\n') return true;
            outLine += static_cast<char>(c);
        }
    }

private:
    char itsBuffer[10240];
    std::ifstream itsStream;
};

// Tokens of one line: separated by blanks and TABs.
struct LineCursor {
    const std::string& itsLine;
    std::size_t itsAt = 0;
    void skipBlanks() {
        while (itsAt < itsLine.size() && isBlank(itsLine[itsAt])) ++itsAt;
    }
    bool matchWord(std::string_view inWord) {
        skipBlanks();
        if (itsLine.size() - itsAt < inWord.size() ||
            !qvStringUtils::equalStringNoCase(std::string_view(itsLine).substr(itsAt, inWord.size()), inWord))
            return false;
        itsAt += inWord.size();
        return true;
    }
    bool readToken(std::string& outToken) {
        skipBlanks();
        const std::size_t theStart = itsAt;
        while (itsAt < itsLine.size() && !isBlank(itsLine[itsAt])) ++itsAt;
        outToken.assign(itsLine, theStart, itsAt - theStart);
        return !outToken.empty();
    }
    bool atEnd() {
        skipBlanks();
        return itsAt >= itsLine.size();
    }
};

int parenthesisDepth(const std::string& inText) {
    int theDepth = 0;
    for (char c : inText) theDepth += c == '(' ? 1 : c == ')' ? -1 : 0;
    return theDepth;
}

}  // namespace

void BIND9Delegate::findEntriesInCache(const std::string& inName, const std::string&,
                                       std::set<tyCacheEntry>& outEntries, std::uint32_t inNumber) {
    if (!itsServerInfo.isLocal) throw qvException(4736, "server cache can only be read on local server.");
    // Not the record of the last configuration read: an option changed since (by the central
    // server or by hand) must count before named is asked to write anywhere.
    const auto [theDirectory, theDumpFile] = currentDumpLocation();
    logPrintf(5, "findEntriesInCache: assuming BIND cache file being <%s>", theDumpFile);

    // The central server can name the dump file: it is deleted and read only below named's own
    // directory, and only as a regular file.
    const auto refuse = [&](const std::string& inWhy) {
        throw qvException(4737, "Unable to dump DNS Server cache: $e", 'e',
                          "the dump file \"" + theDumpFile + "\" " + inWhy);
    };
    std::error_code theError;
    const std::filesystem::path theRoot = std::filesystem::canonical(theDirectory, theError);
    if (theError || theDirectory.empty()) refuse("has no working directory of named to lie in");
    const std::filesystem::path theParent =
        std::filesystem::canonical(std::filesystem::path(theDumpFile).parent_path(), theError);
    const auto theRelative = theParent.lexically_relative(theRoot);
    if (theError || theRelative.empty() || *theRelative.begin() == "..")
        refuse("is not below named's working directory");
    const std::string theTarget = (theParent / std::filesystem::path(theDumpFile).filename()).string();

    std::lock_guard theLock(gCacheDumpMutex);
    struct stat theStat {};
    if (::lstat(theTarget.c_str(), &theStat) == 0) {
        if (!S_ISREG(theStat.st_mode)) refuse("is not a regular file");
        qvStream::deleteFile(theTarget);
    }
    try {
        makeRNDC()->dumpCache();
    } catch (const qvException& theFailure) {
        throw qvException(4737, "Unable to dump DNS Server cache: $e", 'e', std::string(theFailure.what()));
    }
    qvThread* theThread = qvThread::getCurrentThread();
    qvEvent* theStop = theThread ? theThread->getStopEvent() : nullptr;
    qvTimer theTimer;
    for (;;) {
        if (qvStream::fileExist(theTarget)) {
            qvExec theExec;
            const bool theRan = theExec.execute(std::vector<std::string>{"lsof", theTarget}, 30000, theStop);
            // A stop while lsof runs ends that run too: it is the stop, not an lsof failure.
            if (theStop && theStop->isSet()) throw qv::ex::Exception<257>();
            if (!theRan)
                throw qvException(262, "Error while waiting for dumpdb. Got error: $i.", 'i',
                                  std::to_string(theExec.getExitCode()));
            if (theExec.getExitCode() == 1) break;
            if (theExec.getExitCode() != 0)
                throw qvException(262, "Error while waiting for dumpdb. Unexpected exit code. Got error: $i.", 'i',
                                  std::to_string(theExec.getExitCode()));
        }
        if (theTimer.elapsed() > kDumpWaitLimit)
            throw qvException(262, "Waiting more then 60 seconds for dumpdb. Giving up.");
        qvThread::waitForEvent(250, theStop);
        if (theStop && theStop->isSet()) throw qv::ex::Exception<257>();
    }
    readCacheDump(theTarget, inName, outEntries, inNumber);
}

void BIND9Delegate::readCacheDump(const std::string& inPath, const std::string& inSearch,
                                  std::set<tyCacheEntry>& ioEntries, std::uint32_t inLimit) {
    std::lock_guard theLock(gCacheDumpMutex);
    DumpReader theReader(inPath);
    if (!theReader.isOpen()) throw qvException(1538, "Error opening file \"$f\".", 'f', inPath);
    std::string theView;
    std::string theLastOwner;
    bool theMatched = false;
    std::string theLine;
    while (theReader.nextLine(theLine)) {
        if (theLine.empty()) continue;
        LineCursor theCursor{theLine};
        if (theLine.front() == ';') {
            theCursor.itsAt = 1;
            std::string theName;
            if (theCursor.matchWord("start") && theCursor.matchWord("view") && theCursor.readToken(theName))
                theView = theName == "_default" ? std::string() : theName;
            continue;
        }
        if (theLine.front() == '$') continue;
        std::string theOwner;
        if (isBlank(theLine.front())) {
            if (!theMatched) continue;
            theOwner = theLastOwner;
        } else {
            theCursor.readToken(theOwner);
            if (theOwner.size() > kMaxOwner) theOwner.resize(kMaxOwner);
            if (theOwner.back() != '.') theOwner += "." + theLastOwner;
            if (!qvStringUtils::endsWithNoCase(theOwner, inSearch)) {
                theMatched = false;
                continue;
            }
        }
        tyCacheEntry theEntry;
        theEntry.itsView = theView;
        theEntry.itsSecondText = theOwner;
        theEntry.itsFirstNumber = 4294967295u;
        std::string theToken;
        bool theTTL = false;
        while (!theTTL && theCursor.readToken(theToken)) {
            std::int32_t theSeconds = 0;
            if (qvStringUtils::strToTTL(theToken, theSeconds)) {
                theEntry.itsFirstNumber = static_cast<std::uint32_t>(theSeconds);
                theTTL = true;
            }
        }
        // named writes the class after the TTL.
        bool theType = theTTL && theCursor.readToken(theToken);
        if (theType && qvStringUtils::equalStringNoCase(theToken, "IN")) theType = theCursor.readToken(theToken);
        if (theType) {
            std::string_view theName = theToken;
            if (theName.substr(0, 2) == "\\-") {
                theEntry.itsFlag = true;
                theName.remove_prefix(2);
            }
            theEntry.itsRecordType = theEntry.itsFlag && qvStringUtils::equalStringNoCase(theName, "ANY")
                                         ? 255
                                         : recordTypeFromName(theName);
            if (theEntry.itsRecordType == 0) {
                theEntry.itsFlag = false;
            } else if (!theEntry.itsFlag) {
                // Fields apart by TAB, as record data is written elsewhere; a parenthesised
                // part runs on over the following lines as it stands.
                std::string theData;
                while (theCursor.readToken(theToken)) {
                    if (!theData.empty()) theData += '\t';
                    theData += theToken;
                }
                std::string theMore;
                int theDepth = parenthesisDepth(theData);
                while (theDepth > 0 && theReader.nextLine(theMore)) {
                    theDepth += parenthesisDepth(theMore);
                    if (theData.size() <= kMaxParenthesised) {
                        theData += '\n';
                        theData += theMore;
                    }
                }
                // Past the bound the entry is dropped, its lines still read to the end.
                if (theData.size() > kMaxParenthesised) theData.clear();
                theEntry.itsThirdText = std::move(theData);
            }
        }
        if (theEntry.itsFlag || !theEntry.itsThirdText.empty()) ioEntries.insert(theEntry);
        theLastOwner = theOwner;
        theMatched = true;
        if (inLimit != 0 && ioEntries.size() >= inLimit) break;
    }
}

}  // namespace ty
