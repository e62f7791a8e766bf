#pragma once
// The controller's delegate for server type 5: the Meraki account of meraki::MerakiDelegate
// behind the daemon's delegate interface. Commands reach the Meraki operations by a cast to
// meraki::MerakiDelegate.

#include "meraki/MerakiDelegate.h"
#include "rkServerDelegate.h"

class rkMerakiServerDelegate final : public rkServerDelegate,
                                     public rkSettingsChangeListener,
                                     public meraki::MerakiDelegate {
public:
    explicit rkMerakiServerDelegate(const rkServerInfo& inInfo);

    bool initialize() override { return meraki::MerakiDelegate::initialize(); }
    rkCloudState fullSync() override { return getState(); }
    void getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t) override {
        meraki::MerakiDelegate::getOptionsInfo(outDefinitions);
    }
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) override {
        return meraki::MerakiDelegate::getOptions(inLocation);
    }
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) override {
        meraki::MerakiDelegate::setOptions(inLocation, inValues);
    }
    void createExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string&) override {
        meraki::MerakiDelegate::createExcludeRange(inScope, inRange);
    }
    void deleteExcludeRange(const rkScopeRef& inScope, const qvIPRange& inRange, std::string&) override {
        meraki::MerakiDelegate::deleteExcludeRange(inScope, inRange);
    }
    void createReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string&) override {
        meraki::MerakiDelegate::createReservation(inScope, inGroupName, inReservation);
    }
    void saveReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                         const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation,
                         std::string&) override {
        meraki::MerakiDelegate::saveReservation(inScope, inGroupName, inNewReservation, inOldReservation);
    }
    void deleteReservation(const rkScopeRef& inScope, const std::string& inGroupName,
                           const qvDHCPReservation& inReservation, std::string&) override {
        meraki::MerakiDelegate::deleteReservation(inScope, inGroupName, inReservation);
    }
    void systemSettingsChanged(const std::shared_ptr<const uloSystemSettings>& inNew,
                               const std::shared_ptr<const uloSystemSettings>& inPrevious) override {
        configureHttpClient(inNew, inPrevious);
    }
};
