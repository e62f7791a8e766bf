// Files and directories: tests, times, whole-file contents, copies, links, directory trees and
// the working directory.
#include "foundation/qvStream.h"

#include "foundation/qvDateTime.h"
#include "foundation/qvDescriptor.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A directory listing, closed when it goes.
class Listing {
public:
    explicit Listing(const std::string& inDirectory) : itsDir(opendir(inDirectory.c_str())) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        if (itsDir != nullptr) closedir(itsDir);
    }
    bool valid() const { return itsDir != nullptr; }
    // The next name other than "." and ".."; false at the end.
    bool next(std::string& outName) {
        while (dirent* theEntry = readdir(itsDir)) {
            if (std::strcmp(theEntry->d_name, ".") == 0 || std::strcmp(theEntry->d_name, "..") == 0) continue;
            outName = theEntry->d_name;
            return true;
        }
        return false;
    }

private:
    DIR* itsDir;
};

bool readWhole(int inFd, std::string& outText) {
    std::string theText;
    char theBuffer[65536];
    for (;;) {
        const ssize_t theCount = ::read(inFd, theBuffer, sizeof theBuffer);
        if (theCount == 0) break;
        if (theCount < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        theText.append(theBuffer, static_cast<std::size_t>(theCount));
    }
    outText.swap(theText);
    return true;
}

bool writeWhole(int inFd, const char* inData, std::size_t inSize) {
    while (inSize > 0) {
        const ssize_t theCount = ::write(inFd, inData, inSize);
        if (theCount < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        inData += theCount;
        inSize -= static_cast<std::size_t>(theCount);
    }
    return true;
}

std::string entryPath(const std::string& inDirectory, const std::string& inName) {
    return inDirectory.empty() ? inName : qvStream::joinPath(inDirectory, inName);
}

}  // namespace

namespace qvStream {

// ---- Tests and times ------------------------------------------------------------------------

bool fileExist(const std::string& inPath) {
    qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
    return theFd.valid();
}

bool directoryExist(const std::string& inPath) {
    const std::string thePath = removeTrailingSlash(inPath);
    if (thePath.empty()) return false;
    return Listing(thePath).valid();
}

bool getFileTime(const std::string& inPath, qvDate& outDate, qvTime& outTime) {
    struct stat theStatus {};
    if (::stat(inPath.c_str(), &theStatus) != 0) return false;
    std::tm theTime{};
    if (gmtime_r(&theStatus.st_mtime, &theTime) == nullptr) return false;
    outDate = qvDate(static_cast<unsigned>(theTime.tm_mday), static_cast<unsigned>(theTime.tm_mon + 1),
                     static_cast<unsigned>(theTime.tm_year + 1900));
    outTime = qvTime(static_cast<unsigned>(theTime.tm_hour), static_cast<unsigned>(theTime.tm_min),
                     static_cast<unsigned>(theTime.tm_sec), 0);
    return true;
}

FileTime getFileDateTime(const std::string& inPath) {
    FileTime theResult;
    qvDate theDate;
    qvTime theTime;
    if (getFileTime(inPath, theDate, theTime)) {
        theResult.date = theDate;
        theResult.time = theTime;
        theResult.valid = true;
    }
    return theResult;
}

bool setFileTime(const std::string& inPath, const qvDate& inDate, const qvTime& inTime) {
    const qvDateTime theMoment(inDate, inTime);
    struct timespec theTimes[2] = {};
    theTimes[0].tv_sec = static_cast<time_t>(theMoment.getSeconds());
    theTimes[1].tv_sec = theTimes[0].tv_sec;
    return ::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0) == 0;
}

// ---- Contents -------------------------------------------------------------------------------

bool readFile(const std::string& inPath, std::string& outText, bool) {
    qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!theFd.valid()) return false;
    std::string theText;
    if (!readWhole(theFd.get(), theText)) return false;
    outText.swap(theText);
    return true;
}

std::string readFile(const std::string& inPath, bool inBinary) {
    std::string theText;
    if (!readFile(inPath, theText, inBinary)) {
        throw qvException(1538, "Error opening file \"$f\".", 'f', inPath);
    }
    return theText;
}

