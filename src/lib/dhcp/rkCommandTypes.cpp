#include "dhcp/rkCommandTypes.h"

#include "dhcp/qvDHCPWire.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"

#include <algorithm>

namespace {

bool bitSet(std::uint32_t inValue, unsigned inBit) { return ((inValue >> inBit) & 1u) != 0; }

}  // namespace

// ---- Option-derived settings ------------------------------------------------------------------

void rkDNSUpdateSettings::fromOptionList(const qvDHCPOptionValueList& inValues) {
    const auto theValue = std::find_if(inValues.begin(), inValues.end(), [](const qvDHCPOptionValue& v) {
        return v.itsID == "::81" || v.itsID == "::39";
    });
    if (theValue != inValues.end()) fromValueText(theValue->itsValue);
}

void rkDNSUpdateSettings::fromValueText(const std::string& inText) {
    if (inText.empty()) return;
    const std::uint32_t theMask = qvStringUtils::strToUInt32(inText);
    itsBit0 = bitSet(theMask, 0);
    itsBit1 = bitSet(theMask, 1);
    itsBit2 = bitSet(theMask, 2);
    itsBit4 = bitSet(theMask, 4);
    itsBit6 = bitSet(theMask, 6);
}

std::uint32_t rkDNSUpdateSettings::toBitMask() const {
    return (itsBit0 ? 1u : 0u) | (itsBit1 ? 2u : 0u) | (itsBit2 ? 4u : 0u) | (itsBit4 ? 16u : 0u) |
           (itsBit6 ? 64u : 0u);
}

std::string rkDNSUpdateSettings::toBitMaskText() const { return std::to_string(toBitMask()); }

void rkLeaseDuration::fromOptionList(const qvDHCPOptionValueList& inValues) {
    itsKind = kNotSet;
    itsSeconds = kDefaultSeconds;
    const auto theValue = std::find_if(inValues.begin(), inValues.end(), [](const qvDHCPOptionValue& v) {
        return qvStringUtils::equalString(std::string_view(v.itsID), std::string_view("::51"), false);
    });
    if (theValue == inValues.end()) return;
    itsSeconds = qvStringUtils::strToUInt32(theValue->itsValue);
    itsKind = itsSeconds == 0xFFFFFFFFu ? kInfinite : kLimited;
}

// ---- Wire forms -------------------------------------------------------------------------------

