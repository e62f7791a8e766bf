/*
 * Turns a daemon's words into options and lets the server level and the process level take the
 * ones they know. The server level runs first and hands the same list to the process level at its
 * end; the used mark keeps an option from being taken twice. A parser returns false when the start
 * must not go on, either after an error or once help or version is printed. Options with unknown
 * letters stay unmarked without an error, and firstUnused finds them later. Root directory, user
 * and group are only stored here; the process applies them afterwards.
 */
#include "server/qvOptions.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvVersionData.h"
#include "runtime/qvLogger.h"
#include "server/qvProcess.h"
#include "server/qvServer.h"

#include <grp.h>
#include <pwd.h>

#include <iostream>

namespace {

// The numbers that "-lf" hands to setLogDestination: the words "system" and "console" select the
// first two, a missing argument the third.
constexpr int kDestinationSyslog = 1;
constexpr int kDestinationConsole = 2;
constexpr int kDestinationFile = 3;

// Folds A to Z only, whatever the locale: 'L' becomes 'l', while '4' and '?' stay as they are.
char lowerCase(char inChar) {
    return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar - 'A' + 'a') : inChar;
}

// Inclusive at both ends: with '7' as the limit, '0' and '7' pass and '8' fails.
bool isDigitUpTo(char inChar, char inLast) {
    return inChar >= '0' && inChar <= inLast;
}

}  // namespace

namespace qvOptions {

// A lone "-" or a bare word fails here, so no parser loop takes it on its own; a bare word is
// taken only as the value of the option before it.
bool isCandidate(const qvCommandOption& inOption) {
    return !inOption.used && inOption.text.size() >= 2 && inOption.text[0] == '-';
}

// Text shorter than two characters gives 0, which matches no case label of the parsers.
char optionLetter(const qvCommandOption& inOption) {
    return inOption.text.size() >= 2 ? lowerCase(inOption.text[1]) : 0;
}

// The pointer refers to an element of the caller's list, so it holds only until that list changes.
const qvCommandOption* firstUnused(const qvCommandOptions& inOptions) {
    for (const qvCommandOption& theOption : inOptions)
        if (!theOption.used) return &theOption;
    return nullptr;
}

qvCommandOptions fromWords(const std::string& inText) {
    qvCommandOptions theOptions;
    // Empty words are dropped to keep the rule that an option's text is never empty.
    for (std::string& theWord : qvStringUtils::splitWords(inText))
        if (!theWord.empty()) theOptions.push_back(qvCommandOption{std::move(theWord), false});
    return theOptions;
}

qvCommandOptions fromArguments(int inArgc, const char* const* inArgv) {
    qvCommandOptions theOptions;
    for (int i = 1; i < inArgc; ++i)
        if (inArgv[i] && *inArgv[i]) theOptions.push_back(qvCommandOption{inArgv[i], false});
    return theOptions;
}

void logMissingArgument(const std::string& inName) {
    logWriteMessage(0, qvMessage("Option \"$a\" requires an argument.", 'a', inName));
}

void logIncorrectArgument(const std::string& inName) {
    logWriteMessage(0, qvMessage("Incorrect argument for option \"$a\".", 'a', inName));
}

}  // namespace qvOptions

// inPosition is where an attached value would start: 2 for "-p", 3 for "-ll". "-p8080" gives
// "8080" from the same word; "-p 8080" takes the next word, marks it used and moves ioCurrent onto
// it, so the caller's loop steps past it. A next word that starts with '-' is not a value. True
// means outValue is not empty; false leaves outValue and the position alone.
bool qvProcess::getOptionArgument(std::size_t inPosition, qvCommandOptions& ioOptions,
                                  qvCommandOptions::iterator& ioCurrent, std::string& outValue) {
    // Marked even when the value turns out to be missing: the caller decides whether that is an
    // error, as for "-p", or allowed, as for "-lf".
    ioCurrent->used = true;
    if (ioCurrent->text.size() > inPosition) {
        outValue = ioCurrent->text.substr(inPosition);
        return true;
    }
    const auto theNext = std::next(ioCurrent);
    if (theNext != ioOptions.end() && !theNext->text.empty() && theNext->text[0] != '-') {
        ioCurrent = theNext;
        ioCurrent->used = true;
        outValue = ioCurrent->text;
        return true;
    }
    return false;
}

