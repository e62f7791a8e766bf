// The networks, subnets and clients of the cloud network delegates, the full state of a
// cloud-managed server and the discovery of the AWS accounts a server's credentials reach.
// Creating and deleting log no request line: the central server's own log records them.
#include "commands/rkNResCommands.h"
#include "cloud/IPAMDelegate.h"
#include "rkServerController.h"

#include "aws/AWSCloudAccount.h"
#include "dhcp/rkCloudTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>

namespace {

// Creating and deleting a network or a subnet read the server id and the record, then hand the
// record to the server's cloud network delegate.
template <typename Record, typename Call>
auto callWithRecord(qvNetReader& inReader, Call inCall) {
    const std::uint32_t theID = inReader.readUInt32();
    Record theRecord;
    inReader >> theRecord;
    return std::invoke(inCall, *rkNResCommand::getIPAMDelegate(theID), theRecord);
}

}  // namespace

std::uint16_t rkNResGetNetworks::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, getIPAMDelegate(theID)->getNetworks());
    return 0;
}

std::uint16_t rkNResCreateNetwork::execute(qvNetReader& inReader) {
    itsWriter << callWithRecord<rkNetwork>(inReader, &IPAMDelegate::createNetwork);
    return 0;
}

std::uint16_t rkNResDeleteNetwork::execute(qvNetReader& inReader) {
    callWithRecord<rkNetwork>(inReader, &IPAMDelegate::deleteNetwork);
    return 0;
}

std::uint16_t rkNResGetSubnets::execute(qvNetReader& inReader) {
    const auto [theID, theNetwork] = readRequest<std::uint32_t, std::optional<rkNetwork>>(inReader);
    qvWriteList(itsWriter, getIPAMDelegate(theID)->getSubnets(theNetwork));
    return 0;
}

std::uint16_t rkNResCreateSubnet::execute(qvNetReader& inReader) {
    itsWriter << callWithRecord<rkSubnet>(inReader, &IPAMDelegate::createSubnet);
    return 0;
}

std::uint16_t rkNResDeleteSubnet::execute(qvNetReader& inReader) {
    callWithRecord<rkSubnet>(inReader, &IPAMDelegate::deleteSubnet);
    return 0;
}

std::uint16_t rkNResGetClients::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkSubnet theSubnet;
    inReader >> theSubnet;
    const bool theFlag = inReader.readUInt8() != 0;
    logRequestLine();
    checkConsumed(inReader, "reader.good() && (reader.count() == reader.size())");
    qvWriteList(itsWriter, getIPAMDelegate(theID)->getClients(theSubnet, theFlag));
    return 0;
}

std::uint16_t rkNResFullSync::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    logText(5, fmt::format("Syncing service ID {}", theID));
    itsWriter << controller().getDelegate(theID)->fullSync();
    return 0;
}

std::uint16_t rkNResDiscoverCloudAccounts::execute(qvNetReader& inReader) {
    // The settings text holds the secret access key: nothing of it is logged, here or below.
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theSettings = inReader.readString();
    const auto theDelegate = std::dynamic_pointer_cast<IPAMDelegate>(controller().getServerDelegate(theID));
    if (!theDelegate) throw qv::ex::Exception<288>("Server not found.");
    itsWriter << theDelegate->discoverCloudAccounts(theSettings);
    return 0;
}
