#include "uaServer.h"

#include "commands/NetResApplianceNetworkConfig.h"
#include "commands/NetResApplianceSettings.h"
#include "commands/uaNetResponseAppliance.h"
#include "commands/uaNetResponseBackup.h"
#include "commands/uaNetResponseUpdate.h"
#include "uaBuildSettings.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetReader.h"
#include "runtime/qvMemMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include <fmt/format.h>

namespace {

// Display name, description, service name.
constexpr const char* kDescription[] = {"Tollenby Updater", "Tollenby Updater", "updater"};

constexpr qvErrorCode kErrorNotRoot = 263;
constexpr qvErrorCode kErrorUnexpectedData = 772;
constexpr qvErrorCode kErrorOpeningFile = 1538;
constexpr qvErrorCode kErrorVerification = 1541;
constexpr qvErrorCode kErrorDuplicate = 1545;
constexpr qvErrorCode kErrorDirectory = 1546;

std::string errorNumberHex(int inError) {
    return "0x" + qvStringUtils::toHexString(static_cast<std::int32_t>(inError));
}

// The updater's own commands, in the order they are registered.
struct CommandEntry {
    std::uint16_t type;
    qvResponseCreator creator;
    const char* condition;
};

#define QV_UPDATER_COMMAND(cls) \
    CommandEntry { cls::kType, &cls::create, "itsResponseFactory.find(" #cls "::kType) == itsResponseFactory.end()" }

const std::array<CommandEntry, 5> kCommands = {
    QV_UPDATER_COMMAND(uaNResDowngrade),        QV_UPDATER_COMMAND(uaNResUploadToServer),
    QV_UPDATER_COMMAND(uaNResUploadPackageInfo), QV_UPDATER_COMMAND(uaNResUpdateServer),
    QV_UPDATER_COMMAND(uaNResGetServiceVersion),
};

// Served only on the appliance.
const std::array<CommandEntry, 19> kApplianceCommands = {
    QV_UPDATER_COMMAND(uaNResConfigBackup),
    QV_UPDATER_COMMAND(uaNResConfigRestore),
    QV_UPDATER_COMMAND(uaNResGetServices),
    QV_UPDATER_COMMAND(uaNResSetServices),
    QV_UPDATER_COMMAND(uaNResGetSupportInfo),
    QV_UPDATER_COMMAND(uaNResApplianceRebootOrShutdown),
    QV_UPDATER_COMMAND(uaNResGetAnycastConfig),
    QV_UPDATER_COMMAND(uaNResSetAnycastConfig),
    QV_UPDATER_COMMAND(NetResGetApplianceNetworkConfig),
    QV_UPDATER_COMMAND(NetResSetApplianceNetworkConfig),
    QV_UPDATER_COMMAND(NetResGetApplianceNTPConfig),
    QV_UPDATER_COMMAND(NetResSetApplianceNTPConfig),
    QV_UPDATER_COMMAND(NetResGetApplianceSNMPConfig),
    QV_UPDATER_COMMAND(NetResSetApplianceSNMPConfig),
    QV_UPDATER_COMMAND(NetResGetApplianceNameServerConfig),
    QV_UPDATER_COMMAND(NetResSetApplianceNameServerConfig),
    QV_UPDATER_COMMAND(uaNResGetApplianceInfo),
    QV_UPDATER_COMMAND(NetResGetApplianceSyslogConfiguration),
    QV_UPDATER_COMMAND(NetResSetApplianceSyslogConfiguration),
};

#undef QV_UPDATER_COMMAND

// Writes all of a buffer; false with errno set when the file refuses it.
bool writeAll(int inFile, const std::uint8_t* inData, std::size_t inSize) {
    while (inSize > 0) {
        const ssize_t theWritten = ::write(inFile, inData, inSize);
        if (theWritten < 0 && errno == EINTR) continue;
        if (theWritten <= 0) return false;
        inData += theWritten;
        inSize -= static_cast<std::size_t>(theWritten);
    }
    return true;
}

}  // namespace

std::string lastPathComponent(const std::string& inPath) {
    const auto theSlash = inPath.rfind('/');
    return theSlash == std::string::npos ? inPath : inPath.substr(theSlash + 1);
}

uaServer::uaServer() : qvServer(kDescription, kDefaultPort, kDefaultMaxConnections) {
    // The daemon always starts, with whatever records could be read.
    try {
        loadUpdateInfo();
    } catch (...) {
    }
    try {
        deleteUpdateInfoFile();
    } catch (...) {
    }
}

uaServer::~uaServer() {
    try {
        saveUpdateInfo();
    } catch (...) {
    }
}

uaServer* uaServer::updaterInstance() {
    return dynamic_cast<uaServer*>(qvProcess::instance());
}

std::string uaServer::getUpdaterDirectory() {
    return qvStream::joinPath(getDataRoot(), kDescription[2]);
}

std::string uaServer::getUpdatesDirectory() {
    return qvStream::joinPath(getUpdaterDirectory(), kUpdatesDirectoryName);
}

std::string uaServer::getUpdateInfoPath() {
    return qvStream::joinPath(getUpdaterDirectory(), uaUpdateFile::kFileName);
}

void uaServer::printVersion() {
    qvProcess::printVersion();
    const std::string theName = qvStream::getProgramName();
    std::cout << "usage: " << theName << " [-ll <level>][-p <port>]" << "[-v][-h]" << '\n'
              << "where:  ll <level> Sets log level. Possible levels from 0 - 5 (default 3)." << '\n'
              << "                   Log level 0 logs only errors, level 5 logs everything." << '\n'
              << "        v          Prints out version information." << '\n'
              << "        h          Prints this help screen." << '\n'
              << '\n'
              << "example: " << theName << " -ll 5" << '\n'
              << '\n';
    std::cout.flush();
}

void uaServer::startUp() {
    // After the options: a -u drop has happened by now, and an updater that is not root could
    // neither install packages nor keep them private.
    if (::getuid() != 0) throw qvException(kErrorNotRoot, "$n must be run as root", 'n', std::string(kDescription[0]));
    qvServer::startUp();
    for (const std::string& theNote : itsStartUpNotes) logText(0, theNote);
    itsStartUpNotes.clear();
    loadSigningKey();
    registerCommands();
}

void uaServer::registerCommands() {
    // The frame has registered the built-in commands; these are the updater's own.
    const auto theRegister = [this](const CommandEntry& inEntry) {
        if (!logLevelFiltered(6) && itsResponseFactory.count(inEntry.type) != 0)
            qvReportAssertion(__FILE__, __LINE__, inEntry.condition);
        itsResponseFactory[inEntry.type] = inEntry.creator;
    };
    for (const CommandEntry& theEntry : kCommands) theRegister(theEntry);
    if (!isApplianceHost()) return;
    for (const CommandEntry& theEntry : kApplianceCommands) theRegister(theEntry);
}

void uaServer::loadSigningKey() {
    try {
        itsSigningKey = uaSigningKey::fromHex(updateSigningKeyText());
    } catch (const qvException& theError) {
        itsSigningKey.reset();
        logText(0, fmt::format("{}: every update package will fail verification.", theError.what()));
    }
    itsMaxPackageSize = updateSizeLimit(kMaxPackageSize);
}

// ---- records ----------------------------------------------------------------------------------

void uaServer::loadUpdateInfo() {
    // An earlier version kept its records in the temporary directory, where another user could
    // have planted a file; only one that root alone can have written is taken over.
    const std::string theLegacy = qvStream::joinPath(qvStream::getTempDirectory(), uaUpdateFile::kFileName);
    if (uaUpdateFile::isTrustedFile(theLegacy)) loadUpdateInfo(theLegacy);
    loadUpdateInfo(getUpdateInfoPath());
}

void uaServer::loadUpdateInfo(const std::string& inPath) {
    struct stat theStat {};
    if (::lstat(inPath.c_str(), &theStat) != 0 || uaUpdateFile::load(inPath, itsUpdates)) return;
    // A file that cannot be read would be read, and fail, at every start: it is kept aside.
    // The logger starts later than this: the line waits for it.
    const std::string theAside = uaUpdateFile::setAside(inPath);
    itsStartUpNotes.push_back(
        theAside.empty() ? fmt::format("The update records in {} cannot be read and are dropped.", inPath)
                         : fmt::format("The update records in {} cannot be read; the file is kept as {}.", inPath,
                                       theAside));
}

void uaServer::deleteUpdateInfoFile() {
    const std::string theLegacy = qvStream::joinPath(qvStream::getTempDirectory(), uaUpdateFile::kFileName);
    if (uaUpdateFile::isTrustedFile(theLegacy)) ::unlink(theLegacy.c_str());
    uaUpdateFile::clear(getUpdateInfoPath());
}

void uaServer::saveUpdateInfo() {
    if (itsUpdates.empty()) return;
    uaUpdateFile::save(getUpdateInfoPath(), itsUpdates);
}

void uaServer::putRecord(const UpdateRecord& inRecord) {
    qvStMutex theLock(&itsUpdatesMutex);
    // As storeUpdate: a package without a signature has no record.
    if (qvStringUtils::trim(inRecord.signature).empty()) return;
    const auto theFound = itsUpdates.find(inRecord.signature);
    if (theFound != itsUpdates.end()) itsUpdates.erase(theFound);
    itsUpdates.emplace(inRecord.signature, inRecord);
}

void uaServer::storeUpdate(const UpdateRecord& inRecord) {
    qvStMutex theLock(&itsUpdatesMutex);
    if (qvStringUtils::trim(inRecord.signature).empty()) {
        QV_ASSERT_TEXT("false");
        return;
    }
    // Every older record of the package name goes: besides the package that is replaced there
    // can be uploads of that name that failed.
    for (auto theIt = itsUpdates.begin(); theIt != itsUpdates.end();) {
        const UpdateRecord& theOld = theIt->second;
        if (theOld.originalFileName != inRecord.originalFileName) {
            ++theIt;
            continue;
        }
        if (theOld.signature != inRecord.signature) {
            // The older package goes; a path the new record has taken over is its own now.
            if (!theOld.tmpFileName.empty() && theOld.tmpFileName != inRecord.tmpFileName &&
                qvStream::fileExist(theOld.tmpFileName))
                qvStream::deleteFile(theOld.tmpFileName);
            if (!theOld.tmpDirName.empty() && theOld.tmpDirName != inRecord.tmpDirName &&
                qvStream::directoryExist(theOld.tmpDirName))
                qvStream::deleteDirectory(theOld.tmpDirName);
        }
        theIt = itsUpdates.erase(theIt);
    }
    const auto theFound = itsUpdates.find(inRecord.signature);
    if (theFound != itsUpdates.end()) itsUpdates.erase(theFound);
    itsUpdates.emplace(inRecord.signature, inRecord);
}

bool uaServer::findUpdate(const std::string& inSignature, UpdateRecord& outRecord) {
    qvStMutex theLock(&itsUpdatesMutex);
    const auto theFound = itsUpdates.find(inSignature);
    if (theFound == itsUpdates.end()) {
        outRecord.updateStatus = kStatusNone;
        return false;
    }
    outRecord = theFound->second;
    return true;
}

void uaServer::setUpdateStatus(const std::string& inSignature, std::uint32_t inStatus) {
    qvStMutex theLock(&itsUpdatesMutex);
    const auto theFound = itsUpdates.find(inSignature);
    if (theFound != itsUpdates.end()) theFound->second.updateStatus = inStatus;
}

// ---- upload -----------------------------------------------------------------------------------

std::uint64_t uaServer::packageSizeLimit() {
    if (!isApplianceHost()) return itsMaxPackageSize;
    return qvStream::getMaxFileSize(getUpdatesDirectory());
}

bool uaServer::verify(const std::string& inPath, const std::string& inSignature) {
    return verifyPackageSignature(itsSigningKey ? &*itsSigningKey : nullptr, inPath, inSignature);
}

bool uaServer::writePackage(const UpdateRecord& inRecord, const std::uint8_t* inData, const std::string& inPrivatePath,
                            qvErrorMessage& outError) {
    const int theFile = ::open(inPrivatePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (theFile < 0) {
        outError = qvErrorMessage(kErrorOpeningFile, "Error opening file \"$f\" error: $e.", 'f', inRecord.tmpFileName,
                                  'e', errorNumberHex(errno));
        return false;
    }
    bool theGood = writeAll(theFile, inData, inRecord.fileSize);
    theGood = ::close(theFile) == 0 && theGood;
    if (!theGood) outError = qvErrorMessage(kErrorVerification, "Error writing to file \"$f\".", 'f', inRecord.tmpFileName);
    return theGood;
}

bool uaServer::copyPackage(const UpdateRecord& inRecord, const std::string& inPrivatePath, std::uint64_t inLimit,
                           qvErrorMessage& outError) {
    // The named file may belong to anybody: it is opened without following a link, must be a
    // regular file, and only the copy is checked and installed.
    const int theSource = ::open(inRecord.originalFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat theStat {};
    if (theSource < 0 || ::fstat(theSource, &theStat) != 0 || !S_ISREG(theStat.st_mode)) {
        const int theError = theSource < 0 ? errno : EINVAL;
        if (theSource >= 0) ::close(theSource);
        outError = qvErrorMessage(kErrorOpeningFile, "Error opening file \"$f\" error: $e.", 'f',
                                  inRecord.originalFileName, 'e', errorNumberHex(theError));
        return false;
    }
    if (static_cast<std::uint64_t>(theStat.st_size) > inLimit) {
        ::close(theSource);
        outError = qvErrorMessage(kErrorUnexpectedData, "Error updating file \"$f\". File is too large.", 'f',
                                  inRecord.originalFileName);
        return false;
    }
    const int theTarget = ::open(inPrivatePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (theTarget < 0) {
        const int theError = errno;
        ::close(theSource);
        outError = qvErrorMessage(kErrorOpeningFile, "Error opening file \"$f\" error: $e.", 'f', inRecord.tmpFileName,
                                  'e', errorNumberHex(theError));
        return false;
    }
    // The size a file reports says nothing about what it yields (a file under /proc reports 0):
    // the bytes are counted as they come.
    std::vector<std::uint8_t> theBuffer(1024 * 1024);
    std::uint64_t theCopied = 0;
    bool theGood = true;
    bool theTooLarge = false;
    for (;;) {
        const ssize_t theRead = ::read(theSource, theBuffer.data(), theBuffer.size());
        if (theRead < 0 && errno == EINTR) continue;
        if (theRead <= 0) {
            theGood = theRead == 0;
            break;
        }
        theCopied += static_cast<std::uint64_t>(theRead);
        if (theCopied > inLimit) {
            theTooLarge = true;
            break;
        }
        if (!writeAll(theTarget, theBuffer.data(), static_cast<std::size_t>(theRead))) {
            theGood = false;
            break;
        }
    }
    ::close(theSource);
    theGood = ::close(theTarget) == 0 && theGood && !theTooLarge;
    if (theTooLarge)
        outError = qvErrorMessage(kErrorUnexpectedData, "Error updating file \"$f\". File is too large.", 'f',
                                  inRecord.originalFileName);
    else if (!theGood)
        outError = qvErrorMessage(kErrorVerification, "Error writing to file \"$f\".", 'f', inRecord.tmpFileName);
    return theGood;
}

void uaServer::receiveUpload(qvNetReader& inReader, std::string& outSignature, qvErrorMessage& outError) {
    qvStMutex theUploadLock(&itsUploadMutex);

    UpdateRecord theRecord;
    theRecord.updateType = inReader.readUInt8();
    theRecord.originalFileName = inReader.readString();
    theRecord.additionalArgs = inReader.readString();
    theRecord.signature = inReader.readString();
    theRecord.fileSize = inReader.readUInt32();

    // The package bytes stay where the request holds them.
    const std::uint8_t* theData = nullptr;
    const std::uint32_t theRemaining = inReader.remaining();
    if (theRemaining != 0) {
        if (theRecord.fileSize != theRemaining) {
            // Refused before any record is touched: an existing package of this signature stays.
            outError = qvErrorMessage(kErrorUnexpectedData,
                                      "Got unexpected data while handling the request. The server and the client "
                                      "might be incompatible.");
            return;
        }
        theData = inReader.position();
        inReader.skip(theRecord.fileSize);
    }
    const bool theDataForm = theData != nullptr;

    logText(5, fmt::format("recieveUpload file: {} of size: {}", theRecord.originalFileName, theRecord.fileSize));
    outError = qvErrorMessage();

    UpdateRecord theExisting;
    if (findUpdate(theRecord.signature, theExisting) && theExisting.updateStatus == kStatusUploaded &&
        !theExisting.tmpFileName.empty() && qvStream::fileExist(theExisting.tmpFileName)) {
        outError = qvErrorMessage(kErrorDuplicate,
                                  "Error uploading the update package. A package with this signature already exists.");
        return;
    }

    std::string thePrivatePath;
    std::string theReserved;
    auto theDiscard = [&] {
        if (!thePrivatePath.empty()) ::unlink(thePrivatePath.c_str());
        if (!theReserved.empty()) ::unlink(theReserved.c_str());
        thePrivatePath.clear();
        theReserved.clear();
    };
    try {
        const std::string theDirectory = getUpdatesDirectory();
        qvStream::makeDirectories(getUpdaterDirectory(), 0755);
        if (!qvStream::makeDirectory(theDirectory, 0700) && !qvStream::directoryExist(theDirectory))
            throw qvException(kErrorDirectory, "Error creating directory \"$f\".", 'f', theDirectory);
        // Packages are private to root, whatever an earlier version left.
        ::chmod(theDirectory.c_str(), 0700);

        // A record of its own from now on; an older package of the same name stays until this
        // one has proved its signature.
        theRecord.updateStatus = kStatusUploading;
        putRecord(theRecord);

        const std::uint64_t theLimit = packageSizeLimit();
        if (isApplianceHost())
            logText(6, fmt::format("File size is {} with max size allowed on path {} being {}", theRecord.fileSize,
                                   theDirectory, theLimit));
        if (theRecord.fileSize > theLimit) {
            outError = qvErrorMessage(kErrorUnexpectedData, "Error updating file \"$f\". File is too large.", 'f',
                                      theRecord.originalFileName);
            setUpdateStatus(theRecord.signature, kStatusNone);
            return;
        }

        // The stored name is the last component of what was sent, so the file always lands in
        // the updates directory; a name in use gets a unique prefix.
        const std::string theName = lastPathComponent(theRecord.originalFileName);
        std::string theTarget = qvStream::joinPath(theDirectory, theName);
        struct stat theStat {};
        if (theName.empty() || ::lstat(theTarget.c_str(), &theStat) == 0) {
            // Without a name the reserved file is the target itself; either way it goes with a
            // failed upload.
            theReserved = qvStream::createTempFile(theDirectory);
            theTarget = theReserved + theName;
        }
        theRecord.tmpFileName = theTarget;
        // Written, or copied, under a private name and renamed once verified: a failed upload
        // leaves nothing behind.
        thePrivatePath = qvStream::createTempFile(theDirectory);
        const bool theStored = theDataForm ? writePackage(theRecord, theData, thePrivatePath, outError)
                                           : copyPackage(theRecord, thePrivatePath, theLimit, outError);
        if (!theStored) {
            theDiscard();
            setUpdateStatus(theRecord.signature, kStatusNone);
            return;
        }

        QV_ASSERT(inReader.good());
        logPrintf(5, "uaUpdateThread: Updating <%s:%u> to <%s>", theName, theRecord.fileSize, theRecord.tmpFileName);

        if (!verify(thePrivatePath, theRecord.signature)) {
            theDiscard();
            outError = qvErrorMessage(kErrorVerification, "Error updating file \"$f\". Verification failed.", 'f',
                                      theRecord.tmpFileName);
            setUpdateStatus(theRecord.signature, kStatusNone);
            return;
        }
        // The rename replaces the name itself, never what a link there leads to: the name was
        // found free (or made unique) in a directory only root writes, so a link there is no
        // user's file, and followed it would let the package land, as root, wherever it points.
        if (::rename(thePrivatePath.c_str(), theTarget.c_str()) != 0) {
            const int theError = errno;
            theDiscard();
            outError = qvErrorMessage(kErrorOpeningFile, "Error opening file \"$f\" error: $e.", 'f', theTarget, 'e',
                                      errorNumberHex(theError));
            setUpdateStatus(theRecord.signature, kStatusNone);
            return;
        }
        thePrivatePath.clear();
        if (!theReserved.empty() && theReserved != theTarget) ::unlink(theReserved.c_str());
        theReserved.clear();

        outSignature = theRecord.signature;
        storeUpdate(theRecord);
        setUpdateStatus(theRecord.signature, kStatusUploaded);
    } catch (...) {
        theDiscard();
        setUpdateStatus(theRecord.signature, kStatusNone);
        throw;
    }
}
