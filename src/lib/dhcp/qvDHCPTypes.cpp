#include "dhcp/qvDHCPTypes.h"

#include "dhcp/qvDHCPWire.h"
#include "foundation/qvLog.h"

namespace {

bool placeholderOrEqual(const std::string& inFirst, const std::string& inSecond) {
    return inFirst == inSecond || inFirst == kScopeTextPlaceholder || inSecond == kScopeTextPlaceholder;
}

}  // namespace

bool rkScope::operator==(const rkScope& inOther) const {
    return itsEnabled == inOther.itsEnabled && itsAddress == inOther.itsAddress &&
           itsLastAddress == inOther.itsLastAddress && itsAvailable == inOther.itsAvailable &&
           itsUsed == inOther.itsUsed && itsSuperscope == inOther.itsSuperscope && itsValue4 == inOther.itsValue4 &&
           itsText4 == inOther.itsText4 && placeholderOrEqual(itsName, inOther.itsName) &&
           placeholderOrEqual(itsDescription, inOther.itsDescription);
}

void rkPool::validateInScope(const rkPool& inPool, const qvIPRange& inScope) {
    if (!inPool.itsTo.isSet() || inPool.itsFrom.isIPv4() != inPool.itsTo.isIPv4() || inPool.itsFrom > inPool.itsTo)
        throw qv::ex::Exception<2049>("Specified address pool is invalid.");
    if (inPool.itsFrom < inScope.first || inPool.itsFrom > inScope.last)
        throw qv::ex::Exception<2049>("Specified from-address is outside scope.");
    if (inPool.itsTo < inScope.first || inPool.itsTo > inScope.last)
        throw qv::ex::Exception<2049>("Specified to-address is outside scope.");
    if (inScope.first.isIPv4() && inScope.last.isIPv4() &&
        (inPool.itsFrom == inScope.first || inPool.itsTo == inScope.last))
        throw qv::ex::Exception<2049>("Address pool must not include the scope's network and/or broadcast address.");
}

qvDHCPReservation::qvDHCPReservation(const std::string& inName, const qvReservationIdentifier& inClientIdentifier,
                                     const std::string& inDescription, const std::string& inProtocol,
                                     const std::string& inDdnsHostName, const std::string& inFilename,
                                     const std::string& inServerName, const std::string& inNextServer,
                                     const std::vector<qvIPv6>& inAddresses)
    : itsName(inName),
      itsAddresses(inAddresses),
      itsClientIdentifier(inClientIdentifier),
      itsDescription(inDescription),
      itsProtocol(inProtocol),
      itsDdnsHostName(inDdnsHostName),
      itsFilename(inFilename),
      itsServerName(inServerName),
      itsNextServer(inNextServer) {
    if (logLevelFiltered(6)) return;
    if (!(itsProtocol.empty() || (itsDdnsHostName.empty() && itsFilename.empty() && itsServerName.empty() &&
                                  itsNextServer.empty() && itsAddresses.size() == 1)))
        qvReportAssertion(__FILE__, __LINE__,
                          "protocol.empty() || (ddnsHostName.empty() && filename.empty() && serverName.empty() && "
                          "nextServer.empty() && (addresses.size() == 1))");
    if (!(!itsProtocol.empty() || itsDescription.empty() ||
          (!itsAddresses.empty() && !itsAddresses.front().isIPv4())))
        qvReportAssertion(__FILE__, __LINE__,
                          "!protocol.empty() || description.empty() || (addresses.size() > 0 && "
                          "!addresses.front().isIPv4())");
}

qvDHCPReservation& qvDHCPReservation::operator=(const qvDHCPReservation& inOther) {
    if (this == &inOther) return *this;
    itsName = inOther.itsName;
    itsAddresses = inOther.itsAddresses;
    itsClientIdentifier = inOther.itsClientIdentifier;
    itsDescription = inOther.itsDescription;
    itsProtocol = inOther.itsProtocol;
    itsDdnsHostName = inOther.itsDdnsHostName;
    itsFilename = inOther.itsFilename;
    itsServerName = inOther.itsServerName;
    itsNextServer = inOther.itsNextServer;
    itsFlag = inOther.itsFlag;
    return *this;
}

qvDHCPReservation& qvDHCPReservation::operator=(qvDHCPReservation&& inOther) {
    if (this == &inOther) return *this;
    itsName = std::move(inOther.itsName);
    itsAddresses = std::move(inOther.itsAddresses);
    itsClientIdentifier = std::move(inOther.itsClientIdentifier);
    itsDescription = std::move(inOther.itsDescription);
    itsProtocol = std::move(inOther.itsProtocol);
    itsDdnsHostName = std::move(inOther.itsDdnsHostName);
    itsFilename = std::move(inOther.itsFilename);
    itsServerName = std::move(inOther.itsServerName);
    itsNextServer = std::move(inOther.itsNextServer);
    itsFlag = inOther.itsFlag;
    return *this;
}

