// Configuration backups of the delegate base: the configuration directory packed by tar under the
// daemon's data path, and an archive from the central server checked member by member, unpacked
// once where nothing can use it to see the modes and owners tar gives it, and then unpacked over
// that directory.

#include "tyServerDelegate.h"

#include "tyConfigArchive.h"

#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "runtime/qvExec.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"
#include "settings/orvoFileRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTarTimeout = 600000;
constexpr const char* kRestoreArchiveName = "restore.tar";

[[noreturn]] void throwTarError(std::int32_t inExitCode, const std::string& inDetail) {
    throw qvException(262,
                      std::string("Got error ($i) while running 'tar' command$s.  If the DNS server controller is "
                                  "running in a CHROOT environment, 'tar' must be manually copied to the "
                                  "environment.  For further information on this issue, see ") +
                          qvSupportAddress(),
                      'i', std::to_string(inExitCode), 's', inDetail);
}

[[noreturn]] void throwRefused(const std::string& inMember, const std::string& inReason) {
    throw qvException(262, "The archive cannot be restored: its member \"$m\" $r.", 'm', inMember, 'r', inReason);
}

qvEvent* currentStopEvent() {
    qvThread* theThread = qvThread::getCurrentThread();
    return theThread ? theThread->getStopEvent() : nullptr;
}

// "backups" under the data path, made when missing.
std::string backupDirectory() {
    qvServer* theServer = qvServer::serverInstance();
    const std::string theDataPath = theServer ? theServer->getDataPath() : std::string();
    if (theDataPath.empty()) throw qvException(1546, "Error creating directory \"$f\".", 'f', std::string("backups"));
    // tar runs in another directory: the archive path must not depend on ours.
    const std::string theDirectory = qvStream::joinPath(
        qvStream::fileNameQualified(theDataPath) ? theDataPath : qvStream::absolutePath(theDataPath), "backups");
    if (!qvStream::directoryExist(theDirectory) && !qvStream::makeDirectory(theDirectory, 0755) &&
        !qvStream::directoryExist(theDirectory))
        throw qvException(1546, "Error creating directory \"$f\".", 'f', theDirectory);
    return theDirectory;
}

// A new empty file that only its owner can read: the archives hold the server's keys.
bool createPrivateFile(const std::string& inPath) {
    if (qvStream::fileExist(inPath) || qvStream::isSymbolicLink(inPath)) qvStream::deleteFile(inPath);
    const int theDescriptor = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (theDescriptor < 0) return false;
    const bool theModeSet = ::fchmod(theDescriptor, 0600) == 0;
    ::close(theDescriptor);
    return theModeSet;
}

// The configuration directory as its parent (with the final "/") and its own name.
void splitConfigDirectory(const std::string& inDirectory, std::string& outParent, std::string& outName) {
    const std::string theDirectory = qvStream::removeTrailingSlash(inDirectory);
    // Without a name there is nothing to pack and nowhere to unpack.
    if (theDirectory.empty() || theDirectory == "/")
        throwTarError(-1, ": the server has no configuration directory");
    qvStream::splitPath(theDirectory, outParent, outName);
    if (outName.empty() || outName == "." || outName == "..")
        throwTarError(-1, ": the server has no configuration directory");
    if (outParent.empty()) outParent = "./";
}

// Runs the command line through the shell and answers tar's output; every way of not ending well
// throws: 257 when the thread was stopped (tar is ended too), 262 otherwise.
std::string runTar(const std::string& inCommandLine) {
    qvEvent* theStop = currentStopEvent();
    qvExec theExec;
    logPrintf(6, "Running \"%s\".", inCommandLine);
    const auto [theEnded, theOutput] = theExec.run(inCommandLine, std::string(), kTarTimeout, theStop);
    if (!theEnded && theStop && theStop->isSet()) {
        // The wait was cut short, tar was not: it must not go on writing once the lock is gone.
        theExec.terminateChild();
        throw qvException(257, "Operation cancelled");
    }
    if (!theOutput.empty() && !logLevelFiltered(5)) logText(5, theOutput);
    if (!theEnded) throwTarError(theExec.getExitCode(), ", which did not end in time");
    if (theExec.getExitCode() != 0) throwTarError(theExec.getExitCode(), "");
    return theOutput;
}

