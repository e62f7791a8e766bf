#include "http/qvHTTPDeadline.h"

#include "runtime/qvMemMutex.h"
#include "runtime/qvPreferences.h"
#include "server/qvServer.h"

#include <algorithm>

namespace qv::http {

std::int32_t requestTimeout() {
    qvServer* const theServer = qvServer::serverInstance();
    if (!theServer) return kDefaultRequestTimeout;
    qvPreferences& thePreferences = theServer->getPreferences();
    qvStMutex theLock(thePreferences.getMutex());
    if (!thePreferences.readPreferences()) return kDefaultRequestTimeout;
    return thePreferences.getProperties().getIntClamped(kRequestTimeoutPreference, kDefaultRequestTimeout,
                                                        kMinRequestTimeout, kMaxRequestTimeout);
}

Deadline::Deadline(std::int32_t inMilliseconds)
    : itsLimit(std::max<std::int32_t>(inMilliseconds, 0)),
      itsEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(itsLimit)) {}

std::int32_t Deadline::remaining() const {
    const auto theLeft = std::chrono::ceil<std::chrono::milliseconds>(itsEnd - std::chrono::steady_clock::now()).count();
    return theLeft <= 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(theLeft, itsLimit));
}

std::int32_t Deadline::bound(std::int32_t inTimeout) const {
    const std::int32_t theLeft = remaining();
    return inTimeout < 0 ? theLeft : std::min(inTimeout, theLeft);
}

}  // namespace qv::http
