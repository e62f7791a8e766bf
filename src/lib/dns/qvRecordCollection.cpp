#include "dns/qvRecordCollection.h"
#include "dns/qvRecordWire.h"

#include "dns/qvDNSNameUtils.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Marks entries that a bulk removal is about to drop.
constexpr std::int32_t kRemovedSection = 0x7FFFFFFF;

const std::string& checkedName(const char* inName) {
    if (!inName) throw std::logic_error("basic_string: construction from null is not valid");
    static thread_local std::string theName;
    theName = inName;
    return theName;
}

}  // namespace

qvRecordCollection::qvRecordCollection() { itsDefaultTTLRec.setType(kControlTTL); }

qvRecordCollection::qvRecordCollection(const std::string& inDomainName) : itsDomainName(inDomainName) {
    QV_ASSERT(itsDomainName.empty() || (*itsDomainName.rbegin() == '.'));
    itsDefaultTTLRec.setType(kControlTTL);
}

qvRecordCollection::qvRecordCollection(const char* inDomainName) : qvRecordCollection(checkedName(inDomainName)) {}

qvRecordCollection::qvRecordCollection(const qvRecordCollection& inOther)
    : itsDomainName(inOther.itsDomainName), itsDefaultTTLRec(inOther.itsDefaultTTLRec) {
    itsDefaultTTLRec.setCollection(inOther.itsDefaultTTLRec.collection());
    itsDefaultTTLRec.setPrettyFormat(inOther.itsDefaultTTLRec.prettyFormat());
    itsRecordVector.reserve(inOther.itsRecordVector.size());
    for (const Entry* theEntry : inOther.itsRecordVector) addRecord(theEntry->itsRecord, theEntry->itsSection);
}

qvRecordCollection& qvRecordCollection::operator=(const qvRecordCollection& inOther) {
    if (this == &inOther) return *this;
    clear();
    itsDomainName = inOther.itsDomainName;
    setDefaultTTLRecord(inOther.itsDefaultTTLRec);
    copyRecordsFrom(inOther);
    return *this;
}

qvRecordCollection::~qvRecordCollection() = default;

// ---- Adding and removing ----------------------------------------------------------------------

qvResourceRecord* qvRecordCollection::addRecord(const qvResourceRecord& inRecord, std::int32_t inBeforeIndex,
                                                std::int32_t inSection) {
    return addRecord(qvResourceRecord(inRecord), inBeforeIndex, inSection);
}

qvResourceRecord* qvRecordCollection::addRecord(qvResourceRecord&& inRecord, std::int32_t inBeforeIndex,
                                                std::int32_t inSection) {
    if (inBeforeIndex < -1) QV_ASSERT_TEXT("inBeforeRecord >= -1");
    QV_ASSERT((inSection == kAnswerSection) || (inSection == kAuthoritySection) || (inSection == kAdditionalSection));
    if (inRecord.type() == kControlTTL) {
        setDefaultTTLRecord(inRecord);
        return nullptr;
    }
    const std::int32_t theType = inRecord.type();
    const auto theNode = insertNode(theType, std::move(inRecord), inSection);
    return store(theNode, inBeforeIndex);
}

qvRecordCollection::Store::iterator qvRecordCollection::insertNode(std::int32_t inType, qvResourceRecord&& inRecord,
                                                                  std::int32_t inSection) {
    // The hint puts the entry behind every entry of its type.
    const auto theLast = itsLastOfType.find(inType);
    const Store::iterator theHint =
        theLast != itsLastOfType.end() ? std::next(theLast->second) : itsStore.upper_bound(inType);
    const auto theNode = itsStore.emplace_hint(theHint, std::move(inRecord), inSection);
    itsLastOfType[inType] = theNode;
    return theNode;
}

