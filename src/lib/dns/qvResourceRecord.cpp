/*
 * Implements the record value on three bases: data texts split at TAB, reference-counted nodes for
 * TTL and comment, and names kept relative to a domain. The name and data setters pass their text
 * through the relativize functions when the record has a collection, and qualifyName puts the
 * domain back. Which data fields hold names depends on the type, so the type has to be right
 * before data is stored. A comment node that others hold is copied in ownNote before it changes.
 * Comparison and hashing work on the texts as stored, except equalRecordData, which matches
 * relative names with absolute ones.
 */
#include "dns/qvResourceRecord.h"

#include "dns/qvRecordCollection.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvProperties.h"
#include "foundation/qvStringUtils.h"

#include <array>
#include <utility>
#include <vector>

namespace {

// Only A to Z change, whatever the locale. It is constexpr because kLowered is built from it at
// compile time.
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Three-way comparison of the ASCII-lower-cased bytes (unsigned); a proper prefix sorts first.
int compareLowered(std::string_view a, std::string_view b) {
    const std::size_t theCount = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < theCount; ++i) {
        // Unsigned bytes make values above 127 sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(lower(a[i]));
        const auto y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool equalText(std::string_view a, std::string_view b, bool inCaseSensitive) {
    return inCaseSensitive ? a == b : qvStringUtils::equalStringNoCase(a, b);
}

// Splits at every TAB, no escapes.
std::vector<std::string> splitFields(const std::string& inData) {
    // There is at least one field: an empty text gives one empty field, and "a" followed by a TAB
    // gives "a" and "". joinFields undoes the split exactly, so empty fields survive an edit.
    std::vector<std::string> theFields;
    std::size_t theStart = 0;
    for (;;) {
        const std::size_t theTab = inData.find(kDataSeperator, theStart);
        if (theTab == std::string::npos) {
            theFields.emplace_back(inData, theStart);
            return theFields;
        }
        theFields.emplace_back(inData, theStart, theTab - theStart);
        theStart = theTab + 1;
    }
}

std::string joinFields(const std::vector<std::string>& inFields) {
    std::string theData;
    for (std::size_t i = 0; i < inFields.size(); ++i) {
        if (i) theData += kDataSeperator;
        theData += inFields[i];
    }
    return theData;
}

// Where the domain (or ".") begins at the end of [inBegin, inEnd) at a label boundary: a dot in
// front of the match moves the start onto that dot. inEnd when it does not match.
std::size_t findDomainSuffix(const std::string& inText, std::size_t inBegin, std::size_t inEnd,
                             std::string_view inDomain, bool inCaseSensitive = false) {
    // An empty domain is looked up as the root ".", so the suffix is never empty and a match
    // starts before inEnd. That leaves inEnd free to mean "no match".
    const std::string_view theSuffix = inDomain.empty() ? std::string_view(".") : inDomain;
    const char* theBase = inText.data();
    const char* theHit =
        qvStringUtils::findNameSuffix(theBase + inBegin, theBase + inEnd, theSuffix, true, inCaseSensitive);
    return static_cast<std::size_t>(theHit - theBase);
}

// A text cut to what fits in the string itself gives its heap block back: names are mostly
// written qualified and kept relative, and a zone holds millions of them.
void fitText(std::string& ioText) {
    static const std::size_t kInline = std::string().capacity();
    if (ioText.size() <= kInline && ioText.capacity() > kInline) ioText.shrink_to_fit();
}

// A name in record data is cut only where it ends in the domain as the domain is spelled: it
// is qualified again with that spelling, and the case of a name in the data is the record's
// own (an NSEC next name is signed as written).
bool relativizeDataName(std::string_view inDomain, std::string& ioText) {
    // The last argument asks for the exact case: "ns.Example.COM." stays whole under the domain
    // "example.com.", while relativizeName would cut an owner name spelled that way.
    const std::size_t theHit = findDomainSuffix(ioText, 0, ioText.size(), inDomain, true);
    if (theHit == ioText.size()) return false;
    ioText.resize(theHit);
    fitText(ioText);
    return true;
}

bool startsWithText(std::string_view inText, std::size_t inAt, std::string_view inPrefix, bool inCaseSensitive) {
    // inAt must not exceed the size of the text, or the unsigned subtraction wraps. An empty
    // prefix counts as no match, so equalRecordData never skips an empty origin.
    if (inPrefix.empty() || inText.size() - inAt < inPrefix.size()) return false;
    return equalText(inText.substr(inAt, inPrefix.size()), inPrefix, inCaseSensitive);
}

}  // namespace

// ---- Shared texts ---------------------------------------------------------------------------

void qvResourceRecord::release(Node*& ioNode) noexcept {
    // fetch_sub returns the count from before the drop, so 1 means this was the last holder. The
    // acquire-release order makes every other thread's use of the node visible here before it is
    // deleted. Clearing the pointer afterwards makes a second call do nothing.
    if (ioNode && ioNode->itsRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete ioNode;
    ioNode = nullptr;
}

qvResourceRecord::Node* qvResourceRecord::share(Node* inNode) noexcept {
    // Relaxed order is enough to take a reference: the caller reaches the node through one that
    // already exists, so the count cannot fall to zero meanwhile.
    if (inNode) inNode->itsRefs.fetch_add(1, std::memory_order_relaxed);
    return inNode;
}

namespace {

// The texts made last on this thread, one table for TTLs and one for comments: a zone being
// read repeats a few TTLs and trailing comments over and over, and a record that takes a text
// from here shares its node instead of holding a copy. The table holds a reference to each
// node, so a node found here is never one that a record may change in place; nodes with
// properties never enter it.
template <typename Node>
class RecentTexts {
public:
    RecentTexts() = default;
    RecentTexts(const RecentTexts&) = delete;
    RecentTexts& operator=(const RecentTexts&) = delete;
    // At the end of the thread the table gives up only its own references; a node that some record
    // still holds lives on until that record lets go.
    ~RecentTexts() {
        for (Node*& theNode : itsNodes)
            if (theNode && theNode->itsRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete theNode;
    }

    // A node holding the text, with a reference taken for the caller.
    Node* get(std::string_view inText) {
        for (Node* theNode : itsNodes) {
            if (theNode && theNode->itsText == inText) {
                theNode->itsRefs.fetch_add(1, std::memory_order_relaxed);
                return theNode;
            }
        }
        Node* theNode = new Node;
        theNode->itsText.assign(inText);
        // A miss replaces the slot that was filled longest ago: itsNext runs from 0 to 7 and
        // starts over. A hit does not move it, so a text in frequent use is replaced in its turn
        // as well and then simply made anew.
        Node*& theSlot = itsNodes[itsNext];
        itsNext = (itsNext + 1) % kSlots;
        if (theSlot && theSlot->itsRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete theSlot;
        // One reference is the table's and one the caller's. A plain store will do, since no other
        // thread can know the node yet.
        theNode->itsRefs.store(2, std::memory_order_relaxed);
        theSlot = theNode;
        return theNode;
    }

private:
    static constexpr std::size_t kSlots = 8;
    Node* itsNodes[kSlots] = {};
    std::size_t itsNext = 0;
};

}  // namespace

void qvResourceRecord::setTTL(std::string_view inTTL) {
    // An absent TTL is held as a null pointer, never as a node with an empty text, and isEmpty
    // depends on that. An unchanged text returns here and keeps its node.
    if (itsTTL ? itsTTL->itsText == inTTL : inTTL.empty()) return;
    release(itsTTL);
    if (inTTL.empty()) return;
    // One table per thread needs no lock; only the counts inside the nodes are touched by several
    // threads.
    thread_local RecentTexts<Node> theRecent;
    itsTTL = theRecent.get(inTTL);
}

void qvResourceRecord::setComment(std::string_view inComment) {
    if (itsNote ? itsNote->itsText == inComment : inComment.empty()) return;
    // Comment and properties live in one node, so when there is a property list the text is
    // replaced inside the node, even by an empty one. Releasing the node, as below, would drop the
    // properties with it.
    if (itsNote && itsNote->itsProperties) {
        ownNote().itsText.assign(inComment);
        return;
    }
    release(itsNote);
    if (inComment.empty()) return;
    thread_local RecentTexts<Node> theRecent;
    itsNote = theRecent.get(inComment);
}

// Returns a node that this record alone holds: a new one if there was none, a copy if the count is
// not 1, otherwise the present one. A node still in a RecentTexts table carries the table's
// reference, so it is copied here and the table's text stays as it was.
qvResourceRecord::Node& qvResourceRecord::ownNote() {
    if (!itsNote) {
        itsNote = new Node;
    } else if (itsNote->itsRefs.load(std::memory_order_acquire) != 1) {
        // The unique_ptr holds the copy until it is complete, so if copying the text or the
        // properties throws, the half-made node is freed and the record keeps its old one.
        auto theCopy = std::make_unique<Node>();
        theCopy->itsText = itsNote->itsText;
        if (itsNote->itsProperties) theCopy->itsProperties = std::make_unique<qvProperties>(*itsNote->itsProperties);
        release(itsNote);
        itsNote = theCopy.release();
    }
    return *itsNote;
}

// ---- Construction -----------------------------------------------------------------------------

qvResourceRecord::qvResourceRecord(qvRecordCollection* inCollection, std::string_view inName, std::string_view inTTL,
                                   std::int32_t inType, std::string_view inData, std::string_view inComment,
                                   std::uint32_t inAging, bool inEnabled)
    : qvResourceRecord(inCollection, -1, inName, inTTL, inType, inData, inComment, inAging, inEnabled) {}

qvResourceRecord::qvResourceRecord(qvRecordCollection* inCollection, std::int32_t inRef, std::string_view inName,
                                   std::string_view inTTL, std::int32_t inType, std::string_view inData,
                                   std::string_view inComment, std::uint32_t inAging, bool inEnabled)
    : itsName(inName),
      itsData(inData),
      itsCollection(inCollection),
      itsRef(inRef),
      itsType(inType),
      itsAging(inAging),
      itsEnabled(inEnabled) {
    // Both setters first look at the present nodes, which the default member initialisers have
    // already set to null.
    setTTL(inTTL);
    setComment(inComment);
    // Without the test for an empty domain, relativizeName would take it as "." and cut the final
    // dot off the name.
    if (itsCollection && !itsCollection->getDomainName().empty()) {
        const std::string& theDomain = itsCollection->getDomainName();
        relativizeName(theDomain, itsName);
        relativizeData(theDomain, itsType, itsData);
    }
    // setData does not cut TXT strings, so a caller that stores long TXT data later has to pass it
    // through normalizeTxtData first.
    if (itsType == kTXTRecord) itsData = normalizeTxtData(inData, 255);
}

// Nodes without properties are shared; properties are copied, since a caller may still hold a
// reference into the other record's list and change it.
qvResourceRecord::Node* qvResourceRecord::copyNote(Node* inNote) {
    if (!inNote || !inNote->itsProperties) return share(inNote);
    auto theNote = std::make_unique<Node>();
    theNote->itsText = inNote->itsText;
    theNote->itsProperties = std::make_unique<qvProperties>(*inNote->itsProperties);
    return theNote.release();
}

qvResourceRecord::qvResourceRecord(const qvResourceRecord& inOther)
    : itsName(inOther.itsName),
      itsData(inOther.itsData),
      itsTTL(share(inOther.itsTTL)),
      itsNote(copyNote(inOther.itsNote)),
      itsRef(inOther.itsRef),
      itsType(inOther.itsType),
      itsAging(inOther.itsAging),
      itsFlag(inOther.itsFlag),
      itsEnabled(inOther.itsEnabled) {}

// Exchanging the node pointers for null hands the references over without touching the counts. The
// source is left with no TTL, comment or properties, but keeps its own collection pointer.
qvResourceRecord::qvResourceRecord(qvResourceRecord&& inOther) noexcept
    : itsName(std::move(inOther.itsName)),
      itsData(std::move(inOther.itsData)),
      itsTTL(std::exchange(inOther.itsTTL, nullptr)),
      itsNote(std::exchange(inOther.itsNote, nullptr)),
      itsRef(inOther.itsRef),
      itsType(inOther.itsType),
      itsAging(inOther.itsAging),
      itsFlag(inOther.itsFlag),
      itsEnabled(inOther.itsEnabled) {}

qvResourceRecord::qvResourceRecord() = default;

qvResourceRecord::~qvResourceRecord() {
    release(itsTTL);
    release(itsNote);
}

qvResourceRecord& qvResourceRecord::operator=(const qvResourceRecord& inOther) {
    if (this == &inOther) return *this;
    itsName = inOther.itsName;
    itsData = inOther.itsData;
    // The last step that can throw. It runs while the old nodes are still held, so a failure never
    // leaves the record pointing at a released node.
    Node* theNote = copyNote(inOther.itsNote);
    itsFlag = inOther.itsFlag;
    itsEnabled = inOther.itsEnabled;
    itsRef = inOther.itsRef;
    itsType = inOther.itsType;
    itsAging = inOther.itsAging;
    Node* theTTL = share(inOther.itsTTL);
    release(itsTTL);
    release(itsNote);
    itsTTL = theTTL;
    itsNote = theNote;
    return *this;
}

qvResourceRecord& qvResourceRecord::operator=(qvResourceRecord&& inOther) noexcept {
    if (this == &inOther) return *this;
    itsFlag = inOther.itsFlag;
    itsEnabled = inOther.itsEnabled;
    itsRef = inOther.itsRef;
    itsType = inOther.itsType;
    itsAging = inOther.itsAging;
    itsName = std::move(inOther.itsName);
    itsData = std::move(inOther.itsData);
    // After the swap the source holds this record's old nodes; releasing them there leaves it
    // without TTL, comment and properties.
    std::swap(itsTTL, inOther.itsTTL);
    std::swap(itsNote, inOther.itsNote);
    release(inOther.itsTTL);
    release(inOther.itsNote);
    return *this;
}

const qvProperties& qvResourceRecord::properties() const {
    // One empty list serves every record that has none, so reading through the const overload adds
    // no node.
    static const qvProperties kNoProperties;
    return itsNote && itsNote->itsProperties ? *itsNote->itsProperties : kNoProperties;
}

qvProperties& qvResourceRecord::properties() {
    // This overload is chosen for any non-const record, even when the caller only reads: the
    // record then gets a note node of its own and an empty list, and no longer shares its comment.
    // hasProperties or a const reference avoids that.
    Node& theNote = ownNote();
    if (!theNote.itsProperties) theNote.itsProperties = std::make_unique<qvProperties>();
    return *theNote.itsProperties;
}

bool qvResourceRecord::hasProperties() const {
    // The count is tested too, since a list that was created or emptied earlier stays in the node.
    return itsNote && itsNote->itsProperties && itsNote->itsProperties->getCount() > 0;
}

void qvResourceRecord::setProperties(const qvProperties& inProperties) {
    // Storing an empty list in a record without one would only create a node, so it is skipped.
    // Over an existing list the assignment goes ahead and empties it.
    if (inProperties.getCount() == 0 && !(itsNote && itsNote->itsProperties)) return;
    properties() = inProperties;
}

// ---- Setters ----------------------------------------------------------------------------------

void qvResourceRecord::setName(std::string_view inName) {
    // A collection adopting a record passes the record's own name to have it made relative.
    if (inName.data() != itsName.data() || inName.size() != itsName.size()) itsName.assign(inName);
    if (itsCollection) relativizeName(itsCollection->getDomainName(), itsName);
}

void qvResourceRecord::setName(std::string&& inName) {
    itsName = std::move(inName);
    if (itsCollection) relativizeName(itsCollection->getDomainName(), itsName);
}

void qvResourceRecord::setData(std::string_view inData) {
    itsData.assign(inData);
    if (itsCollection) relativizeData(itsCollection->getDomainName(), itsType, itsData);
}

void qvResourceRecord::setData(std::string&& inData) {
    itsData = std::move(inData);
    if (itsCollection) relativizeData(itsCollection->getDomainName(), itsType, itsData);
}

void qvResourceRecord::setDataField(std::uint32_t inIndex, std::string_view inText) {
    // The copy is needed for the cut below, and also keeps the text valid when inText views this
    // record's own data, which the append may move.
    std::string theText(inText);
    if (itsCollection && isDomainNameField(itsType, inIndex))
        relativizeDataName(itsCollection->getDomainName(), theText);
    // Find the field's start, appending TABs until it exists.
    std::size_t theStart = 0;
    for (std::uint32_t i = 0; i < inIndex; ++i) {
        const std::size_t theTab = itsData.find(kDataSeperator, theStart);
        if (theTab == std::string::npos) {
            // inIndex - i TABs are missing. For field 2 of the data "10" the first search fails at
            // i = 0, so two TABs are added and the new text goes in at position 4.
            itsData.append(inIndex - i, kDataSeperator);
            theStart = itsData.size();
            break;
        }
        theStart = theTab + 1;
    }
    std::size_t theEnd = itsData.find(kDataSeperator, theStart);
    if (theEnd == std::string::npos) theEnd = itsData.size();
    // The text goes in unescaped, so a TAB inside it would start a new field and move the later
    // ones up by one.
    itsData.replace(theStart, theEnd - theStart, theText);
}

void qvResourceRecord::setType(std::int32_t inType) {
    // Names in the data are cut and qualified by the layout of the type. Changing the type under a
    // collection could leave a relative name in a field that getDataField no longer qualifies.
    QV_ASSERT(!itsCollection);
    itsType = inType;
}

// ---- Data fields ------------------------------------------------------------------------------

std::uint32_t qvResourceRecord::countDataFields() const { return ::countDataFields(itsData); }

std::string qvResourceRecord::getDataField(std::uint32_t inIndex, bool inQualify) const {
    const std::string_view theField = getDataFieldText(itsData, inIndex);
    // The type alone would still mark a field of generic data as a name, and the domain would be
    // appended to a "\#" or a length.
    if (inQualify && isDomainNameField(itsType, inIndex) && !isGenericData(itsData)) return qualifyName(theField);
    return std::string(theField);
}

std::string_view getDataFieldText(std::string_view inData, std::uint32_t inIndex) noexcept {
    // Steps over inIndex TABs without splitting or copying. The result is a view into inData and
    // is valid only while that text stays unchanged. A missing field and an empty one look the
    // same to the caller.
    std::size_t theStart = 0;
    for (std::uint32_t i = 0; i < inIndex; ++i) {
        const std::size_t theTab = inData.find(kDataSeperator, theStart);
        if (theTab == std::string_view::npos) return {};
        theStart = theTab + 1;
    }
    const std::size_t theEnd = inData.find(kDataSeperator, theStart);
    return inData.substr(theStart, theEnd == std::string_view::npos ? std::string_view::npos : theEnd - theStart);
}

bool isDataFieldEmpty(std::string_view inData, std::uint32_t inIndex) noexcept {
    return getDataFieldText(inData, inIndex).empty();
}

std::uint32_t countDataFields(std::string_view inData) noexcept {
    // n TABs separate n + 1 fields, so empty data counts as one field.
    std::uint32_t theCount = 1;
    for (const char c : inData)
        if (c == kDataSeperator) ++theCount;
    return theCount;
}

std::string getDataFieldAbsolute(const qvResourceRecord& inRecord, std::uint32_t inIndex, const std::string& inOrigin) {
    const std::string_view theField = getDataFieldText(inRecord.data(), inIndex);
    if (!isDomainNameField(inRecord.type(), inIndex) || isGenericData(inRecord.data())) return std::string(theField);
    if (theField.empty() || theField == "@") return inOrigin;
    if (theField.back() == '.') return std::string(theField);
    std::string theName(theField);
    theName += '.';
    theName += inOrigin;
    return theName;
}

// ---- Names against a domain -------------------------------------------------------------------

bool relativizeName(std::string_view inDomain, std::string& ioText) {
    const std::size_t theHit = findDomainSuffix(ioText, 0, ioText.size(), inDomain);
    if (theHit == ioText.size()) return false;
    ioText.resize(theHit);
    fitText(ioText);
    return true;
}

bool relativizeDataField(std::string& ioData, std::string_view inDomain, std::uint32_t inIndex) {
    // The data is joined again only if the field was cut. An index beyond the last field is not an
    // error; the data just stays as it is.
    std::vector<std::string> theFields = splitFields(ioData);
    if (inIndex >= theFields.size()) return false;
    if (!relativizeDataName(inDomain, theFields[inIndex])) return false;
    ioData = joinFields(theFields);
    return true;
}

bool relativizeData(std::string_view inDomain, std::int32_t inType, std::string& ioData) {
    // Under an empty or root domain the names in data keep their final dot, so qualifyName treats
    // them as absolute and adds nothing.
    if (inDomain.empty() || inDomain == ".") return false;
    const std::uint32_t theFormat = recordTypeFormat(inType);
    switch (theFormat) {
        // The data is searched as one text here, without splitting: "10", TAB, "mail.example.com."
        // becomes "10", TAB, "mail".
        case 2:
        case 3:
        case 10:
            // Only the end can match: the last field, whose leading TAB counts as a boundary.
            relativizeDataName(inDomain, ioData);
            return true;
        case 4:
        case 8: {
            // The first two fields are both names and are cut in place. If the data starts with
            // "ns.example.com.", theEnd is 15 and theHit 2, so 13 characters go. theEnd must then
            // move to 2, where the TAB now is, so that the second field starts at 3.
            std::size_t theStart = 0;
            for (int theField = 0; theField < 2 && theStart <= ioData.size(); ++theField) {
                std::size_t theEnd = ioData.find(kDataSeperator, theStart);
                if (theEnd == std::string::npos) theEnd = ioData.size();
                const std::size_t theHit = findDomainSuffix(ioData, theStart, theEnd, inDomain, true);
                if (theHit != theEnd) {
                    ioData.erase(theHit, theEnd - theHit);
                    theEnd = theHit;
                }
                // No TAB follows, so there is no second field to cut.
                if (theEnd >= ioData.size()) break;
                theStart = theEnd + 1;
            }
            fitText(ioData);
            return true;
        }
        case 13: {
            std::vector<std::string> theFields = splitFields(ioData);
            bool theUnquoted = false;
            for (std::size_t i = 2; i <= 4 && i < theFields.size(); ++i) {
                if (qvStringUtils::isQuotedString(theFields[i])) {
                    theFields[i] = theFields[i].substr(1, theFields[i].size() - 2);
                    theUnquoted = true;
                }
            }
            // The unquoted fields must be back in ioData before the next call, which splits it
            // afresh. The quotes go whether or not field 5 ends in the domain.
            if (theUnquoted) ioData = joinFields(theFields);
            return relativizeDataField(ioData, inDomain, 5);
        }
        case 19: return relativizeDataField(ioData, inDomain, 7);
        case 21: return relativizeDataField(ioData, inDomain, 0);
        default: return false;
    }
}

// The domain may differ from that of the record's collection. A record without a collection works
// as well: its null pointer is put back at the end.
bool relativizeNameAndData(qvResourceRecord& ioRecord, std::string_view inDomain) {
    std::string theName = ioRecord.name();
    const bool theNameChanged = relativizeName(inDomain, theName);
    std::string theData = ioRecord.data();
    const bool theDataChanged = relativizeData(inDomain, ioRecord.type(), theData);
    // Through a free-standing copy of the texts: the setters would relativise once more.
    qvRecordCollection* theCollection = ioRecord.collection();
    ioRecord.setCollection(nullptr);
    ioRecord.setName(std::move(theName));
    ioRecord.setData(std::move(theData));
    ioRecord.setCollection(theCollection);
    return theNameChanged || theDataChanged;
}

bool qvResourceRecord::makeRelative(std::string& ioText) const {
    if (!itsCollection) return false;
    return relativizeName(itsCollection->getDomainName(), ioText);
}

bool qvResourceRecord::relativizeOwnData() {
    if (!itsCollection) return false;
    return relativizeData(itsCollection->getDomainName(), itsType, itsData);
}

std::string qvResourceRecord::qualifyName(std::string_view inText) const {
    // A text that ends in a dot is absolute already, and without a collection there is no domain
    // to add; both come back unchanged.
    if (!itsCollection || (!inText.empty() && inText.back() == '.')) return std::string(inText);
    const std::string& theDomain = itsCollection->getDomainName();
    QV_ASSERT(!itsCollection->getDomainName().empty());
    if (inText.empty()) return theDomain;
    std::string theName(inText);
    if (theDomain.empty() || theDomain.front() != '.') theName += '.';
    theName += theDomain;
    return theName;
}

// ---- TTL and normalisation --------------------------------------------------------------------

std::int32_t qvResourceRecord::getTTLValue() const {
    if (ttl().empty()) return -1;
    std::int32_t theSeconds = -1;
    if (!qvStringUtils::strToTTL(ttl(), theSeconds)) return -1;
    return theSeconds;
}

void qvResourceRecord::normalize() {
    std::int32_t theSeconds = -1;
    // A text that is a plain number already, or that strToTTL cannot read, keeps its spelling.
    if (!ttl().empty() && !qvStringUtils::isNumber(ttl().c_str()) && qvStringUtils::strToTTL(ttl(), theSeconds))
        setTTL(std::to_string(theSeconds));
    if (itsType != kSOARecord) return;
    const std::uint32_t theCount = countDataFields();
    // Fields 0 to 2 of an SOA are its two names and the serial, which stay as written; the timers
    // start at field 3.
    if (theCount <= 3) return;
    for (std::uint32_t i = 3; i < theCount; ++i) {
        // A copy, since isNumber needs a terminated string and setDataField rewrites the data that
        // the view points into. Putting a number in place of a field adds no TAB, so theCount
        // stays right during the loop.
        const std::string theField(getDataFieldText(itsData, i));
        if (theField.empty() || qvStringUtils::isNumber(theField.c_str())) continue;
        if (qvStringUtils::strToTTL(theField, theSeconds)) setDataField(i, std::to_string(theSeconds));
    }
}

std::string normalizeTxtData(std::string_view inData, std::size_t inMaximum) {
    // Zero means no limit; returning here also keeps it out of the division below.
    if (inMaximum == 0) return std::string(inData);
    // Most data already fits: leave it untouched without splitting. A string is measured in the
    // octets it stands for, as the wire holds it; a TAB that an escape does not take ends it.
    const std::size_t theSize = inData.size();
    bool theFits = true;
    std::size_t theOctets = 0;
    for (std::size_t i = 0; i < theSize && theFits;) {
        if (inData[i] == kDataSeperator) {
            theOctets = 0;
            ++i;
            continue;
        }
        // The text "\065" moves i by four characters and the count by one octet. Because i always
        // lands on the start of a unit, the TAB test above never sees a TAB that belongs to an
        // escape.
        i += octetTextLength(inData, i);
        theFits = ++theOctets <= inMaximum;
    }
    if (theFits) return std::string(inData);

    std::string theResult;
    // Each added TAB follows inMaximum octets of at least one character each, so this much room is
    // enough for all of them.
    theResult.reserve(theSize + theSize / inMaximum + 1);
    theOctets = 0;
    for (std::size_t i = 0; i < theSize;) {
        if (inData[i] == kDataSeperator) {
            theResult += kDataSeperator;
            theOctets = 0;
            ++i;
            continue;
        }
        // The cut waits until another octet follows. With a maximum of 255, 300 plain characters
        // become 255, a TAB and 45, while exactly 255 get no TAB and so no empty string at the
        // end.
        if (theOctets == inMaximum) {
            theResult += kDataSeperator;
            theOctets = 0;
        }
        const std::size_t theLength = octetTextLength(inData, i);
        theResult.append(inData.substr(i, theLength));
        i += theLength;
        ++theOctets;
    }
    return theResult;
}

// ---- Comparison and hashing -------------------------------------------------------------------

bool qvResourceRecord::equal(const qvResourceRecord& inFirst, const qvResourceRecord& inSecond, bool inCaseSensitive,
                             bool inIgnoreComment, bool inIgnoreEnabled, bool inIgnoreTTL) {
    // Comment and empty lines count as one kind here and are compared by comment alone, with case;
    // the four switches have no effect on them.
    if (::isCommentOrEmptyLine(inFirst.itsType))
        return ::isCommentOrEmptyLine(inSecond.itsType) && inFirst.comment() == inSecond.comment();
    if (inFirst.itsType != inSecond.itsType) return false;
    if (!equalText(inFirst.itsName, inSecond.itsName, inCaseSensitive)) return false;
    if (!equalText(inFirst.itsData, inSecond.itsData, inCaseSensitive)) return false;
    if (!inIgnoreTTL && !equalText(inFirst.ttl(), inSecond.ttl(), inCaseSensitive)) return false;
    if (!inIgnoreComment && !qvStringUtils::equalStringNoCase(inFirst.comment(), inSecond.comment())) return false;
    if (!inIgnoreEnabled && inFirst.itsEnabled != inSecond.itsEnabled) return false;
    return true;
}

bool qvResourceRecord::operator<(const qvResourceRecord& inOther) const {
    if (const int c = compareLowered(itsName, inOther.itsName)) return c < 0;
    if (itsType != inOther.itsType) return itsType < inOther.itsType;
    if (const int c = compareLowered(itsData, inOther.itsData)) return c < 0;
    if (const int c = compareLowered(ttl(), inOther.ttl())) return c < 0;
    if (const int c = compareLowered(comment(), inOther.comment())) return c < 0;
    // With everything else the same, an enabled record sorts before a disabled one. Ref, aging and
    // properties take no part, so records that differ only there are equivalent in this order.
    return itsEnabled && !inOther.itsEnabled;
}

namespace {

// ASCII lower case by table: the hash of every record of a zone is taken at each load.
constexpr std::array<unsigned char, 256> kLowered = [] {
    std::array<unsigned char, 256> theTable{};
    for (int c = 0; c < 256; ++c) theTable[c] = static_cast<unsigned char>(lower(static_cast<char>(c)));
    return theTable;
}();

}  // namespace

std::uint32_t hashRecord(std::string_view inName, std::int32_t inType, std::string_view inData) noexcept {
    std::uint32_t theHash = 2166136261u;
    const auto mix = [&theHash](unsigned char inByte) {
        // FNV-1a takes the XOR before the multiplication; swapping the two would change every
        // hash. The unsigned product is meant to wrap at 32 bits.
        theHash ^= inByte;
        theHash *= 16777619u;
    };
    // Nothing marks the border between name and data, so "ab" with "c" hashes like "a" with "bc"
    // for the same type; equal hashes still need a real comparison. Relative and absolute
    // spellings of one name give different input, so compare hashes only between records held in
    // the same form.
    for (const char c : inName) mix(kLowered[static_cast<unsigned char>(c)]);
    for (const char c : inData) mix(kLowered[static_cast<unsigned char>(c)]);
    mix(static_cast<unsigned char>((inType >> 8) & 255));
    mix(static_cast<unsigned char>(inType & 255));
    return theHash;
}

std::uint32_t qvResourceRecord::hash() const { return hashRecord(itsName, itsType, itsData); }

// Walks both texts in step and counts the TABs passed to know the field. Where the texts part
// inside a name field, it tries to skip the origin on one side and then goes on; a difference in
// any other field ends the comparison.
bool equalRecordData(std::string_view inOrigin, std::int32_t inType, std::string_view inData1,
                     std::string_view inData2, bool inCaseSensitive) {
    const auto same = [inCaseSensitive](char a, char b) { return inCaseSensitive ? a == b : lower(a) == lower(b); };
    const std::size_t n1 = inData1.size();
    const std::size_t n2 = inData2.size();
    std::size_t i = 0;
    std::size_t j = 0;
    std::uint32_t theField = 0;
    for (;;) {
        if (i == n1 && j == n2) return true;
        if (i < n1 && j < n2 && same(inData1[i], inData2[j])) {
            if (inData1[i] == kDataSeperator) ++theField;
            ++i;
            ++j;
            continue;
        }
        if (!isDomainNameField(inType, theField)) return false;
        // "@" stands for the origin itself: against "example.com." it is stepped over here, the
        // origin is skipped in the other text below, and both are then at their end.
        if (i < n1 && inData1[i] == '@') ++i;
        if (j < n2 && inData2[j] == '@') ++j;
        if (i < n1 && inData1[i] == '.' && startsWithText(inData1, i + 1, inOrigin, inCaseSensitive))
            i += 1 + inOrigin.size();
        else if (j < n2 && inData2[j] == '.' && startsWithText(inData2, j + 1, inOrigin, inCaseSensitive))
            j += 1 + inOrigin.size();
        else if (startsWithText(inData1, i, inOrigin, inCaseSensitive))
            i += inOrigin.size();
        else if (startsWithText(inData2, j, inOrigin, inCaseSensitive))
            j += inOrigin.size();
        if (i == n1) return j == n2;
        // After a skip the texts must agree at once, so each pass of the loop either returns or
        // moves both positions forward, and the loop ends.
        if (j == n2 || !same(inData1[i], inData2[j])) return false;
        if (inData1[i] == kDataSeperator) ++theField;
        ++i;
        ++j;
    }
}

// ---- Queries ----------------------------------------------------------------------------------

bool qvResourceRecord::isEmpty(bool inIgnoreComment) const {
    // The null test is enough for the TTL, since setTTL never stores an empty text. The comment
    // must be read, because a node kept for its properties can hold an empty one.
    return itsName.empty() && !itsTTL && itsData.empty() && ::isCommentOrEmptyLine(itsType) &&
           (inIgnoreComment || comment().empty());
}

qvIPv6 qvResourceRecord::getAddress() const {
    if (!::isAddressRecord(itsType)) return qvIPv6();
    return qvIPv6(itsData);
}

bool qvResourceRecord::isWildcard() const {
    // The name is tested as stored: under the domain "example.com." the owner "*.example.com." is
    // held as "*", and "*.sub.example.com." as "*.sub".
    return ::isRecord(itsType) && (itsName == "*" || qvStringUtils::startsWithNoCase(itsName, "*."));
}

bool qvResourceRecord::matchesOwner(std::string_view inText, bool inIncludeAddresses) const {
    if (!::isRecord(itsType)) return false;
    if (::isAddressRecord(itsType) && !inIncludeAddresses) return false;
    // An empty name, which is the apex inside a collection, matches whatever text is given; a
    // record with a name never matches an empty text.
    if (itsName.empty()) return true;
    return !inText.empty() && qvStringUtils::equalStringNoCase(inText, itsName);
}

bool qvResourceRecord::isGeneratedOrAliasType() const {
    switch (itsType) {
        case kRRSIGRecord:
        case kNSECRecord:
        case kDNSKEYRecord:
        case kNSEC3Record:
        case kNSEC3PARAMRecord:
        case kDLVRecord:
        case kALIASRecord: return true;
        default: return false;
    }
}

// The name must be relative to the zone, with the empty text for the apex. The SRV prefixes end in
// a dot, so they match only a complete first label: "_ldap._tcp" matches and "_ldapx._tcp" does
// not. For NS the whole name has to be "_msdcs".
bool qvResourceRecord::isActiveDirectoryRecord(std::int32_t inType, std::string_view inName) {
    using qvStringUtils::startsWithNoCase;
    switch (inType) {
        case kARecord:
        case kAAAARecord:
            return inName.empty() || startsWithNoCase(inName, "DomainDnsZones") ||
                   startsWithNoCase(inName, "ForestDnsZones");
        case kNSRecord: return qvStringUtils::equalStringNoCase(inName, "_msdcs");
        case kSRVRecord:
            for (const char* thePrefix : {"_gc.", "_kerberos.", "_kpasswd.", "_ldap.", "_msdcs."})
                if (startsWithNoCase(inName, thePrefix)) return true;
            return false;
        default: return false;
    }
}
