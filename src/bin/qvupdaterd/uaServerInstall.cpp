// Installation of a verified package: unpack it with tar into a fresh work directory, find its
// installer script, run it and judge its exit code and output.
#include "uaServer.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvExec.h"
#include "runtime/qvThread.h"
#include "server/qvProcess.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string_view>

#include <fmt/format.h>

namespace {

constexpr int kRunLimit = 600000;
constexpr int kRebootWait = 300000;
// An error text carries the end of the installer's output, where the reason usually is; past
// one reply chunk the whole message would be lost.
constexpr std::size_t kMaxOutputInError = 16 * 1024;

struct ArchiveKind {
    std::string_view suffix;
    bool gzip;
};
// Tried in this order: ".tgz" before ".tar.gz" before ".tar".
constexpr std::array<ArchiveKind, 3> kArchiveKinds = {{{".tgz", true}, {".tar.gz", true}, {".tar", false}}};

constexpr std::array<const char*, 3> kInstallers = {"run.sh", "install.py", "update.sh"};

constexpr std::array<std::string_view, 2> kNotApplicable = {
    "This machine appears to already have this patch installed",
    "The following installed patches supercede this patch",
};

std::string outputTail(const std::string& inOutput) {
    if (inOutput.size() <= kMaxOutputInError) return inOutput;
    return inOutput.substr(inOutput.size() - kMaxOutputInError);
}

// The words of the installer arguments: split at blanks and tabs, empty pieces dropped.
std::vector<std::string> installerWords(const std::string& inText) {
    std::vector<std::string> theWords;
    std::string theWord;
    for (char theChar : inText) {
        if (theChar == ' ' || theChar == '\t') {
            if (!theWord.empty()) theWords.push_back(theWord);
            theWord.clear();
        } else {
            theWord += theChar;
        }
    }
    if (!theWord.empty()) theWords.push_back(theWord);
    return theWords;
}

bool isRegularFile(const std::string& inPath) {
    struct stat theStat {};
    return ::lstat(inPath.c_str(), &theStat) == 0 && S_ISREG(theStat.st_mode);
}

[[noreturn]] void throwScriptFailure(const std::string& inPrefix, const qvExec& inRun, const std::string& inOutput) {
    std::string theText = fmt::format("{}Update script \"{}\" failed with exit code {}.", inPrefix,
                                      inRun.getCommandLine(), inRun.getExitCode());
    theText = fmt::format("{}\nUpdate script output:\n{}", theText, outputTail(inOutput));
    logText(0, theText);
    throw qvException(262, theText);
}

// A run that the stop of the daemon cut short has not finished: its child is ended now rather
// than left running on its own, and the installation fails.
bool endRun(qvExec& ioRun, bool inFinished) {
    if (!inFinished) ioRun.terminateChild();
    return inFinished;
}

[[noreturn]] void throwStopped() {
    logText(0, "The installation was stopped before it finished.");
    throw qvException(262, "The updater was stopped before the installation finished.");
}

constexpr const char* kStoppedPrefix = "The updater was stopped before the update script finished. ";

qvEvent* processStopEvent() {
    qvProcess* theProcess = qvProcess::instance();
    return theProcess ? theProcess->getStopEvent() : nullptr;
}

}  // namespace

void uaServer::removeFiles(UpdateRecord& ioRecord) {
    for (std::string* thePath : {&ioRecord.tmpFileName, &ioRecord.tmpDirName}) {
        if (thePath->empty()) continue;
        struct stat theStat {};
        if (::lstat(thePath->c_str(), &theStat) == 0) {
            const bool theGone = S_ISDIR(theStat.st_mode) ? qvStream::deleteDirectory(*thePath)
                                                           : qvStream::deleteFile(*thePath);
            if (!theGone)
                throw std::filesystem::filesystem_error("Unable to remove", *thePath,
                                                        std::make_error_code(std::errc::io_error));
        }
        thePath->clear();
    }
}