// The process level: run-as settings, logging, version and help.
bool qvProcess::parseOptions(qvCommandOptions& ioOptions) {
    for (auto theIt = ioOptions.begin(); theIt != ioOptions.end(); ++theIt) {
        if (!qvOptions::isCandidate(*theIt)) continue;
        // Bound to the element, not to the iterator: getOptionArgument may move theIt on to the
        // value, while theText still shows the option itself.
        const std::string& theText = theIt->text;
        std::string theValue;
        switch (qvOptions::optionLetter(*theIt)) {
            case 'h':
            case '?':
                theIt->used = true;
                printVersion();
                // The remaining options stay unread, and run() then neither reports unknown ones
                // nor starts serving.
                return false;
            case 'v':
                theIt->used = true;
                // "-vv" prints the full version string alone; other words that start with "-v",
                // such as "-version", give the three-line form.
                if (theText.size() == 3 && lowerCase(theText[2]) == 'v') {
                    std::cout << getFullVersionString() << std::endl;
                } else {
                    std::cout << showDisplayName() << ", version " << itsFullVersion << std::endl;
                    std::cout << "Build date: " << getBuildDate() << std::endl;
                    std::cout << "Platform: " << getPlatformText() << std::endl;
                }
                return false;
            case 'u': {
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("u");
                    return false;
                }
                std::uint32_t theNumber = 0;
                // A value that converts to a number is taken as a user id, any other as a name:
                // "1000" goes to getpwuid, "daemon" to getpwnam.
                const passwd* theEntry = qvStringUtils::strToUInt32(theValue, theNumber)
                                             ? ::getpwuid(static_cast<uid_t>(theNumber))
                                             : ::getpwnam(theValue.c_str());
                // A number is looked up too: the drop needs the account's name and group.
                if (!theEntry) {
                    itsExitCode = 1;
                    logPrintf(0, "error: user \"%s\" unknown.", theValue);
                    return false;
                }
                // The name as typed serves the messages and, by not being empty, marks that a user
                // was asked for; the entry's own name is kept apart for initgroups. The fields are
                // copied now because a later lookup may overwrite the entry.
                itsUserName = theValue;
                itsAccountName = theEntry->pw_name;
                itsUserId = theEntry->pw_uid;
                itsUserGroupId = theEntry->pw_gid;
                break;
            }
            case 'g': {
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("g");
                    return false;
                }
                std::uint32_t theNumber = 0;
                // Unlike a user, a numeric group needs no entry in the group database: "50"
                // becomes group 50 as it is. Only a name that is not found is an error.
                if (qvStringUtils::strToUInt32(theValue, theNumber)) {
                    itsGroupId = static_cast<gid_t>(theNumber);
                } else if (const group* theEntry = ::getgrnam(theValue.c_str())) {
                    itsGroupId = theEntry->gr_gid;
                } else {
                    itsExitCode = 1;
                    logPrintf(0, "error: group \"%s\" unknown.", theValue);
                    return false;
                }
                itsGroupName = theValue;
                break;
            }
            case 't':
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("t");
                    return false;
                }
                itsRootDirectory = theValue;
                break;
            case 'l': {
                // Without a second letter this is 0 and no branch matches, so "-l" alone, like
                // "-lx", stays unmarked and ends up as an unknown option.
                const char theSecond = theText.size() >= 3 ? lowerCase(theText[2]) : 0;
                if (theSecond == 'l') {
                    // theValue[0] may be read because a true result promises at least one
                    // character, so the two conditions must stay in this order.
                    if (!getOptionArgument(3, ioOptions, theIt, theValue) || !isDigitUpTo(theValue[0], '7')) {
                        qvOptions::logIncorrectArgument("ll");
                        return false;
                    }
                    setLogLevel(static_cast<std::uint8_t>(theValue[0] - '0'));
                } else if (theSecond == 'f') {
                    if (!getOptionArgument(3, ioOptions, theIt, theValue))
                        setLogDestination(itsDisplayName, kDestinationFile);
                    else if (qvStringUtils::equalString(theValue, "system"))
                        setLogDestination(itsDisplayName, kDestinationSyslog);
                    else if (qvStringUtils::equalString(theValue, "console"))
                        setLogDestination(itsDisplayName, kDestinationConsole);
                    else
                        setLogFile(itsDisplayName, theValue);
                } else if (theSecond == 's') {
                    theIt->used = true;
                    // This option takes no value: extra letters, as in "-lsx", are an error, and
                    // the next word is not consumed.
                    if (theText.size() != 3) {
                        qvOptions::logIncorrectArgument("ls");
                        return false;
                    }
                    setJsonConsole(true);
                } else if (theSecond == 'd') {
                    if (!getOptionArgument(3, ioOptions, theIt, theValue) || !isDigitUpTo(theValue[0], '5')) {
                        qvOptions::logIncorrectArgument("dl");
                        return false;
                    }
                }
                break;
            }
            case 'd':
                // What the server level left: "-dl" and one more character.
                if (theText.size() == 4 && lowerCase(theText[2]) == 'l') {
                    theIt->used = true;
                    if (!isDigitUpTo(theText[3], '5')) {
                        qvOptions::logIncorrectArgument("dl");
                        return false;
                    }
                }
                break;
            default:
                break;
        }
    }
    return true;
}

