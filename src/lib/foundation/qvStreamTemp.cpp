// Temporary and unique files, safe replacement of a file, removal of trees and disk space.
#include "foundation/qvStream.h"

#include "foundation/qvDateTime.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Creates the name exclusively (never through a link); true when this call made it.
bool reserveName(const std::string& inPath, int& outError) {
    const int theFd = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (theFd < 0) {
        outError = errno;
        return false;
    }
    ::close(theFd);
    return true;
}

bool syncPath(const std::string& inPath, int inFlags) {
    const int theFd = ::open(inPath.c_str(), inFlags | O_CLOEXEC);
    if (theFd < 0) return false;
    const bool theSynced = ::fsync(theFd) == 0;
    ::close(theFd);
    return theSynced;
}

// Removes everything inside the open directory; true when nothing is left. Links are removed
// as names and never followed: every step works relative to a descriptor opened without
// following links.
bool emptyDirectory(int inDirectoryFd) {
    DIR* theDir = ::fdopendir(inDirectoryFd);
    if (theDir == nullptr) {
        ::close(inDirectoryFd);
        return false;
    }
    bool theEmpty = true;
    while (dirent* theEntry = ::readdir(theDir)) {
        const char* theName = theEntry->d_name;
        if (std::strcmp(theName, ".") == 0 || std::strcmp(theName, "..") == 0) continue;
        struct stat theStatus {};
        if (::fstatat(::dirfd(theDir), theName, &theStatus, AT_SYMLINK_NOFOLLOW) != 0) {
            theEmpty = false;
            continue;
        }
        if (S_ISDIR(theStatus.st_mode)) {
            const int theChild = ::openat(::dirfd(theDir), theName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (theChild < 0 || !emptyDirectory(theChild) || ::unlinkat(::dirfd(theDir), theName, AT_REMOVEDIR) != 0) {
                theEmpty = false;
            }
        } else if (::unlinkat(::dirfd(theDir), theName, 0) != 0) {
            theEmpty = false;
        }
    }
    ::closedir(theDir);
    return theEmpty;
}

}  // namespace