bool readFirstLine(const std::string& inPath, std::string& outLine) {
    outLine.clear();
    std::ifstream theStream(inPath, std::ios::in | std::ios::binary);
    if (!theStream.is_open()) return false;
    std::getline(theStream, outLine);
    return !theStream.fail() && !outLine.empty();
}

bool writeFile(const std::string& inPath, const std::string& inData, bool) {
    qvDescriptor theFd(::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!theFd.valid()) return false;
    const bool theWritten = writeWhole(theFd.get(), inData.data(), inData.size());
    return theFd.close() && theWritten;
}

bool fileEquals(const std::string& inPath, const std::string& inText, bool inExact) {
    const std::string theContent = readFile(inPath, true);
    if (inExact) return theContent == inText;
    return qvStringUtils::convertLineEnds(theContent, qvStringUtils::kLineEndLF, false) ==
           qvStringUtils::convertLineEnds(std::string_view(inText), qvStringUtils::kLineEndLF, false);
}

bool equalFiles(const std::string& inPathA, const std::string& inPathB) {
    qvDescriptor theA(::open(inPathA.c_str(), O_RDONLY | O_CLOEXEC));
    qvDescriptor theB(::open(inPathB.c_str(), O_RDONLY | O_CLOEXEC));
    if (!theA.valid() || !theB.valid()) return false;
    struct stat theStatusA {}, theStatusB {};
    if (::fstat(theA.get(), &theStatusA) != 0 || ::fstat(theB.get(), &theStatusB) != 0) return false;
    if (theStatusA.st_size != theStatusB.st_size) return false;
    return equalContents(inPathA, inPathB);
}

bool equalContents(const std::string& inPathA, const std::string& inPathB) {
    qvDescriptor theA(::open(inPathA.c_str(), O_RDONLY | O_CLOEXEC));
    qvDescriptor theB(::open(inPathB.c_str(), O_RDONLY | O_CLOEXEC));
    if (!theA.valid() || !theB.valid()) return false;
    char theBufferA[65536], theBufferB[65536];
    std::size_t theFillA = 0, theFillB = 0;
    bool theEndA = false, theEndB = false;
    // Read both in chunks and compare what both have; the files are equal when they end together.
    for (;;) {
        while (!theEndA && theFillA < sizeof theBufferA) {
            const ssize_t n = ::read(theA.get(), theBufferA + theFillA, sizeof theBufferA - theFillA);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) theEndA = true;
            theFillA += static_cast<std::size_t>(n > 0 ? n : 0);
        }
        while (!theEndB && theFillB < sizeof theBufferB) {
            const ssize_t n = ::read(theB.get(), theBufferB + theFillB, sizeof theBufferB - theFillB);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) theEndB = true;
            theFillB += static_cast<std::size_t>(n > 0 ? n : 0);
        }
        if (theFillA != theFillB) return false;
        if (std::memcmp(theBufferA, theBufferB, theFillA) != 0) return false;
        if (theEndA || theEndB) return theEndA == theEndB;
        theFillA = theFillB = 0;
    }
}