qvResourceRecord* qvRecordCollection::store(Store::iterator inNode, std::int32_t inBeforeIndex) {
    Entry* theEntry = const_cast<Entry*>(&*inNode);
    try {
        const auto theSize = itsRecordVector.size();
        if (inBeforeIndex < 0 || static_cast<std::size_t>(inBeforeIndex) >= theSize)
            itsRecordVector.push_back(theEntry);
        else
            itsRecordVector.insert(itsRecordVector.begin() + inBeforeIndex, theEntry);
    } catch (...) {
        // Both orders hold the same entries, also when memory runs out half way.
        itsLastOfType.erase(inNode->itsRecord.type());
        itsStore.erase(inNode);
        throw;
    }
    qvResourceRecord& theRecord = theEntry->itsRecord;
    if (theRecord.collection() != this) {
        theRecord.setCollection(this);
        if (!itsDomainName.empty()) {
            // Cut in place: the name assigned to itself is relativised without a copy.
            theRecord.setName(theRecord.name());
            theRecord.relativizeOwnData();
        }
    }
    forgetCaches(theRecord.type());
    return &theRecord;
}

qvRecordCollection::Store::iterator qvRecordCollection::findNode(const qvResourceRecord* inRecord) {
    auto theRange = itsStore.equal_range(inRecord->type());
    for (auto it = theRange.first; it != theRange.second; ++it)
        if (&it->itsRecord == inRecord) return it;
    return itsStore.end();
}

std::uint32_t qvRecordCollection::eraseRecordAt(std::uint32_t inPosition) {
    if (inPosition >= itsRecordVector.size()) return inPosition;
    Entry* theEntry = itsRecordVector[inPosition];
    const std::int32_t theType = theEntry->itsRecord.type();
    const auto theNode = findNode(&theEntry->itsRecord);
    itsRecordVector.erase(itsRecordVector.begin() + inPosition);
    if (theNode != itsStore.end()) {
        itsLastOfType.erase(theType);
        itsStore.erase(theNode);
    }
    forgetCaches(theType);
    return inPosition;
}

void qvRecordCollection::removeRecord(const qvResourceRecord* inRecord) {
    for (std::size_t i = 0; i < itsRecordVector.size(); ++i) {
        if (&itsRecordVector[i]->itsRecord == inRecord) {
            eraseRecordAt(static_cast<std::uint32_t>(i));
            return;
        }
    }
    QV_ASSERT_TEXT("false");
}

void qvRecordCollection::removeDuplicates() {
    // Hash and position in one 64-bit key: sorting brings candidates together and keeps each
    // group in collection order, so the first of equal records is the one kept. This costs 8
    // bytes a record instead of a hash set's node.
    std::vector<std::uint64_t> theKeys;
    theKeys.reserve(itsRecordVector.size());
    for (std::size_t i = 0; i < itsRecordVector.size(); ++i) {
        const qvResourceRecord& theRecord = itsRecordVector[i]->itsRecord;
        if (::isRecord(theRecord.type()))
            theKeys.push_back((static_cast<std::uint64_t>(theRecord.hash()) << 32) | static_cast<std::uint32_t>(i));
    }
    std::sort(theKeys.begin(), theKeys.end());

    bool theRemoved = false;
    std::vector<std::uint32_t> theKept;
    for (std::size_t g = 0; g < theKeys.size();) {
        std::size_t theEnd = g + 1;
        while (theEnd < theKeys.size() && (theKeys[theEnd] >> 32) == (theKeys[g] >> 32)) ++theEnd;
        if (theEnd - g > 1) {
            theKept.clear();
            for (std::size_t k = g; k < theEnd; ++k) {
                const auto theIndex = static_cast<std::uint32_t>(theKeys[k]);
                Entry* theEntry = itsRecordVector[theIndex];
                const qvResourceRecord& theRecord = theEntry->itsRecord;
                bool theDuplicate = false;
                for (const std::uint32_t theOther : theKept) {
                    const qvResourceRecord& theEarlier = itsRecordVector[theOther]->itsRecord;
                    if (theEarlier.type() == theRecord.type() && theEarlier.isEnabled() == theRecord.isEnabled() &&
                        qvStringUtils::equalStringNoCase(theEarlier.name(), theRecord.name()) &&
                        qvStringUtils::equalStringNoCase(theEarlier.data(), theRecord.data())) {
                        theDuplicate = true;
                        break;
                    }
                }
                if (theDuplicate) {
                    theEntry->itsSection = kRemovedSection;
                    theRemoved = true;
                } else {
                    theKept.push_back(theIndex);
                }
            }
        }
        g = theEnd;
    }
    if (theRemoved) eraseMarked(kRemovedSection);
}