// The server level: what the network service and the data directory need.
bool qvServer::parseOptions(qvCommandOptions& ioOptions) {
    for (auto theIt = ioOptions.begin(); theIt != ioOptions.end(); ++theIt) {
        if (!qvOptions::isCandidate(*theIt)) continue;
        const std::string& theText = theIt->text;
        std::string theValue;
        switch (qvOptions::optionLetter(*theIt)) {
            case '4':
                theIt->used = true;
                itsAddressFamily = qvServerEndpoint::kFamilyIPv4;
                break;
            case '6':
                theIt->used = true;
                itsAddressFamily = qvServerEndpoint::kFamilyIPv6;
                break;
            case 'a': {
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("a");
                    return false;
                }
                qvIPv6 theAddress;
                // An address that can be parsed but counts as not set is refused too;
                // itsListenAddress changes only after all the checks have passed.
                if (theValue.empty() || !theAddress.setFromText(theValue.c_str()) || !theAddress.isSet()) {
                    qvOptions::logIncorrectArgument("a");
                    return false;
                }
                itsListenAddress = theAddress;
                break;
            }
            case 'd':
                // Four characters with 'l' as the third, such as "-dl3", stay unmarked for the
                // process level. Other lengths are read as a path: "-dlib" gives "lib".
                if (theText.size() == 4 && lowerCase(theText[2]) == 'l') break;
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("d");
                    return false;
                }
                itsDataPath = theValue;
                // The log directory follows the data path at once, before the process level gets
                // to handle "-lf".
                if (!itsDataPath.empty()) setLogDirectory(itsDataPath);
                break;
            case 'p': {
                if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
                    qvOptions::logMissingArgument("p");
                    return false;
                }
                std::uint16_t thePort = 0;
                // Port 0 is refused even though it converts, and itsPort keeps its former value on
                // failure.
                if (!qvStringUtils::strToUInt16(theValue, thePort) || thePort == 0) {
                    qvOptions::logIncorrectArgument("p");
                    return false;
                }
                itsPort = thePort;
                break;
            }
            default:
                break;
        }
    }
    // Comes last, so that the process level sees only what was left unmarked; an error above
    // returns before any process option is read.
    return qvProcess::parseOptions(ioOptions);
}
