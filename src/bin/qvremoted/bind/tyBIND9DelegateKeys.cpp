// The TSIG keys the delegate itself signs with: the key that selects a zone's view for transfers
// and queries, and the update key of a dynamic zone.

#include "bind/tyBIND9Delegate.h"

namespace ty {

std::optional<qvTSigKey> BIND9Delegate::getZoneTransferKey(const tyZone& inZone) {
    std::string theName;
    {
        qvStMutex theLock(&itsMutex);
        if (!itsConfig) return std::nullopt;
        theName = itsConfig->getViewMatchKey(inZone.getZoneID().view());
    }
    qvTSigKey theKey;
    {
        qvStMutex theLock(&itsMutex);
        theKey = itsConfig->getZoneKey(inZone.getZoneID().view(), theName);
    }
    if (theKey.getName().empty() && theKey.getAlgorithm().empty() && theKey.getSecret().empty()) return std::nullopt;
    return theKey;
}

qvTSigKey BIND9Delegate::getUpdateKey(const qvZoneID& inZone, const std::string& inKeyName) {
    qvStMutex theLock(&itsMutex);
    return itsConfig ? itsConfig->getZoneKey(inZone.view(), inKeyName) : qvTSigKey();
}

}  // namespace ty