void qvRecordCollection::eraseMarked(std::int32_t inMark) {
    // The vector first, while every entry is still alive; then the store.
    itsRecordVector.erase(std::remove_if(itsRecordVector.begin(), itsRecordVector.end(),
                                         [inMark](const Entry* e) { return e->itsSection == inMark; }),
                          itsRecordVector.end());
    itsLastOfType.clear();
    for (auto it = itsStore.begin(); it != itsStore.end();) {
        if (it->itsSection == inMark)
            it = itsStore.erase(it);
        else
            ++it;
    }
    forgetCaches(kAnyRecordType);
    for (auto& theMap : itsCountCache) theMap.clear();
}

void qvRecordCollection::removeRecordsByName(const char* inName, std::int32_t inType) {
    bool theRemoved = false;
    auto it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it) {
        if (inName && it->itsRecord.name() != inName) continue;
        it->itsSection = kRemovedSection;
        theRemoved = true;
    }
    if (theRemoved) eraseMarked(kRemovedSection);
}

void qvRecordCollection::clear() {
    itsRecordVector.clear();
    itsLastOfType.clear();
    itsStore.clear();
    itsCachedEntry = nullptr;
    for (auto& theMap : itsCountCache) theMap.clear();
}

// ---- Changing stored records ------------------------------------------------------------------

void qvRecordCollection::replaceRecord(std::uint32_t inIndex, const qvResourceRecord& inRecord) {
    if (inIndex >= itsRecordVector.size()) return;
    qvResourceRecord* theRec = &itsRecordVector[inIndex]->itsRecord;
    if (theRec == &inRecord) {
        QV_ASSERT_TEXT("theRec != &inRec");
        return;
    }
    theRec->setRef(inRecord.ref());
    theRec->setName(inRecord.name());
    theRec->setTTL(inRecord.ttl());
    theRec->setData(inRecord.data());
    theRec->setComment(inRecord.comment());
    theRec->setEnabled(inRecord.isEnabled());
    theRec->setProperties(inRecord.properties());
    const bool theTypeChanged = theRec->type() != inRecord.type();
    theRec = changeRecordType(theRec, inRecord.type());
    // The data was registered under the old type; the new type may have name fields it missed.
    if (theTypeChanged && !itsDomainName.empty()) theRec->relativizeOwnData();
}

qvResourceRecord* qvRecordCollection::changeRecordType(qvResourceRecord* inRecord, std::int32_t inType) {
    if (!inRecord) return nullptr;
    const std::int32_t theOldType = inRecord->type();
    const auto theNode = findNode(inRecord);
    if (theNode == itsStore.end()) {
        QV_ASSERT_TEXT("false");
        return inRecord;
    }
    if (theOldType == inType) return inRecord;
    const auto thePosition = std::find(itsRecordVector.begin(), itsRecordVector.end(), &*theNode);
    qvResourceRecord theCopy(*inRecord);
    theCopy.setType(inType);
    const auto theNewNode = insertNode(inType, std::move(theCopy), theNode->itsSection);
    if (thePosition != itsRecordVector.end()) *thePosition = const_cast<Entry*>(&*theNewNode);
    itsLastOfType.erase(theOldType);
    itsStore.erase(theNode);
    // Already relative to this collection: attaching is all that is left.
    theNewNode->itsRecord.setCollection(this);
    forgetCaches(theOldType);
    forgetCaches(inType);
    return &theNewNode->itsRecord;
}

void qvRecordCollection::moveRecord(std::uint32_t inOldIndex, std::uint32_t inNewIndex) {
    if (!(inOldIndex < itsRecordVector.size() && inNewIndex < itsRecordVector.size())) {
        QV_ASSERT_TEXT("inOldIndex < itsRecordVector.size() && inNewIndex < itsRecordVector.size()");
        return;
    }
    if (inOldIndex == inNewIndex) return;
    const auto theBegin = itsRecordVector.begin();
    if (inOldIndex < inNewIndex)
        std::rotate(theBegin + inOldIndex, theBegin + inOldIndex + 1, theBegin + inNewIndex);
    else
        std::rotate(theBegin + inNewIndex, theBegin + inOldIndex, theBegin + inOldIndex + 1);
}