void uaServer::install(const std::string& inSignature, qvErrorMessage& outError) {
    qvStMutex theUploadLock(&itsUploadMutex);

    UpdateRecord theRecord;
    if (qvStringUtils::trim(inSignature).empty() || !findUpdate(inSignature, theRecord)) {
        outError = qvErrorMessage(772, "Error updating. An update for the given signature does not exist.");
        return;
    }
    if (theRecord.updateStatus != kStatusUploaded) {
        outError = qvErrorMessage(288,
                                  "Unable to execute installer. Upload of \"$s\" was not completed or already "
                                  "installed.",
                                  's', theRecord.originalFileName);
        setUpdateStatus(inSignature, kStatusNone);
        return;
    }
    outError = qvErrorMessage();
    theRecord.updateStatus = kStatusInstalling;
    setUpdateStatus(inSignature, kStatusInstalling);

    // Whatever way the installation ends, its package file and work directory do not stay:
    // a package that failed to install cannot be installed again without a new upload.
    auto theFail = [&] {
        try {
            removeFiles(theRecord);
        } catch (const std::exception& theError) {
            logText(1, theError.what());
        }
        putRecord(theRecord);
        setUpdateStatus(inSignature, kStatusNone);
    };
    try {
        runInstallation(theRecord, outError);
        if (outError.getErrorValue() == 0) {
            removeFiles(theRecord);
            storeUpdate(theRecord);
            setUpdateStatus(inSignature, kStatusInstalled);
            return;
        }
    } catch (...) {
        theFail();
        throw;
    }
    theFail();
}

