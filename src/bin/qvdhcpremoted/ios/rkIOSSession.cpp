// The SSH command session: connecting with a trusted host key and a password, enable mode,
// typing one command and reading up to the next prompt, the device's error lines, the version
// check, the service status and saving the running configuration.
#include "ios/rkIOSServerDelegate4.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "qvStreamReaders.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"

#include <fmt/format.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kMasked = "**********";
constexpr const char* kCiphers =
    "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc,3des-cbc,blowfish-cbc";
constexpr const char* kKeyExchange =
    "sntrup761x25519-sha512@openssh.com,curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,"
    "ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1";
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,ssh-rsa,rsa-sha2-512,rsa-sha2-256";
constexpr const char* kMACs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256,"
    "hmac-sha2-512,hmac-sha1";

// A failure of the SSH library: its error code and text, turned into the caller's error.
class SshFailure : public std::runtime_error {
public:
    SshFailure(int inCode, const std::string& inText) : std::runtime_error(inText), itsCode(inCode) {}
    int itsCode;
};

[[noreturn]] void throwSsh(ssh_session inSession) {
    if (inSession == nullptr) throw SshFailure(-1, "no session");
    throw SshFailure(ssh_get_error_code(inSession), ssh_get_error(inSession));
}

bool endsWith(const std::string& inText, std::string_view inEnd) {
    return inText.size() >= inEnd.size() && inText.compare(inText.size() - inEnd.size(), inEnd.size(), inEnd) == 0;
}

bool startsWithNoCase(std::string_view inText, std::string_view inStart) {
    if (inText.size() < inStart.size()) return false;
    for (std::size_t i = 0; i < inStart.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(inText[i])) != std::tolower(static_cast<unsigned char>(inStart[i])))
            return false;
    return true;
}

bool containsNoCase(std::string_view inText, std::string_view inPart) {
    if (inPart.size() > inText.size()) return false;
    for (std::size_t i = 0; i + inPart.size() <= inText.size(); ++i)
        if (startsWithNoCase(inText.substr(i), inPart)) return true;
    return false;
}

// The daemon's data directory, where the trusted device keys live by default.
std::string defaultKnownHostsFile() {
    std::string theFile = "known_hosts";
    if (qvServer* theServer = qvServer::serverInstance()) {
        qvPreferences& thePreferences = theServer->getPreferences();
        {
            qvStMutex theLock(thePreferences.getMutex());
            if (thePreferences.readPreferences())
                theFile = thePreferences.getProperties().getString("SSHKnownHostsFile", theFile);
        }
        if (!theFile.empty() && theFile.front() != '/') {
            std::string theDirectory = theServer->getDataPath();
            if (!theDirectory.empty() && theDirectory.back() != '/') theDirectory += '/';
            theFile = theDirectory + theFile;
        }
    }
    return theFile;
}

rkIOSSessionSettings daemonSettings() {
    rkIOSSessionSettings theSettings;
    theSettings.itsKnownHostsFile = defaultKnownHostsFile();
    if (const char* thePort = std::getenv("VELMORA_IOS_SSH_PORT")) {
        const long theValue = std::strtol(thePort, nullptr, 10);
        if (theValue > 0 && theValue < 65536) theSettings.itsPort = static_cast<std::uint16_t>(theValue);
    }
    return theSettings;
}

}  // namespace

// ---- object -------------------------------------------------------------------------------

rkIOSServerDelegate4::rkIOSServerDelegate4(const rkServerInfo& inInfo)
    : rkIOSServerDelegate4(inInfo, daemonSettings()) {}