std::uint32_t qvRecordCollection::incrementSerial() {
    qvResourceRecord* theSOA = getRecord(0, kSOARecord, 0);
    if (!theSOA) return 0;
    std::uint32_t theSerial = 0;
    if (!qvStringUtils::strToUInt32(theSOA->getDataField(2, false), theSerial)) theSerial = 0;
    const std::uint32_t theNext = nextSerial(theSerial);
    theSOA->setDataField(2, std::to_string(theNext));
    return theNext;
}

void qvRecordCollection::setDomainName(const std::string& inDomainName, bool inReRegister) {
    QV_ASSERT(inDomainName.empty() || (*inDomainName.rbegin() == '.'));
    itsDomainName = inDomainName;
    if (!inReRegister || itsDomainName.empty()) return;
    for (Entry* theEntry : itsRecordVector) relativizeNameAndData(theEntry->itsRecord, itsDomainName);
}

void qvRecordCollection::setDomainName(const char* inDomainName, bool inReRegister) {
    if (!inDomainName) throw std::logic_error("basic_string: construction from null is not valid");
    setDomainName(std::string(inDomainName), inReRegister);
}

void qvRecordCollection::setDefaultTTL(const std::string& inTTL) {
    QV_ASSERT(itsDefaultTTLRec.type() == kControlTTL);
    itsDefaultTTLRec.setTTL(inTTL);
}

void qvRecordCollection::setDefaultTTLRecord(const qvResourceRecord& inRecord) {
    QV_ASSERT(inRecord.type() == kControlTTL);
    itsDefaultTTLRec = inRecord;
    itsDefaultTTLRec.setCollection(inRecord.collection());
    itsDefaultTTLRec.setPrettyFormat(inRecord.prettyFormat());
}

// ---- Queries ----------------------------------------------------------------------------------

void qvRecordCollection::forgetCaches(std::int32_t inType) const {
    itsCachedEntry = nullptr;
    for (auto& theMap : itsCountCache) {
        // Loading adds millions of records while nothing has been counted yet.
        if (theMap.empty()) continue;
        theMap.erase(inType);
        theMap.erase(kAnyRecordType);
    }
}

std::int32_t qvRecordCollection::countRecords(std::int32_t inType, std::int32_t inSection) const {
    if (inType == kAnyRecordType && inSection == 0) return static_cast<std::int32_t>(itsRecordVector.size());
    const bool theCached = inSection >= 0 && inSection <= 3;
    if (theCached) {
        const auto it = itsCountCache[inSection].find(inType);
        if (it != itsCountCache[inSection].end() && it->second > 0) return it->second - 1;
    }
    std::int32_t theCount = 0;
    auto it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it)
        if (inSection == 0 || it->itsSection == inSection) ++theCount;
    if (theCached) itsCountCache[inSection][inType] = theCount + 1;
    return theCount;
}

qvResourceRecord* qvRecordCollection::getRecord(std::uint32_t inIndex, std::int32_t inType,
                                                std::int32_t inSection) const {
    if (inType == kAnyRecordType && inSection == 0)
        return inIndex < itsRecordVector.size() ? &itsRecordVector[inIndex]->itsRecord : nullptr;
    Store::const_iterator it;
    std::uint32_t theCount = 0;
    if (itsCachedEntry && itsCachedType == inType && itsCachedSection == inSection && inIndex > 0 &&
        inIndex >= itsCachedIndex) {
        // Reading records 0, 1, 2 … of a type one by one is linear in all.
        it = itsCachedNode;
        theCount = itsCachedIndex;
    } else {
        it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    }
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it) {
        if (inSection != 0 && it->itsSection != inSection) continue;
        if (theCount == inIndex) {
            itsCachedEntry = &*it;
            itsCachedNode = it;
            itsCachedType = inType;
            itsCachedSection = inSection;
            itsCachedIndex = inIndex;
            return &it->itsRecord;
        }
        ++theCount;
    }
    return nullptr;
}