namespace qvStream {

std::string getTempDirectory() {
    const char* theValue = std::getenv("TMPDIR");
    return theValue != nullptr ? std::string(theValue) : std::string("/tmp");
}

std::string createTempFile(const std::string& inDirectory, const std::string& inTemplate) {
    std::string theName = joinPath(inDirectory, inTemplate.empty() ? std::string(kTempFileTemplate) : inTemplate);
    if (theName.size() > 4095) theName.resize(4095);
    const int theFd = ::mkostemp(theName.data(), O_CLOEXEC);
    if (theFd < 0) {
        throw qvException(1538, "Error creating file \"$f\".", 'f', theName);
    }
    ::close(theFd);
    return theName;
}

std::string makeUniqueFileName(const std::string& inPath) {
    int theError = 0;
    if (reserveName(inPath, theError)) return inPath;
    struct stat theStatus {};
    // A name that does not exist but cannot be made here (missing directory, no right to
    // write) goes back as it is: the caller's own write reports that.
    if (theError != EEXIST && ::lstat(inPath.c_str(), &theStatus) != 0) return inPath;

    // The extension is the file name's own: a dot in a directory name ("zones.d/") is none.
    const std::size_t theSlash = inPath.rfind('/');
    const std::string theDirectory = theSlash == std::string::npos ? std::string() : inPath.substr(0, theSlash + 1);
    std::string theBase, theExtension;
    splitExtension(inPath.substr(theDirectory.size()), theBase, theExtension);
    if (!theExtension.empty()) theExtension = "." + theExtension;
    for (int theCounter = 1; theCounter < 20; ++theCounter) {
        const std::string theCandidate =
            theDirectory + theBase + "_" + qvRandom::systemRandomString(6) + theExtension;
        if (reserveName(theCandidate, theError)) return theCandidate;
    }
    qvThrowInternalError(__FILE__, __LINE__, "++counter < 20");
}

bool replaceFile(const std::string& inNewPath, const std::string& inTargetPath, const std::string& inBackupPath) {
    qvDate theDate;
    qvTime theTime;
    if (!getFileTime(inTargetPath, theDate, theTime)) theDate.clear();

    // The new content must be complete on disk before it can take the target's place.
    if (!syncPath(inNewPath, O_RDONLY)) return false;

    if (!inBackupPath.empty()) {
        struct stat theStatus {};
        if (::lstat(inTargetPath.c_str(), &theStatus) != 0) return false;
        // The target stays in place: the backup is a second name (or a copy) of it made under
        // a temporary name and renamed over the backup path, so neither is ever missing.
        std::string theTemporary;
        bool theLinked = false;
        for (int theTry = 0; theTry < 5 && !theLinked; ++theTry) {
            theTemporary = inBackupPath + ".qvtmp" + qvRandom::systemRandomString(6);
            if (::link(inTargetPath.c_str(), theTemporary.c_str()) == 0) {
                theLinked = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!theLinked) {
            int theError = 0;
            if (!reserveName(theTemporary, theError) || !copyFile(inTargetPath, theTemporary, true) ||
                !syncPath(theTemporary, O_RDONLY)) {
                ::unlink(theTemporary.c_str());
                return false;
            }
        }
        if (::rename(theTemporary.c_str(), inBackupPath.c_str()) != 0) {
            ::unlink(theTemporary.c_str());
            return false;
        }
    }

    if (::rename(inNewPath.c_str(), inTargetPath.c_str()) != 0) return false;
    std::string theDirectory = getDirectory(inTargetPath);
    syncPath(theDirectory.empty() ? std::string(".") : theDirectory, O_RDONLY | O_DIRECTORY);

    if (theDate.isEmpty()) return true;
    setFileTime(inTargetPath, theDate, theTime);
    return true;
}

namespace {

int writeReplacing(const std::string& inPath, std::string_view inText, mode_t inMode, gid_t inGroup,
                   qvFileIdentity* outIdentity, const qvFileIdentity* inExpected = nullptr) {
    // Through a link the file it leads to is replaced: the link stays.
    std::string theTarget;
    if (const int theError = resolveReplacementTarget(inPath, theTarget)) return theError;
    std::string theTemporary;
    try {
        theTemporary = createTemporaryBeside(theTarget);
    } catch (const qvException&) {
        return errno ? errno : EACCES;
    }
    const timespec theStart = qvFileIdentity::now();
    const int theFd = ::open(theTemporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (theFd < 0) {
        const int theError = errno;
        ::unlink(theTemporary.c_str());
        return theError;
    }
    int theError = 0;
    for (std::size_t theDone = 0; !theError && theDone < inText.size();) {
        const ssize_t theCount = ::write(theFd, inText.data() + theDone, inText.size() - theDone);
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount <= 0) theError = theCount < 0 ? errno : EIO;
        else theDone += static_cast<std::size_t>(theCount);
    }
    // A group named cannot be given leaves the file to its owner alone, which is no failure.
    if (!theError && inGroup != static_cast<gid_t>(-1) && ::fchown(theFd, static_cast<uid_t>(-1), inGroup) != 0)
        logPrintf(5, "Unable to give \"%s\" the group %u.", theTarget, static_cast<unsigned>(inGroup));
    if (!theError && ::fchmod(theFd, inMode) != 0) theError = errno;
    if (!theError && ::fsync(theFd) != 0) theError = errno;
    // What was written, to tell the file in place from another writer's after the last step.
    struct stat theStatus {};
    if (!theError && outIdentity != nullptr && ::fstat(theFd, &theStatus) != 0) theError = errno;
    if (!theError && inExpected != nullptr) {
        // Exchanged only while the target is the file expected, compared again once taken out:
        // whatever another writer put there up to the exchange is never replaced.
        theError = replaceFileIfUnchanged(theTemporary, theTarget, *inExpected, std::string(), inPath);
        if (theError == ESTALE) theError = ECANCELED;
    } else if (!theError && ::rename(theTemporary.c_str(), theTarget.c_str()) != 0) {
        theError = errno;
    }
    // The rename or exchange moved the file's status change time: the identity is taken after it.
    if (!theError && outIdentity != nullptr) {
        *outIdentity = qvFileIdentity::ofReplaced(theFd, theStatus, theStart);
        outIdentity->setContent(inText);
    }
    // Synced before it took the target's place: a failing close loses nothing written.
    ::close(theFd);
    if (theError) {
        ::unlink(theTemporary.c_str());
        if (outIdentity != nullptr) *outIdentity = qvFileIdentity();
        return theError;
    }
    return 0;
}

bool isTemporaryCharacter(char inCharacter) {
    return (inCharacter >= 'a' && inCharacter <= 'z') || (inCharacter >= 'A' && inCharacter <= 'Z') ||
           (inCharacter >= '0' && inCharacter <= '9');
}

}  // namespace

int writeFileReplacing(const std::string& inPath, std::string_view inText, mode_t inMode, gid_t inGroup) {
    return writeReplacing(inPath, inText, inMode, inGroup, nullptr);
}

int writeFileReplacing(const std::string& inPath, std::string_view inText, mode_t inMode,
                       qvFileIdentity& outIdentity, gid_t inGroup) {
    outIdentity = qvFileIdentity();
    return writeReplacing(inPath, inText, inMode, inGroup, &outIdentity);
}

int writeFileReplacingIfUnchanged(const std::string& inPath, std::string_view inText, mode_t inMode,
                                  const qvFileIdentity& inExpected, qvFileIdentity& outIdentity, gid_t inGroup) {
    qvFileIdentity theWritten;
    const int theError = writeReplacing(inPath, inText, inMode, inGroup, &theWritten, &inExpected);
    if (theError == 0) outIdentity = theWritten;
    return theError;
}

std::string createTemporaryBeside(const std::string& inTarget) {
    return createTempFile(getDirectory(inTarget), getFileName(inTarget) + kTemporarySuffix + "XXXXXX");
}

bool isTemporaryOf(const std::string& inTarget, const std::string& inName) {
    const std::string thePrefix = getFileName(inTarget) + kTemporarySuffix;
    const std::string theName = getFileName(inName);
    if (theName.size() != thePrefix.size() + 6 || theName.compare(0, thePrefix.size(), thePrefix) != 0) return false;
    for (std::size_t theIndex = thePrefix.size(); theIndex < theName.size(); ++theIndex)
        if (!isTemporaryCharacter(theName[theIndex])) return false;
    return true;
}

int removeStaleTemporaries(const std::string& inTarget) {
    std::string theFile;
    if (resolveReplacementTarget(inTarget, theFile) != 0) theFile = inTarget;
    std::string theDirectory = getDirectory(theFile);
    if (theDirectory.empty()) theDirectory = ".";
    const int theDirFd = ::open(theDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (theDirFd < 0) return 0;
    DIR* theDir = ::fdopendir(theDirFd);
    if (theDir == nullptr) {
        ::close(theDirFd);
        return 0;
    }
    int theRemoved = 0;
    while (dirent* theEntry = ::readdir(theDir)) {
        if (!isTemporaryOf(theFile, theEntry->d_name)) continue;
        struct stat theStatus {};
        if (::fstatat(::dirfd(theDir), theEntry->d_name, &theStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(theStatus.st_mode))
            continue;
        if (::unlinkat(::dirfd(theDir), theEntry->d_name, 0) == 0) {
            ++theRemoved;
            logPrintf(6, "Removed \"%s\", left by an earlier write of \"%s\".",
                      joinPath(theDirectory, theEntry->d_name), theFile);
        }
    }
    ::closedir(theDir);
    return theRemoved;
}

bool deleteDirectory(const std::string& inPath) {
    std::string thePath = removeTrailingSlash(inPath);
    if (thePath.empty()) thePath = inPath;
    struct stat theStatus {};
    if (::lstat(thePath.c_str(), &theStatus) != 0) return errno == ENOENT;
    if (!S_ISDIR(theStatus.st_mode)) return ::unlink(thePath.c_str()) == 0;
    const int theFd = ::open(thePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (theFd < 0) return false;
    const bool theEmpty = emptyDirectory(theFd);
    return ::rmdir(thePath.c_str()) == 0 && theEmpty;
}

autoDeleter::~autoDeleter() {
    try {
        if (directoryExist(itsPath)) {
            deleteDirectory(itsPath);
        } else if (fileExist(itsPath)) {
            deleteFile(itsPath);
        }
    } catch (...) {
        // Destruction never fails.
    }
}

bool getDiskSpace(const std::string& inPath, DiskSpace& outSpace) {
    const std::string theDirectory = getDirectory(absolutePath(inPath));
    std::string theQueried;
    if (!inPath.empty() && directoryExist(theDirectory)) {
        theQueried = theDirectory;
    } else {
        theQueried = getCurrentDirectory();
    }
    outSpace.directory = theQueried;
    struct statvfs theStatistics {};
    if (theQueried.empty() || ::statvfs(theQueried.c_str(), &theStatistics) != 0) return false;
    const std::uint64_t theFragment = theStatistics.f_frsize;
    outSpace.totalBytes = theFragment * theStatistics.f_blocks;
    outSpace.freeBytes = theFragment * theStatistics.f_bfree;
    outSpace.availableBytes = theFragment * theStatistics.f_bavail;
    return true;
}

std::uint64_t maxFileSizeFor(std::uint64_t inAvailableBytes) {
    const std::uint64_t theSize = (inAvailableBytes / 10) * 3 + ((inAvailableBytes % 10) * 3) / 10;
    return theSize < 2097152000u ? theSize : 2097152000u;
}

std::uint64_t getMaxFileSize(const std::string& inPath) {
    const std::uint64_t theAvailable = std::filesystem::space(inPath).available;
    logText(6, fmt::format("There is {} bytes of disk space available for file {}", theAvailable, inPath));
    const std::uint64_t theSize = (theAvailable / 10) * 3 + ((theAvailable % 10) * 3) / 10;
    logText(6, fmt::format("Adjusted max file size is {} bytes", theSize));
    return maxFileSizeFor(theAvailable);
}

}  // namespace qvStream