rkIOSServerDelegate4::rkIOSServerDelegate4(const rkServerInfo& inInfo, const rkIOSSessionSettings& inSettings)
    : rkServerDelegate(inInfo), itsSettings(inSettings) {
    itsServerInfo.itsServerType = DHCPServerType::ciscoIOS;
    itsServerInfo.itsServerSubType = 40;
    ssh_init();
    static constexpr std::string_view kLeftOut[] = {"::1", "::12", "::160"};
    itsOptionsInfo = qvDHCPOptionInfo::getStandardOptionsInfo(3, 4, kLeftOut, std::size(kLeftOut));
    qvDHCPOptionInfo::pushBack(itsServerPropertiesInfo,
                               qvDHCPOptionInfo("hostname", qvFieldDef::type_str, "Hostname", "", true, false, 1,
                                                4294967295LL));
    qvDHCPOptionInfo::pushBack(itsServerPropertiesInfo,
                               qvDHCPOptionInfo("ip domain name", qvFieldDef::type_ip_or_host, "Domain Name", "",
                                                false, false, 1, 4294967295LL));
    qvDHCPOptionInfo::pushBack(itsServerPropertiesInfo,
                               qvDHCPOptionInfo("ip domain-name", qvFieldDef::type_ip_or_host, "Domain Name", "",
                                                false, false, 1, 4294967295LL));
    qvDHCPOptionInfo::pushBack(itsScopePropertiesInfo, qvDHCPOptionInfo("import", qvFieldDef::type_bool, "Import All",
                                                                        "0", false, false, 1, 4294967295LL));
}

rkIOSServerDelegate4::~rkIOSServerDelegate4() {
    disconnect();
    ssh_finalize();
}

std::string rkIOSServerDelegate4::addressText() const { return itsServerInfo.itsAddress.toString(true); }

std::string rkIOSServerDelegate4::shownCommand(const std::string& inCommand) const {
    return itsSendingSecret ? std::string(kMasked) : inCommand;
}

bool rkIOSServerDelegate4::configIsFresh() const {
    return !itsConfigTimer.isClear() && itsConfigTimer.elapsed() <= itsSettings.itsCacheAgeMs;
}

// ---- connection ---------------------------------------------------------------------------

bool rkIOSServerDelegate4::isConnected() {
    return itsChannel != nullptr && ssh_channel_is_open(itsChannel) != 0;
}

void rkIOSServerDelegate4::disconnect() noexcept {
    // Best effort: a channel or session that fails to close is freed all the same.
    if (itsChannel != nullptr) {
        ssh_channel_send_eof(itsChannel);
        ssh_channel_close(itsChannel);
        ssh_channel_free(itsChannel);
        itsChannel = nullptr;
    }
    if (itsSession != nullptr) {
        ssh_disconnect(itsSession);
        ssh_free(itsSession);
        itsSession = nullptr;
    }
    itsConfigTimer.clear();
    itsServerPrompt.clear();
}

