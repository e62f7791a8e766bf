#include "datastruct/qvField.h"
#include "foundation/qvException.h"
#include "foundation/qvXMLWriter.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// "" when the value is accepted, else the error text (code 2049 expected).
std::string validation(const qvFieldDef& inDef, const std::string& inValue, bool inCheckMandatory = true) {
    try {
        inDef.validate(inValue, inCheckMandatory);
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2049) << e.what();
        return e.what();
    }
    return "";
}

qvFieldDef typed(std::uint32_t inType, const char* inName = "Field") {
    qvFieldDef d;
    d.itsType = inType;
    d.itsName = inName;
    return d;
}

std::string xmlOf(const qvFieldDef& inDef, bool inWithID) {
    qvXMLStringWriter w;
    qvFieldDef::writeXML(inDef, w, inWithID);
    return w.getText();
}

}  // namespace

TEST(qvFieldTest, DefinitionWireRoundTrip) {
    qvFieldDef d;
    const std::vector<std::string> theItems{"one", "two", ""};
    d.setStringDefinition("srv.name", "Server name", "The name", "dflt", true, true, true, true, &theItems);
    d.itsMinimum = -7;
    d.itsMaximum = 1LL << 40;
    d.itsArrayMin = 1;
    d.itsArrayMax = 9;
    d.itsParentProperty = "srv";
    d.itsDefinedBy = "not sent";

    qvDynamicNetWriter w;
    std::vector<qvFieldDef> theList{d, qvFieldDef()};
    writeFieldDefList(w, theList);
    qvNetReader r(w.data(), w.length());
    qvFieldDefList theRead;
    readFieldDefList(r, theRead);
    EXPECT_EQ(r.remaining(), 0u);
    ASSERT_EQ(theRead.size(), 2u);
    qvFieldDef theExpected = d;
    theExpected.itsDefinedBy.clear();
    EXPECT_EQ(theRead[0], theExpected);
    EXPECT_EQ(theRead[1], qvFieldDef());

    // Reading into an existing definition appends to its items and keeps its definer.
    qvFieldDef theTarget;
    theTarget.itsListItems = {"kept"};
    theTarget.itsDefinedBy = "me";
    qvDynamicNetWriter w2;
    w2 << d;
    qvNetReader r2(w2.data(), w2.length());
    r2 >> theTarget;
    EXPECT_EQ(theTarget.itsListItems, (std::vector<std::string>{"kept", "one", "two", ""}));
    EXPECT_EQ(theTarget.itsDefinedBy, "me");

    // A count that the remaining bytes cannot hold is refused before anything is allocated.
    qvDynamicNetWriter w3;
    w3.writeUInt32(0x10000000);
    qvNetReader r3(w3.data(), w3.length());
    EXPECT_THROW(readFieldDefList(r3, theRead), std::out_of_range);
}

TEST(qvFieldTest, ValueWireRoundTrip) {
    const qvDHCPOptionValueList theValues{{"::6", "10.0.0.1,10.0.0.2", true}, {"name", "", false}};
    qvDynamicNetWriter w;
    writeOptionValueList(w, theValues);
    const std::string theBytes(reinterpret_cast<const char*>(w.data()), w.length());
    EXPECT_EQ(theBytes, std::string("\0\0\0\x02::6\0" "10.0.0.1,10.0.0.2\0\x01name\0\0\0", 34));
    qvNetReader r(w.data(), w.length());
    qvDHCPOptionValueList theRead;
    readOptionValueList(r, theRead);
    EXPECT_EQ(theRead, theValues);
}