std::string shellWord(const std::string& inText) { return qvExec::quoteArgument(inText); }

// A private directory of its own below the backups, gone with everything in it at the end.
class CheckDirectory {
public:
    explicit CheckDirectory(const std::string& inBackups) {
        std::string theTemplate = qvStream::joinPath(inBackups, "restore-check.XXXXXX");
        if (!::mkdtemp(theTemplate.data()))
            throw qvException(1546, "Error creating directory \"$f\".", 'f', theTemplate);
        itsPath = theTemplate;
    }
    ~CheckDirectory() {
        if (!qvStream::deleteDirectory(itsPath)) logPrintf(1, "Unable to remove %s", itsPath);
    }
    CheckDirectory(const CheckDirectory&) = delete;
    CheckDirectory& operator=(const CheckDirectory&) = delete;
    const std::string& path() const { return itsPath; }

private:
    std::string itsPath;
};

}  // namespace

void tyServerDelegate::backupConfiguration(tyFileRecord& outArchive) {
    qvStMutex theLock(&itsMutex);
    const std::string theDirectory = backupDirectory();
    outArchive.itsName = configBackupFileName(itsServerInfo.serverType);
    const std::string theArchive = qvStream::joinPath(theDirectory, outArchive.itsName);
    std::string theParent, theName;
    splitConfigDirectory(getConfigDirectory(), theParent, theName);
    // The archive of an earlier backup must never be sent for this one.
    if (outArchive.itsName.empty() || !createPrivateFile(theArchive))
        throw qvException(1541, "Error writing to file \"$f\".", 'f', theArchive);
    try {
        runTar("cd -- " + shellWord(theParent) + " && tar -cf " + shellWord(theArchive) + " -- " + shellWord(theName));
    } catch (...) {
        // What a failed tar wrote is no backup.
        qvStream::deleteFile(theArchive);
        throw;
    }
    if (!qvStream::readFile(theArchive, outArchive.value, true))
        throw qvException(1540, "Error reading from file \"$f\".", 'f', theArchive);
}

void tyServerDelegate::restoreConfiguration(const tyFileRecord& inArchive) {
    qvStMutex theLock(&itsMutex);
    const std::string theDirectory = backupDirectory();
    const std::string theArchive = qvStream::joinPath(theDirectory, kRestoreArchiveName);
    // tar reads the archive three times; what is unpacked last must be what was checked.
    qvFileIdentity theWritten;
    qvStream::removeStaleTemporaries(theArchive);
    if (qvStream::writeFileReplacing(theArchive, inArchive.value, 0600, theWritten) != 0)
        throw qvException(1541, "Error writing to file \"$f\".", 'f', theArchive);
    std::string theParent, theName;
    splitConfigDirectory(getConfigDirectory(), theParent, theName);

    // Nothing is unpacked before every member has been seen.
    const std::string theListing =
        runTar(std::string("LC_ALL=C tar ") + kArchiveListingOptions + " " + shellWord(theArchive) + " 2>/dev/null");
    std::vector<tyArchiveMember> theMembers;
    if (!parseArchiveListing(theListing, theMembers))
        throw qvException(262, "The archive cannot be restored: its listing could not be read.");
    if (theMembers.empty()) throw qvException(262, "The archive cannot be restored: it holds nothing.");
    if (const auto theRefusal = findUnsafeMember(theMembers, theName))
        throwRefused(theRefusal->itsMember, theRefusal->itsReason);

    // tar restores the owners and modes the archive names (owners by name, where this host knows
    // the name): what it makes of them is looked at where nothing can use it.
    {
        const tyArchiveOwners theOwners = currentOwners(qvStream::joinPath(theParent, theName));
        const CheckDirectory theCheck(theDirectory);
        runTar("cd -- " + shellWord(theCheck.path()) + " && tar -xf " + shellWord(theArchive));
        if (const auto theRefusal = findUnsafeOutcome(theCheck.path(), theOwners))
            throwRefused(theRefusal->itsMember, theRefusal->itsReason);
    }
    if (!theWritten.matches(theArchive))
        throw qvException(262, "The archive cannot be restored: it was changed while it was checked.");

    runTar("cd -- " + shellWord(theParent) + " && tar -xf " + shellWord(theArchive));
    reloadServer(false);
}
