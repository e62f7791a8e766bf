#include "runtime/qvServiceControl.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvExec.h"
#include "runtime/qvThread.h"

#include <sstream>
#include <string_view>
#include <vector>

namespace {

constexpr int kControlTimeout = 30000;
constexpr const char* kStatusAction = "status";
constexpr const char* kStartAction = "start";
constexpr const char* kStopAction = "stop";

// The words of a status answer that decide the state; the first one found wins.
struct StateWord {
    std::string_view word;
    serviceStatus status;
};
constexpr StateWord kStateWords[] = {
    {"running", serviceStatus::running}, {"stopped", serviceStatus::stopped}, {"unused", serviceStatus::stopped},
    {"exited", serviceStatus::exited},   {"fatal", serviceStatus::fatal},
};
// "not" directly before one of these means stopped.
constexpr std::string_view kNegatedWords[] = {"running", "access"};
constexpr std::string_view kNegation = "not";

// LSB status scripts answer 0 running, 1 and 2 dead with a stale file, 3 not running and 4 state
// unknown: all are answers, not failures.
constexpr int kLastStatusAnswer = 4;

// A word without the full stops that end a sentence ("running.", "running...").
std::string_view bareWord(std::string_view inWord) {
    while (inWord.size() > 1 && inWord.back() == '.') inWord.remove_suffix(1);
    return inWord;
}

bool isWord(std::string_view inWord, std::string_view inExpected) {
    return qvStringUtils::equalString(bareWord(inWord), inExpected);
}

// Refused before anything runs: the name becomes an argument of a privileged program.
void checkServiceName(const std::string& inService) {
    const bool theValid =
        inService.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._@-") ==
        std::string::npos;
    if (!theValid) throw qvException(262, "Invalid service name \"$s\".", 's', inService);
}

// Runs the program with the action and the service; false when it did not run to its end (start
// failure, time limit, stop request). The exit code is the one the run recorded either way.
bool runControlProgram(const std::string& inProgram, const char* inAction, const std::string& inService,
                       std::string& outText, int& outExitCode) {
    checkServiceName(inService);
    std::vector<std::string> theArgv{inProgram, inAction};
    if (!inService.empty()) theArgv.push_back(inService);
    qvExec theExec;
    std::ostringstream theOutput;
    const bool theRan = theExec.runWithInput(theArgv, "", &theOutput, kControlTimeout,
                                             qvThread::getCurrentThread()->getStopEvent());
    outText = theOutput.str();
    outExitCode = theExec.getExitCode();
    return theRan;
}

serviceStatus statusFromWords(const std::string& inText) {
    qvStreamLexer theLexer(inText);
    bool theAfterNegation = false;
    for (std::int32_t theToken = theLexer.getNextToken(); theToken != tokenEndOfFile;
         theToken = theLexer.getNextToken()) {
        if (theToken != tokenWord) {
            theAfterNegation = false;
            continue;
        }
        const std::string_view theWord = theLexer.getTokenText();
        if (theAfterNegation) {
            for (const std::string_view theNegated : kNegatedWords)
                if (isWord(theWord, theNegated)) return serviceStatus::stopped;
        }
        for (const StateWord& theEntry : kStateWords)
            if (isWord(theWord, theEntry.word)) return theEntry.status;
        theAfterNegation = isWord(theWord, kNegation);
    }
    return serviceStatus::unknown;
}

}  // namespace

serviceStatus getServiceStatus(const std::string& inProgram, const std::string& inService) {
    if (inProgram.empty()) return serviceStatus::unknown;
    std::string theText;
    int theExitCode = 0;
    const bool theRan = runControlProgram(inProgram, kStatusAction, inService, theText, theExitCode);
    if (!theRan || theExitCode < 0 || theExitCode > kLastStatusAnswer)
        throw qvException(262, "Error while retrieving service status for \"$s\". Got Error: $i.", 's', inProgram, 'i',
                          qvStringUtils::toHexString(theExitCode));
    return statusFromWords(theText);
}

void setServiceStatus(const std::string& inProgram, const std::string& inService, serviceStatus inStatus) {
    if (inStatus != serviceStatus::running && inStatus != serviceStatus::stopped && inStatus != serviceStatus::exited)
        QV_ASSERT_TEXT("(inServiceStatus == serviceStatus::running) || (inServiceStatus == serviceStatus::stopped) || "
                       "(inServiceStatus == serviceStatus::exited)");
    if (inProgram.empty()) throw qvException(12289, "Could not find a control script");
    std::string theText;
    const char* theAction = inStatus == serviceStatus::running ? kStartAction : kStopAction;
    int theExitCode = 0;
    const bool theRan = runControlProgram(inProgram, theAction, inService, theText, theExitCode);
    if (!theRan || theExitCode != 0)
        throw qvException(262, "Error while setting service status for \"$s\". Got Error: $i.", 's', inProgram, 'i',
                          qvStringUtils::toHexString(theExitCode));
}