TEST(qvFieldTest, Validation) {
    qvFieldDef theInt;
    theInt.setIntegerDefinition("i", "Count", "", "", false, false, -5, 5);
    EXPECT_EQ(validation(theInt, "-5"), "");
    EXPECT_EQ(validation(theInt, "-6"), "Value for Count should be between -5 and 5.");
    EXPECT_EQ(validation(theInt, "x"), "Value for Count is not a valid number.");
    qvFieldDef theUnsigned;
    theUnsigned.setIntegerDefinition("u", "Size", "", "", false, false, 0, 4294967295LL);
    EXPECT_EQ(validation(theUnsigned, "4294967295"), "");
    EXPECT_EQ(validation(theUnsigned, "4294967296"), "Value for Size is not a valid number.");
    EXPECT_EQ(validation(theUnsigned, "-1"), "Value for Size is not a valid number.");

    struct Case {
        std::uint32_t type;
        const char* value;
        const char* error;  // "" when accepted
    };
    const Case theCases[] = {
        {qvFieldDef::type_bool, "YES", ""},
        {qvFieldDef::type_bool, "Off", ""},
        {qvFieldDef::type_bool, "0", ""},
        {qvFieldDef::type_bool, "y", "Value for Field is not a valid boolean flag."},
        {qvFieldDef::type_ipv4, "0.0.0.0", "Value for Field is not a valid IPv4 address."},
        {qvFieldDef::type_ipv4, "10.0.0.1", ""},
        {qvFieldDef::type_ipv6, "10.0.0.1", "Value for Field is not a valid IPv6 address."},
        {qvFieldDef::type_ipv6, "2001:db8::1", ""},
        {qvFieldDef::type_ip, "10.0.0.1", ""},
        {qvFieldDef::type_ip, "2001:db8::1", ""},
        {qvFieldDef::type_ip, "host", "Value for Field is not a valid IP address."},
        {qvFieldDef::type_ip_or_host, "host.example.com.", ""},
        {qvFieldDef::type_ip_or_host, "::1", ""},
        {qvFieldDef::type_ip_or_host, "bad host", "Value for Field is neither a valid IP address nor a legal domain name."},
        {qvFieldDef::type_mask, "255.255.255.0", ""},
        {qvFieldDef::type_mask, "255.255.255.255", ""},
        {qvFieldDef::type_mask, "255.0.255.0", "Value for Field is not a valid subnet mask."},
        {qvFieldDef::type_mask, "0.0.0.0", "Value for Field is not a valid subnet mask."},
        {qvFieldDef::type_subnet, "10.1.2.0/24", ""},
        {qvFieldDef::type_subnet, "10.1.2.3/24", "\"10.1.2.3/24\" is not a legal subnet for Field."},
        {qvFieldDef::type_hexstr, "not hex at all", ""},
        {qvFieldDef::type_label, "anything", ""},
        {qvFieldDef::type_bool | qvFieldDef::type_array, "on", ""},
    };
    for (const Case& c : theCases) EXPECT_EQ(validation(typed(c.type), c.value), c.error) << c.type << " " << c.value;

    qvFieldDef theList;
    const std::vector<std::string> theItems{"Alpha", "Beta"};
    theList.setStringDefinition("s", "Mode", "", "", false, true, false, false, &theItems);
    EXPECT_EQ(validation(theList, "Beta"), "");
    EXPECT_EQ(validation(theList, "beta"), "Value \"beta\" is not valid for Mode.");
    EXPECT_EQ(validation(theList, ""), "Mode is mandatory.");
    EXPECT_EQ(validation(theList, "", false), "");
    qvFieldDef theFQDN;
    theFQDN.setStringDefinition("f", "Host", "", "", false, false, false, true);
    EXPECT_EQ(validation(theFQDN, "a.example.com."), "");
    EXPECT_EQ(validation(theFQDN, "a b"), "Value for Host is not a valid fully qualified domain name.");
    EXPECT_EQ(validation(theFQDN, "."), "Value for Host is not a valid fully qualified domain name.");
    qvFieldDef theStruct = typed(qvFieldDef::type_struct | qvFieldDef::type_str);
    EXPECT_EQ(validation(theStruct, "whatever"), "");

    try {
        typed(0x4000).validate("x", true);
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 261);
        EXPECT_NE(std::string(e.what()).find("Unknown field type: \"16384\"."), std::string::npos) << e.what();
    }
}

TEST(qvFieldTest, TypesAndSetters) {
    qvFieldDef d;
    EXPECT_EQ(qvFieldDef::typeName(typed(qvFieldDef::type_ipv6), false), "IPAddress");
    EXPECT_EQ(qvFieldDef::typeName(typed(qvFieldDef::type_ipv6), true), "IPv6Address");
    EXPECT_EQ(qvFieldDef::typeName(typed(qvFieldDef::type_radio | qvFieldDef::type_array), false), "String");
    EXPECT_EQ(qvFieldDef::typeName(typed(qvFieldDef::type_mask), false), "");
    EXPECT_EQ(qvFieldDef::typeFromName("Integer"), qvFieldDef::type_int);
    EXPECT_EQ(qvFieldDef::typeFromName("IPAddress"), qvFieldDef::type_ip);
    EXPECT_EQ(qvFieldDef::typeFromName("string"), 0u);

    d.setRadioDefinition("r", "Radio", {"a", "b"}, "desc", "a", true);
    EXPECT_EQ(d.itsType, qvFieldDef::type_radio);
    EXPECT_EQ(d.itsListItems.size(), 2u);
    d.setListItems("x;y;;z", ';');
    EXPECT_EQ(d.itsListItems, (std::vector<std::string>{"x", "y", "", "z"}));
    d.itsMandatory = true;
    d.setLabelDefinition("l", "Caption");
    EXPECT_EQ(d.itsType, qvFieldDef::type_label);
    EXPECT_TRUE(d.itsReadOnly);
    EXPECT_TRUE(d.itsMandatory);
    EXPECT_EQ(d.itsDescription, "desc");
    EXPECT_TRUE(d.itsListItems.empty());
    EXPECT_THROW(d.setListItems("a,b", ','), qvException);  // a label has no items
    EXPECT_THROW(qvFieldDef::checkValueType(qvFieldDef::type_array), qvException);
}