void rkIOSServerDelegate4::connect() {
    disconnect();
    const std::string& theUser = itsServerInfo.itsConnectionTexts[0];
    const std::string& thePassword = itsServerInfo.itsConnectionTexts[1];
    const std::string theHost = itsServerInfo.itsAddress.isSet() ? addressText() : std::string();
    logPrintf(7, "rkIOSServerDelegate4::connect host %s, username: %s, security: %i", theHost, theUser,
              static_cast<int>(itsServerInfo.itsValue2));
    itsConfigTimer.clear();
    itsServerPrompt.clear();

    itsSession = ssh_new();
    if (itsSession == nullptr) throw SshFailure(-1, "Unable to create an SSH session");
    const long theTimeout = itsSettings.itsConnectTimeoutSeconds;
    const unsigned int thePort = itsSettings.itsPort;
    const int theNo = 0;
    // A command goes out as two writes (its text, then the line end): with Nagle the second
    // waits for the router's acknowledgement of the first, which a delayed ACK holds back.
    const int theYes = 1;
    if (ssh_options_set(itsSession, SSH_OPTIONS_HOST, theHost.c_str()) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_NODELAY, &theYes) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_PORT, &thePort) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_TIMEOUT, &theTimeout) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_PROCESS_CONFIG, &theNo) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_CIPHERS_C_S, kCiphers) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_CIPHERS_S_C, kCiphers) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_HOSTKEYS, kHostKeys) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_HMAC_C_S, kMACs) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_HMAC_S_C, kMACs) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_KNOWNHOSTS, itsSettings.itsKnownHostsFile.c_str()) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, itsSettings.itsKnownHostsFile.c_str()) < 0 ||
        ssh_options_set(itsSession, SSH_OPTIONS_USER, theUser.c_str()) < 0)
        throwSsh(itsSession);

    if (ssh_connect(itsSession) != SSH_OK) {
        logPrintf(7, "rkIOSServerDelegate4::connect - Error connecting.");
        disconnect();
        throw qvException(515, fmt::format("Unable to connect to the server \"{}\".", itsServerInfo.itsName));
    }
    if (!logLevelFiltered(7)) {
        const char* theKex = ssh_get_kex_algo(itsSession);
        const char* theCipher = ssh_get_cipher_in(itsSession);
        const char* theMAC = ssh_get_hmac_in(itsSession);
        logPrintf(7, "rkIOSServerDelegate4::connect negotiated key exchange %s, cipher %s, MAC %s",
                  theKex ? theKex : "", theCipher ? theCipher : "", theMAC ? theMAC : "");
    }

    // Only a key the operator put into the file is trusted; the password goes to no one else.
    const ssh_known_hosts_e theKnown = ssh_session_is_known_server(itsSession);
    if (theKnown != SSH_KNOWN_HOSTS_OK) {
        std::string theFingerprint;
        ssh_key theKey = nullptr;
        if (ssh_get_server_publickey(itsSession, &theKey) == SSH_OK) {
            unsigned char* theHash = nullptr;
            size_t theLength = 0;
            if (ssh_get_publickey_hash(theKey, SSH_PUBLICKEY_HASH_SHA256, &theHash, &theLength) == 0) {
                char* theText = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, theHash, theLength);
                if (theText != nullptr) {
                    theFingerprint = theText;
                    ssh_string_free_char(theText);
                }
                ssh_clean_pubkey_hash(&theHash);
            }
            ssh_key_free(theKey);
        }
        logPrintf(1, "rkIOSServerDelegate4::connect host key of %s not accepted (%s) from \"%s\": %s", theHost,
                  theKnown == SSH_KNOWN_HOSTS_CHANGED  ? "changed"
                  : theKnown == SSH_KNOWN_HOSTS_OTHER  ? "other type"
                  : theKnown == SSH_KNOWN_HOSTS_UNKNOWN ? "unknown"
                  : theKnown == SSH_KNOWN_HOSTS_NOT_FOUND ? "no known-hosts file"
                                                          : "error",
                  itsSettings.itsKnownHostsFile, theFingerprint);
        disconnect();
        throw qvException(515, fmt::format("Unable to connect to the server \"{}\".", itsServerInfo.itsName));
    }

    const int theAuth = ssh_userauth_password(itsSession, nullptr, thePassword.c_str());
    if (theAuth == SSH_AUTH_ERROR) throwSsh(itsSession);
    if (theAuth != SSH_AUTH_SUCCESS) {
        logPrintf(7, "rkIOSServerDelegate4::connect - auth failed");
        disconnect();
        throw qvException(515, fmt::format("Invalid authority for user \"{}\".", theUser));
    }
    logPrintf(7, "rkIOSServerDelegate4::connect - successfully authenticated");

    itsChannel = ssh_channel_new(itsSession);
    if (itsChannel == nullptr) throwSsh(itsSession);
    if (ssh_channel_open_session(itsChannel) != SSH_OK ||
        ssh_channel_request_pty_size(itsChannel, "tty", 80, 22) != SSH_OK ||
        ssh_channel_request_shell(itsChannel) != SSH_OK)
        throwSsh(itsSession);

    std::string theOutput;
    const qvTimer theTimer;
    do {
        qvThread::throwIfStopRequested();
        theOutput += readAvailableOutput();
    } while (theOutput.empty() && theTimer.elapsed() <= itsSettings.itsPromptWaitMs);
    if (theOutput.empty()) throw qvException(5378, "Timeout waiting for prompt from server.");

    const auto theLastFeed = theOutput.rfind('\n');
    itsServerPrompt = theLastFeed == std::string::npos ? theOutput : theOutput.substr(theLastFeed + 1);
    logPrintf(7, "rkIOSServerDelegate4::serverprompt = <%s>", itsServerPrompt);
    logPrintf(7, "rkIOSServerDelegate4::connect got first prompt as <%s>", theOutput);

    const char theLast = theOutput.back();
    if (theLast == '>') {
        // The privileged prompt is the user prompt with '#' for '>'; it ends the reads of
        // "enable" and its password, where the stored prompt would wait for the time limit.
        std::string thePrivileged = itsServerPrompt;
        thePrivileged.back() = '#';
        itsEnablePrompt = thePrivileged;
        struct Reset {
            rkIOSServerDelegate4& itsDelegate;
            ~Reset() {
                itsDelegate.itsEnablePrompt.clear();
                itsDelegate.itsSendingSecret = false;
            }
        } theReset{*this};
        std::string theReply = runCommand("enable", true);
        if (theReply.find("word:") != std::string::npos) {
            const std::string& theEnable = itsServerInfo.itsConnectionTexts[2].empty()
                                               ? itsServerInfo.itsConnectionTexts[1]
                                               : itsServerInfo.itsConnectionTexts[2];
            itsSendingSecret = true;
            // A refused secret is a wrong enable password whatever the device says about it
            // ("% Bad secrets" after the last try, "% Access denied"): no "%" line of this reply
            // becomes a command error of its own.
            theReply = runCommand(theEnable, false);
            itsSendingSecret = false;
        }
        std::istringstream theLines(theReply);
        if (!endsWith(theReply, thePrivileged) || skipToLineStartingWith(theLines, "%"))
            throw qvException(5378, "Invalid enable password.");
        itsServerPrompt = thePrivileged;
    } else if (theLast != '#') {
        throw qvException(5378, "Unknown prompt received from server.");
    }
    sendCommand("term shell", false);
    sendCommand("terminal length 0", false);
}

