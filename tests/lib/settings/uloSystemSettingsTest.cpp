#include "settings/uloSystemSettings.h"

#include "foundation/qvException.h"
#include "foundation/qvSecret.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

// "" when accepted, else the 2049 text (another code fails the test).
std::string refusal(const std::function<void()>& inChange) {
    try {
        inChange();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 2049) << e.what();
        return e.what();
    }
    return "";
}

std::string bytesOf(const uloSystemSettings& inSettings) {
    qvDynamicNetWriter w;
    w << inSettings;
    return std::string(reinterpret_cast<const char*>(w.data()), w.length());
}

std::string pairs(std::uint32_t inCount, const std::string& inBody) {
    qvDynamicNetWriter w;
    w.writeUInt32(inCount);
    w.writeBytes(inBody.data(), static_cast<std::uint32_t>(inBody.size()));
    return std::string(reinterpret_cast<const char*>(w.data()), w.length());
}

}  // namespace

TEST(uloSystemSettingsTest, SetValueByTypeAndValue) {
    struct Case {
        const char* name;
        const char* value;
        const char* stored;  // null: refused with the text below
        const char* error;
    } const kCases[] = {
        {"checkLeaseNames", "yes", "1", nullptr},
        {"checkLeaseNames", "TRUE", "1", nullptr},
        {"checkLeaseNames", "0", "0", nullptr},
        {"checkLeaseNames", "12", "1", nullptr},
        {"checkLeaseNames", "", nullptr, "\"\" is not a legal boolean value."},
        {"checkLeaseNames", "maybe", nullptr, "\"maybe\" is not a legal boolean value."},
        {"SNMPTrapPort", "+7", "+7", nullptr},
        {"SNMPTrapPort", "", "", nullptr},
        {"SNMPTrapPort", "4294967295", "4294967295", nullptr},
        {"SNMPTrapPort", "-1", nullptr, "\"-1\" is not a legal number."},
        {"SNMPTrapPort", "4294967296", nullptr, "\"4294967296\" is not a legal number."},
        {"SNMPTrapPort", "7a", nullptr, "\"7a\" is not a legal number."},
        {"placeSubrangesInFolder", "2", "2", nullptr},
        {"placeSubrangesInFolder", "", "", nullptr},
        {"placeSubrangesInFolder", "3", nullptr, "\"3\" is not a legal tristate value."},
        {"placeSubrangesInFolder", "x", nullptr, "\"x\" is not a legal tristate value."},
        {"SOARecordRefresh", "1W2D", "1W2D", nullptr},
        {"SOARecordRefresh", "3600", "3600", nullptr},
        {"SOARecordRefresh", "", "", nullptr},
        {"SOARecordRefresh", "W1", nullptr, "\"W1\" is not a legal TTL value."},
        {"webServerHost", "any text at all", "any text at all", nullptr},
        {"RunCommandsFromDirectory", "", "", nullptr},
        {"RunCommandsFromDirectory", "/tmp",
         nullptr, "The deprecated system setting \"RunCommandsFromDirectory\" can only be cleared."},
        {"noSuchSetting", "1", nullptr, "System setting \"noSuchSetting\" does not exist."},
        {"checkunderscoresinhostsnames", "1", nullptr,
         "System setting \"checkunderscoresinhostsnames\" does not exist."},
    };
    for (const Case& c : kCases) {
        uloSystemSettings s;
        const bool theRegistered = s.values().count(c.name) > 0;
        const std::string theBefore = theRegistered ? s.getValue(c.name) : "";
        EXPECT_EQ(refusal([&] { s.setValue(c.name, std::string(c.value)); }), c.error ? c.error : "")
            << c.name << "=" << c.value;
        if (c.stored)
            EXPECT_EQ(s.getValue(c.name), c.stored) << c.name << "=" << c.value;
        else if (theRegistered)
            EXPECT_EQ(s.getValue(c.name), theBefore) << "a refused value changed " << c.name;
    }
}

