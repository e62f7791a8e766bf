#include "commands/tyNetResponse.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringEscape.h"

void tyNetResponse::logPlain(const char* inText) {
    // The client description takes the handler's lock: not for a line nobody keeps.
    if (logLevelFiltered(3)) return;
    logWriteMessage(3, qvMessage(inText, 'd', getClientDescription()));
}

void tyNetResponse::logZone(unsigned char inLevel, bool inNamed, const char* inText, const std::string& inZone) {
    if (logLevelFiltered(inLevel)) return;
    // The zone is the peer's text: escaped, it cannot break the line.
    const qvMessage theMessage(inText, 'z', qvStringUtils::escapeControlChars(inZone), 'd', getClientDescription());
    if (inNamed)
        logPrintf(inLevel, "%s: %s", getName(), theMessage.text());
    else
        logWriteMessage(inLevel, theMessage);
}