void rkIOSServerDelegate4::ensureConnected(bool inReconnect) {
    try {
        if (inReconnect) disconnect();
        if (!isConnected()) connect();
    } catch (const SshFailure& theFailure) {
        disconnect();
        throw qvException(522, fmt::format("Unable to establish connection with Cisco IOS server \"{}\" (error code {}): {}",
                                           addressText(), theFailure.itsCode, theFailure.what()));
    } catch (const qvException&) {
        // A half-made session is not left for the next command to trust.
        disconnect();
        throw;
    }
    if (!isConnected())
        throw qvException(522, fmt::format("Cisco IOS server \"{}\" is not connected.", addressText()));
}

// ---- one command --------------------------------------------------------------------------

void rkIOSServerDelegate4::doSend(const std::string& inCommand) {
    const int theWritten =
        ssh_channel_write(itsChannel, inCommand.data(), static_cast<std::uint32_t>(inCommand.size()));
    if (theWritten == SSH_ERROR) throwSsh(itsSession);
    if (theWritten == 0 && !inCommand.empty()) {
        logPrintf(7, "rkIOSServerDelegate4::doSend unable to send command %s", shownCommand(inCommand));
        ssh_channel_close(itsChannel);
        throw qvException(514, fmt::format("No connection to remote server \"{}\".", addressText()));
    }
    const int theFeed = ssh_channel_write(itsChannel, "\n", 1);
    if (theFeed == SSH_ERROR) throwSsh(itsSession);
    if (theFeed == 0) {
        logPrintf(7, "Error sending newline");
        ssh_channel_close(itsChannel);
        throw qvException(514, "Error sending newline after commmand");
    }
}

std::string rkIOSServerDelegate4::readAvailableOutput() {
    std::string theData;
    char theBuffer[4096];
    int theEmptyReads = 0;
    while (true) {
        qvThread::throwIfStopRequested();
        if (itsChannel == nullptr || ssh_channel_is_closed(itsChannel) || ssh_channel_is_eof(itsChannel)) {
            // An ended channel can still count as open: closing it makes the next command reconnect.
            if (itsChannel != nullptr && !ssh_channel_is_closed(itsChannel)) ssh_channel_close(itsChannel);
            throw qvException(514, "Connection to Cisco server lost");
        }
        const int theRead = ssh_channel_read_timeout(itsChannel, theBuffer, sizeof theBuffer, 0, 100);
        if (theRead == SSH_ERROR) throwSsh(itsSession);
        if (theRead > 0) {
            theData.append(theBuffer, static_cast<std::size_t>(theRead));
            theEmptyReads = 0;
        } else if (theRead == 0) {
            if (++theEmptyReads >= 2) break;
        } else {
            break;
        }
    }
    if (theData.empty()) logPrintf(7, "::read() no more data.");
    return theData;
}

