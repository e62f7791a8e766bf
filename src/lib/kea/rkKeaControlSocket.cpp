// The Kea control socket (finding it, one exchange over it), the hook library files, and the
// JSON stream operations of the Kea code.
#include "kea/rkKeaUtils.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTextEncoding.h"
#include "kea/rkKeaControl.h"
#include "kea/rkKeaDeadline.h"
#include "kea/rkKeaTables.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvPreferences.h"
#include "server/qvServer.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>

namespace {

// "{}" is the family; the configured name comes first.
constexpr std::array<const char*, 5> kSocketCandidates = {
    "/tmp/kea{}-ctrl-socket",
    "/tmp/kea-dhcp{}-ctrl.sock",
    "/run/kea/kea-dhcp{}-ctrl.sock",
    "/opt/kea/var/run/kea-dhcp{}-ctrl.sock",
    "/var/run/kea/kea-dhcp{}-ctrl.sock",
};

constexpr std::array<const char*, 4> kHookDirectories = {
    "/usr/local/lib/kea/hooks",
    "/usr/lib/kea/hooks",
    "/usr/lib64/kea/hooks",
    "/usr/lib/x86_64-linux-gnu/kea/hooks",
};

// Kea's service accounts: Debian's and the upstream packages'.
constexpr std::array<const char*, 2> kKeaAccounts = {"_kea", "kea"};

bool accountUid(const char* inName, uid_t& outUid) {
    struct passwd theEntry {};
    struct passwd* theResult = nullptr;
    std::array<char, 4096> theBuffer{};
    // An unknown account is reported as 0 with a null theResult, so both have to be tested. The
    // texts of the entry lie in theBuffer; only the number is copied out.
    if (::getpwnam_r(inName, &theEntry, theBuffer.data(), theBuffer.size(), &theResult) != 0 || !theResult) return false;
    outUid = theResult->pw_uid;
    return true;
}

bool isTrustedSocket(const std::string& inPath) {
    // A missing path or a plain file ends here without a log line, so the message below appears
    // only for a socket with a foreign owner. stat follows links, so the owner is the target's.
    if (!rkKeaUtils::isSocket(inPath)) return false;
    struct stat theStatus {};
    if (::stat(inPath.c_str(), &theStatus) != 0) return false;
    if (rkKeaUtils::isTrustedSocketOwner(theStatus.st_uid)) return true;
    logPrintf(1, "Control socket \"%s\" belongs to user %u, which is neither root, Kea nor this daemon; not used.",
              inPath, static_cast<unsigned>(theStatus.st_uid));
    return false;
}

std::string hooksLocationPreference(qvPreferences* inPreferences) {
    if (!inPreferences) return std::string();
    qvStMutex theLock(inPreferences->getMutex());
    if (!inPreferences->readPreferences()) return std::string();
    return inPreferences->getProperties().getString("keaHooksLocation", std::string());
}

}  // namespace

kea::Socket::~Socket() = default;

bool rkKeaUtils::isSocket(const std::string& inPath) {
    // A missing entry is simply no socket; any other failure of the query is the caller's.
    return std::filesystem::is_socket(std::filesystem::status(inPath));
}

bool rkKeaUtils::isTrustedSocketOwner(uid_t inUser) {
    // Root and this process need no account lookup. The rule is used twice: for the owner of the
    // socket file, and in exchangeOverControlSocket for the process at the other end.
    if (inUser == 0 || inUser == ::geteuid()) return true;
    for (const char* theAccount : kKeaAccounts) {
        uid_t theUid = 0;
        if (accountUid(theAccount, theUid) && theUid == inUser) return true;
    }
    return false;
}