TEST(uloSystemSettingsTest, PasswordsAreStoredEncryptedAndTheMaskKeepsThem) {
    uloSystemSettings s;
    s.setValue("webProxyPassword", std::string("s3cret pass"));
    const std::string theStored = s.getValue("webProxyPassword");
    EXPECT_NE(theStored, "s3cret pass");
    EXPECT_EQ(qv::crypto::getEnvelopeVersion(theStored), 3);
    EXPECT_EQ(uloSystemSettings::decryptValue(theStored), "s3cret pass");
    s.setValue("webProxyPassword", std::string(uloSystemSettings::kMask));
    EXPECT_EQ(s.getValue("webProxyPassword"), theStored);
    for (const char* theText : {"x", "**********x", "*********", "ünïcode\tand tab"}) {
        s.setValue("webProxyPassword", std::string(theText));
        EXPECT_EQ(uloSystemSettings::decryptValue(s.getValue("webProxyPassword")), theText);
    }
    s.setValue("webProxyPassword", std::string());
    EXPECT_EQ(s.getValue("webProxyPassword"), "");
    EXPECT_EQ(uloSystemSettings::decryptValue(""), "");
}

TEST(uloSystemSettingsTest, OverloadsAndTypedSetters) {
    uloSystemSettings s;
    EXPECT_THROW(s.setValue("webServerHost", static_cast<const char*>(nullptr)), std::logic_error);
    s.setValue("SNMPTrapPort", std::uint32_t{4000000000u});
    EXPECT_EQ(s.getValue("SNMPTrapPort"), "4000000000");
    s.setValue("SNMPTrapPort", std::uint16_t{65535});
    EXPECT_EQ(s.getNumberValue("SNMPTrapPort"), 65535u);
    s.setValue("checkLeaseNames", false);
    EXPECT_EQ(s.getValue("checkLeaseNames"), "0");
    s.setValue("webServerHost", "host.example");
    EXPECT_EQ(s.getValue("webServerHost"), "host.example");

    struct Bound {
        std::function<void()> change;
        std::string error;
    } const kBounds[] = {
        {[&] { s.setPasswordConstraintMinimumLength(4); }, ""},
        {[&] { s.setPasswordConstraintMinimumLength(100); }, ""},
        {[&] { s.setPasswordConstraintMinimumLength(3); }, "Minimum password length must be between 4 and 100 characters."},
        {[&] { s.setPasswordConstraintMinimumLength(101); }, "Minimum password length must be between 4 and 100 characters."},
        {[&] { s.setMaximumLogFileSize(20); }, ""},
        {[&] { s.setMaximumLogFileSize(19); }, "Log file size cannot be less than 20MB."},
        {[&] { s.setSSLCertificatePolicy("Strict"); }, ""},
        {[&] { s.setSSLCertificatePolicy("strict"); },
         "\"strict\" is not a valid SSLCertificatePolicy. Permissive and Strict are supported values."},
    };
    for (const Bound& b : kBounds) EXPECT_EQ(refusal(b.change), b.error);
    EXPECT_EQ(s.getPasswordConstraintMinimumLength(), 100u);
    EXPECT_EQ(s.getValue("maximumLogFileSize"), "20");
    EXPECT_EQ(s.getSSLCertificatePolicy(), "Strict");
    s.setRequireUserAdminToListIdentities(false);
    EXPECT_FALSE(s.isUserAdminRequiredToListIdentities());
    s.setCARootKey("-----BEGIN KEY-----");
    EXPECT_EQ(s.getCARootKey(), "-----BEGIN KEY-----");
}