std::istringstream rkIOSServerDelegate4::sendCommand(const std::string& inCommand, bool inCheckErrors) {
    ensureConnected(false);
    try {
        doSend(inCommand);
    } catch (const SshFailure& theFailure) {
        throw qvException(514, fmt::format("Failed to send command \"{}\" (error code {}): {}", shownCommand(inCommand),
                                           theFailure.itsCode, theFailure.what()));
    }
    std::string theOutput;
    qvTimer theTimer;
    const auto endsInPrompt = [this](const std::string& inText) {
        if (itsServerPrompt.empty()) return true;
        if (endsWith(inText, itsServerPrompt) || endsWith(inText, "config)#")) return true;
        if (!itsEnablePrompt.empty() && endsWith(inText, itsEnablePrompt)) return true;
        if (inText.size() >= 6 && endsWith(inText, "word: ")) return true;
        return inText.size() >= 4 && endsWith(inText, "IOS#");
    };
    while (true) {
        qvThread::throwIfStopRequested();
        if (theTimer.elapsed() > itsSettings.itsPromptWaitMs)
            throw qvException(258, fmt::format("Timed out waiting for prompt. Expected the prompt to be \"{}\" but "
                                               "received the data \"{}\".",
                                               itsServerPrompt, theOutput));
        std::string theChunk;
        try {
            theChunk = readAvailableOutput();
        } catch (const SshFailure& theFailure) {
            throw qvException(514, fmt::format("Failed to receive response from command \"{}\" (error code {}): {}",
                                               shownCommand(inCommand), theFailure.itsCode, theFailure.what()));
        }
        if (theChunk.empty()) {
            if (itsServerPrompt.empty()) break;
            continue;
        }
        theOutput += theChunk;
        theTimer.start();
        // The whole output is looked at: a prompt split by a pause ends in the later chunk.
        if (endsInPrompt(theOutput)) break;
    }
    if (inCheckErrors) checkErrorLines(shownCommand(inCommand), theOutput);
    return std::istringstream(std::move(theOutput));
}

std::string rkIOSServerDelegate4::runCommand(const std::string& inCommand, bool inCheckErrors) {
    return sendCommand(inCommand, inCheckErrors).str();
}

void rkIOSServerDelegate4::checkErrorLines(const std::string& inCommandText, const std::string& inOutput) {
    std::istringstream theStream(inOutput);
    if (!skipToLineStartingWith(theStream, "%")) return;
    std::string theRest;
    readLine(theStream, theRest);
    const auto theStart = theRest.find_first_not_of(" \t");
    const std::string theError = theStart == std::string::npos ? std::string() : theRest.substr(theStart);
    const std::string theText = fmt::format("IOS Command \"{}\" failed with error \"{}\".", inCommandText, theError);
    if (startsWithNoCase(theError, "Invalid input detected at")) throw qv::ex::Exception<293>(theText);
    if (containsNoCase(theError, "already exists")) throw qv::ex::Exception<289>(theText);
    if (startsWithNoCase(theError, "DHCP could not parse the")) throw qv::ex::Exception<772>(theText);
    if (containsNoCase(theError, "is not in the database.")) throw qv::ex::Exception<288>(theText);
    throw qv::ex::DHCPError(theText);
}

// ---- version, initialisation, status, saving ----------------------------------------------