bool qvRecordCollection::containsRecord(const qvResourceRecord* inRecord) const {
    return std::any_of(itsRecordVector.begin(), itsRecordVector.end(),
                       [inRecord](const Entry* e) { return &e->itsRecord == inRecord; });
}

std::uint32_t qvRecordCollection::indexOfRecord(const qvResourceRecord* inRecord, std::int32_t inSection) const {
    std::uint32_t theCount = 0;
    for (std::size_t i = 0; i < itsRecordVector.size(); ++i) {
        const Entry* theEntry = itsRecordVector[i];
        if (&theEntry->itsRecord == inRecord) return inSection == 0 ? static_cast<std::uint32_t>(i) : theCount;
        if (theEntry->itsSection == inSection) ++theCount;
    }
    QV_ASSERT_TEXT("false");
    return 0;
}

std::int32_t qvRecordCollection::sectionAt(std::uint32_t inPosition) const {
    return inPosition < itsRecordVector.size() ? itsRecordVector[inPosition]->itsSection : 0;
}

std::uint32_t qvRecordCollection::firstOfType(std::int32_t inType) const {
    if (inType == kAnyRecordType) return 0;
    const auto it = itsStore.lower_bound(inType);
    if (it == itsStore.end() || it->itsRecord.type() != inType) return recordCount();
    return static_cast<std::uint32_t>(std::distance(itsStore.begin(), it));
}

bool qvRecordCollection::hasRecordNamed(const std::string& inName, std::int32_t inType,
                                        std::int32_t inSection) const {
    const std::int32_t inRecType = inType;
    QV_ASSERT(inRecType < kNumRecordTypes || (inRecType >= kControlTTL && inRecType <= kControlGenerate));
    auto it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it) {
        if (inSection != 0 && it->itsSection != inSection) continue;
        if (qvStringUtils::equalStringNoCase(it->itsRecord.name(), inName)) return true;
    }
    return false;
}

bool qvRecordCollection::hasRecord(const std::string& inName, std::int32_t inType, const std::string& inData,
                                   std::int32_t inSection) const {
    const std::int32_t inRecType = inType;
    QV_ASSERT(inRecType < kNumRecordTypes || (inRecType >= kControlTTL && inRecType <= kControlGenerate) ||
              inRecType == kALIASRecord);
    auto it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it) {
        if (inSection != 0 && it->itsSection != inSection) continue;
        if (qvStringUtils::equalStringNoCase(it->itsRecord.name(), inName) &&
            qvStringUtils::equalStringNoCase(it->itsRecord.data(), inData))
            return true;
    }
    return false;
}

qvResourceRecord* qvRecordCollection::findRecordByRef(std::int32_t inRef) const {
    for (const Entry& theEntry : itsStore)
        if (theEntry.itsRecord.ref() == inRef) return &theEntry.itsRecord;
    return nullptr;
}

qvResourceRecord* qvRecordCollection::findRecordIf(RecordPredicate inPredicate, void* inContext) const {
    for (const Entry* theEntry : itsRecordVector)
        if (inPredicate(theEntry->itsRecord, theEntry->itsSection, inContext)) return &theEntry->itsRecord;
    return nullptr;
}

std::uint32_t qvRecordCollection::countEmptyLines() const {
    return static_cast<std::uint32_t>(itsStore.count(kEmptyLine));
}

std::int32_t qvRecordCollection::findApexInsertPosition(const std::string& inName, std::int32_t inType) const {
    if (inType == kSOARecord) return 0;
    if (!inName.empty() && !qvStringUtils::equalStringNoCase(inName, itsDomainName)) return -1;
    std::size_t i = 0;
    for (; i < itsRecordVector.size(); ++i) {
        const qvResourceRecord& theRecord = itsRecordVector[i]->itsRecord;
        const bool thePassed = theRecord.type() == kSOARecord ||
                               (theRecord.name().empty() && (inType != kNSRecord || theRecord.type() == kNSRecord));
        if (!thePassed) break;
    }
    return static_cast<std::int32_t>(i);
}

