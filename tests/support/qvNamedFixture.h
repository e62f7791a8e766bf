#pragma once
// Debian's named for tests: its own configuration directory under a temporary directory, master
// zones, TSIG keys made by tsig-keygen, on 127.0.0.1 at a free port, and always stopped when the
// object goes. Also the background-process helper it runs on, for other stand-ins.

#include "support/qvTestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// A program started in the background with its output in a file; killed and reaped on stop()
// or destruction.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Standard output and error go to inOutputPath; false when the program could not be started.
    bool start(const std::vector<std::string>& inArguments, const std::string& inOutputPath);
    // SIGTERM, then SIGKILL after two seconds.
    void stop();
    bool isRunning();
    // Polls until inReady holds, for thirty seconds at the most (generous: the machine may be
    // busy with the whole suite); false when the program ended or the time ran out first.
    bool waitUntil(const std::function<bool()>& inReady);
    pid_t pid() const { return itsPid; }

private:
    pid_t itsPid = -1;
};

// A port on 127.0.0.1 that was free for both TCP and UDP a moment ago.
std::uint16_t findFreePort();

class NamedServer {
public:
    struct Key {
        std::string itsName;
        std::string itsAlgorithm;  // as tsig-keygen names it: "hmac-sha256", "hmac-md5", ...
        std::string itsSecret;     // base64
        std::string secretBytes() const;
    };
    struct Zone {
        std::string itsName;      // with the final dot
        std::string itsText;      // the master file
        std::string itsTransfer;  // the allow-transfer list, e.g. "any;" or "key k1; key k2;"
        std::string itsUpdate;    // the allow-update list; empty for a static zone
        bool itsUpdateLocal = false;  // "update-policy local;": named writes its session key
    };

    NamedServer();
    ~NamedServer();

    // Makes a key with tsig-keygen; it is declared in the configuration.
    Key addKey(const std::string& inName, const std::string& inAlgorithm);
    void addZone(const Zone& inZone);
    // A control channel on a second free port that accepts 127.0.0.1 signed with the key, and an
    // rndc.conf for it in the directory (rndcConfPath).
    void enableControls(const Key& inKey);
    // Writes the configuration and starts named; waits until every zone answers. The reason of
    // a failure goes to outError.
    bool start(std::string* outError = nullptr);
    void stop();

    // named writes its pid to pidFilePath().
    void usePidFile() { itsPidFile = true; }
    std::string pidFilePath() const { return itsDir.file("named.pid"); }
    // Listen on this port instead of a free one (53 in a private network namespace).
    void usePort(std::uint16_t inPort) { itsFixedPort = inPort; }
    // Listen on this address instead of 127.0.0.1 (two nameds on port 53 of one namespace); the
    // control channel stays on 127.0.0.1.
    void useAddress(const std::string& inAddress) { itsAddress = inAddress; }
    const std::string& address() const { return itsAddress; }
    // Text put after the zones as it stands: zones start must not wait for (a slave, a file that
    // does not load) and includes.
    void appendConfig(const std::string& inText) { itsExtraConfig += inText; }
    std::uint16_t port() const { return itsPort; }
    std::uint16_t controlPort() const { return itsControlPort; }
    std::string rndcConfPath() const { return itsDir.file("rndc.conf"); }
    std::string configPath() const { return itsDir.file("named.conf"); }
    // rndc with this server's own rndc.conf, address and control port; the output.
    std::string rndc(const std::string& inArguments, int* outStatus = nullptr) const;
    const TempDir& dir() const { return itsDir; }
    // dig against this server: "@ADDRESS -p PORT" and the arguments; the output.
    std::string dig(const std::string& inArguments, int* outStatus = nullptr) const;
    // nsupdate with the key; the script gets the "server" line put in front and "send" behind.
    bool nsupdate(const std::string& inScript, const Key& inKey, std::string* outOutput = nullptr) const;
    // The zone's SOA serial as dig sees it; 0 when there is none.
    std::uint32_t serial(const std::string& inZone) const;

private:
    TempDir itsDir;
    std::vector<Key> itsKeys;
    std::vector<Zone> itsZones;
    BackgroundProcess itsProcess;
    std::uint16_t itsPort = 0;
    std::uint16_t itsFixedPort = 0;
    bool itsPidFile = false;
    std::uint16_t itsControlPort = 0;
    std::string itsControlKey;
    std::string itsExtraConfig;
    std::string itsAddress = "127.0.0.1";
};

}  // namespace qvtest