void rkIOSServerDelegate4::parseVersion(std::istream& ioOutput, std::string& outVersion, std::uint16_t& outMajor,
                                        std::uint16_t& outMinor) {
    outVersion = "Cisco IOS";
    outMajor = outMinor = 0;
    std::string theLine;
    bool theFound = false;
    while (!theFound) {
        const bool theComplete = readLine(ioOutput, theLine);
        theFound = containsNoCase(theLine, ", Version ");
        if (!theComplete) break;
    }
    if (!theFound) return;
    const auto splitWords = [](const std::string& inText, std::string_view inBlanks) {
        std::vector<std::string> theWords;
        std::string theWord;
        for (const char theChar : inText) {
            if (inBlanks.find(theChar) != std::string_view::npos) {
                if (!theWord.empty()) theWords.push_back(std::move(theWord));
                theWord.clear();
            } else {
                theWord += theChar;
            }
        }
        if (!theWord.empty()) theWords.push_back(std::move(theWord));
        return theWords;
    };
    const std::vector<std::string> theWords = splitWords(theLine, " \t,\r\n");
    for (std::size_t i = 0; i + 1 < theWords.size(); ++i) {
        if (!startsWithNoCase(theWords[i], "version") || theWords[i].size() != 7) continue;
        outVersion += " " + theWords[i + 1];
        const std::vector<std::string> theParts = splitWords(theWords[i + 1], ".(");
        const auto isDigits = [](const std::string& inText) {
            return !inText.empty() && inText.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!theParts.empty() && isDigits(theParts[0])) {
            outMajor = static_cast<std::uint16_t>(std::strtoul(theParts[0].c_str(), nullptr, 10));
            if (theParts.size() > 1 && isDigits(theParts[1]))
                outMinor = static_cast<std::uint16_t>(std::strtoul(theParts[1].c_str(), nullptr, 10));
        }
        return;
    }
}

void rkIOSServerDelegate4::getIOSVersion(std::string& outVersion, std::uint16_t& outMajor, std::uint16_t& outMinor) {
    std::istringstream theOutput = sendCommand("show version", false);
    parseVersion(theOutput, outVersion, outMajor, outMinor);
}

std::string rkIOSServerDelegate4::versionWarning(const std::string& inVersion, std::uint16_t inMajor,
                                                 std::int16_t inMinor) {
    if (inMajor < 12 || inMajor > 15)
        return "This server contains an unknown version \"" + inVersion + "\" - some functions might not work as expected.";
    if (inMajor == 12 && inMinor <= 2)
        return "This server contains an old version \"" + inVersion + "\" - some functions might not work as expected.";
    if (inMajor == 15 && inMinor >= 2)
        return "This server contains a version \"" + inVersion +
               "\" of IOS that has not been tested with the Tollenby Suite - some functions might not work as expected.";
    return std::string();
}

bool rkIOSServerDelegate4::initialize() {
    qvStMutex theLock(&itsDelegateMutex);
    if (itsInitialized) return true;
    itsWarningText.clear();
    std::uint16_t theMajor = 0;
    std::uint16_t theMinor = 0;
    try {
        ensureConnected(false);
        getIOSVersion(itsServerInfo.itsVersionText, theMajor, theMinor);
    } catch (const qvException& theError) {
        logPrintf(0, "%s", theError.what());
        return false;
    }
    itsWarningText = versionWarning(itsServerInfo.itsVersionText, theMajor, static_cast<std::int16_t>(theMinor));
    parseConfigIfNeeded();
    itsInitialized = true;
    return true;
}

int rkIOSServerDelegate4::getServiceStatus() {
    qvStMutex theLock(&itsDelegateMutex);
    if (configIsFresh()) return 1;
    try {
        runCommand("\n", true);
        return 1;
    } catch (const qvException&) {
        return 2;
    }
}

void rkIOSServerDelegate4::write_config() {
    itsConfigTimer.clear();
    logPrintf(7, "rkIOSServer::write_config starting to write config");
    runCommand("copy system:running-config nvram:startup-config\n", true);
    logPrintf(7, "rkIOSServer::write_config write config DONE");
}

void rkIOSServerDelegate4::clearBinding(const qvIPv6& inAddress) {
    runCommand("clear ip dhcp binding " + inAddress.toString(true), true);
}

rkIOSConfigModeGuard::~rkIOSConfigModeGuard() {
    // Never throws: this runs while an error unwinds, and the next command reconnects anyway.
    try {
        if (!itsDelegate.isConnected()) return;
        itsDelegate.runCommand("exit", false);
        // A session lost on the first "exit" is not reopened for the second.
        if (itsInPool && itsDelegate.isConnected()) itsDelegate.runCommand("exit", false);
    } catch (const std::exception& theError) {
        logPrintf(3, "Leaving configuration mode failed: %s", theError.what());
    }
}