TEST(uloSystemSettingsTest, ReadingRules) {
    uloSystemSettings s;
    s.setValue("SOAPLoggingFrequency", std::string());
    EXPECT_EQ(s.getNumberValue("SOAPLoggingFrequency"), 0xFFFFFFFFu);
    EXPECT_EQ(s.getNumberValue("merakiConfigurationSyncInterval"), 900u);
    EXPECT_TRUE(s.isIncrementalMerakiSyncEnabled());
    EXPECT_FALSE(s.getBoolValue("disableHealthChecks"));
    s.setValue("webServerHost", std::string());
    EXPECT_TRUE(s.getBoolValue("webServerHost"));
    s.setValue("webServerHost", std::string("true"));
    try {
        (void)s.getBoolValue("webServerHost");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Trying to convert string to integer: true");
    }
    EXPECT_THROW((void)s.getValue("nope"), qvException);
    EXPECT_THROW((void)s.getType("nope"), qvException);

    qvtest::TempDir theDir;
    EXPECT_EQ(s.getCACertificateFile(), "");
    s.setValue("SSLCARootCertificate", theDir.file("missing.pem"));
    EXPECT_EQ(s.getCACertificateFile(), "");
    qvtest::writeFile(theDir.file("ca.pem"), "pem");
    s.setValue("SSLCARootCertificate", theDir.file("ca.pem"));
    EXPECT_EQ(s.getCACertificateFile(), theDir.file("ca.pem"));
}

TEST(uloSystemSettingsTest, ConstructionFromAMap) {
    const uloSystemSettings s(std::map<std::string, std::string>{
        {"SNMPTrapPort", "x"}, {"webServerHost", "h"}, {"unknown", "1"}, {"RunCommandsFromDirectory", "/bin"}});
    EXPECT_EQ(s.getValue("SNMPTrapPort"), "");
    EXPECT_EQ(s.getValue("webServerHost"), "h");
    EXPECT_EQ(s.getValue("RunCommandsFromDirectory"), "");
    EXPECT_EQ(s.size(), 107u);
    try {
        const uloSystemSettings theBad(std::map<std::string, std::string>{{"checkLeaseNames", "perhaps"}});
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_STREQ(e.what(), "\"\" is not a legal boolean value.");
    }
}

TEST(uloSystemSettingsTest, CatalogueSpotValues) {
    const uloSystemSettings s;
    EXPECT_EQ(s.size(), 107u);
    EXPECT_EQ(s.getValue("SNMPTrapPort"), "162");
    EXPECT_EQ(s.getValue("SOARecordRefresh"), "8H");
    EXPECT_EQ(s.getValue("passwordConstraintMinimumLength"), "12");
    EXPECT_EQ(s.getValue("webProxyPort"), "");
    EXPECT_EQ(s.getValue("SNMPTrapCommunity"), "quartzhive");
    EXPECT_EQ(s.getValue("addressInUseCustomFields"), "All IP Address Custom Fields");
    EXPECT_EQ(s.getType("showSaveCommentsInWeb"), kNumber);
    EXPECT_EQ(s.getType("placeSubrangesInFolder"), kTristate);
    EXPECT_EQ(s.getType("syncScopeAndRangeNames"), kTristate);
    EXPECT_EQ(s.getType("defaultTTLValueForRecordsInMultiDNS"), kTTL);
    EXPECT_EQ(s.getType("webProxyPort"), kText);
    EXPECT_EQ(s.getType("webProxyPassword"), kPassword);
    EXPECT_EQ(s.getDescription("caRootKey"), s.getDescription("caRootCert"));
    EXPECT_EQ(s.getDescription("caIntermediateKey"), s.getDescription("caIntermediateCert"));
    EXPECT_EQ(s.getDescription("treatAddressRecordsAsApex"),
              "Include A/AAAA records when checking for \"Edit apex records\" access");
    EXPECT_EQ(s.getDescription("openScopeSubrangesAsScopes"), "");
    EXPECT_TRUE(s.isVisible("checkUnderscoresInHostsNames"));
    EXPECT_FALSE(s.isVisible("caRootCert"));
    EXPECT_NO_THROW((void)s.getValue("named-CheckconfTimeout"));

    std::vector<std::string> thePrivate;
    for (const auto& [theName, theValue] : s.values())
        if (s.isPrivate(theName)) thePrivate.push_back(theName);
    EXPECT_EQ(thePrivate, (std::vector<std::string>{"caIntermediateKey", "caRootKey", "webProxyPassword"}));
    const uloSystemSettings thePublic = s.withoutPrivateSettings();
    EXPECT_EQ(thePublic.size(), 104u);
    EXPECT_THROW((void)thePublic.getValue("caRootKey"), qvException);
    EXPECT_EQ(thePublic.getDescription("caRootCert"), "Central CA root certificate, PEM-encoded");

    // Every boolean default is a stored boolean, every other default passes its own check.
    std::size_t theCount = 0;
    const uloCatalogueEntry* theCatalogue = systemSettingsCatalogue(theCount);
    for (std::size_t i = 0; i < theCount; ++i) {
        uloSystemSettings theCopy;
        EXPECT_NO_THROW(theCopy.setValue(theCatalogue[i].itsName, std::string(theCatalogue[i].itsDefault)))
            << theCatalogue[i].itsName;
        if (theCatalogue[i].itsType != kPassword)
            EXPECT_EQ(theCopy.getValue(theCatalogue[i].itsName), theCatalogue[i].itsDefault);
        if (theCatalogue[i].itsType == kBoolean) EXPECT_FALSE(theCatalogue[i].itsPrivate);
    }
}

