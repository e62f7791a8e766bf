#pragma once
// Helpers that many tests share.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

// A fresh directory under the build tree's tmp folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    // A fresh directory (mode 0755) that the user can reach: under the build tree's tmp folder
    // when every directory above it lets the user pass, else under the system's temporary
    // directory. Programs that drop to another user (nobody) keep their files here, wherever
    // the checkout lives.
    TempDir(uid_t inUser, gid_t inGroup);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return itsPath; }
    std::string str() const { return itsPath.string(); }
    std::string file(const std::string& inName) const { return (itsPath / inName).string(); }

private:
    std::filesystem::path itsPath;
};

// True when the user (with its groups) may pass through every directory from "/" down to the
// path, the path included.
bool isReachableBy(const std::filesystem::path& inPath, uid_t inUser, gid_t inGroup);
// The first of the directories that the user can reach, or an empty path.
std::filesystem::path firstReachable(const std::vector<std::filesystem::path>& inCandidates, uid_t inUser,
                                     gid_t inGroup);

// A TCP port (IPv4) that nobody holds right now, below the range of outgoing connections.
std::uint16_t freePort();

// A TCP listener that never accepts and never speaks. Connections land in its backlog, so a
// client connects and then waits for an answer; once fillBacklog has filled it, a client's
// connection is not even completed. Closing resets the connections it holds.
class SilentListener {
public:
    // On a free port (freePort) of the IPv4 address; port() is 0 when that failed.
    explicit SilentListener(const char* inAddress = "127.0.0.1", std::uint16_t inPort = 0);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return itsPort; }
    std::string url(const std::string& inScheme) const {
        return inScheme + "://" + itsAddress + ":" + std::to_string(itsPort) + "/";
    }
    // Connects until a connection stays pending; false when the kernel completed them all.
    bool fillBacklog();

private:
    static constexpr int kBacklog = 16;
    std::string itsAddress;
    int itsSocket = -1;
    std::uint16_t itsPort = 0;
    std::vector<int> itsFillers;
};

// Writes a whole file, throwing std::runtime_error on failure.
void writeFile(const std::string& inPath, const std::string& inContents);
// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& inPath);
// The whole file, or "" when it cannot be read: for the reason of a failure, where a missing
// log says as much as an empty one.
std::string readFileOrEmpty(const std::string& inPath);

// Whether something accepts TCP connections at 127.0.0.1 on the port.
bool acceptsTCP(std::uint16_t inPort);

// Runs a shell command and returns its standard output; the exit status goes to outStatus.
std::string runCommand(const std::string& inCommand, int* outStatus = nullptr);
// Waits (up to ten seconds) until the process is in a network namespace other than this
// process's. A holder started as "unshare --net ..." names its namespace by pid only once
// unshare has run: a link moved to that pid before then lands in the caller's own namespace.
bool waitForOwnNetwork(pid_t inProcess);

// The log lines that mention the marker, and those of them that begin with the forged record
// text: a peer's text with a line break in it must never begin a line of the log.
struct ForgedLines {
    std::size_t mentions = 0;
    std::vector<std::string> forged;
};
ForgedLines forgedLogLines(const std::string& inLog, const std::string& inMarker, const std::string& inForged);

// The words of a line of master-file text (blanks and TABs between them), a double-quoted part
// of a word (a whole character-string, or a value such as alpn="h2 h3") kept in it with its
// quotes and escapes.
std::vector<std::string> presentationWords(const std::string& inLine);

// Debian's own python3 (with python3-cryptography and python3-dnspython), not a user's pyenv.
inline const char* systemPython() { return "/usr/bin/python3"; }

}  // namespace qvtest
