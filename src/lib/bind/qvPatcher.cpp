#include "bind/qvPatcher.h"

#include "foundation/qvLog.h"
#include "foundation/qvStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qv::ex::patcher {

FileModified::FileModified(const std::string& inPath)
    : Exception(1541, "Error modifying the file \"$f\" since it has already been updated", 'f', inPath) {}

FileHeldOpen::FileHeldOpen(const std::string& inPath)
    : Exception(1541, "Error modifying the file \"$f\" since another program holds it open for writing", 'f', inPath) {}

InvalidPatch::InvalidPatch(const std::string& inPath, std::int32_t inEarlierEnd, std::int32_t inLaterStart)
    : Exception(1812, "patches for file \"$f\" intersect $s and $e", 'f', inPath, 's', std::to_string(inEarlierEnd),
                'e', std::to_string(inLaterStart)) {}

}  // namespace qv::ex::patcher

namespace {

constexpr std::size_t kCopyBufferSize = 1048576;

using qv::ex::patcher::Exception;

class Descriptor {
public:
    explicit Descriptor(int inFd = -1) : itsFd(inFd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return itsFd; }
    bool close() {
        if (itsFd < 0) return true;
        const int theResult = ::close(itsFd);
        itsFd = -1;
        return theResult == 0;
    }

private:
    int itsFd;
};

bool writeAll(int inFd, const char* inData, std::size_t inSize) {
    while (inSize > 0) {
        const ssize_t theWritten = ::write(inFd, inData, inSize);
        if (theWritten < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        inData += theWritten;
        inSize -= static_cast<std::size_t>(theWritten);
    }
    return true;
}

// Reads up to the size; 0 at the end of input, -1 on a read failure.
ssize_t readSome(int inFd, char* outData, std::size_t inSize) {
    for (;;) {
        const ssize_t theRead = ::read(inFd, outData, inSize);
        if (theRead < 0 && errno == EINTR) continue;
        return theRead;
    }
}

// The file the path leads to (through its links: they stay links), or the path itself.
std::string resolvedFile(const std::string& inPath) {
    std::string theTarget;
    return qvStream::resolveReplacementTarget(inPath, theTarget) == 0 ? theTarget : inPath;
}

std::string copyName(const std::string& inPath, int inNumber) {
    const std::string theBase = inPath + qvPatcher::kCopySuffix;
    return inNumber == 0 ? theBase : theBase + "." + std::to_string(inNumber);
}

}  // namespace

std::pair<qvDate, qvTime> modificationOf(const qvFileIdentity& inIdentity) {
    const time_t theSeconds = static_cast<time_t>(inIdentity.modifiedSeconds());
    std::tm theTime{};
    if (!inIdentity.exists() || gmtime_r(&theSeconds, &theTime) == nullptr) return {qvDate(), qvTime()};
    return {qvDate(static_cast<unsigned>(theTime.tm_mday), static_cast<unsigned>(theTime.tm_mon + 1),
                   static_cast<unsigned>(theTime.tm_year + 1900)),
            qvTime(static_cast<unsigned>(theTime.tm_hour), static_cast<unsigned>(theTime.tm_min),
                   static_cast<unsigned>(theTime.tm_sec), static_cast<unsigned>(inIdentity.modifiedNanoseconds() / 1000000))};
}

qvPatcher::qvPatcher(const std::string& inPath, const qvFileIdentity& inRead) : path_(inPath), itsSeen(inRead) {}

void qvPatcher::addPatch(const Patch& inPatch) {
    QV_ASSERT(!done_patching_);
    patches_.push_back(inPatch);
}

void qvPatcher::addPatches(const std::vector<Patch>& inPatches) {
    QV_ASSERT(!done_patching_);
    patches_.insert(patches_.end(), inPatches.begin(), inPatches.end());
}

void qvPatcher::removeTempFile() {
    if (temp_path_.empty()) return;
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

int qvPatcher::removeStaleCopies() const {
    // Copies are made beside the file itself, through a link beside its target.
    const std::string theFile = resolvedFile(path_);
    int theRemoved = 0;
    for (int theNumber = 0; theNumber <= kMaxCopyNumber; ++theNumber) {
        const std::string theName = copyName(theFile, theNumber);
        struct stat theStatus {};
        if (::lstat(theName.c_str(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode)) continue;
        if (::unlink(theName.c_str()) == 0) {
            ++theRemoved;
            logPrintf(6, "Removed \"%s\", left by an earlier write of \"%s\".", theName, path_);
        }
    }
    // Backups of interrupted replacements are made under a temporary name beside the backup.
    return theRemoved + qvStream::removeStaleTemporaries(theFile + ".bak");
}

void qvPatcher::reset() {
    removeTempFile();
    patches_.clear();
    done_patching_ = false;
}

bool qvPatcher::apply() {
    if (patches_.empty() || done_patching_) return false;

    // Equal keys keep the order in which they were added: that is the order of their texts.
    std::vector<Patch> theSorted = patches_;
    std::stable_sort(theSorted.begin(), theSorted.end(), [](const Patch& inA, const Patch& inB) {
        if (inA.pos_start != inB.pos_start) return inA.pos_start < inB.pos_start;
        return inA.pos_end > inB.pos_end;
    });
    for (std::size_t i = 1; i < theSorted.size(); ++i) {
        const Patch& thePrevious = theSorted[i - 1];
        const std::int32_t theReach = std::max(thePrevious.pos_start, thePrevious.pos_end);
        if (theSorted[i].pos_start < theReach) throw qv::ex::patcher::InvalidPatch(path_, theReach, theSorted[i].pos_start);
    }

    // A file reached through a symbolic link is patched where it lies, the backup beside it, and
    // the link stays; a link that leads nowhere is no file to patch.
    if (qvStream::resolveReplacementTarget(path_, itsTarget) != 0)
        throw Exception(1538, "Error opening file \"$f\".", 'f', path_);
    Descriptor theInput(::open(itsTarget.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat theStatus {};
    if (theInput.get() < 0 || ::fstat(theInput.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode))
        throw Exception(1538, "Error opening file \"$f\".", 'f', path_);

    // The caller's lock keeps every other write of this file out: copies still here were left by
    // writes that never finished.
    removeStaleCopies();
    // The copy holds what the file holds (rndc and TSIG secrets among it): it is created new,
    // never through a name someone planted, and gets the file's owner, group and mode before a
    // byte is written.
    const std::string theBaseName = copyName(itsTarget, 0);
    int theOutputFd = -1;
    std::string theCopyName;
    for (int theNumber = 0; theNumber <= kMaxCopyNumber; ++theNumber) {
        const std::string theName = copyName(itsTarget, theNumber);
        const int theFd = ::open(theName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (theFd >= 0) {
            theOutputFd = theFd;
            theCopyName = theName;
            break;
        }
        if (errno != EEXIST)
            throw Exception(1539, "Failed creating the file \"$f\". Lacking permissions or disk full.", 'f', theName);
    }
    if (theCopyName.empty()) throw Exception(1538, "Error creating file \"$f\". Too many patch files", 'f', theBaseName);
    Descriptor theOutput(theOutputFd);
    removeTempFile();
    temp_path_ = theCopyName;
    if (::fchown(theOutput.get(), theStatus.st_uid, theStatus.st_gid) != 0 ||
        ::fchmod(theOutput.get(), theStatus.st_mode & 07777) != 0) {
        theOutput.close();
        removeTempFile();
        throw Exception(1539, "Failed creating the file \"$f\". Lacking permissions or disk full.", 'f', theCopyName);
    }

    auto theBuffer = std::make_unique<char[]>(kCopyBufferSize);
    std::int64_t thePosition = 0;
    bool theAtEnd = false;
    bool theWriteFailed = false;
    // What the copy holds, for the identity of the file once it is in place.
    const timespec theWriteStart = qvFileIdentity::now();
    qvFileIdentity::ContentDigest theWritten;
    const auto write = [&](const char* inData, std::size_t inSize) {
        theWritten.update(std::string_view(inData, inSize));
        if (!writeAll(theOutput.get(), inData, inSize)) theWriteFailed = true;
    };
    // Copies input up to the offset (or its end); false on a read failure.
    auto copyUpTo = [&](std::int64_t inLimit) {
        while (!theAtEnd && thePosition < inLimit) {
            const auto theWanted = static_cast<std::size_t>(std::min<std::int64_t>(inLimit - thePosition, kCopyBufferSize));
            const ssize_t theRead = readSome(theInput.get(), theBuffer.get(), theWanted);
            if (theRead < 0) return false;
            if (theRead == 0) {
                theAtEnd = true;
                break;
            }
            write(theBuffer.get(), static_cast<std::size_t>(theRead));
            thePosition += theRead;
        }
        return true;
    };
    bool theReadFailed = false;
    for (const Patch& thePatch : theSorted) {
        if (!copyUpTo(thePatch.pos_start)) {
            theReadFailed = true;
            break;
        }
        if (!thePatch.text.empty()) write(thePatch.text.data(), thePatch.text.size());
        if (thePatch.pos_end > thePatch.pos_start && !theAtEnd) {
            const off_t theSeek = ::lseek(theInput.get(), thePatch.pos_end, SEEK_SET);
            QV_ASSERT_AS(theSeek == thePatch.pos_end || theSeek < 0, "(pos_curr == pIter->pos_end) || (pos_curr < 0)");
            if (theSeek < 0) {
                theReadFailed = true;
                break;
            }
            thePosition = thePatch.pos_end;
            if (thePosition >= theStatus.st_size) theAtEnd = true;
        }
    }
    if (!theReadFailed && !copyUpTo(INT64_MAX)) theReadFailed = true;
    if (theReadFailed) {
        theOutput.close();
        removeTempFile();
        throw Exception(1540, "Error reading from file \"$f\".", 'f', path_);
    }
    theInput.close();
    struct stat theCopyStatus {};
    if (::fsync(theOutput.get()) != 0 || ::fstat(theOutput.get(), &theCopyStatus) != 0) theWriteFailed = true;
    if (theWriteFailed) {
        const std::string theName = temp_path_;
        removeTempFile();
        throw Exception(1541, "Error writing to file \"$f\".", 'f', theName);
    }

    // Without a recorded read there is nothing to hold the file to but the one this apply opened.
    const qvFileIdentity theExpected = itsSeen ? *itsSeen : qvFileIdentity::ofStatus(theStatus, theStatus.st_mtim);
    const int theResult =
        qvStream::replaceFileIfUnchanged(temp_path_, itsTarget, theExpected, itsTarget + ".bak", path_);
    if (theResult != 0) {
        const std::string theName = temp_path_;
        removeTempFile();
        if (theResult == ESTALE) throw qv::ex::patcher::FileModified(path_);
        if (theResult == EBUSY) throw qv::ex::patcher::FileHeldOpen(path_);
        throw Exception(1541, "Error moving file \"$f\" to \"$g\".", 'f', theName, 'g', path_);
    }
    // The file in place is the copy itself, its own times included; the exchange moved its status
    // change time, so its identity is taken from the copy still open, after the exchange.
    itsOriginal = theExpected;
    qvFileIdentity theIdentity = qvFileIdentity::ofReplaced(theOutput.get(), theCopyStatus, theWriteStart);
    theIdentity.setDigest(theWritten.final());
    itsSeen = theIdentity;

    patches_.clear();
    done_patching_ = true;
    return true;
}

bool qvPatcher::revert() {
    const bool theRestore = done_patching_;
    if (theRestore) {
        // The backup comes back only over the very file the apply wrote: a change made since
        // stays, and the revert of this file is refused. The backup keeps its own times; the
        // renames moved its status change time, so it is held open to be looked at once in place.
        const std::string theBackup = itsTarget + ".bak";
        Descriptor theRestored(::open(theBackup.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat theRestoredStatus {};
        const bool theKnown = theRestored.get() >= 0 && ::fstat(theRestored.get(), &theRestoredStatus) == 0;
        const timespec theStart = qvFileIdentity::now();
        const int theResult = qvStream::replaceFileIfUnchanged(
            theBackup, itsTarget, itsSeen ? *itsSeen : qvFileIdentity(), std::string(), path_);
        if (theResult == ESTALE) throw qv::ex::patcher::FileModified(path_);
        if (theResult == EBUSY) throw qv::ex::patcher::FileHeldOpen(path_);
        if (theResult != 0) throw Exception(1541, "Error moving file \"$f\" to \"$g\".", 'f', temp_path_, 'g', path_);
        itsSeen = itsOriginal;
        // What was put back is the file as it was before the apply, unless the backup was not.
        if (theKnown && itsOriginal && itsOriginal->exists()) {
            qvFileIdentity theNow = qvFileIdentity::ofReplaced(theRestored.get(), theRestoredStatus, theStart);
            if (theNow.sameStatusApartFromChange(*itsOriginal)) itsSeen->adoptStatusChange(theNow);
        }
    }
    removeTempFile();
    patches_.clear();
    done_patching_ = false;
    return theRestore;
}

std::string qvPatcher::readRange(std::int32_t inStart, std::int32_t inEnd) const {
    const auto theSize = static_cast<std::int64_t>(std::filesystem::file_size(path_));
    std::int64_t theEnd = inEnd;
    if (theEnd < 0 || theEnd > theSize) theEnd = theSize;
    QV_ASSERT_AS(inStart >= 0 && theEnd > 0 && inStart < theEnd, "start >= 0 && end > 0 && start < end");
    std::ifstream theFile(path_, std::ios::in | std::ios::binary);
    if (!theFile.is_open() || !theFile) throw Exception(1538, "Error opening file \"$f\".", 'f', path_);
    if (inStart < 0 || inStart >= theEnd) return std::string();
    std::string theText(static_cast<std::size_t>(theEnd - inStart), '\0');
    theFile.seekg(inStart);
    theFile.read(theText.data(), static_cast<std::streamsize>(theText.size()));
    theText.resize(static_cast<std::size_t>(theFile.gcount()));
    const std::size_t theZero = theText.find('\0');
    if (theZero != std::string::npos) theText.resize(theZero);
    return theText;
}
