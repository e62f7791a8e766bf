#include "dhcp/qvDHCPLeaseTypes.h"

#include "dhcp/qvDHCPWire.h"

bool rkLease::operator==(const rkLease& inOther) const {
    return itsIP == inOther.itsIP && itsHostName == inOther.itsHostName && itsText2 == inOther.itsText2 &&
           itsExpires == inOther.itsExpires && itsState == inOther.itsState && itsText4 == inOther.itsText4 &&
           itsClientIdentifier == inOther.itsClientIdentifier && itsExtra == inOther.itsExtra;
}

// ---- Wire forms -------------------------------------------------------------------------------

void netFields(auto& ioVisitor, qvNetFields::Of<rkLeaseExtra> auto& ioExtra) {
    ioVisitor(qvNetFields::text, ioExtra.itsText1, ioExtra.itsText2);
    ioVisitor(qvNetFields::flag, ioExtra.itsFlag);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkLease> auto& ioLease) {
    ioVisitor(qvNetFields::address, ioLease.itsIP);
    ioVisitor(qvNetFields::text, ioLease.itsHostName, ioLease.itsText2, ioLease.itsExpires, ioLease.itsState,
              ioLease.itsText4);
    ioVisitor(qvNetFields::record, ioLease.itsClientIdentifier);
    ioVisitor(qvNetFields::optional(qvNetFields::part), ioLease.itsExtra);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkLeaseAddress> auto& ioLease) {
    ioVisitor(qvNetFields::record, ioLease.itsLease);
    ioVisitor(qvNetFields::address, ioLease.itsAddress);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkNetworkClient> auto& ioClient) {
    ioVisitor(qvNetFields::record, ioClient.itsLease);
    ioVisitor(qvNetFields::json, ioClient.itsProperties);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeLeaseHistoryEntry> auto& ioEntry) {
    ioVisitor(qvNetFields::text, ioEntry.itsText);
    ioVisitor(qvNetFields::address, ioEntry.itsAddress);
    ioVisitor(qvNetFields::record, ioEntry.itsClientIdentifier);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeLeaseHistory> auto& ioHistory) {
    ioVisitor(qvNetFields::appended(qvNetFields::record, qvDHCPWire::kLeaseHistoryEntryBytes), ioHistory.itsEntries);
    ioVisitor(qvNetFields::record, ioHistory.itsLease);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkGroup> auto& ioGroup) {
    ioVisitor(qvNetFields::u32, ioGroup.itsNumber);
    ioVisitor(qvNetFields::address, ioGroup.itsServerAddress, ioGroup.itsScopeAddress);
    ioVisitor(qvNetFields::u32, ioGroup.itsGroupID);
    ioVisitor(qvNetFields::text, ioGroup.itsGroupName);
    ioVisitor(qvNetFields::u32, ioGroup.itsParentGroupID);
    ioVisitor(qvNetFields::text, ioGroup.itsParentGroupName);
}

QV_NET_FIELDS_OPERATORS(rkLease)
QV_NET_FIELDS_OPERATORS(rkLeaseAddress)
QV_NET_FIELDS_OPERATORS(rkNetworkClient)
QV_NET_FIELDS_OPERATORS(rkScopeLeaseHistoryEntry)
QV_NET_FIELDS_OPERATORS(rkScopeLeaseHistory)
QV_NET_FIELDS_OPERATORS(rkGroup)
