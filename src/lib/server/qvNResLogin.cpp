#include "server/qvNResLogin.h"

#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "net/qvNetObjectHandler.h"
#include "server/qvServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace {

constexpr const char* kOtherCentralText =
    "Unable to log onto the server \"$s\" because it is being used by another Velmora Central.";
constexpr const char* kSetFingerprintText = "Unable to set fingerprint on server.";

// A preference file that is there but cannot be opened may hold a claim we cannot see.
bool unreadableFile(const std::string& inPath) {
    if (inPath.empty() || !qvStream::fileExist(inPath)) return false;
    const int theDescriptor = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (theDescriptor < 0) return true;
    ::close(theDescriptor);
    return false;
}

}  // namespace

bool qvNResLogin::sameFingerprint(const std::string& inStored, const std::string& inGiven) {
    const std::size_t theLength = std::max(inStored.size(), inGiven.size());
    std::size_t theDifference = inStored.size() ^ inGiven.size();
    for (std::size_t i = 0; i < theLength; ++i) {
        const unsigned char a = i < inStored.size() ? static_cast<unsigned char>(inStored[i]) : 0;
        const unsigned char b = i < inGiven.size() ? static_cast<unsigned char>(inGiven[i]) : 0;
        theDifference |= static_cast<std::size_t>(a ^ b);
    }
    return theDifference == 0;
}

std::uint16_t qvNResLogin::checkClaim(const std::string& inFingerprint) {
    const auto theCannotSet = [this]() {
        setError(kErrorSetFingerprint, kSetFingerprintText);
        logError(0, itsErrorMessage);
        return kErrorSetFingerprint;
    };
    qvServer* theServer = qvServer::serverInstance();
    if (!theServer) return theCannotSet();
    qvPreferences& thePreferences = theServer->getPreferences();
    qvStMutex theLock(thePreferences.getMutex());
    // Only an absent file, or one read completely, can tell that nobody claimed the daemon.
    if (!thePreferences.readPreferences() || unreadableFile(thePreferences.getFileName())) return theCannotSet();

    std::string theStored;
    if (thePreferences.getProperties().getValue(kFingerprintKey, theStored)) {
        if (sameFingerprint(theStored, inFingerprint)) return 0;
        setError(kErrorOtherCentral, kOtherCentralText);
        return kErrorOtherCentral;
    }
    if (!thePreferences.setPreference(kFingerprintKey, inFingerprint)) {
        // What could not be written must not stand in memory as a claim either.
        thePreferences.removePreference(kFingerprintKey);
        return theCannotSet();
    }
    logText(2, fmt::format("This server now belongs to the central server that logged in from [{}].",
                           getClientDescription()));
    return 0;
}

std::uint16_t qvNResLogin::readFromNet(qvNetReader& inReader) {
    const std::string theUser = inReader.readString();
    inReader.readString();  // the password is not used
    const std::string theFingerprint = inReader.readString();
    const std::uint32_t theKeepAlive = inReader.readUInt32();
    const std::uint32_t theIdleLimit = inReader.readUInt32();
    logText(4, fmt::format("Login request from [{}].", getClientDescription()));
    QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()));

    const std::uint16_t theResult = checkClaim(theFingerprint);
    if (theResult != 0) return theResult;

    auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler());
    if (theHandler) {
        theHandler->setKeepAliveInterval(theKeepAlive);
        theHandler->setIdleLimit(theIdleLimit);
        theHandler->setLoggedIn(true);
        theHandler->setClientInfo(theUser, std::string(), 0);
    }
    itsWriter.clear();
    logText(4, fmt::format("Logged in from [{}].", getClientDescription()));
    return 0;
}

qvNetResponse* qvNResLogin::create(std::uint16_t /*inType*/) { return new qvNResLogin; }