TEST(uloSystemSettingsTest, ChecksReportOnlyAtLevelSix) {
    qvtest::LogCapture theLog(qvLevelToSeverity(6));
    uloSystemSettings s;
    // Every name of the catalogue registers once: the duplicate check stays silent.
    EXPECT_FALSE(theLog->contains("Assertion failed")) << theLog->all();
    s.setValue("SSLCertificatePolicy", std::string("Lenient"));
    EXPECT_EQ(s.getSSLCertificatePolicy(), "Lenient");
    EXPECT_EQ(theLog->count("policy == \"Permissive\" || policy == \"Strict\""), 1u) << theLog->all();
    theLog->setThreshold(qvLevelToSeverity(5));
    EXPECT_EQ(s.getSSLCertificatePolicy(), "Lenient");
    EXPECT_EQ(theLog->count("Assertion failed"), 1u) << theLog->all();
}

TEST(uloSystemSettingsTest, NetFormOfADefaultObject) {
    const uloSystemSettings s;
    const std::string theBytes = bytesOf(s);
    qvNetReader r(theBytes.data(), static_cast<std::uint32_t>(theBytes.size()));
    ASSERT_EQ(r.readUInt32(), 107u);
    std::string thePrevious;
    for (int i = 0; i < 107; ++i) {
        const std::string theName = r.readString();
        const std::string theValue = r.readString();
        if (i == 0) EXPECT_EQ(theName, "RunCommandsFromDirectory");
        EXPECT_LT(thePrevious, theName);  // byte-wise order
        EXPECT_EQ(theValue, s.getValue(theName));
        thePrevious = theName;
    }
    EXPECT_EQ(r.remaining(), 0u);
    uloSystemSettings theRead;
    qvNetReader r2(theBytes.data(), static_cast<std::uint32_t>(theBytes.size()));
    r2 >> theRead;
    EXPECT_EQ(theRead.values(), s.values());
    uloSystemSettings theZero;
    const std::string theEmpty = pairs(0, "");
    qvNetReader r3(theEmpty.data(), 4);
    r3 >> theZero;
    EXPECT_EQ(theZero.values(), s.values());
}

