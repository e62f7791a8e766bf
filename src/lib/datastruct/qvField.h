#pragma once
// Typed field definitions and the values that go with them. The central server shows and edits
// settings whose shape it does not know in advance (server and scope properties, the fields of
// DHCP options): the daemon describes each with a qvFieldDef and carries each value as a
// qvDHCPOptionValue. Both are plain values with wire forms; a definition also has an XML form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class qvNetReader;
class qvNetWriter;
class qvXMLWriter;

class qvFieldDef {
public:
    // One base type, optionally with type_array (and type_struct for a structure's head).
    enum field_type : std::uint32_t {
        type_unknown = 0,
        type_str = 1,
        type_hexstr = 2,
        type_ip_or_host = 4,
        type_ip = 8,
        type_int = 16,
        type_bool = 32,
        type_radio = 64,
        type_array = 0x80,
        type_struct = 0x100,
        type_ipv4 = 512,
        type_ipv6 = 1024,
        type_mask = 2048,
        type_subnet = 4096,
        type_label = 0x8000,
    };

    // ---- Building ------------------------------------------------------------------------
    // Without a list the items are cleared.
    void setStringDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                             const std::string& inDefault, bool inReadOnly, bool inMandatory, bool inMultiLine,
                             bool inFQDN, const std::vector<std::string>* inListItems = nullptr);
    void setHexDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                          const std::string& inDefault, bool inReadOnly, bool inMandatory);
    void setIPOrHostDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                               const std::string& inDefault, bool inReadOnly, bool inMandatory);
    void setIPDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                         const std::string& inDefault, bool inReadOnly, bool inMandatory);
    void setIntegerDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                              const std::string& inDefault, bool inReadOnly, bool inMandatory, std::int64_t inMinimum,
                              std::int64_t inMaximum);
    void setBooleanDefinition(const std::string& inID, const std::string& inName, const std::string& inDescription,
                              const std::string& inDefault, bool inReadOnly, bool inMandatory);
    // The mandatory flag stays as it was.
    void setRadioDefinition(const std::string& inID, const std::string& inName,
                            const std::vector<std::string>& inListItems, const std::string& inDescription,
                            const std::string& inDefault, bool inReadOnly);
    // A read-only caption; description and mandatory flag stay as they were.
    void setLabelDefinition(const std::string& inID, const std::string& inName);
    // The items become the pieces of the text between separators (text and radio fields only).
    void setListItems(const std::string& inText, char inSeparator);

    // The internal error "Field type mismatch" when the type has none of the bits.
    void checkType(std::uint32_t inBits) const;
    // The same error for no base type (type_unknown or a bare type_array).
    static void checkValueType(std::uint32_t inType);

    // "String", "HexStr", "IPOrHostname", "IPAddress", "IPv6Address", "Integer", "Boolean"
    // (exact case); 0 for any other text.
    static std::uint32_t typeFromName(std::string_view inName);
    // The name of the base type; "" for the types without one.
    static std::string typeName(const qvFieldDef& inDefinition, bool inIPv6);

    // Returns when the value fits the definition; otherwise throws qvException 2049 with the
    // reason (an empty value only when mandatory and inCheckMandatory).
    void validate(const std::string& inValue, bool inCheckMandatory) const;
    static void writeXML(const qvFieldDef& inDefinition, qvXMLWriter& ioWriter, bool inWithID);
    static bool isSubnetValue(std::string_view inText);

    // ---- Access ---------------------------------------------------------------------------
    const std::string& getID() const { return itsID; }
    std::uint32_t getType() const { return itsType; }
    bool isStruct() const { return (itsType & type_struct) != 0; }
    bool isArray() const { return (itsType & type_array) != 0; }
    std::uint32_t getArrayMin() const { return itsArrayMin; }

    friend bool operator==(const qvFieldDef&, const qvFieldDef&) = default;

    std::string itsID;  // a structure member's id is the structure's id, "." and its own name
    std::uint32_t itsType = type_unknown;
    std::string itsName;  // the display name, quoted by messages
    std::string itsDescription;
    bool itsReadOnly = false;
    bool itsMandatory = false;
    std::string itsDefaultValue;
    std::int64_t itsMinimum = 0;
    std::int64_t itsMaximum = 4294967295LL;
    std::uint32_t itsArrayMin = 0;
    std::uint32_t itsArrayMax = 4294967295u;  // no limit
    bool itsMultiLine = false;
    bool itsFQDN = false;
    std::string itsParentProperty;
    std::vector<std::string> itsListItems;
    std::string itsDefinedBy;  // XML only, never on the wire
};