void uaServer::runInstallation(UpdateRecord& ioRecord, qvErrorMessage& outError) {
    const std::string thePackageName = lastPathComponent(ioRecord.originalFileName);
    const ArchiveKind* theKind = nullptr;
    for (const ArchiveKind& theCandidate : kArchiveKinds) {
        if (thePackageName.size() > 3 && thePackageName.ends_with(theCandidate.suffix)) {
            theKind = &theCandidate;
            break;
        }
    }
    const std::string theStem =
        theKind ? thePackageName.substr(0, thePackageName.size() - theKind->suffix.size()) : std::string();
    // A stem that names no directory of its own would make the work directory, or a directory
    // above it, the extraction directory.
    if (!theKind || theStem.empty() || theStem == "." || theStem == "..") {
        outError = qvErrorMessage(772, "Error updating. Unknown file \"$f\".", 'f', thePackageName);
        return;
    }

    // The package file could have been changed since its upload.
    if (!verify(ioRecord.tmpFileName, ioRecord.signature)) {
        outError = qvErrorMessage(1541, "Error updating file \"$f\". Verification failed.", 'f', ioRecord.tmpFileName);
        return;
    }

    // A fresh private directory for each installation: nothing an earlier one left, nor a
    // package member with the name of another file, can take part.
    const std::string theUpdates = getUpdatesDirectory();
    std::string theTemplate = qvStream::joinPath(theUpdates, qvStream::kTempFileTemplate);
    if (!::mkdtemp(theTemplate.data()))
        throw qvException(1546, "Error creating directory \"$f\".", 'f', theUpdates);
    ioRecord.tmpDirName = theTemplate;
    putRecord(ioRecord);
    const std::string theExtraction = qvStream::joinPath(ioRecord.tmpDirName, theStem);

    std::vector<std::string> theTar = {"tar", "-xf", ioRecord.tmpFileName};
    if (theKind->gzip) theTar.push_back("-z");
    std::vector<std::string> theInstallerArguments = installerWords(ioRecord.additionalArgs);
    const bool theOwnDirectory = isApplianceHost() && theKind->suffix != ".tgz";
    std::string theUnpackInto = ioRecord.tmpDirName;
    if (theOwnDirectory) {
        if (!qvStream::makeDirectory(theExtraction, 0755) && !qvStream::directoryExist(theExtraction))
            throw qvException(1546, "Error creating directory \"$f\".", 'f', theExtraction);
        theUnpackInto = theExtraction;
        theInstallerArguments = {theExtraction};
    }
    theTar.push_back("-C");
    theTar.push_back(theUnpackInto);

    qvEvent* theStop = processStopEvent();
    {
        qvExec theRun;
        const auto [theFinished, theOutput] = theRun.run(theTar, kRunLimit, theStop);
        if (!endRun(theRun, theFinished) || theRun.getExitCode() != 0) {
            const std::string theText = fmt::format("Got error ({}) while running 'tar' command.",
                                                    qvStringUtils::toHexString(theRun.getExitCode()));
            logText(0, theText);
            if (!theOutput.empty()) logText(0, theOutput);
            throw qvException(262, "Got error ($i) while running 'tar' command.", 'i',
                              qvStringUtils::toHexString(theRun.getExitCode()));
        }
    }

    std::string theScriptName;
    for (const char* theName : kInstallers) {
        if (isRegularFile(qvStream::joinPath(theExtraction, theName))) {
            theScriptName = theName;
            break;
        }
    }
    if (theScriptName.empty()) throw qv::ex::Exception<1537>("Unable to find any installer script");

    const std::string theScript = qvStream::joinPath(theExtraction, theScriptName);
    if (!qvStream::deleteFile(ioRecord.tmpFileName)) logText(1, fmt::format("Unable to delete {}", ioRecord.tmpFileName));
    ioRecord.tmpFileName.clear();
    putRecord(ioRecord);

    {
        qvExec theRun;
        if (!endRun(theRun, theRun.execute({"chmod", "+x", theScript}, kRunLimit, theStop)) && theStop &&
            theStop->isSet())
            throwStopped();
        if (theRun.getExitCode() != 0)
            logText(0, fmt::format("chmod +x \"{}\" failed ({})", theScript, theRun.getExitCode()));
    }

    std::string theArgumentText;
    for (const std::string& theArgument : theInstallerArguments) {
        if (!theArgumentText.empty()) theArgumentText += ' ';
        theArgumentText += theArgument;
    }
    logPrintf(5, "Doing the command \"%s\" with arguments \"%s\".", theScript, theArgumentText);

    if (isApplianceHost() && theScriptName == "update.sh") {
        std::vector<std::string> theCommand = {"bash", "-l", theScript};
        theCommand.insert(theCommand.end(), theInstallerArguments.begin(), theInstallerArguments.end());
        qvExec theRun;
        const std::string theOutput = theRun.run(theCommand, kRunLimit, theStop).second;
        const int theCode = theRun.getExitCode();
        if (theCode == 0 || theCode == 99) {
            if (theStop && qvThread::waitForEvent(kRebootWait, theStop) == 0) {
                logText(5, "Update script triggered reboot");
                return;
            }
            throwScriptFailure("Timed out after 5 minutes waiting for update script to initiate reboot. ", theRun,
                               theOutput);
        }
        if (theCode == 77) return;
        for (std::string_view theMarker : kNotApplicable) {
            const auto thePosition = theOutput.find(theMarker);
            if (thePosition != std::string::npos)
                throw qv::ex::Exception<276>(
                    fmt::format("Unable to apply update. {}", outputTail(theOutput.substr(thePosition))));
        }
        throwScriptFailure("", theRun, theOutput);
    }

    std::vector<std::string> theCommand = {theScript};
    theCommand.insert(theCommand.end(), theInstallerArguments.begin(), theInstallerArguments.end());
    qvExec theRun;
    const auto [theFinished, theOutput] = theRun.run(theCommand, kRunLimit, theStop);
    if (!endRun(theRun, theFinished) && theStop && theStop->isSet()) throwScriptFailure(kStoppedPrefix, theRun, theOutput);
    if (!theFinished || theRun.getExitCode() != 0) throwScriptFailure("", theRun, theOutput);
}