TEST(qvFieldTest, XMLForm) {
    qvFieldDef d;
    const std::vector<std::string> theItems{"a", "b"};
    d.setStringDefinition("", "Name", "", "a", false, true, true, false, &theItems);
    d.itsParentProperty = "p";
    d.itsDefinedBy = "user";
    EXPECT_EQ(xmlOf(d, true),
              "<propertyDefinition>\n\t<id></id>\n\t<name>Name</name>\n\t<type>String</type>\n\t<system>1</system>\n"
              "\t<mandatory>1</mandatory>\n\t<readOnly>0</readOnly>\n\t<multiLine>1</multiLine>\n"
              "\t<defaultValue>a</defaultValue>\n\t<listItems>\n\t\t<string>a</string>\n\t\t<string>b</string>\n"
              "\t</listItems>\n\t<parentProperty>p</parentProperty>\n\t<definedBy>user</definedBy>\n"
              "</propertyDefinition>");
    qvFieldDef theIPv6 = typed(qvFieldDef::type_ipv6, "V6");
    theIPv6.itsID = "x";
    theIPv6.itsMultiLine = true;  // only text fields are multi-line
    EXPECT_EQ(xmlOf(theIPv6, false),
              "<propertyDefinition>\n\t<name>V6</name>\n\t<type>IPAddress</type>\n\t<system>0</system>\n"
              "\t<mandatory>0</mandatory>\n\t<readOnly>0</readOnly>\n\t<multiLine>0</multiLine>\n"
              "\t<defaultValue></defaultValue>\n\t<listItems></listItems>\n</propertyDefinition>");

    qvXMLStringWriter w;
    EXPECT_THROW(qvFieldDef::writeXML(typed(0, "Bad"), w, false), qvException);
    EXPECT_EQ(w.getText(),
              "<propertyDefinition>\n\t<name>Bad</name>\n\t<type></type>\n\t<system>1</system>\n"
              "\t<mandatory>0</mandatory>");
}

