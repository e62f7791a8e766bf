#include "commands/rkNResCommands.h"

#include "commands/rkNResJsonCommand.h"
#include "cloud/IPAMDelegate.h"
#include "rkServerController.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "net/qvNetReader.h"

std::uint16_t rkNResCommand::execute(qvNetReader& /*inReader*/) {
    logRequestLine();
    setError(qv::ex::Exception<293>::kErrorCode, std::string());
    return qv::ex::Exception<293>::kErrorCode;
}

rkServerController& rkNResCommand::controller() { return rkServerController::instance(); }

void rkNResCommand::logCommandMessage(const qvMessage& inMessage, unsigned char inLevel) const {
    if (logLevelFiltered(inLevel)) return;
    logPrintf(inLevel, "%s: %s", getName(), inMessage.text());
}

void rkNResCommand::logRequestLine() const {
    const int theLevel = requestLevel();
    if (theLevel < 0) return;
    logCommandMessage(qvMessage("Request from [$d].", 'd', getClientDescription()), static_cast<unsigned char>(theLevel));
}

void rkNResCommand::checkConsumed(const qvNetReader& inReader, const char* inCondition, const char* inFile,
                                  int inLine) {
    if (!logLevelFiltered(6) && !(inReader.good() && inReader.count() == inReader.size()))
        qvReportAssertion(inFile, inLine, inCondition);
}

void rkNResCommand::requestRead(const qvNetReader& inReader, const char* inFile, int inLine) const {
    logRequestLine();
    checkConsumed(inReader, kConsumedCondition, inFile, inLine);
}

void rkNResCommand::readPropertyValueList(qvNetReader& inReader, qvDHCPOptionValueList& outValues) {
    qvReadField(inReader, outValues);
}

std::shared_ptr<IPAMDelegate> rkNResCommand::getIPAMDelegate(std::uint32_t inServerID) {
    std::shared_ptr<IPAMDelegate> theDelegate =
        std::dynamic_pointer_cast<IPAMDelegate>(rkServerController::instance().getDelegate(inServerID));
    if (!theDelegate) throw qv::ex::Exception<293>("This net request is not implemented for this service type");
    return theDelegate;
}

// The families that are not served yet: each reads nothing and answers 293 with an empty text.
#define RK_REFUSED_COMMAND(theClass) \
    std::uint16_t theClass::execute(qvNetReader& inReader) { return rkNResCommand::execute(inReader); }
#undef RK_REFUSED_COMMAND

namespace {

#define RK_COMMAND_ROW(theClass, theType, theWireName, theLevel) {theType, &theClass::create, #theClass, theWireName, theLevel},
// The JSON command logs its own request line, "Json request [$s] from [$d].", at level 3.
const rkCommandRow kRows[] = {
    {rkNResJsonCommand::rkNResJsonCommand_type, &rkNResJsonCommand::create, "rkNResJsonCommand", "qvNOT_JsonCommand", 3},
    RK_DHCP_COMMANDS(RK_COMMAND_ROW)};
#undef RK_COMMAND_ROW

}  // namespace

const rkCommandRow* rkCommandRows(std::size_t& outCount) {
    outCount = std::size(kRows);
    return kRows;
}
