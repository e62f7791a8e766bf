#include "dns/qvRecordCollection.h"

#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Marks entries that removeDuplicates is about to drop.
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
    const auto theNode = insertNode(theType, Entry{qvResourceRecord(std::move(inRecord)), inSection});
    return store(theNode, inBeforeIndex);
}

qvRecordCollection::Store::iterator qvRecordCollection::insertNode(std::int32_t inType, Entry&& inEntry) {
    // The hint puts the entry behind every entry of its type.
    const auto theLast = itsLastOfType.find(inType);
    const Store::iterator theHint =
        theLast != itsLastOfType.end() ? std::next(theLast->second) : itsStore.upper_bound(inType);
    const auto theNode = itsStore.emplace_hint(theHint, std::move(inEntry));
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
            theRecord.setName(std::string(theRecord.name()));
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
    if (!theRemoved) return;
    // The vector first, while every entry is still alive; then the store.
    itsRecordVector.erase(std::remove_if(itsRecordVector.begin(), itsRecordVector.end(),
                                         [](const Entry* e) { return e->itsSection == kRemovedSection; }),
                          itsRecordVector.end());
    itsLastOfType.clear();
    for (auto it = itsStore.begin(); it != itsStore.end();) {
        if (it->itsSection == kRemovedSection)
            it = itsStore.erase(it);
        else
            ++it;
    }
    forgetCaches(kAnyRecordType);
    for (auto& theMap : itsCountCache) theMap.clear();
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
    const auto theNewNode = insertNode(inType, Entry{std::move(theCopy), theNode->itsSection});
    if (thePosition != itsRecordVector.end()) *thePosition = const_cast<Entry*>(&*theNewNode);
    itsLastOfType.erase(theOldType);
    itsStore.erase(theNode);
    // Already relative to this collection: attaching is all that is left.
    theNewNode->itsRecord.setCollection(this);
    forgetCaches(theOldType);
    forgetCaches(inType);
    return &theNewNode->itsRecord;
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
