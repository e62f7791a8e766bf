#include "tyDelegateCreators.h"

#include "akamai/tyAkamaiServerDelegate.h"
#include "azure/tyAzureServerDelegate.h"
#include "bind/tyBIND9Delegate.h"
#include "generic/tyGenericServerDelegate.h"
#include "ns1/tyNS1ServerDelegate.h"
#include "route53/tyRoute53ServerDelegate.h"

namespace {

template <typename Delegate>
std::unique_ptr<tyServerDelegate> create(const tyServerInfo& inInfo) {
    return std::make_unique<Delegate>(inInfo);
}

}  // namespace

const std::vector<tyDelegateCreatorRow>& defaultDelegateCreators() {
    static const std::vector<tyDelegateCreatorRow> theRows = {
        {2, false, create<ty::BIND9Delegate>},  // BIND 9, always on this host
        {5, false, create<tyGenericServerDelegate>},  // Generic script
        {6, false, create<tyAzureServerDelegate>},    // Azure DNS
        {7, true, create<tyRoute53ServerDelegate>},  // Route 53
        {8, false, create<tyNS1ServerDelegate>},  // NS1
        {10, false, create<tyAkamaiServerDelegate>},  // Akamai Edge DNS
    };
    return theRows;
}