TEST(qvFieldTest, BooleanWordsAndSuffixes) {
    bool b = true;
    for (const char* w : {"off", "FALSE", "No", "0"}) {
        b = true;
        EXPECT_TRUE(parseBooleanText(w, b)) << w;
        EXPECT_FALSE(b) << w;
    }
    for (const char* w : {"ON", "true", "yes", "1"}) {
        b = false;
        EXPECT_TRUE(parseBooleanText(w, b)) << w;
        EXPECT_TRUE(b) << w;
    }
    b = true;
    EXPECT_FALSE(parseBooleanText(" yes", b));
    EXPECT_FALSE(parseBooleanText("y", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(isBooleanText(""));

    EXPECT_EQ(stripNumericSuffix("name.12"), "name");
    EXPECT_EQ(stripNumericSuffix("a.b.3"), "a.b");
    EXPECT_EQ(stripNumericSuffix("name."), "name.");
    EXPECT_EQ(stripNumericSuffix("name.1a"), "name.1a");
    EXPECT_EQ(stripNumericSuffix(".12"), ".12");
    EXPECT_EQ(stripNumericSuffix("name12"), "name12");
    EXPECT_EQ(stripNumericSuffix(""), "");
}

TEST(qvFieldTest, ArrayValuesExpandAndJoinBack) {
    qvFieldDefList theDefs(3);
    theDefs[0].itsID = "::6";
    theDefs[0].itsType = qvFieldDef::type_ip | qvFieldDef::type_array;
    theDefs[1].itsID = "::15";
    theDefs[1].itsType = qvFieldDef::type_str;
    theDefs[2].itsID = "s";
    theDefs[2].itsType = qvFieldDef::type_struct;
    qvDHCPOptionValueList theValues{
        {"::6", "10.0.0.1, 10.0.0.2", true}, {"::15", "a,b", true}, {"::6", "x,y", false}, {"s", "z", true},
        {"::6", "", true}};
    expandArrayValues(theValues, theDefs);
    const qvDHCPOptionValueList theExpanded{{"::6", "", true},     {"::6.1", "10.0.0.1", true}, {"::6.2", "10.0.0.2", true},
                                            {"::15", "a,b", true}, {"::6", "x,y", false},       {"s", "z", true},
                                            {"::6", "", true}};
    EXPECT_EQ(theValues, theExpanded);

    qvXMLStringWriter w;
    writeDhcpOptionsXML(w, theValues, theDefs);
    EXPECT_EQ(w.getText(),
              "<dhcpOptions>\n\t<dhcpOption>\n\t\t<option>::6</option>\n\t\t<value>10.0.0.1,10.0.0.2</value>\n"
              "\t</dhcpOption>\n\t<dhcpOption>\n\t\t<option>::15</option>\n\t\t<value>a,b</value>\n\t</dhcpOption>\n"
              "\t<dhcpOption>\n\t\t<option>::6</option>\n\t\t<value>x,y</value>\n\t</dhcpOption>\n"
              "\t<dhcpOption>\n\t\t<option>::6</option>\n\t\t<value></value>\n\t</dhcpOption>\n</dhcpOptions>");
}

TEST(qvFieldTest, FieldValueTexts) {
    qvFieldDefList theDefs(5);
    theDefs[0].itsID = "s";
    theDefs[0].itsType = qvFieldDef::type_struct;
    theDefs[1].itsID = "s.text";
    theDefs[1].itsType = qvFieldDef::type_str;
    theDefs[1].itsDefaultValue = "d";
    theDefs[2].itsID = "s.flag";
    theDefs[2].itsType = qvFieldDef::type_bool;
    theDefs[3].itsID = "s.list";
    theDefs[3].itsType = qvFieldDef::type_int | qvFieldDef::type_array;
    theDefs[4].itsID = "other";
    theDefs[4].itsType = qvFieldDef::type_str;
    theDefs[4].itsDefaultValue = "same";

    const qvDHCPOptionValueList theValues{{"S.TEXT", "x", false}, {"s.flag", "", false}, {"s.list", "1", false},
                                          {"s.list.1", "2", false}, {"s.list.2", "3", false}, {"zz", "", false}};
    std::string theText;
    EXPECT_TRUE(buildFieldValueText(theDefs.begin(), theDefs.end(), theValues.begin(), theValues.end(), theText, ','));
    EXPECT_EQ(theText, "x 0 1,2,3");

    const qvDHCPOptionValueList theDefaults{{"s.text", "d", false}};
    theText.clear();
    EXPECT_FALSE(
        buildFieldValueText(theDefs.begin(), theDefs.end(), theDefaults.begin(), theDefaults.end(), theText, ','));
    EXPECT_EQ(theText, "d");

    theText.clear();
    const qvDHCPOptionValueList theElements{{"s.list", "", false}, {"s.list.1", "4", false}, {"S.LIST.2", "5", false}};
    EXPECT_TRUE(buildFieldValueText(theDefs.begin() + 3, theDefs.end(), theElements.begin(), theElements.end(),
                                    theText, ';'));
    EXPECT_EQ(theText, "4;5");

    const qvDHCPOptionValueList theSame{{"other", "same", false}};
    theText = "untouched";
    EXPECT_FALSE(buildFieldValueText(theDefs.begin() + 4, theDefs.end(), theSame.begin(), theSame.end(), theText, ','));
    EXPECT_EQ(theText, "untouched");
    EXPECT_FALSE(buildFieldValueText(theDefs.begin(), theDefs.end(), theSame.end(), theSame.end(), theText, ','));

    std::string theValue = "keep";
    EXPECT_FALSE(getPropertyValue(theValues, "s.text", theValue));  // exact case only
    EXPECT_EQ(theValue, "keep");
    EXPECT_TRUE(getPropertyValue(theValues, "S.TEXT", theValue));
    EXPECT_EQ(theValue, "x");
    EXPECT_EQ(getPropertyValueOr(theValues, "missing", "dflt"), "dflt");
    EXPECT_NE(findPropertyValue(theValues, "s.text", false), theValues.end());
}