bool copyFile(const std::string& inSource, const std::string& inDestination, bool inKeepTime) {
    qvDescriptor theSource(::open(inSource.c_str(), O_RDONLY | O_CLOEXEC));
    if (!theSource.valid()) return false;
    struct stat theSourceStatus {};
    if (::fstat(theSource.get(), &theSourceStatus) != 0) return false;
    // Truncating the destination would destroy a source that is the same file.
    struct stat theDestinationStatus {};
    if (::stat(inDestination.c_str(), &theDestinationStatus) == 0 && theDestinationStatus.st_dev == theSourceStatus.st_dev &&
        theDestinationStatus.st_ino == theSourceStatus.st_ino) {
        return false;
    }
    qvDescriptor theDestination(::open(inDestination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!theDestination.valid()) return false;
    bool theCopied = true;
    char theBuffer[65536];
    for (;;) {
        const ssize_t theCount = ::read(theSource.get(), theBuffer, sizeof theBuffer);
        if (theCount == 0) break;
        if (theCount < 0) {
            if (errno == EINTR) continue;
            theCopied = false;
            break;
        }
        if (!writeWhole(theDestination.get(), theBuffer, static_cast<std::size_t>(theCount))) {
            theCopied = false;
            break;
        }
    }
    struct stat theWritten {};
    const bool theRegular = ::fstat(theDestination.get(), &theWritten) == 0 && S_ISREG(theWritten.st_mode);
    if (!theDestination.close()) theCopied = false;
    if (!theCopied) {
        // A partial copy must not pass for the file (a device written to stays, of course).
        if (theRegular) ::unlink(inDestination.c_str());
        return false;
    }
    if (inKeepTime) {
        qvDate theDate;
        qvTime theTime;
        if (!getFileTime(inSource, theDate, theTime)) return false;
        if (!setFileTime(inDestination, theDate, theTime)) return false;
    }
    return true;
}

// ---- Names and links ------------------------------------------------------------------------

bool deleteFile(const std::string& inPath) { return ::unlink(inPath.c_str()) == 0; }

bool renameFile(const std::string& inFrom, const std::string& inTo) {
    return ::rename(inFrom.c_str(), inTo.c_str()) == 0;
}

bool createSymbolicLink(const std::string& inLinkPath, const std::string& inTarget) {
    if (::symlink(inTarget.c_str(), inLinkPath.c_str()) == 0) return true;
    const int theError = errno;
    logPrintf(6, "Unable to create a symbolic link \"%s\" to \"%s\". (%u) %s", inLinkPath.c_str(), inTarget.c_str(),
              static_cast<unsigned>(theError), std::strerror(theError));
    return false;
}

bool readSymbolicLink(const std::string& inPath, std::string& outTarget) {
    char theBuffer[4096];
    const ssize_t theLength = ::readlink(inPath.c_str(), theBuffer, sizeof theBuffer);
    if (theLength < 0) {
        const int theError = errno;
        logPrintf(6, "Unable to read a symbolic link \"%s\": (%d) \"%s\".", inPath.c_str(), theError,
                  std::strerror(theError));
        return false;
    }
    outTarget.assign(theBuffer, static_cast<std::size_t>(theLength));
    return true;
}

bool isSymbolicLink(const std::string& inPath) {
    std::string theTarget;
    return readSymbolicLink(inPath, theTarget);
}

// ---- Directories ----------------------------------------------------------------------------

bool makeDirectory(const std::string& inPath, unsigned inMode) {
    return ::mkdir(removeTrailingSlash(inPath).c_str(), static_cast<mode_t>(inMode)) == 0;
}

bool makeDirectories(const std::string& inPath, unsigned inMode) {
    const std::string thePath = removeTrailingSlash(inPath);
    if (thePath.empty()) return true;
    if (directoryExist(thePath)) return true;
    std::string theParent, theName;
    splitPath(thePath, theParent, theName);
    if (!theParent.empty() && !makeDirectories(theParent, inMode)) return false;
    if (::mkdir(thePath.c_str(), static_cast<mode_t>(inMode)) == 0) return true;
    // Another writer may have made it meanwhile.
    return errno == EEXIST && directoryExist(thePath);
}

void findFiles(const std::string& inDirectory, const std::string& inPattern, std::vector<std::string>& outList,
               bool inRecursive) {
    Listing theListing(inDirectory.empty() ? std::string("./") : inDirectory);
    if (!theListing.valid()) return;
    std::string theName;
    while (theListing.next(theName)) {
        const std::string thePath = entryPath(inDirectory, theName);
        struct stat theStatus {};
        if (::lstat(thePath.c_str(), &theStatus) != 0) continue;
        if (S_ISREG(theStatus.st_mode)) {
            if (::fnmatch(inPattern.c_str(), theName.c_str(), 0) == 0) outList.push_back(thePath);
        } else if (S_ISDIR(theStatus.st_mode) && inRecursive) {
            findFiles(thePath, inPattern, outList, inRecursive);
        }
    }
}

bool walkDirectory(const std::string& inDirectory, Visitor inVisitor, bool inPreOrder) {
    if (inPreOrder && !inVisitor(inDirectory, true)) return false;
    {
        Listing theListing(inDirectory.empty() ? std::string("./") : inDirectory);
        if (theListing.valid()) {
            std::string theName;
            while (theListing.next(theName)) {
                const std::string thePath = entryPath(inDirectory, theName);
                struct stat theStatus {};
                if (::lstat(thePath.c_str(), &theStatus) != 0) continue;
                if (S_ISREG(theStatus.st_mode)) {
                    if (!inVisitor(thePath, false)) return false;
                } else if (S_ISDIR(theStatus.st_mode)) {
                    if (!walkDirectory(thePath, inVisitor, inPreOrder)) return false;
                }
            }
        }
    }
    if (inPreOrder) return true;
    return inVisitor(inDirectory, true);
}

copyTreeEntry::copyTreeEntry(const std::string& inSourceRoot, const std::string& inDestinationRoot)
    : itsSourcePrefix(removeTrailingSlash(inSourceRoot) + "/"),
      itsDestinationPrefix(removeTrailingSlash(inDestinationRoot) + "/") {}

bool copyTreeEntry::mapPath(const std::string& inPath, std::string& outPath) const {
    if (!qvStringUtils::startsWith(inPath, itsSourcePrefix, false)) return false;
    outPath = itsDestinationPrefix + inPath.substr(itsSourcePrefix.size());
    return true;
}

bool copyTreeEntry::operator()(const std::string& inPath, bool inIsDirectory) const {
    std::string theTarget;
    if (inIsDirectory) {
        if (!mapPath(inPath + "/", theTarget)) return false;
        if (directoryExist(theTarget)) return true;
        return makeDirectory(theTarget, 0755);
    }
    // A path outside the source root would be copied onto itself.
    if (!mapPath(inPath, theTarget)) return false;
    return copyFile(inPath, theTarget, false);
}

namespace {

bool copyTree(const std::string& inDirectory, const copyTreeEntry& inEntry) {
    if (!inEntry(inDirectory, true)) return false;
    Listing theListing(inDirectory);
    if (!theListing.valid()) return true;
    std::string theName;
    while (theListing.next(theName)) {
        const std::string thePath = joinPath(inDirectory, theName);
        struct stat theStatus {};
        if (::lstat(thePath.c_str(), &theStatus) != 0) continue;
        if (S_ISREG(theStatus.st_mode)) {
            if (!inEntry(thePath, false)) return false;
        } else if (S_ISDIR(theStatus.st_mode)) {
            if (!copyTree(thePath, inEntry)) return false;
        } else if (S_ISLNK(theStatus.st_mode)) {
            // A link is copied as the link itself, never as what it points to.
            std::string theLinkTarget, theCopy;
            if (!readSymbolicLink(thePath, theLinkTarget) || !inEntry.mapPath(thePath, theCopy)) return false;
            ::unlink(theCopy.c_str());
            if (!createSymbolicLink(theCopy, theLinkTarget)) return false;
        }
    }
    return true;
}

}  // namespace

bool copyDirectory(const std::string& inSourceRoot, const std::string& inDestinationRoot) {
    const std::string theSource = removeTrailingSlash(inSourceRoot);
    return copyTree(theSource, copyTreeEntry(theSource, inDestinationRoot));
}

std::string getCurrentDirectory() {
    char theBuffer[4096];
    if (::getcwd(theBuffer, sizeof theBuffer) == nullptr) {
        const std::string theDetail = std::string("Failed to get current directory: ") + std::strerror(errno);
        QV_ASSERT_MSG(false, theDetail.c_str());
        return std::string();
    }
    return std::string(theBuffer);
}

std::string absolutePath(const std::string& inPath) {
    if (!inPath.empty() && inPath[0] == '/') return inPath;
    return joinPath(getCurrentDirectory(), inPath);
}

bool changeDirectory(const std::string& inDirectory) {
    if (inDirectory.empty()) {
        QV_ASSERT_TEXT("!inDirName.empty()");
        return true;
    }
    return ::chdir(inDirectory.c_str()) == 0;
}

autoDirectory::autoDirectory(const std::string& inDirectory) : itsSavedDirectory(getCurrentDirectory()) {
    if (!changeDirectory(inDirectory)) {
        throw qvException(263, "Unable to change directory to \"$d\".", 'd', inDirectory);
    }
}

autoDirectory::~autoDirectory() {
    changeDirectory(itsSavedDirectory);
}

}  // namespace qvStream