std::string rkKeaUtils::findControlSocket(const std::string& inConfiguredName, int inFamily) {
    // A configured name that fails the check is no error; the search goes on with the standard
    // places. For family 4 these begin with "/tmp/kea4-ctrl-socket" and
    // "/tmp/kea-dhcp4-ctrl.sock". An empty result means none was found.
    if (!inConfiguredName.empty() && isTrustedSocket(inConfiguredName)) return inConfiguredName;
    for (const char* theCandidate : kSocketCandidates) {
        const std::string thePath = fmt::format(fmt::runtime(theCandidate), inFamily);
        if (isTrustedSocket(thePath)) return thePath;
    }
    return std::string();
}

// Connects, checks the peer, sends inRequest and reads the reply, with one limit of inTimeout
// milliseconds over all the steps. The connection is closed before the reply is returned, so each
// call connects anew.
std::string rkKeaUtils::exchangeOverControlSocket(qvIPEndpoint& ioEndpoint, const std::string& inPath,
                                                  const std::string& inRequest, std::int32_t inTimeout) {
    ioEndpoint.setTimeout(inTimeout);
    std::optional<kea::control::Deadline> theDeadline;
    // A negative timeout means no deadline: ended is then false throughout and NoAnswer is never
    // thrown.
    if (inTimeout >= 0) theDeadline.emplace(inTimeout);
    // The caller's own stop event still counts; its endpoint gets it back afterwards.
    qvEvent* const theCallerStop = ioEndpoint.getStopEvent();
    qvMultiEvent theStop(theDeadline ? theDeadline->event() : nullptr, theCallerStop);
    ioEndpoint.setStopEvent(&theStop);
    // Has to be declared after theStop, since locals are destroyed in reverse order: the endpoint
    // gets its old event back before theStop is gone, on a throw as well.
    struct StopEventBack {
        qvIPEndpoint& itsEndpoint;
        qvEvent* itsStop;
        ~StopEventBack() { itsEndpoint.setStopEvent(itsStop); }
    } theStopEventBack{ioEndpoint, theCallerStop};
    // Each wait of the endpoint has the exchange's limit as well, and may end by it a moment
    // before the watcher sets the deadline's event: a step that timed out ended at the deadline.
    const auto ended = [&](std::uint16_t inResult) {
        return theDeadline && (inResult == qvNetEndpoint::kResultTimedOut || theDeadline->expired());
    };
    const auto noAnswer = [&] {
        ioEndpoint.close();
        return kea::control::ex::NoAnswer(fmt::format("the Kea control socket \"{}\"", inPath), inTimeout);
    };

    const std::uint16_t theConnected = ioEndpoint.connectLocal(inPath.c_str());
    if (theConnected == qvNetEndpoint::kResultNotSupported)
        throw qv::ex::Exception<517>(
            "Socket communication is not supported on this platform. Please check the status of the Kea Control Agent "
            "Host.");
    if (theConnected != 0 && ended(theConnected)) throw noAnswer();
    if (theConnected != 0) throw qvException(515, "Failed to establish connection to \"$s\"", 's', inPath);

    // Whoever listens there gets whole configurations: only Kea itself may.
    struct ucred thePeer {};
    socklen_t theLength = sizeof thePeer;
    // Stands before netWrite, so that nothing of the request reaches a process under a foreign
    // account. The owner of the socket file does not tell who is listening on it, which is why the
    // process is asked for as well.
    if (::getsockopt(ioEndpoint.getSocket(), SOL_SOCKET, SO_PEERCRED, &thePeer, &theLength) != 0 ||
        !isTrustedSocketOwner(thePeer.uid)) {
        logPrintf(1, "The process serving control socket \"%s\" runs as user %u, which is neither root, Kea nor this "
                     "daemon.",
                  inPath, static_cast<unsigned>(thePeer.uid));
        ioEndpoint.close();
        throw qvException(515, "Failed to establish connection to \"$s\"", 's', inPath);
    }

    const std::uint16_t theWritten =
        ioEndpoint.netWrite(inRequest.data(), static_cast<std::uint32_t>(inRequest.size()));
    if (theWritten != 0 && ended(theWritten)) throw noAnswer();
    if (theWritten != 0) {
        ioEndpoint.close();
        throw qvException(theWritten);
    }

    std::string theReply;
    std::array<char, kControlSocketChunk + 1> theBuffer{};
    std::uint16_t theResult = 0;
    for (;;) {
        // Zeroed in each round because the length is found by strlen: without it a short last
        // piece would keep the tail of the piece before. If the chunk were 4 bytes, a reply of 10
        // would give counts of 4, 4 and 2, and the 2 ends the loop. The buffer's one extra byte
        // ends a full piece. JSON text has no raw zero bytes, so none cuts a piece short.
        theBuffer.fill(0);
        theResult = ioEndpoint.readExact(theBuffer.data(), kControlSocketChunk);
        const std::size_t theCount = std::strlen(theBuffer.data());
        theReply.append(theBuffer.data(), theCount);
        if (theCount != kControlSocketChunk || theResult != 0) break;
    }
    // A reply that filled its last piece exactly is whole when the peer keeps the connection.
    if (ended(theResult) && !json::accept(qv::encoding::latin1ToUtf8(theReply))) throw noAnswer();
    // Read errors other than the deadline also come here and are not raised, so the text may be
    // empty or incomplete; it is still Latin-1.
    ioEndpoint.close();
    return theReply;
}