// The value of one property or option field. An element of an array value has the
// definition's id, "." and its position counted from 1.
struct qvDHCPOptionValue {
    std::string itsID;
    std::string itsValue;
    bool itsFlag = false;  // only flagged values are expanded; carried unchanged otherwise

    friend bool operator==(const qvDHCPOptionValue&, const qvDHCPOptionValue&) = default;
};

using qvFieldDefList = std::vector<qvFieldDef>;
using qvDHCPOptionValueList = std::vector<qvDHCPOptionValue>;

// ---- Wire forms ---------------------------------------------------------------------------
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvFieldDef& inDefinition);
// Stores into the definition; the items read are appended to those it holds, itsDefinedBy stays.
qvNetReader& operator>>(qvNetReader& ioReader, qvFieldDef& ioDefinition);
qvNetWriter& operator<<(qvNetWriter& ioWriter, const qvDHCPOptionValue& inValue);
qvNetReader& operator>>(qvNetReader& ioReader, qvDHCPOptionValue& ioValue);
// A 32-bit count followed by the entries. The count is checked against the bytes left.
void writeFieldDefList(qvNetWriter& ioWriter, const qvFieldDefList& inList);
void readFieldDefList(qvNetReader& ioReader, qvFieldDefList& outList);
void writeOptionValueList(qvNetWriter& ioWriter, const qvDHCPOptionValueList& inList);
void readOptionValueList(qvNetReader& ioReader, qvDHCPOptionValueList& outList);

// ---- Value lists --------------------------------------------------------------------------
qvDHCPOptionValueList::const_iterator findPropertyValue(const qvDHCPOptionValueList& inList, std::string_view inID,
                                                        bool inCaseSensitive = true);
qvDHCPOptionValueList::iterator findPropertyValue(qvDHCPOptionValueList& ioList, std::string_view inID,
                                                  bool inCaseSensitive = true);
bool getPropertyValue(const qvDHCPOptionValueList& inList, std::string_view inID, std::string& outValue);
std::string getPropertyValueOr(const qvDHCPOptionValueList& inList, std::string_view inID,
                               const std::string& inDefault);

// "off", "false", "no", "0" / "on", "true", "yes", "1", the whole text in any case; out is
// untouched for any other text.
bool parseBooleanText(std::string_view inText, bool& outValue);
bool isBooleanText(std::string_view inText);

// Splits every flagged, non-empty value of an array definition at "," into the entries
// id.1, id.2, … (trimmed) that follow it; the value's own text becomes empty.
void expandArrayValues(qvDHCPOptionValueList& ioValues, const qvFieldDefList& inDefinitions);
// The value text of the definition at inDef from the values from inValue on: a structure's
// members joined with blanks, an array's elements with inSeparator, otherwise the value when it
// differs from the default. True when there is something to write.
bool buildFieldValueText(qvFieldDefList::const_iterator inDef, qvFieldDefList::const_iterator inDefEnd,
                         qvDHCPOptionValueList::const_iterator inValue,
                         qvDHCPOptionValueList::const_iterator inValueEnd, std::string& outText, char inSeparator);
// The same with a separator of several characters between array elements.
bool buildFieldValueText(qvFieldDefList::const_iterator inDef, qvFieldDefList::const_iterator inDefEnd,
                         qvDHCPOptionValueList::const_iterator inValue,
                         qvDHCPOptionValueList::const_iterator inValueEnd, std::string& outText,
                         std::string_view inSeparator);
// <dhcpOptions><dhcpOption><option>id</option><value>text</value></dhcpOption>…</dhcpOptions>,
// array elements joined back with ",".
void writeDhcpOptionsXML(qvXMLWriter& ioWriter, const qvDHCPOptionValueList& inValues,
                         const qvFieldDefList& inDefinitions);
// <name>text</name>, also for an empty text.
void writeTextElement(qvXMLWriter& ioWriter, const char* inName, const std::string& inText);
// "name.12" gives "name"; a text that does not end in "." and digits stays as it is.
std::string stripNumericSuffix(const std::string& inText);
