// The virtual-network links of a private zone: Azure's link objects, the "VNets" list reported to
// the central server, and the list it asks for.
#include "azure/AzureJson.h"

#include <fmt/format.h>

namespace azure::json {

namespace {

using Json = nlohmann::json;

// An indent of -1 keeps the dump on a single line. The replace handler swaps invalid UTF-8 for a
// substitute character; the default handler would throw, and the error being reported would be
// lost to a second one.
std::string oneLine(const Json& inValue) { return inValue.dump(-1, ' ', false, Json::error_handler_t::replace); }

UnexpectedData unreadable(const Json& inValue, const std::exception& inError) {
    return UnexpectedData(
        fmt::format("Failed to read network associations from json \"{}\": {}", oneLine(inValue), inError.what()));
}

}  // namespace

// The reads are not wrapped as they are in the two parsers below: a link lacking a member lets the
// Json exception out to the caller, with the links before it already in outReply.
void linksToVNetsJson(const nlohmann::json& inLinks, nlohmann::json& outReply) {
    // Set before the loop, so a null or empty link list still reports an empty "VNets" array.
    outReply["VNets"] = Json::array();
    Json& theList = outReply["VNets"];
    forEachValue(inLinks, [&](const Json& theLink) {
        const std::string theName = theLink.at("name").get<std::string>();
        const Json& theProperties = theLink.at("properties");
        const std::string theNetwork = theProperties.at("virtualNetwork").at("id").get<std::string>();
        const bool theRegistration = theProperties.at("registrationEnabled").get<bool>();
        theList.push_back({{"linkname", theName}, {"id", theNetwork}, {"registrationEnabled", theRegistration}});
    });
}

void parseVirtualNetworkLink(const nlohmann::json& inValue, VirtualNetworkLink& outLink) {
    try {
        VirtualNetworkLink theLink;
        // Azure's listed link nests its data under "properties"; a request element is flat, with
        // "id" and "linkname". Anything that is not the first form is read as the second, where
        // at() throws for a missing member or a non-object.
        if (inValue.is_object() && inValue.contains("name") && inValue.contains("properties")) {
            const Json& theProperties = inValue.at("properties");
            theLink.virtualNetworkId = theProperties.at("virtualNetwork").at("id").get<std::string>();
            theLink.linkName = inValue.at("name").get<std::string>();
            theLink.registrationEnabled = theProperties.at("registrationEnabled").get<bool>();
        } else {
            theLink.virtualNetworkId = inValue.at("id").get<std::string>();
            theLink.linkName = inValue.at("linkname").get<std::string>();
            theLink.registrationEnabled = inValue.at("registrationEnabled").get<bool>();
        }
        // Assigned only after every member has been read, so outLink keeps its old value when
        // parsing fails.
        outLink = std::move(theLink);
    } catch (const Json::exception& e) {
        throw unreadable(inValue, e);
    }
}

void parseVirtualNetworkLinks(const nlohmann::json& inList, VirtualNetworkLinkMap& outLinks) {
    try {
        forEachValue(inList, [&](const Json& theElement) {
            VirtualNetworkLink theLink;
            // A bad element leaves here as UnexpectedData, which the handler below does not catch,
            // so the message quotes that element and not the whole list. Links read before it stay
            // in outLinks.
            parseVirtualNetworkLink(theElement, theLink);
            outLinks.emplace(theLink.virtualNetworkId, theLink);
        });
    } catch (const Json::exception& e) {
        throw unreadable(inList, e);
    }
}

}  // namespace azure::json