TEST(uloSystemSettingsTest, ReadingTakesValuesAsTheyStand) {
    uloSystemSettings s;
    s.setValue("webProxyPassword", std::string("pw"));
    s.setValue("caRootKey", std::string("KEY"));
    const std::string theStored = s.getValue("webProxyPassword");
    const std::string theBytes = bytesOf(s);
    // Private values travel as stored: the password in its envelope, the key as given.
    EXPECT_NE(theBytes.find(std::string("webProxyPassword\0", 17) + theStored), std::string::npos);
    EXPECT_NE(theBytes.find(std::string("caRootKey\0KEY\0", 14)), std::string::npos);

    using namespace std::string_literals;
    const std::string theRequest = pairs(
        5, "checkLeaseNames\0true\0"s + "unregistered\0x\0"s + "SNMPTrapPort\0001\0"s + "SNMPTrapPort\0002\0"s +
               "RunCommandsFromDirectory\0/bin\0"s);
    uloSystemSettings theRead;
    qvNetReader r(theRequest.data(), static_cast<std::uint32_t>(theRequest.size()));
    r >> theRead;
    EXPECT_EQ(theRead.getValue("checkLeaseNames"), "true");
    EXPECT_THROW((void)theRead.getBoolValue("checkLeaseNames"), std::invalid_argument);
    EXPECT_EQ(theRead.getValue("SNMPTrapPort"), "2");
    EXPECT_EQ(theRead.getValue("RunCommandsFromDirectory"), "/bin");
    EXPECT_EQ(theRead.size(), 107u);
    EXPECT_EQ(bytesOf(theRead).find("unregistered"), std::string::npos);
    // Sent back, the received text comes back as sent.
    EXPECT_NE(bytesOf(theRead).find("checkLeaseNames\0true\0"s), std::string::npos);
}

TEST(uloSystemSettingsTest, ACutPayloadLeavesTheControllersSettings) {
    using namespace std::string_literals;
    // The controller's current set is replaced only by a fully read one.
    std::shared_ptr<const uloSystemSettings> theCurrent = std::make_shared<uloSystemSettings>();
    const std::string theBefore = bytesOf(*theCurrent);
    const std::string theFull = pairs(2, "webServerHost\0a\0"s + "SNMPTrapPort\0009\0"s);
    for (std::size_t theCut : {std::size_t{2}, std::size_t{4}, std::size_t{10}, std::size_t{17}, theFull.size() - 1}) {
        auto theFresh = std::make_shared<uloSystemSettings>();
        qvNetReader r(theFull.data(), static_cast<std::uint32_t>(theCut));
        try {
            r >> *theFresh;
            ADD_FAILURE() << theCut;
            std::atomic_store(&theCurrent, std::shared_ptr<const uloSystemSettings>(theFresh));
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), theCut < 4 ? "qvNetReader::getData" : "qvNetReader::getConstString");
        }
        EXPECT_EQ(bytesOf(*std::atomic_load(&theCurrent)), theBefore);
    }
}

TEST(uloSystemSettingsTest, LogChangesMasksSecrets) {
    const uloSystemSettings theOld;
    std::vector<uloLogEntry> theLog;
    uloSystemSettings::logChanges(theOld, theOld, theLog);
    EXPECT_TRUE(theLog.empty());

    uloSystemSettings theNew;
    theNew.setValue("webProxyPassword", std::string("first"));
    uloSystemSettings theNewer = theNew;
    theNewer.setValue("webProxyPassword", std::string("second"));
    theNewer.setValue("caRootKey", std::string("PRIVATE"));
    theNewer.setValue("webServerHost", std::string("h2"));
    uloSystemSettings::logChanges(theNew, theNewer, theLog);
    ASSERT_EQ(theLog.size(), 3u);
    EXPECT_EQ(theLog[0].itsMessage, "Changed system setting \"caRootKey\" from \"**********\" to \"**********\"");
    EXPECT_EQ(theLog[1].itsMessage,
              "Changed system setting \"webProxyPassword\" from \"**********\" to \"**********\"");
    EXPECT_EQ(theLog[2].itsMessage, "Changed system setting \"webServerHost\" from \"localhost\" to \"h2\"");
    EXPECT_EQ(theLog[2].itsObjectId, -1);
    EXPECT_EQ(theLog[2].itsCategory, 1);
    EXPECT_EQ(theLog[2].itsSource, "Velmora");
    EXPECT_EQ(theLog[2].itsUserId, -1);
    EXPECT_EQ(theLog[2].itsKind, 2);
    EXPECT_EQ(theLog[2].itsUser, "");
    for (const uloLogEntry& e : theLog) {
        EXPECT_EQ(e.itsMessage.find("PRIVATE"), std::string::npos);
        EXPECT_EQ(e.itsMessage.find("$3$"), std::string::npos);
    }
    // A name the old set lacks is a "to" message.
    theLog.clear();
    uloSystemSettings::logChanges(theOld.withoutPrivateSettings(), theNewer, theLog);
    ASSERT_FALSE(theLog.empty());
    EXPECT_EQ(theLog[0].itsMessage, "Changed system setting \"caIntermediateKey\" to \"**********\"");
}