void netFields(auto& ioVisitor, qvNetFields::Of<rkPoolPermit> auto& ioPermit) {
    ioVisitor(qvNetFields::u16, ioPermit.itsPermit, ioPermit.itsAccess);
    ioVisitor(qvNetFields::text, ioPermit.itsClassName);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkDHCPClass> auto& ioClass) {
    ioVisitor(qvNetFields::text, ioClass.itsText1, ioClass.itsText2, ioClass.itsText3);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkClientClassAssignment> auto& ioAssignment) {
    ioVisitor(qvNetFields::address, ioAssignment.itsScopeAddress);
    ioVisitor(qvNetFields::record, ioAssignment.itsPool);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkClientClass> auto& ioClass) {
    ioVisitor(qvNetFields::text, ioClass.itsName, ioClass.itsTest);
    ioVisitor(qvNetFields::address, ioClass.itsNextServer);
    ioVisitor(qvNetFields::text, ioClass.itsServerHostname, ioClass.itsBootFileName);
    ioVisitor(qvNetFields::appended(qvNetFields::part, qvDHCPWire::kAssignmentBytes), ioClass.itsAssignments);
    ioVisitor(qvNetFields::text, ioClass.itsFailoverRole);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkPolicyCondition> auto& ioCondition) {
    ioVisitor(qvNetFields::u16, ioCondition.itsValue1, ioCondition.itsValue2);
    ioVisitor(qvNetFields::u32, ioCondition.itsValue3, ioCondition.itsValue4, ioCondition.itsValue5);
    ioVisitor(qvNetFields::text, ioCondition.itsText6, ioCondition.itsText7);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkPolicyLink> auto& ioLink) {
    ioVisitor(qvNetFields::u32, ioLink.itsValue1);
    ioVisitor(qvNetFields::u16, ioLink.itsValue2);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkPolicy> auto& ioPolicy) {
    ioVisitor(qvNetFields::text, ioPolicy.itsName, ioPolicy.itsText2);
    ioVisitor(qvNetFields::u32, ioPolicy.itsValue3);
    ioVisitor(qvNetFields::flag, ioPolicy.itsFlag4);
    // The two lists take the size the wire gives, bounded by the bytes left first, so a forged
    // count cannot force a giant allocation.
    ioVisitor(qvNetFields::resized(qvNetFields::part, qvDHCPWire::kPolicyConditionBytes), ioPolicy.itsConditions);
    ioVisitor(qvNetFields::resized(qvNetFields::part, qvDHCPWire::kPolicyLinkBytes), ioPolicy.itsLinks);
    ioVisitor(qvDHCPWire::kRanges, ioPolicy.itsRanges);
    // The third to fifth flags travel in reverse order.
    ioVisitor(qvNetFields::flag, ioPolicy.itsFlagA, ioPolicy.itsFlagB, ioPolicy.itsFlagE, ioPolicy.itsFlagD,
              ioPolicy.itsFlagC, ioPolicy.itsFlagF);
    ioVisitor(qvNetFields::text, ioPolicy.itsText);
    ioVisitor(qvNetFields::u16, ioPolicy.itsValue16);
    ioVisitor(qvNetFields::u32, ioPolicy.itsValue32);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkLeaseHistoryEntry> auto& ioEntry) {
    ioVisitor(qvNetFields::u8, ioEntry.itsKind);
    ioVisitor(qvNetFields::dateTime, ioEntry.itsTime);
    ioVisitor(qvNetFields::text, ioEntry.itsDescription, ioEntry.itsText2, ioEntry.itsText3, ioEntry.itsText4);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkInheritedOptionsQuery> auto& ioQuery) {
    ioVisitor(qvNetFields::address, ioQuery.itsScopeAddress);
    ioVisitor(qvNetFields::text, ioQuery.itsGroupName);
    ioVisitor(qvNetFields::record, ioQuery.itsReservation, ioQuery.itsPool);
    ioVisitor(qvNetFields::text, ioQuery.itsSuperscopeName);
    ioVisitor(qvNetFields::appended(qvNetFields::record, qvDHCPWire::kOptionValueBytes), ioQuery.itsValues);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeOptionsReportEntry> auto& ioEntry) {
    ioVisitor(qvNetFields::text, ioEntry.itsScopeText);
    ioVisitor(qvNetFields::address, ioEntry.itsScopeAddress);
    ioVisitor(qvNetFields::text, ioEntry.itsValueText);
    ioVisitor(qvNetFields::flag, ioEntry.itsFlag);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkReconcileEntry> auto& ioEntry) {
    ioVisitor(qvNetFields::address, ioEntry.itsFirstAddress, ioEntry.itsSecondAddress);
    ioVisitor(qvNetFields::u16, ioEntry.itsValue);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkScopeError> auto& ioError) {
    ioVisitor(qvNetFields::address, ioError.itsScopeAddress);
    ioVisitor(qvNetFields::u16, ioError.itsCode);
    ioVisitor(qvNetFields::text, ioError.itsText);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkTextPair> auto& ioRecord) {
    ioVisitor(qvNetFields::text, ioRecord.itsFirst, ioRecord.itsSecond);
}

void netFields(auto& ioVisitor, qvNetFields::Of<rkSingleText> auto& ioRecord) {
    ioVisitor(qvNetFields::text, ioRecord.itsText);
}

QV_NET_FIELDS_OPERATORS(rkPoolPermit)
QV_NET_FIELDS_OPERATORS(rkDHCPClass)
QV_NET_FIELDS_OPERATORS(rkClientClass)
QV_NET_FIELDS_OPERATORS(rkPolicy)
QV_NET_FIELDS_OPERATORS(rkLeaseHistoryEntry)
QV_NET_FIELDS_OPERATORS(rkInheritedOptionsQuery)
QV_NET_FIELDS_OPERATORS(rkScopeOptionsReportEntry)
QV_NET_FIELDS_OPERATORS(rkReconcileEntry)
QV_NET_FIELDS_OPERATORS(rkScopeError)
QV_NET_FIELDS_OPERATORS(rkTextPair)
QV_NET_FIELDS_OPERATORS(rkSingleText)