std::string rkKeaUtils::joinPath(const std::string& inDirectory, const std::string& inFileName) {
    std::string thePath = (std::filesystem::path(inDirectory) / inFileName).string();
    std::replace(thePath.begin(), thePath.end(), '\\', '/');
    return thePath;
}

std::string rkKeaUtils::findHookLibrary(std::int32_t inHookID, const std::optional<std::string>& inKnownDirectory) {
    qvServer* theServer = qvServer::serverInstance();
    return findHookLibrary(inHookID, inKnownDirectory, theServer ? &theServer->getPreferences() : nullptr);
}

// Takes the first source that applies: the preference, the known directory, then the standard
// places. Only the last are checked on disk; the first two are joined with the file name and
// returned as they are, whether the library is there or not.
std::string rkKeaUtils::findHookLibrary(std::int32_t inHookID, const std::optional<std::string>& inKnownDirectory,
                                        qvPreferences* inPreferences) {
    const std::string& theFile = kKeaHookLibraries.at(inHookID);
    if (const std::string theLocation = hooksLocationPreference(inPreferences); !theLocation.empty())
        return joinPath(theLocation, theFile);
    if (inKnownDirectory) return joinPath(*inKnownDirectory, theFile);
    for (const char* theDirectory : kHookDirectories) {
        if (std::filesystem::exists(std::filesystem::status(joinPath(theDirectory, theFile))))
            return joinPath(theDirectory, theFile);
    }
    // Finding nothing is no failure: it is logged, and the caller gets a path at which the file
    // was not found.
    logRaw(3, fmt::format("Unable to find Kea hook \"{}\" at {}.", theFile,
                          fmt::join(kHookDirectories.begin(), kHookDirectories.end(), " or ")));
    return joinPath(kHookDirectories.back(), theFile);
}

bool rkKeaUtils::parseJson(std::istream& ioInput, json& outValue) {
    try {
        // Parsed into a local first, so outValue keeps its old content when this throws. An empty
        // stream and text after the value are parse errors too.
        json theValue = json::parse(ioInput);
        outValue = std::move(theValue);
        return true;
    } catch (const json::parse_error&) {
        return false;
    }
}

bool rkKeaUtils::writeJsonToStream(std::ostream& ioOutput, const json& inValue, std::string& outError) {
    try {
        ioOutput << inValue;
        // Streams by default record a failure in their state instead of throwing, so it has to be
        // asked for; a failure from before the call counts as well.
        if (ioOutput.fail() || ioOutput.bad()) {
            outError = "General failure when writing json to stream.";
            return false;
        }
        return true;
    } catch (const qvException& theError) {
        outError = theError.what();
        return false;
    }
}
