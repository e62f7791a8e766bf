#include "dhcp/rkCommandTypes.h"

#include "dhcp/qvDHCPWire.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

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

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkPoolPermit& inPermit) {
    ioWriter.writeUInt16(static_cast<std::uint16_t>(inPermit.itsPermit));
    ioWriter.writeUInt16(static_cast<std::uint16_t>(inPermit.itsAccess));
    ioWriter.writeString(inPermit.itsClassName);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkPoolPermit& ioPermit) {
    ioPermit.itsPermit = ioReader.readUInt16();
    ioPermit.itsAccess = ioReader.readUInt16();
    ioPermit.itsClassName = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkDHCPClass& inClass) {
    ioWriter.writeString(inClass.itsText1);
    ioWriter.writeString(inClass.itsText2);
    ioWriter.writeString(inClass.itsText3);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkDHCPClass& ioClass) {
    ioClass.itsText1 = ioReader.readString();
    ioClass.itsText2 = ioReader.readString();
    ioClass.itsText3 = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkClientClass& inClass) {
    ioWriter.writeString(inClass.itsName);
    ioWriter.writeString(inClass.itsTest);
    ioWriter.writeIPAddress(inClass.itsNextServer);
    ioWriter.writeString(inClass.itsServerHostname);
    ioWriter.writeString(inClass.itsBootFileName);
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inClass.itsAssignments.size()));
    for (const rkClientClassAssignment& theAssignment : inClass.itsAssignments) {
        ioWriter.writeIPAddress(theAssignment.itsScopeAddress);
        ioWriter << theAssignment.itsPool;
    }
    ioWriter.writeString(inClass.itsFailoverRole);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkClientClass& ioClass) {
    ioClass.itsName = ioReader.readString();
    ioClass.itsTest = ioReader.readString();
    ioClass.itsNextServer = ioReader.readIPAddress();
    ioClass.itsServerHostname = ioReader.readString();
    ioClass.itsBootFileName = ioReader.readString();
    for (std::uint32_t n = ioReader.readCount(qvDHCPWire::kAssignmentBytes); n > 0;
         --n) {
        rkClientClassAssignment theAssignment;
        theAssignment.itsScopeAddress = ioReader.readIPAddress();
        ioReader >> theAssignment.itsPool;
        ioClass.itsAssignments.push_back(std::move(theAssignment));
    }
    ioClass.itsFailoverRole = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkPolicy& inPolicy) {
    ioWriter.writeString(inPolicy.itsName);
    ioWriter.writeString(inPolicy.itsText2);
    ioWriter.writeUInt32(inPolicy.itsValue3);
    ioWriter.writeBool(inPolicy.itsFlag4);
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inPolicy.itsConditions.size()));
    for (const rkPolicyCondition& theCondition : inPolicy.itsConditions) {
        ioWriter.writeUInt16(theCondition.itsValue1);
        ioWriter.writeUInt16(theCondition.itsValue2);
        ioWriter.writeUInt32(theCondition.itsValue3);
        ioWriter.writeUInt32(theCondition.itsValue4);
        ioWriter.writeUInt32(theCondition.itsValue5);
        ioWriter.writeString(theCondition.itsText6);
        ioWriter.writeString(theCondition.itsText7);
    }
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inPolicy.itsLinks.size()));
    for (const rkPolicyLink& theLink : inPolicy.itsLinks) {
        ioWriter.writeInt32(theLink.itsValue1);
        ioWriter.writeUInt16(theLink.itsValue2);
    }
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inPolicy.itsRanges.size()));
    for (const qvIPRange& theRange : inPolicy.itsRanges) qvDHCPWire::writeRange(ioWriter, theRange);
    // The third to fifth flags travel in reverse order.
    ioWriter.writeBool(inPolicy.itsFlagA);
    ioWriter.writeBool(inPolicy.itsFlagB);
    ioWriter.writeBool(inPolicy.itsFlagE);
    ioWriter.writeBool(inPolicy.itsFlagD);
    ioWriter.writeBool(inPolicy.itsFlagC);
    ioWriter.writeBool(inPolicy.itsFlagF);
    ioWriter.writeString(inPolicy.itsText);
    ioWriter.writeUInt16(inPolicy.itsValue16);
    ioWriter.writeUInt32(inPolicy.itsValue32);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkPolicy& ioPolicy) {
    ioPolicy.itsName = ioReader.readString();
    ioPolicy.itsText2 = ioReader.readString();
    ioPolicy.itsValue3 = ioReader.readUInt32();
    ioPolicy.itsFlag4 = ioReader.readBool();
    // The two lists take the size the wire gives; the count is bounded by the bytes left first,
    // so a forged count cannot force a giant allocation.
    ioPolicy.itsConditions.resize(
        ioReader.readCount(qvDHCPWire::kPolicyConditionBytes));
    for (rkPolicyCondition& theCondition : ioPolicy.itsConditions) {
        theCondition.itsValue1 = ioReader.readUInt16();
        theCondition.itsValue2 = ioReader.readUInt16();
        theCondition.itsValue3 = ioReader.readUInt32();
        theCondition.itsValue4 = ioReader.readUInt32();
        theCondition.itsValue5 = ioReader.readUInt32();
        theCondition.itsText6 = ioReader.readString();
        theCondition.itsText7 = ioReader.readString();
    }
    ioPolicy.itsLinks.resize(ioReader.readCount(qvDHCPWire::kPolicyLinkBytes));
    for (rkPolicyLink& theLink : ioPolicy.itsLinks) {
        theLink.itsValue1 = ioReader.readInt32();
        theLink.itsValue2 = ioReader.readUInt16();
    }
    for (std::uint32_t n = ioReader.readCount(qvDHCPWire::kRangeBytes); n > 0; --n)
        ioPolicy.itsRanges.push_back(qvDHCPWire::readRange(ioReader));
    ioPolicy.itsFlagA = ioReader.readBool();
    ioPolicy.itsFlagB = ioReader.readBool();
    ioPolicy.itsFlagE = ioReader.readBool();
    ioPolicy.itsFlagD = ioReader.readBool();
    ioPolicy.itsFlagC = ioReader.readBool();
    ioPolicy.itsFlagF = ioReader.readBool();
    ioPolicy.itsText = ioReader.readString();
    ioPolicy.itsValue16 = ioReader.readUInt16();
    ioPolicy.itsValue32 = ioReader.readUInt32();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkLeaseHistoryEntry& inEntry) {
    ioWriter.writeUInt8(inEntry.itsKind);
    ioWriter.writeDateTime(inEntry.itsTime);
    ioWriter.writeString(inEntry.itsDescription);
    ioWriter.writeString(inEntry.itsText2);
    ioWriter.writeString(inEntry.itsText3);
    ioWriter.writeString(inEntry.itsText4);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkLeaseHistoryEntry& ioEntry) {
    ioEntry.itsKind = ioReader.readUInt8();
    ioEntry.itsTime = ioReader.readDateTime();
    ioEntry.itsDescription = ioReader.readString();
    ioEntry.itsText2 = ioReader.readString();
    ioEntry.itsText3 = ioReader.readString();
    ioEntry.itsText4 = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkInheritedOptionsQuery& inQuery) {
    ioWriter.writeIPAddress(inQuery.itsScopeAddress);
    ioWriter.writeString(inQuery.itsGroupName);
    ioWriter << inQuery.itsReservation;
    ioWriter << inQuery.itsPool;
    ioWriter.writeString(inQuery.itsSuperscopeName);
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inQuery.itsValues.size()));
    for (const qvDHCPOptionValue& theValue : inQuery.itsValues) ioWriter << theValue;
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkInheritedOptionsQuery& ioQuery) {
    ioQuery.itsScopeAddress = ioReader.readIPAddress();
    ioQuery.itsGroupName = ioReader.readString();
    ioReader >> ioQuery.itsReservation;
    ioReader >> ioQuery.itsPool;
    ioQuery.itsSuperscopeName = ioReader.readString();
    for (std::uint32_t n = ioReader.readCount(qvDHCPWire::kOptionValueBytes); n > 0;
         --n) {
        qvDHCPOptionValue theValue;
        ioReader >> theValue;
        ioQuery.itsValues.push_back(std::move(theValue));
    }
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeOptionsReportEntry& inEntry) {
    ioWriter.writeString(inEntry.itsScopeText);
    ioWriter.writeIPAddress(inEntry.itsScopeAddress);
    ioWriter.writeString(inEntry.itsValueText);
    ioWriter.writeBool(inEntry.itsFlag);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkScopeOptionsReportEntry& ioEntry) {
    ioEntry.itsScopeText = ioReader.readString();
    ioEntry.itsScopeAddress = ioReader.readIPAddress();
    ioEntry.itsValueText = ioReader.readString();
    ioEntry.itsFlag = ioReader.readBool();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkReconcileEntry& inEntry) {
    ioWriter.writeIPAddress(inEntry.itsFirstAddress);
    ioWriter.writeIPAddress(inEntry.itsSecondAddress);
    ioWriter.writeUInt16(inEntry.itsValue);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkReconcileEntry& ioEntry) {
    ioEntry.itsFirstAddress = ioReader.readIPAddress();
    ioEntry.itsSecondAddress = ioReader.readIPAddress();
    ioEntry.itsValue = ioReader.readUInt16();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkScopeError& inError) {
    ioWriter.writeIPAddress(inError.itsScopeAddress);
    ioWriter.writeUInt16(inError.itsCode);
    ioWriter.writeString(inError.itsText);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkScopeError& ioError) {
    ioError.itsScopeAddress = ioReader.readIPAddress();
    ioError.itsCode = ioReader.readUInt16();
    ioError.itsText = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkTextPair& inRecord) {
    ioWriter.writeString(inRecord.itsFirst);
    ioWriter.writeString(inRecord.itsSecond);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkTextPair& ioRecord) {
    ioRecord.itsFirst = ioReader.readString();
    ioRecord.itsSecond = ioReader.readString();
    return ioReader;
}

qvNetWriter& operator<<(qvNetWriter& ioWriter, const rkSingleText& inRecord) {
    ioWriter.writeString(inRecord.itsText);
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, rkSingleText& ioRecord) {
    ioRecord.itsText = ioReader.readString();
    return ioReader;
}
