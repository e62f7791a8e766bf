#pragma once
// One complete set of the system settings that the central server pushes to the controllers:
// for every registered name its value text and its fixed description. A controller shares its
// set as one immutable object and replaces it as a whole; changes are made only to an object
// nobody shares yet. The names are fixed by the catalogue; only values change.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class qvNetReader;
class qvNetWriter;

enum uloSettingType : std::int32_t {
    kText = 0,
    kPassword = 1,
    kNumber = 2,
    kBoolean = 3,
    kTristate = 4,
    kTTL = 5,
};

struct uloSettingInfo {
    std::int32_t itsType = kText;
    std::string itsDescription;
    // Kept and reported; nothing in the daemons acts on it.
    bool itsVisible = false;
    // A secret: withoutPrivateSettings leaves it out and change messages mask it.
    bool itsPrivate = false;
};

// One entry of a settings change log, as the central server's log list holds it.
struct uloLogEntry {
    std::int64_t itsObjectId = -1;
    std::int32_t itsCategory = 1;
    std::string itsSource = "Velmora";
    std::int32_t itsUserId = -1;
    std::int32_t itsKind = 2;
    std::string itsUser;
    std::string itsMessage;
};

class uloSystemSettings {
public:
    // Stands for a secret value that is not shown; a password setting given it keeps its value.
    static constexpr const char* kMask = "**********";

    // Every setting of the catalogue with its default.
    uloSystemSettings();
    uloSystemSettings(const uloSystemSettings&) = default;
    uloSystemSettings& operator=(const uloSystemSettings&) = default;
    // Defaults, then each registered pair in name order through setValue; a value refused with
    // 2049 is replaced by the empty text (which a boolean refuses too, ending the construction).
    explicit uloSystemSettings(const std::map<std::string, std::string>& inValues);

    // --- reading; an unregistered name is qvException 2049 ---
    std::string getValue(const std::string& inName) const;
    // True for an empty value, else a decimal number that is not 0 (std::invalid_argument for
    // any other text).
    bool getBoolValue(const std::string& inName) const;
    // 0xFFFFFFFF for an empty value, else the decimal number (std::invalid_argument otherwise).
    std::uint32_t getNumberValue(const std::string& inName) const;
    std::int32_t getType(const std::string& inName) const;
    bool isVisible(const std::string& inName) const;
    bool isPrivate(const std::string& inName) const;
    std::string getDescription(const std::string& inName) const;
    // SSLCARootCertificate when it names an existing entry, else "".
    std::string getCACertificateFile() const;
    std::string getSSLCertificatePolicy() const;
    uloSystemSettings withoutPrivateSettings() const;
    // The plain text of a stored password value ("" for "").
    static std::string decryptValue(const std::string& inStored);

    std::size_t size() const { return itsSettings.size(); }
    const std::map<std::string, std::string>& values() const { return itsSettings; }

    // --- typed access ---
    std::string getCARootCert() const { return getValue("caRootCert"); }
    void setCARootCert(const std::string& inValue) { setValue("caRootCert", inValue); }
    std::string getCARootKey() const { return getValue("caRootKey"); }
    void setCARootKey(const std::string& inValue) { setValue("caRootKey", inValue); }
    std::string getCAIntermediateCert() const { return getValue("caIntermediateCert"); }
    void setCAIntermediateCert(const std::string& inValue) { setValue("caIntermediateCert", inValue); }
    std::string getCAIntermediateKey() const { return getValue("caIntermediateKey"); }
    void setCAIntermediateKey(const std::string& inValue) { setValue("caIntermediateKey", inValue); }
    bool isIncrementalMerakiSyncEnabled() const { return getBoolValue("enableIncrementalMerakiSync"); }
    bool isUserAdminRequiredToListIdentities() const { return getBoolValue("requireUserAdminToListIdentities"); }
    void setRequireUserAdminToListIdentities(bool inValue) { setValue("requireUserAdminToListIdentities", inValue); }
    std::uint32_t getPasswordConstraintMinimumLength() const {
        return getNumberValue("passwordConstraintMinimumLength");
    }
    // 4 to 100, else 2049.
    void setPasswordConstraintMinimumLength(std::uint32_t inValue);
    std::uint32_t getMerakiNetworkClientSyncInterval() const { return getNumberValue("merakiNetworkClientSyncInterval"); }
    std::uint32_t getMerakiConfigurationSyncInterval() const { return getNumberValue("merakiConfigurationSyncInterval"); }
    std::uint32_t getMerakiThrottlingMaxWaitTime() const { return getNumberValue("merakiThrottlingMaxWaitTime"); }
    std::uint32_t getMerakiServerErrorDefaultWaitTime() const {
        return getNumberValue("merakiServerErrorDefaultWaitTime");
    }
    // Exactly "Permissive" or "Strict", else 2049.
    void setSSLCertificatePolicy(const std::string& inPolicy);
    // In MB, at least 20, else 2049.
    void setMaximumLogFileSize(std::uint32_t inSize);

    // --- changing ---
    // The validated assignment by the setting's type; a refused value leaves the object as it was.
    void setValue(const std::string& inName, const std::string& inValue);
    // std::logic_error for a null text, before anything else.
    void setValue(const std::string& inName, const char* inValue);
    void setValue(const std::string& inName, std::uint32_t inValue);
    void setValue(const std::string& inName, std::uint16_t inValue);
    void setValue(const std::string& inName, bool inValue);

    // --- net form: a count, then name and value texts in name order ---
    // Every setting, private ones included, passwords in their stored form.
    void writeToNet(qvNetWriter& ioWriter) const;
    // The same form for a peer to see: a private value that is set goes as the mask, an empty
    // one as the empty text, so a cleared secret never looks set.
    void writeToNetMasked(qvNetWriter& ioWriter) const;
    // A private setting that came back as the mask takes its value in inCurrent: what the peer
    // was shown masked is kept, never replaced by the mask's characters.
    void keepMaskedValues(const uloSystemSettings& inCurrent);
    // Registered names take the received text as it stands (no checks); others are skipped; a
    // later duplicate wins. A cut payload throws std::out_of_range with the pairs before applied.
    void readFromNet(qvNetReader& ioReader);

    // One entry per setting whose value differs, private and password values masked.
    static void logChanges(const uloSystemSettings& inOld, const uloSystemSettings& inNew,
                           std::vector<uloLogEntry>& ioLog);

private:
    struct NoSettings {};
    explicit uloSystemSettings(NoSettings) {}

    void registerSetting(const std::string& inName, const std::string& inDefault, std::int32_t inType, bool inVisible,
                         const std::string& inDescription);
    void registerSetting(const std::string& inName, const std::string& inDefault, bool inVisible,
                         const std::string& inDescription);
    void registerSetting(const std::string& inName, const std::string& inDefault, std::int32_t inType, bool inVisible,
                         const std::string& inDescription, bool inPrivate);
    const uloSettingInfo& info(const std::string& inName) const;

    std::map<std::string, std::string> itsSettings;
    std::map<std::string, uloSettingInfo> itsSettingInfo;
};

qvNetWriter& operator<<(qvNetWriter& ioWriter, const uloSystemSettings& inSettings);
qvNetReader& operator>>(qvNetReader& ioReader, uloSystemSettings& outSettings);

// The catalogue: every setting the registry knows, in registration order.
struct uloCatalogueEntry {
    const char* itsName;
    uloSettingType itsType;
    const char* itsDefault;
    bool itsVisible;
    bool itsPrivate;
    const char* itsDescription;
};
const uloCatalogueEntry* systemSettingsCatalogue(std::size_t& outCount) noexcept;