std::uint32_t qvRecordCollection::extractRecords(qvRecordCollection* outTarget, const char* inName,
                                                 std::int32_t inType, std::int32_t inSection) const {
    if (outTarget) outTarget->clear();
    std::string theName;
    if (inName) {
        theName = inName;
        if (!itsDomainName.empty()) {
            const char* theBegin = theName.c_str();
            const char* theEnd = theBegin + theName.size();
            const char* theHit = qvStringUtils::findNameSuffix(theBegin, theEnd, itsDomainName, true, false);
            if (theHit != theEnd) theName.resize(static_cast<std::size_t>(theHit - theBegin));
        }
    }
    std::uint32_t theCount = 0;
    auto it = inType == kAnyRecordType ? itsStore.begin() : itsStore.lower_bound(inType);
    for (; it != itsStore.end() && (inType == kAnyRecordType || it->itsRecord.type() == inType); ++it) {
        const qvResourceRecord& theRecord = it->itsRecord;
        if (inName && !qvStringUtils::equalStringNoCase(theRecord.name(), theName)) continue;
        if (inSection != 0 && it->itsSection != inSection) continue;
        ++theCount;
        if (!outTarget) continue;
        qvResourceRecord theCopy(outTarget, qvStringUtils::absoluteName(theRecord.name(), itsDomainName),
                                 theRecord.ttl(), theRecord.type(), theRecord.data(), theRecord.comment(),
                                 theRecord.aging(), theRecord.isEnabled());
        outTarget->addRecord(std::move(theCopy), -1, it->itsSection);
    }
    return theCount;
}

void qvRecordCollection::copyRecordsFrom(const qvRecordCollection& inOther) {
    if (&inOther == this) return;
    itsRecordVector.reserve(itsRecordVector.size() + inOther.itsRecordVector.size());
    if (qvStringUtils::equalStringNoCase(inOther.itsDomainName, itsDomainName)) {
        for (const Entry* theEntry : inOther.itsRecordVector) addRecord(theEntry->itsRecord, theEntry->itsSection);
        return;
    }
    for (const Entry* theEntry : inOther.itsRecordVector) {
        const qvResourceRecord& theRecord = theEntry->itsRecord;
        const std::string theName = qvStringUtils::absoluteName(theRecord.name(), inOther.itsDomainName);
        std::string theData;
        if (hasDomainNameFields(theRecord.type())) {
            const std::uint32_t theCount = theRecord.countDataFields();
            for (std::uint32_t i = 0; i < theCount; ++i) {
                if (i) theData += kDataSeperator;
                theData += getDataFieldAbsolute(theRecord, i, inOther.itsDomainName);
            }
        } else {
            theData = theRecord.data();
        }
        qvResourceRecord theCopy(this, theName, theRecord.ttl(), theRecord.type(), theData, theRecord.comment(),
                                 theRecord.aging(), theRecord.isEnabled());
        addRecord(std::move(theCopy), -1, theEntry->itsSection);
    }
}

// ---- Net form -----------------------------------------------------------------------------------

qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvRecordCollection& inCollection) {
    ioWriter.writeUInt32(inCollection.recordCount() + 1);
    writeResourceRecord(ioWriter, inCollection.getDefaultTTLRecord());
    const std::uint32_t theCount = inCollection.recordCount();
    for (std::uint32_t i = 0; i < theCount; ++i)
        writeResourceRecord(ioWriter, *inCollection.getRecord(i, kAnyRecordType, 0));
    return ioWriter;
}

qvNetReader& operator>>(qvNetReader& ioReader, qvRecordCollection& ioCollection) {
    // Every record is read before it is stored, and a short object throws in the reader: the
    // announced count never drives an allocation.
    const std::uint32_t theCount = ioReader.readUInt32();
    for (std::uint32_t i = 0; i < theCount; ++i) {
        qvResourceRecord theRecord;
        readResourceRecord(ioReader, theRecord);
        ioCollection.addRecord(std::move(theRecord), -1, kAnswerSection);
    }
    return ioReader;
}
