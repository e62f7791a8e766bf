/*
 * Maps networks, subnets and clients onto EC2 calls made one region at a time. Listings start from
 * the cached set of usable regions, or from the single region a given network names, and follow
 * page tokens until none is left. Each record they return carries its region in itsProperties, and
 * the create, delete and client calls read it back from there to choose the host. The factory must
 * have been given credentials, CA file and proxy by initialize before an operation asks it for a
 * client. A request that fails is turned into an exception, except when naming a VPC or subnet
 * that has just been created.
 */
#include "cloud/AWSDelegate.h"

#include "rkServerController.h"

#include "aws/awsAccountDiscovery.h"
#include "aws/awsLayer.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvTimer.h"
#include "runtime/qvThread.h"
#include "settings/uloSystemSettings.h"

#include <fmt/format.h>

#include <mutex>
#include <regex>
#include <unordered_set>

namespace aws {

namespace {

using Aws::EC2::EC2Client;
namespace Model = Aws::EC2::Model;

// These prefixes go to the region checks, so that an error about a bad region text says which
// operation it stopped. Failures answered by EC2 itself are worded at their own throw.
constexpr const char* kCreateVpcPrefix = "Failed to create vpc: ";
constexpr const char* kRemoveVpcPrefix = "Failed to remove vpc: ";
constexpr const char* kCreateSubnetPrefix = "Failed to create subnet: ";
constexpr const char* kDeleteSubnetPrefix = "Failed to delete subnet: ";
constexpr const char* kGetClientsPrefix = "Failed to get clients: ";
constexpr const char* kGetSubnetsPrefix = "Failed to get subnets: ";

// Both the range's ends when the text parses, else nothing.
std::optional<qvIPRange> rangeOf(const std::string& inBlock) {
    qvIPRange theRange;
    if (!qvStringUtils::strToAddressRange(inBlock, theRange.first, theRange.last)) return std::nullopt;
    return theRange;
}

// Writes the object that requireRegion later reads: a record returned by a listing or a create
// call can be handed back to a delete call as it is, and the call finds its region.
nlohmann::json regionProperties(const std::string& inRegion) { return nlohmann::json{{"region", inRegion}}; }

// The next token of a listing, empty when there is none or when the service hands back one the
// listing has already followed: a token that repeats would otherwise never end the loop.
std::string nextTokenOnce(std::string inToken, std::unordered_set<std::string>& ioUsed) {
    // insert reports false for a token already in the set. If the service answers with tokens A, B
    // and then A again, the third answer yields an empty string and the caller's loop stops after
    // three pages. The set must therefore live as long as one listing and no longer.
    if (inToken.empty() || !ioUsed.insert(inToken).second) return std::string();
    return inToken;
}

Aws::Auth::AWSCredentials credentialsOf(const AWSProviderProperties& inProperties) {
    // Without instance roles the key pair; with them none, so that the metadata service is asked.
    if (inProperties.useInstanceRoles) return Aws::Auth::AWSCredentials();
    return Aws::Auth::AWSCredentials(inProperties.accessKeyID, inProperties.secretAccessKey);
}

// Asks the controller again at each call, so a change of settings is seen by the next caller. The
// returned pointer keeps the object it points to alive while the caller uses it, even if the
// controller moves on to another one.
std::shared_ptr<const uloSystemSettings> currentSettings() { return rkServerController::instance().getSystemSettings(); }

}  // namespace

// ---- region cache --------------------------------------------------------------------------

std::optional<std::set<std::string>> RegionCache::freshNames(std::uint32_t inNow) const {
    // Readers share the lock, and the set is copied out while it is held, so callers can loop over
    // their copy while another thread stores a new one.
    std::shared_lock<std::shared_mutex> theLock(itsLock);
    // An empty set is not fresh at any age, so an account without a usable region is asked again
    // each time. Example of a wrapped counter: stored at 4294967000 and read at 704, the unsigned
    // difference is 296 + 704 = 1000, which is still fresh. An age of exactly kMaxAgeMs also
    // counts as fresh.
    if (!itsStored || itsNames.empty() || static_cast<std::uint32_t>(inNow - itsStoredTick) > kMaxAgeMs) return std::nullopt;
    return itsNames;
}

// Ignores age and returns an empty set before the first store. getRegions relies on this right
// after a refresh, where even an empty result has to be handed out.
std::set<std::string> RegionCache::names() const {
    std::shared_lock<std::shared_mutex> theLock(itsLock);
    return itsNames;
}

void RegionCache::store(std::set<std::string> inNames, std::uint32_t inNow) {
    // Names, tick and flag change together under the exclusive lock; otherwise a reader could pair
    // old names with a new tick and take them for fresh.
    std::unique_lock<std::shared_mutex> theLock(itsLock);
    itsNames = std::move(inNames);
    itsStoredTick = inNow;
    itsStored = true;
}

// ---- free helpers --------------------------------------------------------------------------

std::optional<std::string> findNameTag(const std::vector<Model::Tag>& inTags) {
    // Tags with an empty value are passed over, so a resource tagged Name="" gives nothing and the
    // listings fall back to its ID through value_or.
    for (const Model::Tag& theTag : inTags)
        if (theTag.key == "Name" && !theTag.value.empty()) return theTag.value;
    return std::nullopt;
}

std::string requireStringKey(const nlohmann::json& inValue, const std::string& inKey, const std::string& inPrefix) {
    // A value that is not an object is reported like a missing key, while a key that is present
    // with another type, null included, gets the type message.
    if (inValue.is_object()) {
        const auto theMember = inValue.find(inKey);
        if (theMember != inValue.end()) {
            if (theMember->is_string()) return theMember->get<std::string>();
            throw qv::ex::aws::AwsRequestError("{} Key '{}' should be of type string", inPrefix, inKey);
        }
    }
    throw qv::ex::aws::AwsRequestError("{} Missing required key: '{}'", inPrefix, inKey);
}

bool isRegionName(const std::string& inText) {
    // regex_match has to cover the whole text: "us-east-1" and "us-gov-west-1" match, while
    // "us-east-1a", "US-east-1" and "us-east-1.example" do not. The expression is built once, on
    // first use, and only read afterwards, so threads can share it.
    static const std::regex kRegion("[a-z]{2}(-[a-z]+)+-[0-9]+");
    return std::regex_match(inText, kRegion);
}

void checkRegionName(const std::string& inRegion, const std::string& inPrefix) {
    if (inRegion.empty() || isRegionName(inRegion)) return;
    // The rejected text is quoted and escaped as JSON. The replace handler is needed because dump
    // throws by default on invalid UTF-8, and that exception would hide the one meant here.
    throw qv::ex::Exception<293>(fmt::format(
        "{}{} is not an AWS region name", inPrefix,
        nlohmann::json(inRegion).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

std::string requireRegion(const nlohmann::json& inProperties, const std::string& inPrefix) {
    std::string theRegion = requireStringKey(inProperties, "region", inPrefix);
    checkRegionName(theRegion, inPrefix);
    return theRegion;
}

// ---- life cycle ----------------------------------------------------------------------------

AWSDelegate::AWSDelegate(const rkServerInfo& inInfo)
    : CloudServiceDelegate(inInfo, kServiceInfoName), itsTickSource(&qvTimer::getTickCount) {
    itsServerInfo.itsVersionText = kDisplayText;
    // If this throws, the destructor does not run, because the object was never completed; the use
    // of the AWS layer taken for it is then not given back here.
    itsProperties = parseAWSProviderProperties(itsServerInfo.itsConnectionTexts[3]);
    itsFactory.setRetryStrategy(std::make_shared<Aws::Client::StandardRetryStrategy>(3));
}

AWSDelegate::~AWSDelegate() { shutdownAwsLayer(); }

// Does not return false: a failed identity check leaves as an AwsRequestError from
// initializeIPAMFactory.
bool AWSDelegate::initialize() {
    initializeIPAMFactory(credentialsOf(itsProperties));
    return true;
}

void AWSDelegate::initializeIPAMFactory(const Aws::Auth::AWSCredentials& inCredentials) {
    // Every build follows the CA file the system settings name at that moment.
    itsFactory.setConfigurationCallback(
        [](awsClientFactory& ioFactory) { ioFactory.setCAFile(currentSettings()->getCACertificateFile()); });
    // Credentials and proxy have to be in place before the STS client below is created. The proxy
    // is applied once here, whereas the CA file is looked up again through the callback.
    itsFactory.setCredentials(inCredentials);
    applyAwsProxySettings(itsFactory, *currentSettings());
    const std::shared_ptr<Aws::STS::STSClient> theSTS = itsFactory.createSTSClient("", "");
    // Asking who the caller is changes nothing in the account and needs no permission of its own,
    // so it tests the credentials and the connection before any real operation. IPAMRole plays no
    // part here; createEC2Client is what passes it on.
    const auto theIdentity = theSTS->GetCallerIdentity();
    if (!theIdentity.IsSuccess()) throw qv::ex::aws::AwsRequestError(theIdentity.GetError().GetMessage());
}

std::shared_ptr<EC2Client> AWSDelegate::createEC2Client(const std::string& inRegion) {
    return itsFactory.createEC2Client(inRegion, itsProperties.IPAMRole);
}

// ---- regions -------------------------------------------------------------------------------

std::set<std::string> AWSDelegate::getRegions() {
    // No lock is held between this look and the refresh, so two threads that both find the cache
    // stale both query AWS, and the later store wins.
    if (std::optional<std::set<std::string>> theFresh = itsRegionCache.freshNames(itsTickSource())) return std::move(*theFresh);
    refreshRegions();
    return itsRegionCache.names();
}

void AWSDelegate::refreshRegions() {
    logText(5, "Calling Describe Regions");
    // The empty region stands for the default one, which is enough to list the others.
    const auto theRegions = createEC2Client("")->DescribeRegions();
    if (!theRegions.IsSuccess())
        throw qv::ex::aws::AwsRequestError("Failed to describe regions: {}", theRegions.GetError().GetMessage());
    std::set<std::string> theUsable;
    for (const Model::Region& theRegion : theRegions.GetResult()) {
        // Each region costs a request of its own, so a stop is honoured between them. Stopping or
        // failing here leaves the cache as it was, since the new set is stored only once complete.
        qvThread::throwIfStopRequested();
        if (canDescribeVpcs(theRegion.regionName))
            theUsable.insert(theRegion.regionName);
        else
            logText(6, fmt::format("Can not describe VPCs in region {}", theRegion.regionName));
    }
    // The tick is read after the last probe, so the age counts from the end of the refresh and not
    // from its start.
    itsRegionCache.store(std::move(theUsable), itsTickSource());
}

bool AWSDelegate::canDescribeVpcs(const std::string& inRegion) {
    Model::DescribeVpcsRequest theRequest;
    // With a dry run EC2 carries nothing out and answers with an error in either case:
    // DryRunOperation when the call would have been allowed, another name when not. Success is
    // thus not the sign to look for. Any other failure, such as a timeout, also counts as unusable
    // and keeps the region out until the next refresh.
    theRequest.dryRun = true;
    const auto theOutcome = createEC2Client(inRegion)->DescribeVpcs(theRequest);
    return !theOutcome.IsSuccess() && theOutcome.GetError().GetExceptionName() == "DryRunOperation";
}

// ---- networks ------------------------------------------------------------------------------

std::vector<rkNetwork> AWSDelegate::getNetworks() {
    std::vector<rkNetwork> theNetworks;
    for (const std::string& theRegion : getRegions()) {
        qvThread::throwIfStopRequested();
        const std::shared_ptr<EC2Client> theClient = createEC2Client(theRegion);
        Model::DescribeVpcsRequest theRequest;
        // Starts empty for each region, as a token only has meaning within the listing that issued
        // it.
        std::unordered_set<std::string> theUsed;
        do {
            logPrintf(5, "Calling Describe VPCs for region \"%s\"", theRegion);
            auto theOutcome = theClient->DescribeVpcs(theRequest);
            // One failing region ends the whole listing; the networks gathered so far are dropped
            // rather than returned as if complete.
            if (!theOutcome.IsSuccess())
                throw qv::ex::aws::AwsRequestError("Describing VPCs in region {} failed with the following error: {}", theRegion,
                                                   theOutcome.GetError().GetMessage());
            Model::Page<Model::Vpc>& thePage = theOutcome.GetResult();
            for (Model::Vpc& theVpc : thePage.items) {
                rkNetwork& theNetwork = theNetworks.emplace_back();
                // The name has to be taken before the next statement moves vpcId away, because an
                // untagged VPC uses its ID as its name.
                theNetwork.itsName = findNameTag(theVpc.tags).value_or(theVpc.vpcId);
                theNetwork.itsID = std::move(theVpc.vpcId);
                theNetwork.itsProperties = regionProperties(theRegion);
                // The IPv4 block comes first, followed by the IPv6 ones in the order received. A
                // block that does not parse is left out, so a network can end up with fewer ranges
                // than blocks, or none.
                if (std::optional<qvIPRange> theRange = rangeOf(theVpc.cidrBlock)) theNetwork.itsRanges.push_back(*theRange);
                for (const std::string& theBlock : theVpc.ipv6CidrBlocks)
                    if (std::optional<qvIPRange> theRange = rangeOf(theBlock)) theNetwork.itsRanges.push_back(*theRange);
            }
            theRequest.nextToken = nextTokenOnce(std::move(thePage.nextToken), theUsed);
        } while (!theRequest.nextToken.empty());
    }
    return theNetworks;
}

rkNetwork AWSDelegate::createNetwork(const rkNetwork& inNetwork) {
    const std::string theRegion = requireRegion(inNetwork.itsProperties, kCreateVpcPrefix);
    // Checked before any request is sent, so a network with no range or several leaves nothing
    // behind in the account.
    if (inNetwork.itsRanges.size() != 1)
        throw qv::ex::Exception<293>("Failed to create vpc: Exactly one cidr block is needed to create an AWS cloud network");
    const auto theOutcome = createEC2Client(theRegion)->CreateVpc(qvStringUtils::rangeToCIDR(inNetwork.itsRanges.front()));
    if (!theOutcome.IsSuccess()) throw qv::ex::aws::AwsRequestError("Failed to create VPC: {}", theOutcome.GetError().GetMessage());
    rkNetwork theResult;
    theResult.itsID = theOutcome.GetResult();
    theResult.itsRanges = inNetwork.itsRanges;
    theResult.itsProperties = regionProperties(theRegion);
    theResult.itsName = theResult.itsID;
    if (!inNetwork.itsName.empty()) {
        theResult.itsName = inNetwork.itsName;
        // The VPC exists by now, and throwing would lose its ID for the caller, so a refused tag
        // is only logged. Other exception types still pass through. The result keeps the requested
        // name either way, while a later getNetworks shows the ID if the tag was not written.
        try {
            addTags(theResult.itsID, theRegion, {{"Name", inNetwork.itsName}});
        } catch (const qv::ex::aws::AwsRequestError& theError) {
            logText(0, fmt::format("{}, but the network was created successfully", theError.what()));
        }
    }
    return theResult;
}

void AWSDelegate::deleteNetwork(const rkNetwork& inNetwork) {
    const std::string theRegion = requireRegion(inNetwork.itsProperties, kRemoveVpcPrefix);
    // EC2 refuses to delete a VPC that still has subnets or other dependent resources. Nothing is
    // removed beforehand here, so that refusal reaches the caller as the exception below.
    const auto theOutcome = createEC2Client(theRegion)->DeleteVpc(inNetwork.itsID);
    if (!theOutcome.IsSuccess()) throw qv::ex::aws::AwsRequestError("Failed to remove vpc: {}", theOutcome.GetError().GetMessage());
}

// ---- subnets -------------------------------------------------------------------------------

rkSubnet AWSDelegate::createSubnet(const rkSubnet& inSubnet) {
    const std::string theRegion = requireRegion(inSubnet.itsProperties, kCreateSubnetPrefix);
    // itsNetworkText holds the ID of the VPC that is to contain the subnet, just as getSubnets
    // fills it.
    const auto theOutcome = createEC2Client(theRegion)->CreateSubnet(
        qvStringUtils::rangeToCIDR(inSubnet.itsAddress, inSubnet.itsLastAddress), inSubnet.itsNetworkText);
    if (!theOutcome.IsSuccess())
        throw qv::ex::aws::AwsRequestError("Failed to create subnet: {}", theOutcome.GetError().GetMessage());
    rkSubnet theResult;
    theResult.itsID = theOutcome.GetResult();
    theResult.itsAddress = inSubnet.itsAddress;
    theResult.itsLastAddress = inSubnet.itsLastAddress;
    theResult.itsProperties = regionProperties(theRegion);
    // The VPC the subnet was made in: the caller needs it to place the record.
    theResult.itsNetworkText = inSubnet.itsNetworkText;
    theResult.itsName = theResult.itsID;
    if (!inSubnet.itsName.empty()) {
        theResult.itsName = inSubnet.itsName;
        // As with networks, the subnet already exists, so a tagging failure must not hide its ID
        // from the caller.
        try {
            addTags(theResult.itsID, theRegion, {{"Name", inSubnet.itsName}});
        } catch (const qv::ex::aws::AwsRequestError& theError) {
            logText(0, fmt::format("{}, but the subnet was created successfully", theError.what()));
        }
    }
    return theResult;
}

std::vector<rkSubnet> AWSDelegate::getSubnets(const std::optional<rkNetwork>& inNetwork) {
    std::set<std::string> theRegions;
    Model::DescribeSubnetsRequest theTemplate;
    if (inNetwork) {
        // The network's own region only, whatever regions are cached.
        const nlohmann::json& theProperties = inNetwork->itsProperties;
        // Raises the JSON library's own type error, so a wrong kind of properties value is
        // reported differently from an object that merely lacks the region.
        if (!theProperties.is_object())
            throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + theProperties.type_name(),
                                                     &theProperties);
        if (!theProperties.contains("region"))
            throw qv::ex::aws::AwsRequestError("{} Missing required key: '{}'", kGetSubnetsPrefix, "region");
        // Unlike requireStringKey, a region of another type leaves here as the JSON library's type
        // error. An empty text passes the check below and means the default region.
        const std::string theRegion = theProperties.at("region").get<std::string>();
        checkRegionName(theRegion, kGetSubnetsPrefix);
        theRegions.insert(theRegion);
        // Makes EC2 return only this VPC's subnets. Without a network the template has no filter,
        // and every usable region is listed in full.
        theTemplate.filters.push_back({"vpc-id", {inNetwork->itsID}});
    } else {
        theRegions = getRegions();
    }
    std::vector<rkSubnet> theSubnets;
    for (const std::string& theRegion : theRegions) {
        // A fresh copy for each region keeps the filter but drops any page token of the region
        // before.
        Model::DescribeSubnetsRequest theRequest = theTemplate;
        std::unordered_set<std::string> theUsed;
        do {
            qvThread::throwIfStopRequested();
            auto theOutcome = createEC2Client(theRegion)->DescribeSubnets(theRequest);
            if (!theOutcome.IsSuccess())
                throw qv::ex::aws::AwsRequestError("Failed to get subnets: {}", theOutcome.GetError().GetMessage());
            Model::Page<Model::Subnet>& thePage = theOutcome.GetResult();
            for (Model::Subnet& theEntry : thePage.items) {
                // The index is kept because the push_back further down can reallocate the vector,
                // after which theRecord would dangle. The reference is used only until the first
                // such push.
                const std::size_t theBase = theSubnets.size();
                rkSubnet& theRecord = theSubnets.emplace_back();
                theRecord.itsName = findNameTag(theEntry.tags).value_or(theEntry.subnetId);
                theRecord.itsID = std::move(theEntry.subnetId);
                theRecord.itsNetworkText = std::move(theEntry.vpcId);
                theRecord.itsProperties = regionProperties(theRegion);
                // A block that does not parse leaves both ends zero; the record is still listed.
                if (std::optional<qvIPRange> theRange = rangeOf(theEntry.cidrBlock)) {
                    theRecord.itsAddress = theRange->first;
                    theRecord.itsLastAddress = theRange->last;
                }
                for (const std::string& theBlock : theEntry.ipv6CidrBlocks) {
                    const std::optional<qvIPRange> theRange = rangeOf(theBlock);
                    if (!theRange) continue;
                    // A record holds a single range, so each IPv6 block gets a copy that differs
                    // only in its two ends. A subnet with one IPv4 and two IPv6 blocks thus gives
                    // three records with the same ID and name. Copying into a local first also
                    // keeps the source clear of the vector's growth.
                    rkSubnet theCopy = theSubnets[theBase];
                    theCopy.itsAddress = theRange->first;
                    theCopy.itsLastAddress = theRange->last;
                    theSubnets.push_back(std::move(theCopy));
                }
            }
            theRequest.nextToken = nextTokenOnce(std::move(thePage.nextToken), theUsed);
        } while (!theRequest.nextToken.empty());
    }
    return theSubnets;
}

void AWSDelegate::deleteSubnet(const rkSubnet& inSubnet) {
    const std::string theRegion = requireRegion(inSubnet.itsProperties, kDeleteSubnetPrefix);
    // Only the ID counts. Where getSubnets listed a subnet as several records, deleting through
    // one of them removes the subnet behind them all.
    const auto theOutcome = createEC2Client(theRegion)->DeleteSubnet(inSubnet.itsID);
    if (!theOutcome.IsSuccess())
        throw qv::ex::aws::AwsRequestError("Failed to delete subnet: {}", theOutcome.GetError().GetMessage());
}

// ---- clients -------------------------------------------------------------------------------

// The flag (refresh) does not matter: nothing about instances is cached.
std::vector<rkNetworkClient> AWSDelegate::getClients(const rkSubnet& inSubnet, bool) {
    const std::string theRegion = requireRegion(inSubnet.itsProperties, kGetClientsPrefix);
    const std::shared_ptr<EC2Client> theClient = createEC2Client(theRegion);
    Model::DescribeInstancesRequest theRequest;
    theRequest.filters.push_back({"subnet-id", {inSubnet.itsID}});
    std::vector<Model::Instance> theInstances;
    std::unordered_set<std::string> theUsed;
    do {
        // The call returns the token of the following page, and the same vector is passed along
        // for every page. The client records are built only after the last page, so a failure
        // midway returns nothing.
        theRequest.nextToken = nextTokenOnce(describeInstancesPage(*theClient, theRequest, theInstances), theUsed);
    } while (!theRequest.nextToken.empty());
    std::vector<rkNetworkClient> theClients;
    theClients.reserve(theInstances.size());
    for (Model::Instance& theInstance : theInstances) {
        rkNetworkClient& theEntry = theClients.emplace_back();
        theEntry.itsLease.itsIP = qvIPv6(theInstance.privateIpAddress);
        theEntry.itsLease.itsState = std::move(theInstance.stateName);
        // The comparison is exact and in lower case, as EC2 writes it. EC2 leaves the platform
        // empty for other systems, so the name stays empty for them too.
        theEntry.itsProperties = {{"platformName", theInstance.platform == "windows" ? "Windows" : ""},
                                  {"publicIPAddress", std::move(theInstance.publicIpAddress)},
                                  {"privateDNSName", std::move(theInstance.privateDnsName)}};
    }
    return theClients;
}

std::string AWSDelegate::describeInstancesPage(const EC2Client& inClient, Model::DescribeInstancesRequest& ioRequest,
                                               std::vector<Model::Instance>& ioInstances) {
    auto theOutcome = inClient.DescribeInstances(ioRequest, ioInstances);
    if (!theOutcome.IsSuccess())
        throw qv::ex::aws::AwsRequestError("Failed to get instances: {}", theOutcome.GetError().GetMessage());
    // The result is a reference into the local outcome, so the move hands the token over without a
    // copy.
    return std::move(theOutcome.GetResult());
}

// ---- tags ----------------------------------------------------------------------------------

void AWSDelegate::addTags(const std::string& inResourceId, const std::string& inRegion,
                          const std::vector<std::pair<std::string, std::string>>& inTags) {
    if (inRegion.empty()) throw qv::ex::aws::AwsRequestError(std::string("Failed to add tags: region cannot be empty"));
    std::vector<Model::Tag> theTags;
    // All pairs go out in one request. For a key the resource already has, CreateTags replaces the
    // value, so setting a name again does not add a second Name tag.
    for (const auto& [theKey, theValue] : inTags) theTags.push_back({theKey, theValue});
    const auto theOutcome = createEC2Client(inRegion)->CreateTags({inResourceId}, theTags);
    if (!theOutcome.IsSuccess())
        throw qv::ex::aws::AwsRequestError("Failed to create tags: {}", theOutcome.GetError().GetMessage());
}

// ---- server properties ---------------------------------------------------------------------

nlohmann::json AWSDelegate::buildCloudServiceInfo() {
    // The array is created up front so that an account without usable regions yields {"regions":
    // []} and not a null. An entry looks like {"name": "us-east-1", "numberOfVPCs": 2}.
    nlohmann::json theInfo = {{"regions", nlohmann::json::array()}};
    for (const std::string& theRegion : getRegions()) {
        const auto theOutcome = createEC2Client(theRegion)->DescribeVpcs(Model::DescribeVpcsRequest());
        if (!theOutcome.IsSuccess()) throw qv::ex::aws::AwsRequestError("Failed to get VPCs: {}", theOutcome.GetError().GetMessage());
        theInfo["regions"].push_back({{"name", theRegion}, {"numberOfVPCs", theOutcome.GetResult().items.size()}});
    }
    return theInfo;
}

// ---- account discovery ---------------------------------------------------------------------

AWSAccountDiscoveryResult AWSDelegate::discoverCloudAccounts(const std::string& inProviderProperties) {
    const AWSProviderProperties theProperties = parseAWSProviderProperties(inProviderProperties);
    const std::shared_ptr<const uloSystemSettings> theSettings = currentSettings();
    const std::string theCAFile = theSettings->getCACertificateFile();
    // The settings pointer and the CA file text are locals declared before the holder, which
    // receives the address of one and a reference to the other. Locals are destroyed in reverse
    // order, so both outlive it; keep them declared first.
    awsClientHolder theHolder(credentialsOf(theProperties), &theCAFile, *theSettings);
    return discoverAwsAccounts(theHolder, theProperties);
}

}  // namespace aws
