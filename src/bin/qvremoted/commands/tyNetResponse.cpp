#include "commands/tyNetResponse.h"

#include "tyServerController.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringEscape.h"

tyServerController& tyNetResponse::controller() { return tyServerController::instance(); }

void tyNetResponse::logPlain(const char* inText) {
    // The client description takes the handler's lock: not for a line nobody keeps.
    if (logLevelFiltered(3)) return;
    logWriteMessage(3, qvMessage(inText, 'd', getClientDescription()));
}

void tyNetResponse::logZone(unsigned char inLevel, bool inNamed, const char* inText, const std::string& inZone,
                            char inLetter, const std::string& inValue) {
    if (logLevelFiltered(inLevel)) return;
    // Zone and value are the peer's texts: escaped, they cannot break the line.
    const std::string theZone = qvStringUtils::escapeControlChars(inZone);
    const qvMessage theMessage =
        inLetter ? qvMessage(inText, 'z', theZone, inLetter, qvStringUtils::escapeControlChars(inValue), 'd',
                             getClientDescription())
                 : qvMessage(inText, 'z', theZone, 'd', getClientDescription());
    if (inNamed)
        logPrintf(inLevel, "%s: %s", getName(), theMessage.text());
    else
        logWriteMessage(inLevel, theMessage);
}

void tyNetResponse::checkConsumed(const qvNetReader& inReader, const char* inFile, int inLine) {
    if (!logLevelFiltered(6) && !(inReader.good() && inReader.count() == inReader.size()))
        qvReportAssertion(inFile, inLine, "inReader.good() && (inReader.count() == inReader.size())");
}