namespace {

std::map<std::string, std::string> readPairs(const qvDynamicNetWriter& inWriter) {
    qvNetReader theReader(inWriter.data(), inWriter.length());
    std::map<std::string, std::string> thePairs;
    for (std::uint32_t theCount = theReader.readUInt32(); theCount > 0; --theCount) {
        std::string theName = theReader.readString();
        thePairs[theName] = theReader.readString();
    }
    EXPECT_EQ(theReader.count(), theReader.size());
    return thePairs;
}

}  // namespace

TEST(uloSystemSettingsTest, APeerSeesSecretsMaskedOnlyWhenSetAndGetsThemBackKept) {
    uloSystemSettings theStored;
    theStored.setValue("caRootKey", "-----BEGIN PRIVATE KEY-----");
    theStored.setValue("webProxyPassword", "proxy-secret");
    theStored.setValue("caIntermediateKey", "");
    theStored.setValue("webProxyUsername", "proxy-user");

    qvDynamicNetWriter theShown;
    theStored.writeToNetMasked(theShown);
    const auto thePairs = readPairs(theShown);
    EXPECT_EQ(thePairs.size(), theStored.size());
    EXPECT_EQ(thePairs.at("caRootKey"), uloSystemSettings::kMask);
    EXPECT_EQ(thePairs.at("webProxyPassword"), uloSystemSettings::kMask);
    EXPECT_EQ(thePairs.at("caIntermediateKey"), "") << "a cleared secret must not look set";
    EXPECT_EQ(thePairs.at("webProxyUsername"), "proxy-user");
    for (const auto& [theName, theValue] : thePairs)
        if (!theStored.isPrivate(theName)) EXPECT_EQ(theValue, theStored.getValue(theName)) << theName;

    // What comes back: the mask keeps the stored secret, a new value replaces it, an empty one
    // clears it, and the mask on a setting that is not private is taken as it stands.
    uloSystemSettings theBack;
    qvDynamicNetWriter theRequest;
    theRequest.writeUInt32(4);
    for (const auto& [theName, theValue] : std::map<std::string, std::string>{
             {"caRootKey", uloSystemSettings::kMask},
             {"webProxyPassword", ""},
             {"caIntermediateKey", "new-key"},
             {"webProxyUsername", uloSystemSettings::kMask}}) {
        theRequest.writeString(theName);
        theRequest.writeString(theValue);
    }
    qvNetReader theReader(theRequest.data(), theRequest.length());
    theBack.readFromNet(theReader);
    theBack.keepMaskedValues(theStored);
    EXPECT_EQ(theBack.getValue("caRootKey"), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(theBack.getValue("webProxyPassword"), "");
    EXPECT_EQ(theBack.getValue("caIntermediateKey"), "new-key");
    EXPECT_EQ(theBack.getValue("webProxyUsername"), uloSystemSettings::kMask);
}