qvIPv6 qvDHCPReservation::address() const {
    if (itsAddresses.size() == 1) return itsAddresses.front();
    if (itsAddresses.empty()) QV_ASSERT_TEXT("!addresses.empty()");
    return qvIPv6();
}

// ---- Wire forms -------------------------------------------------------------------------------

namespace {

constexpr auto kPools = qvNetFields::appended(qvNetFields::record, qvDHCPWire::kPoolBytes);
constexpr auto kReservations = qvNetFields::appended(qvNetFields::record, qvDHCPWire::kReservationBytes);
constexpr auto kOptionalScopeInfo = qvNetFields::optional(qvNetFields::record);

}  // namespace

void netFields(auto& ioVisitor, qvNetFields::Of<rkScope> auto& ioScope) {
    ioVisitor(qvNetFields::address, ioScope.itsAddress, ioScope.itsLastAddress);
    ioVisitor(qvNetFields::u32, ioScope.itsValue1, ioScope.itsValue2, ioScope.itsValue3);
    ioVisitor(qvNetFields::address, ioScope.itsServerAddress);
    ioVisitor(qvNetFields::text, ioScope.itsName, ioScope.itsDescription);
    ioVisitor(qvNetFields::u32, ioScope.itsEnabled);
    ioVisitor(qvNetFields::text, ioScope.itsSuperscope);
    ioVisitor(qvNetFields::u32, ioScope.itsAvailable, ioScope.itsUsed, ioScope.itsValue4);
    ioVisitor(qvNetFields::text, ioScope.itsText4);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkPool> auto& ioPool) {
    ioVisitor(qvNetFields::address, ioPool.itsFrom, ioPool.itsTo);
    ioVisitor(qvNetFields::text, ioPool.itsFailoverPeer, ioPool.itsText2, ioPool.itsFailoverRole);
}

void netFields(auto& ioVisitor, qvNetFields::Of<qvDHCPReservation> auto& ioReservation) {
    ioVisitor(qvNetFields::text, ioReservation.itsName);
    ioVisitor(qvDHCPWire::kAddresses, ioReservation.itsAddresses);
    ioVisitor(qvNetFields::text, ioReservation.itsDescription, ioReservation.itsProtocol,
              ioReservation.itsDdnsHostName, ioReservation.itsFilename, ioReservation.itsServerName,
              ioReservation.itsNextServer);
    ioVisitor(qvNetFields::record, ioReservation.itsClientIdentifier);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeInfo> auto& ioInfo) {
    ioVisitor(qvNetFields::record, qvNetFields::base<rkScope>(ioInfo));
    ioVisitor(kPools, ioInfo.itsPools);
    ioVisitor(qvDHCPWire::kRanges, ioInfo.itsExcludeRanges);
    ioVisitor(kReservations, ioInfo.itsReservations);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeRef> auto& ioRef) {
    ioVisitor(qvNetFields::address, ioRef.itsAddress, ioRef.itsLastAddress);
    ioVisitor(qvNetFields::text, ioRef.itsText);
}

QV_NET_FIELDS_OPERATORS(rkScope)
QV_NET_FIELDS_OPERATORS(rkPool)
QV_NET_FIELDS_OPERATORS(qvDHCPReservation)
QV_NET_FIELDS_OPERATORS(rkScopeInfo)
QV_NET_FIELDS_OPERATORS(rkScopeRef)

void writeReservations(qvNetWriter& ioWriter, const std::vector<qvDHCPReservation>& inReservations) {
    kReservations.write(ioWriter, inReservations);
}
void readReservations(qvNetReader& ioReader, std::vector<qvDHCPReservation>& ioReservations) {
    kReservations.read(ioReader, ioReservations);
}
void writeExcludeRanges(qvNetWriter& ioWriter, const std::vector<qvIPRange>& inRanges) {
    qvDHCPWire::kRanges.write(ioWriter, inRanges);
}
void readExcludeRanges(qvNetReader& ioReader, std::vector<qvIPRange>& ioRanges) {
    qvDHCPWire::kRanges.read(ioReader, ioRanges);
}
void writePools(qvNetWriter& ioWriter, const std::vector<rkPool>& inPools) { kPools.write(ioWriter, inPools); }
void readPools(qvNetReader& ioReader, std::vector<rkPool>& ioPools) { kPools.read(ioReader, ioPools); }
void readOptionalScopeInfo(qvNetReader& ioReader, std::optional<rkScopeInfo>& ioInfo) {
    kOptionalScopeInfo.read(ioReader, ioInfo);
}
