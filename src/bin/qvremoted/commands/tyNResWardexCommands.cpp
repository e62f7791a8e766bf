#include "commands/tyNResWardexCommands.h"

#include "tyServerController.h"

#include "bind/tyBIND9Delegate.h"

#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

namespace tyWardex {

namespace {

std::set<qvWardexLevel> readLevels(qvNetReader& inReader) {
    const std::uint32_t theCount = inReader.readCount(1);
    std::set<qvWardexLevel> theLevels;
    for (std::uint32_t i = 0; i < theCount; ++i) theLevels.insert(inReader.readUInt8());
    return theLevels;
}

std::vector<qvIPv6> readFeedServers(qvNetReader& inReader) {
    const std::uint32_t theCount = inReader.readCount(16);
    std::vector<qvIPv6> theServers;
    theServers.reserve(theCount);
    for (std::uint32_t i = 0; i < theCount; ++i) theServers.push_back(inReader.readIPAddress());
    return theServers;
}

// Levels already read; the rest of the settings and the feed servers.
void readSettings(qvNetReader& inReader, qvWardexSettings& outSettings, std::vector<qvIPv6>& outFeedServers) {
    outSettings.action = inReader.readUInt8();
    outSettings.cnameDomain = inReader.readString();
    outSettings.refreshSeconds = inReader.readUInt32();
    outFeedServers = readFeedServers(inReader);
}

// The server's BIND 9 delegate; any other kind of server is refused before anything changes.
ty::BIND9Delegate& feedOwner(const tyServerController::DelegatePtr& inDelegate) {
    auto* theBind = dynamic_cast<ty::BIND9Delegate*>(inDelegate.get());
    if (!theBind) throw qv::ex::Exception<517>(kOnlyBIND);
    return *theBind;
}

}  // namespace

void readRequest(qvNetReader& inReader, AddRequest& outRequest) {
    outRequest.itsServerID = inReader.readUInt32();
    outRequest.itsView = inReader.readString();
    outRequest.itsSettings.levels = readLevels(inReader);
    readSettings(inReader, outRequest.itsSettings, outRequest.itsFeedServers);
    if (inReader.remaining() == 0) return;
    outRequest.itsKeyTime = inReader.readDateTime();
    outRequest.itsKey.name = inReader.readString();
    outRequest.itsKey.algorithm = inReader.readString();
    // Straight from the payload into the holder: no other copy of the secret is made.
    outRequest.itsKey.secret = qvSecretText(inReader.getConstString());
}

void readRequest(qvNetReader& inReader, ModifyRequest& outRequest) {
    outRequest.itsServerID = inReader.readUInt32();
    outRequest.itsView = inReader.readString();
    outRequest.itsOldLevels = readLevels(inReader);
    outRequest.itsOldRefreshSeconds = inReader.readUInt32();
    outRequest.itsSettings.levels = readLevels(inReader);
    readSettings(inReader, outRequest.itsSettings, outRequest.itsFeedServers);
}

void readRequest(qvNetReader& inReader, RemoveRequest& outRequest) {
    outRequest.itsServerID = inReader.readUInt32();
    outRequest.itsView = inReader.readString();
    outRequest.itsLevels = readLevels(inReader);
}

}  // namespace tyWardex

namespace {

// Reads the request, checks that all of it was read (after the request line, for the commands
// that log one) and has the server's BIND 9 delegate make the change; any other kind of server is
// refused before anything changes. The reply is empty.
template <typename Request, typename Change>
std::uint16_t changeFeeds(tyNetResponse& inCommand, qvNetReader& inReader, bool inLogged, Change inChange) {
    // The request may hold a secret: it is wiped when the request goes out of scope, also when
    // the delegate throws.
    Request theRequest;
    tyWardex::readRequest(inReader, theRequest);
    if (inLogged) inCommand.logRequest();
    tyNetResponse::checkConsumed(inReader);
    const auto theDelegate = tyServerController::instance().getDelegate(theRequest.itsServerID);
    ty::BIND9Delegate& theOwner = tyWardex::feedOwner(theDelegate);
    // The include file and the feed zones are one change for named: one rndc deadline.
    const ty::BIND9Delegate::RndcDeadline theDeadline(theOwner);
    inChange(theOwner, theRequest);
    inCommand.writer().clear();
    return 0;
}

}  // namespace

std::uint16_t tyNResAddWardex::execute(qvNetReader& inReader) {
    return changeFeeds<tyWardex::AddRequest>(*this, inReader, true, tyWardex::add<ty::BIND9Delegate>);
}

std::uint16_t tyNResModifyWardex::execute(qvNetReader& inReader) {
    return changeFeeds<tyWardex::ModifyRequest>(*this, inReader, false, tyWardex::modify<ty::BIND9Delegate>);
}

std::uint16_t tyNResRemoveWardex::execute(qvNetReader& inReader) {
    return changeFeeds<tyWardex::RemoveRequest>(*this, inReader, false, tyWardex::remove<ty::BIND9Delegate>);
}

std::uint16_t tyNResCleanupDisabledWardexZones::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    checkConsumed(inReader);
    const auto theDelegate = controller().getDelegate(theServerID);
    tyWardex::feedOwner(theDelegate).cleanupDisabledWardexZones();
    itsWriter.clear();
    return 0;
}
