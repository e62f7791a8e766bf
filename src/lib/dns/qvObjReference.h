#pragma once
// A reference to one object of the central server's data model: its object type and its id,
// with the table of object types and their names, and the text forms "{#4-#123}",
// "{DNSZone-#123}" and "dnsZones/123".

#include <cstdint>
#include <string>
#include <vector>

class qvObjReference {
public:
    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
    static constexpr std::uint32_t kLastType = 42;
    static constexpr std::uint32_t kDNSRecordType = 13;

    qvObjReference() = default;
    qvObjReference(std::uint32_t inType, std::uint32_t inId) : itsType(inType), itsId(inId) {}
    bool isEmpty() const { return itsType == 0 && itsId == kNoId; }
    bool operator==(const qvObjReference& inOther) const {
        return itsType == inOther.itsType && itsId == inOther.itsId;
    }

    std::uint32_t itsType = 0;
    std::uint32_t itsId = kNoId;

    // "{#type-#id}"; the empty reference gives "{#0-#0}".
    static std::string toString(const qvObjReference& inReference);

    // The names of a type; types above 42 are "Unknown" / "unknown".
    static std::string typeName(std::uint32_t inType);
    static std::string collectionName(std::uint32_t inType);
    static std::string displayName(std::uint32_t inType, bool inPlural);
    static std::string typeName(const qvObjReference& inReference) { return typeName(inReference.itsType); }
    static std::string collectionName(const qvObjReference& inReference) {
        return collectionName(inReference.itsType);
    }
    static std::string displayName(const qvObjReference& inReference, bool inPlural) {
        return displayName(inReference.itsType, inPlural);
    }
    static bool isUnusedType(std::uint32_t inType) { return inType == 15 || inType == 37; }

    // Look-ups by name, ASCII case ignored.
    static bool typeFromTypeName(const std::string& inName, std::uint32_t& outType);
    static bool typeFromCollectionName(const std::string& inName, std::uint32_t& outType);
    static bool typeFromDisplayName(const std::string& inName, std::uint32_t& outType);
    static std::uint32_t typeNumber(const std::string& inTypeName);
    static bool collectionNameOf(const std::string& inTypeName, std::string& outCollectionName);
    static bool typeNameOf(const std::string& inCollectionName, std::string& outTypeName);
    // Every name of column 0 (type), 1 (collection) or 2 (display), alias included, in the
    // maps' case-insensitive order.
    static std::vector<std::string> typeNames(int inColumn);

    static void makeReferences(std::uint32_t inType, const std::vector<std::uint32_t>& inIds,
                               std::vector<qvObjReference>& outReferences);

    // "{type-id}" with "#" before numbers; an id part without "#" comes back as the name text.
    static bool parseBraced(const std::string& inText, qvObjReference& ioReference, std::string& ioName);
    // The braced form, "collection/id" or "type/id", or a bare name.
    static bool parse(const std::string& inText, qvObjReference& outReference, std::string& outName);
    // The reference of a text that names one by number; the empty reference otherwise.
    static qvObjReference fromText(const std::string& inText);
    // A user's text ("dnsZones/123", "123", "www", "10.0.0.0/24") in braced form.
    static std::string normalize(const char* inText);
    // "{#4-#123}" as "dnsZones/123"; any other text unchanged.
    static std::string toPath(const std::string& inText);
};
