#pragma once
// The ordered list of named text values: server properties, preferences, delegate settings and
// the name/value lists of the wire protocol. Keys compare without regard to ASCII letter case,
// every entry keeps the place where its key was first added, values are texts that the typed
// getters parse on every call, and a change flag tells the owner that the list must be saved or
// sent again. Keys may form a hierarchy with ':' ("sub-list name:key"), and whole sub-lists can
// be taken out, replaced or removed under their name.

#include "foundation/qvStringCompare.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class qvProperties {
public:
    using ValueMap = std::map<std::string, std::string, qvStringUtils::LessNoCase>;
    using Entry = ValueMap::value_type;

    qvProperties() = default;
    // Tab-separated "key, value, key, value …"; the result is always marked changed.
    explicit qvProperties(const std::string& inText);
    template <typename Compare>
    explicit qvProperties(const std::map<std::string, std::string, Compare>& inMap) {
        for (const auto& [theKey, theValue] : inMap) setValue(theKey, theValue);
    }
    qvProperties(const qvProperties& inOther);
    qvProperties& operator=(const qvProperties& inOther);
    qvProperties& assign(const qvProperties& inOther);
    void swap(qvProperties& ioOther) noexcept;

    // Names, counts, keys and values byte for byte, in key order; neither the change flag nor
    // the insertion order counts.
    bool operator==(const qvProperties& inOther) const;
    void merge(const qvProperties& inOther);

    // ---- reading ------------------------------------------------------------------------

    std::int32_t getCount() const { return static_cast<std::int32_t>(itsOrder.size()); }
    bool isChanged() const { return itsChanged; }
    // The entry at that place of the insertion order.
    bool getAt(std::int32_t inIndex, std::string& outKey, std::string& outValue) const;
    bool hasKey(std::string_view inKey) const;
    bool containsKey(std::string_view inKey) const { return hasKey(inKey); }
    bool getValue(std::string_view inKey, std::string& outValue) const;
    // The stored value, or a shared empty text when the key is missing.
    const std::string& getValue(std::string_view inKey) const;
    std::string getString(std::string_view inKey, const std::string& inDefault = std::string()) const;
    // Every key, in key order.
    void getKeys(std::vector<std::string>& outKeys) const;

    bool getInt(std::string_view inKey, std::int32_t& outValue) const;
    // The number clamped to [inMin, inMax]; the default (not clamped) when missing or no number.
    std::int32_t getIntClamped(std::string_view inKey, std::int32_t inDefault, std::int32_t inMin,
                               std::int32_t inMax) const;
    bool getUInt32(std::string_view inKey, std::uint32_t& outValue) const;
    bool getUInt16(std::string_view inKey, std::uint16_t& outValue) const;
    std::uint32_t getUIntClamped(std::string_view inKey, std::uint32_t inDefault, std::uint32_t inMin,
                                 std::uint32_t inMax) const;

    // A number, non-zero meaning true. The out form (a modifiable bool) reports whether the
    // value read; the form with a default (any other bool argument) returns the value.
    bool getBool(std::string_view inKey, bool& outValue) const;
    bool getBool(std::string_view inKey, const bool& inDefault) const;
    // "yes" and "true" in any case, or a number; anything else is false.
    bool getBoolWord(std::string_view inKey, bool& outValue) const;
    bool getBoolWord(std::string_view inKey, const bool& inDefault) const;

    bool getList(std::string_view inKey, std::list<std::string>& outList, char inSeparator) const;
    bool getVector(std::string_view inKey, std::vector<std::string>& outList, char inSeparator) const;

    // The first entry in key order whose key is inKey or begins with inKey followed by ':'.
    const Entry* findEntry(std::string_view inKey) const;
    bool findValue(std::string_view inKey, std::string& outValue) const;

    // ---- writing ------------------------------------------------------------------------

    // Replaces the value of an existing key (keeping its spelling and place) or appends a new
    // entry; storing the same bytes again changes nothing.
    void setValue(std::string_view inKey, std::string_view inValue);
    void setFoundValue(std::string_view inKey, std::string_view inValue);
    bool removeKey(std::string_view inKey);
    void removeFound(std::string_view inKey);
    void clear();
    void setChanged(bool inChanged) { itsChanged = inChanged; }
    // Pairs of fields at the separator, an odd last field being a key with an empty value.
    void fromText(std::string_view inText, bool inClearFirst, char inSeparator);

    const std::string& getName() const { return itsName; }
    void setName(const std::string& inName) { itsName = inName; }

    // ---- sub-lists ----------------------------------------------------------------------

    // The entries under "inName:", without that prefix, in insertion or key order; the target
    // is emptied and named inName first. True when it received any entry.
    bool getSubProperties(const std::string& inName, qvProperties& outTarget, bool inInsertionOrder) const;
    // Replaces every entry under the sub-list's name by the sub-list's entries.
    void setSubProperties(const qvProperties& inSub);
    void removeSubProperties(const std::string& inName);

private:
    ValueMap::iterator eraseEntry(ValueMap::iterator inEntry);

    ValueMap itsValues;
    std::vector<ValueMap::iterator> itsOrder;
    std::string itsName;
    bool itsChanged = false;
};
