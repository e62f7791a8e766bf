/*
 * Turns typed calls into signed service requests and the replies back into plain structs, strings
 * and lists. STS and IAM go through query(), which hands back parsed XML, while the other clients
 * go through send() and read the raw body themselves, as JSON for Organizations and CloudTrail and
 * as XML for Route 53. A failed transfer or service error is passed on unchanged, and a reply that
 * lacks a needed part becomes an unreadable error naming the action. List calls fetch one page per
 * call, so a caller that wants more has to pass the returned token, marker or start record into
 * the next call. The clients add no state of their own, and errorKindOf() maps the resulting
 * errors to numbers for callers that branch on them.
 */
#include "aws/awsClients.h"

#include "foundation/qvXMLParse.h"

#include <nlohmann/json.hpp>

#include <map>
#include <tinyxml.h>

using Aws::Utils::Outcome;
using aws::ServiceClient;

namespace {

const aws::ServiceInfo kSTS{"sts", "STS", "sts", false};
const aws::ServiceInfo kIAM{"iam", "IAM", "iam", true};
const aws::ServiceInfo kOrganizations{"organizations", "ORGANIZATIONS", "organizations.us-east-1", true};
const aws::ServiceInfo kRoute53{"route53", "ROUTE_53", "route53", true};
const aws::ServiceInfo kCloudTrail{"cloudtrail", "CLOUDTRAIL", "cloudtrail", false};

// Sent with each IAM action below, since the query protocol uses the version to decide how an
// action and its parameters are read.
const char kIAMVersion[] = "2010-05-08";

// The texts of every element named inLeaf below the first element named inContainer; an error
// when the reply has no such container.
Outcome<std::vector<std::string>> listOf(const Outcome<aws::XmlReply>& inReply, const char* inAction,
                                         const char* inContainer, const char* inLeaf) {
    // A failed call keeps its own error, so the caller sees the service's code and not a parsing
    // complaint.
    if (!inReply.IsSuccess()) return inReply.GetError();
    const TiXmlElement* theContainer = aws::findElement(inReply.GetResult()->RootElement(), inContainer);
    if (!theContainer) return ServiceClient::unreadable(inAction);
    std::vector<std::string> theTexts;
    // Walks the container's direct children, whatever their names, and takes one text from each.
    // With the container Groups and the leaf GroupName, two members holding "dev" and "ops" give
    // {"dev", "ops"}. An empty container is a success with an empty list.
    for (const TiXmlElement* theMember = theContainer->FirstChildElement(); theMember;
         theMember = theMember->NextSiblingElement()) {
        // For the lists whose leaf is "member" the child itself is that element, so the lookup has
        // to count its starting element as a match.
        const TiXmlElement* theLeaf = aws::findElement(theMember, inLeaf);
        // One member without the leaf fails the whole list, so a caller cannot mistake a partial
        // list for a full one.
        if (!theLeaf) return ServiceClient::unreadable(inAction);
        // GetText() is null for an element without text, and a std::string must not be built from
        // null. Such a member stays in the list as an empty text.
        theTexts.emplace_back(theLeaf->GetText() ? theLeaf->GetText() : "");
    }
    return theTexts;
}

}  // namespace

namespace Aws::STS {

// The provider is held by shared pointer, so one provider can serve several clients. The same
// pattern is used by the other constructors here, each with its own service description.
STSClient::STSClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                     const Client::ClientConfiguration& inConfiguration)
    : ServiceClient(kSTS, std::move(inCredentials), inConfiguration) {}

Outcome<Model::Credentials> STSClient::AssumeRole(const Model::AssumeRoleRequest& inRequest) const {
    const Outcome<aws::XmlReply> theReply =
        query("AssumeRole", "2011-06-15", {{"RoleArn", inRequest.roleArn}, {"RoleSessionName", inRequest.roleSessionName}});
    if (!theReply.IsSuccess()) return theReply.GetError();
    // This points into the document owned by theReply, so the reply has to stay alive until the
    // texts have been copied out.
    const TiXmlElement* theKeys = aws::findElement(theReply.GetResult()->RootElement(), "Credentials");
    Model::Credentials theCredentials;
    // One flag per key part, because an element that is missing and one that is empty would
    // otherwise both look like an empty text.
    bool theId = false;
    bool theSecret = false;
    bool theToken = false;
    theCredentials.accessKeyId = aws::elementText(theKeys, "AccessKeyId", &theId);
    theCredentials.secretAccessKey = aws::elementText(theKeys, "SecretAccessKey", &theSecret);
    theCredentials.sessionToken = aws::elementText(theKeys, "SessionToken", &theToken);
    theCredentials.expiration = aws::elementText(theKeys, "Expiration");
    // Temporary keys work only as a set of id, secret and token, so a missing one fails the call.
    // The access key id must also have text. Expiration is not checked: a caller that depends on
    // it has to handle an empty value.
    if (!theId || !theSecret || !theToken || theCredentials.accessKeyId.empty()) return unreadable("AssumeRole");
    return theCredentials;
}

Outcome<Model::CallerIdentity> STSClient::GetCallerIdentity() const {
    const Outcome<aws::XmlReply> theReply = query("GetCallerIdentity", "2011-06-15", {});
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theRoot = theReply.GetResult()->RootElement();
    bool theFound = false;
    Model::CallerIdentity theIdentity;
    theIdentity.account = aws::elementText(theRoot, "Account", &theFound);
    // The account is the one part that must be present. The ARN and user id are read without a
    // check, so their absence does not fail the call.
    if (!theFound) return unreadable("GetCallerIdentity");
    theIdentity.arn = aws::elementText(theRoot, "Arn");
    theIdentity.userId = aws::elementText(theRoot, "UserId");
    return theIdentity;
}

}  // namespace Aws::STS

namespace Aws::IAM {

IAMClient::IAMClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                     const Client::ClientConfiguration& inConfiguration)
    : ServiceClient(kIAM, std::move(inCredentials), inConfiguration) {}

// No UserName is sent, and IAM then answers for the user whose keys signed the request.
Outcome<std::string> IAMClient::GetUser() const {
    const Outcome<aws::XmlReply> theReply = query("GetUser", kIAMVersion, {});
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theUser = aws::findElement(theReply.GetResult()->RootElement(), "User");
    bool theFound = false;
    std::string theName = aws::elementText(theUser, "UserName", &theFound);
    if (!theFound) return unreadable("GetUser");
    return theName;
}

Outcome<std::vector<std::string>> IAMClient::ListGroupsForUser(const std::string& inUserName) const {
    // The reply is a temporary that lives until the whole expression ends, and listOf() copies the
    // texts into strings, so nothing returned points into the parsed document.
    return listOf(query("ListGroupsForUser", kIAMVersion, {{"UserName", inUserName}}), "ListGroupsForUser", "Groups",
                  "GroupName");
}

Outcome<std::vector<std::string>> IAMClient::ListGroupPolicies(const std::string& inGroupName) const {
    return listOf(query("ListGroupPolicies", kIAMVersion, {{"GroupName", inGroupName}}), "ListGroupPolicies",
                  "PolicyNames", "member");
}

Outcome<std::string> IAMClient::GetGroupPolicy(const std::string& inGroupName, const std::string& inPolicyName) const {
    const Outcome<aws::XmlReply> theReply =
        query("GetGroupPolicy", kIAMVersion, {{"GroupName", inGroupName}, {"PolicyName", inPolicyName}});
    if (!theReply.IsSuccess()) return theReply.GetError();
    bool theFound = false;
    std::string theDocument = aws::elementText(theReply.GetResult()->RootElement(), "PolicyDocument", &theFound);
    // Tests for presence, not for content: an empty PolicyDocument element is returned as a
    // success. The text is handed on without URL-decoding, which is left to the caller.
    if (!theFound) return unreadable("GetGroupPolicy");
    return theDocument;
}

Outcome<std::vector<std::string>> IAMClient::ListAccountAliases() const {
    return listOf(query("ListAccountAliases", kIAMVersion, {}), "ListAccountAliases", "AccountAliases", "member");
}

}  // namespace Aws::IAM

namespace Aws::Organizations {

OrganizationsClient::OrganizationsClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                                         const Client::ClientConfiguration& inConfiguration)
    : ServiceClient(kOrganizations, std::move(inCredentials), inConfiguration) {}

// Shared by both account listings, whose replies have the same shape. The target picks the
// operation through the X-Amz-Target header, as the path is "/" for both, and it also names the
// action in an unreadable error.
Outcome<AccountPage> OrganizationsClient::call(const std::string& inTarget, const std::string& inBody) const {
    const Outcome<aws::HttpReply> theReply =
        send("POST", "/", {}, inBody,
             {{"Content-Type", "application/x-amz-json-1.1"}, {"X-Amz-Target", "AWSOrganizationsV20161128." + inTarget}});
    if (!theReply.IsSuccess()) return theReply.GetError();
    // With exceptions turned off, parse() returns a discarded value for malformed text. That value
    // is not an object, so the next check catches bad JSON as well as JSON of the wrong shape.
    const nlohmann::json theJson = nlohmann::json::parse(theReply.GetResult().body, nullptr, false);
    // The order matters: contains() has to come before operator[], because on a const json object
    // reading a missing key with operator[] is undefined.
    if (!theJson.is_object() || !theJson.contains("Accounts") || !theJson["Accounts"].is_array())
        return unreadable(inTarget);
    AccountPage thePage;
    for (const nlohmann::json& theAccount : theJson["Accounts"]) {
        // An account without a text id fails the whole page, so ids never come back with a silent
        // gap.
        if (!theAccount.is_object() || !theAccount.contains("Id") || !theAccount["Id"].is_string()) return unreadable(inTarget);
        thePage.ids.push_back(theAccount["Id"].get<std::string>());
    }
    // A missing or null NextToken leaves nextToken empty, which is how callers recognise the last
    // page.
    if (theJson.contains("NextToken") && theJson["NextToken"].is_string()) thePage.nextToken = theJson["NextToken"].get<std::string>();
    return thePage;
}

Outcome<AccountPage> OrganizationsClient::ListAccounts(const std::string& inNextToken) const {
    // Starts as an explicit object because a default json value is null and would be sent as
    // "null". Without a token the body is "{}".
    nlohmann::json theBody = nlohmann::json::object();
    if (!inNextToken.empty()) theBody["NextToken"] = inNextToken;
    return call("ListAccounts", theBody.dump());
}

Outcome<AccountPage> OrganizationsClient::ListAccountsForParent(const std::string& inParentId,
                                                               const std::string& inNextToken) const {
    // A braced list of pairs whose first parts are strings becomes a JSON object, so parent "p1"
    // gives {"ParentId":"p1"}, and a token adds a second key.
    nlohmann::json theBody = {{"ParentId", inParentId}};
    if (!inNextToken.empty()) theBody["NextToken"] = inNextToken;
    return call("ListAccountsForParent", theBody.dump());
}

}  // namespace Aws::Organizations

namespace Aws::Route53 {

Route53Client::Route53Client(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                             const Client::ClientConfiguration& inConfiguration)
    : ServiceClient(kRoute53, std::move(inCredentials), inConfiguration) {}

// Gives bare texts of one page and no sign of whether more zones follow. ListHostedZonesPage() is
// the call to use for walking through all of them.
Outcome<std::vector<std::string>> Route53Client::ListHostedZones(const std::string& inMaxItems) const {
    const Outcome<aws::HttpReply> theReply = send("GET", "/2013-04-01/hostedzone", {{"maxitems", inMaxItems}}, "", {});
    if (!theReply.IsSuccess()) return theReply.GetError();
    TiXmlDocument theDocument;
    // A body can parse and still hold no element, so the root is tested separately before it is
    // searched.
    if (!qvXMLUtil::parseDocument(theReply.GetResult().body, theDocument, TIXML_ENCODING_UTF8) ||
        !theDocument.RootElement())
        return unreadable("ListHostedZones");
    const TiXmlElement* theZones = aws::findElement(theDocument.RootElement(), "HostedZones");
    if (!theZones) return unreadable("ListHostedZones");
    std::vector<std::string> theIds;
    for (const TiXmlElement* theZone = theZones->FirstChildElement(); theZone; theZone = theZone->NextSiblingElement())
        theIds.push_back(aws::elementText(theZone, "Id"));
    return theIds;
}

}  // namespace Aws::Route53

namespace Aws::Route53 {

namespace {

// A Route 53 reply read as XML; its root or an error carrying the HTTP status.
Outcome<std::shared_ptr<TiXmlDocument>> xmlOf(const Outcome<aws::HttpReply>& inReply, const char* inAction) {
    if (!inReply.IsSuccess()) return inReply.GetError();
    // Held by shared pointer so the document can travel inside the Outcome. Elements taken from it
    // stay valid only as long as the caller keeps that result.
    auto theDocument = std::make_shared<TiXmlDocument>();
    if (!qvXMLUtil::parseDocument(inReply.GetResult().body, *theDocument, TIXML_ENCODING_UTF8) ||
        !theDocument->RootElement()) {
        // The transfer itself worked here, so the status of the reply is added to tell, for
        // instance, an unreadable 200 from other failures. A success from this function guarantees
        // a root element, and the callers use it without testing again.
        Client::AWSError theError = ServiceClient::unreadable(inAction);
        theError.status = inReply.GetResult().status;
        return theError;
    }
    return theDocument;
}

}  // namespace

Outcome<bool> Route53Client::ListHealthChecks() const {
    const auto theReply = xmlOf(send("GET", "/2013-04-01/healthcheck", {}, "", {}), "ListHealthChecks");
    if (!theReply.IsSuccess()) return theReply.GetError();
    // The presence of the HealthChecks container is the proof that the call worked. It may be
    // empty, as in an account without health checks.
    if (!aws::findElement(theReply.GetResult()->RootElement(), "HealthChecks")) return unreadable("ListHealthChecks");
    return true;
}

Outcome<std::int64_t> Route53Client::GetHostedZoneCount() const {
    const auto theReply = xmlOf(send("GET", "/2013-04-01/hostedzonecount", {}, "", {}), "GetHostedZoneCount");
    if (!theReply.IsSuccess()) return theReply.GetError();
    bool theFound = false;
    const std::string theText = aws::elementText(theReply.GetResult()->RootElement(), "HostedZoneCount", &theFound);
    // Digits alone, 18 at most: the largest accepted value, 999999999999999999, fits into 64
    // signed bits, so stoll() below cannot throw. Signs, spaces and an empty text are refused
    // here.
    if (!theFound || theText.empty() || theText.find_first_not_of("0123456789") != std::string::npos || theText.size() > 18)
        return unreadable("GetHostedZoneCount");
    return static_cast<std::int64_t>(std::stoll(theText));
}

namespace {

// Names the XML namespace on the root element of the request bodies. Its version part is the same
// as the one in kHostedZonePath, so the two have to change together.
const char kRoute53Namespace[] = "https://route53.amazonaws.com/doc/2013-04-01/";
const char kHostedZonePath[] = "/2013-04-01/hostedzone";

// Makes text fit for element content. Each input character is looked at once, so the ampersands it
// adds are not escaped again: a&b becomes a&amp;b. Text that is already escaped must not be passed
// in, or it would be escaped twice.
std::string xmlEscaped(const std::string& inText) {
    std::string theText;
    theText.reserve(inText.size());
    for (const char c : inText) {
        switch (c) {
            case '&': theText += "&amp;"; break;
            case '<': theText += "&lt;"; break;
            case '>': theText += "&gt;"; break;
            case '"': theText += "&quot;"; break;
            default: theText += c;
        }
    }
    return theText;
}

// The text is escaped but the name is written as it stands, so inName has to be a valid element
// name, as the literals passed here are.
void appendElement(std::string& ioXml, const char* inName, const std::string& inText) {
    ioXml += "<";
    ioXml += inName;
    ioXml += ">" + xmlEscaped(inText) + "</";
    ioXml += inName;
    ioXml += ">";
}

// Looks at direct children only, so an element of the same name deeper down is not picked up by
// mistake. A null parent counts as a missing child, which lets callers chain optional elements.
// Missing and empty both give an empty text, and outFound tells them apart.
std::string childText(const TiXmlElement* inParent, const char* inName, bool* outFound = nullptr) {
    const TiXmlElement* theChild = inParent ? inParent->FirstChildElement(inName) : nullptr;
    if (outFound) *outFound = theChild != nullptr;
    return theChild && theChild->GetText() ? theChild->GetText() : std::string();
}

// Accepts 1 to 18 digits, which keeps stoll() within range. On failure outValue is left untouched,
// so a caller that ignores the result keeps the value it had before.
bool readNumber(const std::string& inText, std::int64_t& outValue) {
    if (inText.empty() || inText.size() > 18 || inText.find_first_not_of("0123456789") != std::string::npos) return false;
    outValue = std::stoll(inText);
    return true;
}

// Needs a non-null element, which the callers check first. The fields are taken as they come, with
// no error for a missing one.
Model::HostedZone readHostedZone(const TiXmlElement* inZone) {
    Model::HostedZone theZone;
    // The id is kept exactly as the reply spells it. The methods that take inId put it behind
    // kHostedZonePath and a slash, so any path prefix has to be removed before the id is passed to
    // them.
    theZone.id = childText(inZone, "Id");
    theZone.name = childText(inZone, "Name");
    theZone.callerReference = childText(inZone, "CallerReference");
    // A zone without a Config element gives a null parent, hence an empty text, and is read as
    // public.
    theZone.privateZone = childText(inZone->FirstChildElement("Config"), "PrivateZone") == "true";
    // The result is ignored on purpose of tolerance: a missing or odd count leaves the field at
    // its initial value and the zone is still returned.
    readNumber(childText(inZone, "ResourceRecordSetCount"), theZone.resourceRecordSetCount);
    return theZone;
}

// False when a needed element is missing or unreadable.
bool readRecordSet(const TiXmlElement* inSet, Model::ResourceRecordSet& outSet) {
    bool theFound = false;
    outSet.SetName(childText(inSet, "Name", &theFound));
    if (!theFound) return false;
    // A missing Type does not fail the set: RRTypeFromName() is then given an empty text and
    // decides the type.
    outSet.SetType(Model::RRTypeFromName(childText(inSet, "Type")));
    for (const TiXmlElement* theChild = inSet->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement()) {
        const std::string& theName = theChild->ValueStr();
        // Both were read above. Without this skip they would reach the last branch, be stored as
        // other elements and be written twice by writeResourceRecordSetXml().
        if (theName == "Name" || theName == "Type") continue;
        if (theName == "TTL") {
            std::int64_t theTTL = 0;
            // An absent TTL is fine, as alias sets have none, but one that is present has to be a
            // plain number. An empty text or "-1" fails the set.
            if (!readNumber(theChild->GetText() ? theChild->GetText() : "", theTTL)) return false;
            outSet.SetTTL(theTTL);
        } else if (theName == "ResourceRecords") {
            for (const TiXmlElement* theRecord = theChild->FirstChildElement("ResourceRecord"); theRecord;
                 theRecord = theRecord->NextSiblingElement("ResourceRecord"))
                outSet.AddResourceRecords(Model::ResourceRecord().WithValue(childText(theRecord, "Value")));
        } else if (theName == "SetIdentifier") {
            outSet.SetSetIdentifier(theChild->GetText() ? theChild->GetText() : "");
        } else if (theName == "AliasTarget") {
            Model::AliasTarget theTarget;
            theTarget.hostedZoneId = childText(theChild, "HostedZoneId");
            theTarget.dnsName = childText(theChild, "DNSName");
            theTarget.evaluateTargetHealth = childText(theChild, "EvaluateTargetHealth") == "true";
            outSet.SetAliasTarget(std::move(theTarget));
        } else {
            // Elements this code does not model are kept as XML text, so that a set read here can
            // be sent back without losing them. For example a Weight of 10 is stored as
            // <Weight>10</Weight> and later written out as it is.
            TiXmlPrinter thePrinter;
            // TinyXML's printer indents and breaks lines by default. Both are turned off so the
            // stored text holds no added whitespace.
            thePrinter.SetIndent("");
            thePrinter.SetLineBreak("");
            theChild->Accept(&thePrinter);
            outSet.AddOtherElement(thePrinter.CStr());
        }
    }
    return true;
}

// For calls whose reply body carries nothing the caller needs: success of the transfer and the
// service is the whole answer.
Outcome<bool> doneOrError(const Outcome<aws::HttpReply>& inReply) {
    if (!inReply.IsSuccess()) return inReply.GetError();
    return true;
}

std::string vpcXml(const Model::VPC& inVPC) {
    std::string theXml = "<VPC>";
    appendElement(theXml, "VPCRegion", inVPC.region);
    appendElement(theXml, "VPCId", inVPC.id);
    return theXml + "</VPC>";
}

// Passed with each request that has an XML body. The GET and DELETE calls send no body and pass no
// extra headers.
const aws::sigv4::Pairs kXmlBody = {{"Content-Type", "application/xml"}};

}  // namespace

// The counterpart of readRecordSet(). A record value of "hi" including its quotes is written as
// <Value>&quot;hi&quot;</Value>, and parsing the XML gives the quotes back.
std::string writeResourceRecordSetXml(const Model::ResourceRecordSet& inSet) {
    std::string theXml = "<ResourceRecordSet>";
    appendElement(theXml, "Name", inSet.GetName());
    appendElement(theXml, "Type", Model::RRTypeName(inSet.GetType()));
    // An empty identifier means that the set has none, so the element is left out and not sent
    // empty.
    if (!inSet.GetSetIdentifier().empty()) appendElement(theXml, "SetIdentifier", inSet.GetSetIdentifier());
    // These texts are complete XML already and must be added without xmlEscaped(), which would
    // turn their tags into plain text.
    for (const std::string& theOther : inSet.GetOtherElements()) theXml += theOther;
    // A set is written either as an alias or with TTL and records, never with both. When an alias
    // target is present, any TTL or records in the set are ignored.
    if (inSet.HasAliasTarget()) {
        const Model::AliasTarget& theTarget = inSet.GetAliasTarget();
        theXml += "<AliasTarget>";
        appendElement(theXml, "HostedZoneId", theTarget.hostedZoneId);
        appendElement(theXml, "DNSName", theTarget.dnsName);
        appendElement(theXml, "EvaluateTargetHealth", theTarget.evaluateTargetHealth ? "true" : "false");
        theXml += "</AliasTarget>";
    } else {
        appendElement(theXml, "TTL", std::to_string(inSet.GetTTL()));
        theXml += "<ResourceRecords>";
        for (const Model::ResourceRecord& theRecord : inSet.GetResourceRecords()) {
            theXml += "<ResourceRecord>";
            appendElement(theXml, "Value", theRecord.GetValue());
            theXml += "</ResourceRecord>";
        }
        theXml += "</ResourceRecords>";
    }
    return theXml + "</ResourceRecordSet>";
}

Outcome<Model::ListHostedZonesResult> Route53Client::ListHostedZonesPage(const std::string& inMarker) const {
    aws::sigv4::Pairs theQuery;
    // The first page is asked for without a marker. For the following pages the caller passes
    // nextMarker from the previous result while isTruncated is set.
    if (!inMarker.empty()) theQuery.emplace_back("marker", inMarker);
    const auto theReply = xmlOf(send("GET", kHostedZonePath, theQuery, "", {}), "ListHostedZones");
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theRoot = theReply.GetResult()->RootElement();
    const TiXmlElement* theZones = theRoot->FirstChildElement("HostedZones");
    if (!theZones) return unreadable("ListHostedZones");
    Model::ListHostedZonesResult theResult;
    for (const TiXmlElement* theZone = theZones->FirstChildElement("HostedZone"); theZone;
         theZone = theZone->NextSiblingElement("HostedZone"))
        theResult.hostedZones.push_back(readHostedZone(theZone));
    theResult.isTruncated = childText(theRoot, "IsTruncated") == "true";
    theResult.nextMarker = childText(theRoot, "NextMarker");
    // A truncated page without a marker would be asked again for ever.
    if (theResult.isTruncated && theResult.nextMarker.empty()) return unreadable("ListHostedZones");
    return theResult;
}

// The id goes straight into the path, so "Z1" asks for /2013-04-01/hostedzone/Z1.
Outcome<Model::GetHostedZoneResult> Route53Client::GetHostedZone(const std::string& inId) const {
    const auto theReply = xmlOf(send("GET", std::string(kHostedZonePath) + "/" + inId, {}, "", {}), "GetHostedZone");
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theRoot = theReply.GetResult()->RootElement();
    const TiXmlElement* theZone = theRoot->FirstChildElement("HostedZone");
    if (!theZone) return unreadable("GetHostedZone");
    Model::GetHostedZoneResult theResult;
    theResult.hostedZone = readHostedZone(theZone);
    // The VPC list is optional: a reply without it, as for a public zone, gives an empty vpcs and
    // no error.
    if (const TiXmlElement* theVPCs = theRoot->FirstChildElement("VPCs"))
        for (const TiXmlElement* theVPC = theVPCs->FirstChildElement("VPC"); theVPC;
             theVPC = theVPC->NextSiblingElement("VPC"))
            theResult.vpcs.push_back({childText(theVPC, "VPCRegion"), childText(theVPC, "VPCId")});
    return theResult;
}

Outcome<Model::ListResourceRecordSetsResult> Route53Client::ListResourceRecordSets(
    const Model::ListResourceRecordSetsRequest& inRequest) const {
    aws::sigv4::Pairs theQuery;
    // Start fields left empty are not sent, so a request with just a zone id begins at the first
    // record set. To go on, the three next fields of a truncated result become the three start
    // fields of the next request.
    if (!inRequest.startRecordIdentifier.empty()) theQuery.emplace_back("identifier", inRequest.startRecordIdentifier);
    if (!inRequest.startRecordName.empty()) theQuery.emplace_back("name", inRequest.startRecordName);
    if (!inRequest.startRecordType.empty()) theQuery.emplace_back("type", inRequest.startRecordType);
    const auto theReply = xmlOf(
        send("GET", std::string(kHostedZonePath) + "/" + inRequest.hostedZoneId + "/rrset", theQuery, "", {}),
        "ListResourceRecordSets");
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theRoot = theReply.GetResult()->RootElement();
    const TiXmlElement* theSets = theRoot->FirstChildElement("ResourceRecordSets");
    if (!theSets) return unreadable("ListResourceRecordSets");
    Model::ListResourceRecordSetsResult theResult;
    for (const TiXmlElement* theSet = theSets->FirstChildElement("ResourceRecordSet"); theSet;
         theSet = theSet->NextSiblingElement("ResourceRecordSet")) {
        Model::ResourceRecordSet theOne;
        // One unreadable set discards the page. Skipping it would make an existing record look
        // absent to a caller that compares or deletes records.
        if (!readRecordSet(theSet, theOne)) return unreadable("ListResourceRecordSets");
        theResult.resourceRecordSets.push_back(std::move(theOne));
    }
    theResult.isTruncated = childText(theRoot, "IsTruncated") == "true";
    theResult.nextRecordName = childText(theRoot, "NextRecordName");
    theResult.nextRecordType = childText(theRoot, "NextRecordType");
    theResult.nextRecordIdentifier = childText(theRoot, "NextRecordIdentifier");
    // Without a next name the following request would start at the first record set again, so a
    // caller that loops on isTruncated would not end. The type and identifier may be empty, since
    // not all sets need them to be told apart.
    if (theResult.isTruncated && theResult.nextRecordName.empty()) return unreadable("ListResourceRecordSets");
    return theResult;
}

// True means that Route 53 accepted the batch, not that its name servers already answer with the
// new records.
Outcome<bool> Route53Client::ChangeResourceRecordSets(const std::string& inId, const Model::ChangeBatch& inBatch) const {
    std::string theBody = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ChangeResourceRecordSetsRequest xmlns=\"") +
                          kRoute53Namespace + "\"><ChangeBatch><Changes>";
    // The changes are written in the order of the batch, and an empty batch is still sent, with an
    // empty Changes element.
    for (const Model::Change& theChange : inBatch.changes) {
        theBody += "<Change><Action>";
        theBody += Model::ChangeActionName(theChange.action);
        theBody += "</Action>" + writeResourceRecordSetXml(theChange.resourceRecordSet) + "</Change>";
    }
    theBody += "</Changes></ChangeBatch></ChangeResourceRecordSetsRequest>";
    return doneOrError(send("POST", std::string(kHostedZonePath) + "/" + inId + "/rrset/", {}, theBody, kXmlBody));
}

// Route 53 uses the caller reference to recognise a repeated request, so a retry does not create a
// second zone when it carries the same reference.
Outcome<Model::HostedZone> Route53Client::CreateHostedZone(const Model::CreateHostedZoneRequest& inRequest) const {
    std::string theBody =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CreateHostedZoneRequest xmlns=\"") + kRoute53Namespace + "\">";
    appendElement(theBody, "Name", inRequest.name);
    // The VPC and the private flag are written independently. Nothing here checks that they agree,
    // so the caller has to set both for a private zone.
    if (inRequest.hasVPC) theBody += vpcXml(inRequest.vpc);
    appendElement(theBody, "CallerReference", inRequest.callerReference);
    if (inRequest.privateZone) theBody += "<HostedZoneConfig><PrivateZone>true</PrivateZone></HostedZoneConfig>";
    theBody += "</CreateHostedZoneRequest>";
    const auto theReply = xmlOf(send("POST", kHostedZonePath, {}, theBody, kXmlBody), "CreateHostedZone");
    if (!theReply.IsSuccess()) return theReply.GetError();
    const TiXmlElement* theZone = theReply.GetResult()->RootElement()->FirstChildElement("HostedZone");
    // The id is required because later calls can address the new zone only by it. The other fields
    // are accepted as they come.
    if (!theZone || childText(theZone, "Id").empty()) return unreadable("CreateHostedZone");
    return readHostedZone(theZone);
}

Outcome<bool> Route53Client::DeleteHostedZone(const std::string& inId) const {
    return doneOrError(send("DELETE", std::string(kHostedZonePath) + "/" + inId, {}, "", {}));
}

// Differs from DisassociateVPCFromHostedZone() in the root element and the last path part, which
// have to name the same operation.
Outcome<bool> Route53Client::AssociateVPCWithHostedZone(const std::string& inId, const Model::VPC& inVPC) const {
    const std::string theBody = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><AssociateVPCWithHostedZoneRequest xmlns=\"") +
                                kRoute53Namespace + "\">" + vpcXml(inVPC) + "</AssociateVPCWithHostedZoneRequest>";
    return doneOrError(send("POST", std::string(kHostedZonePath) + "/" + inId + "/associatevpc", {}, theBody, kXmlBody));
}

Outcome<bool> Route53Client::DisassociateVPCFromHostedZone(const std::string& inId, const Model::VPC& inVPC) const {
    const std::string theBody =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DisassociateVPCFromHostedZoneRequest xmlns=\"") +
        kRoute53Namespace + "\">" + vpcXml(inVPC) + "</DisassociateVPCFromHostedZoneRequest>";
    return doneOrError(
        send("POST", std::string(kHostedZonePath) + "/" + inId + "/disassociatevpc", {}, theBody, kXmlBody));
}

}  // namespace Aws::Route53

namespace Aws::CloudTrail {

CloudTrailClient::CloudTrailClient(std::shared_ptr<Auth::AWSCredentialsProvider> inCredentials,
                                   const Client::ClientConfiguration& inConfiguration)
    : ServiceClient(kCloudTrail, std::move(inCredentials), inConfiguration) {}

Outcome<Model::LookupEventsResult> CloudTrailClient::LookupEvents(const Model::LookupEventsRequest& inRequest) const {
    nlohmann::json theBody = nlohmann::json::object();
    // Unset filters are left out of the body altogether, so a request with default values is sent
    // as "{}" and puts no limit on the lookup.
    if (!inRequest.lookupAttributes.empty()) {
        theBody["LookupAttributes"] = nlohmann::json::array();
        for (const Model::LookupAttribute& theAttribute : inRequest.lookupAttributes)
            theBody["LookupAttributes"].push_back({{"AttributeKey", theAttribute.key}, {"AttributeValue", theAttribute.value}});
    }
    if (inRequest.startTime != 0) theBody["StartTime"] = inRequest.startTime;
    if (!inRequest.nextToken.empty()) theBody["NextToken"] = inRequest.nextToken;
    const Outcome<aws::HttpReply> theReply =
        send("POST", "/", {}, theBody.dump(),
             {{"Content-Type", "application/x-amz-json-1.1"},
              {"X-Amz-Target", "com.amazonaws.cloudtrail.v20131101.CloudTrail_20131101.LookupEvents"}});
    if (!theReply.IsSuccess()) return theReply.GetError();
    const nlohmann::json theJson = nlohmann::json::parse(theReply.GetResult().body, nullptr, false);
    if (!theJson.is_object()) return unreadable("LookupEvents");
    Model::LookupEventsResult theResult;
    const auto theEvents = theJson.find("Events");
    // A reply without Events counts as a page with no events, while an Events value that is not an
    // array is an error.
    if (theEvents != theJson.end()) {
        if (!theEvents->is_array()) return unreadable("LookupEvents");
        for (const nlohmann::json& theEvent : *theEvents) {
            if (!theEvent.is_object()) return unreadable("LookupEvents");
            Model::Event theOne;
            // Each field is optional and type-checked before get(), which would throw on a wrong
            // type. An event that lacks one keeps the default: an empty text, or 0 for the time.
            if (const auto theName = theEvent.find("EventName"); theName != theEvent.end() && theName->is_string())
                theOne.eventName = theName->get<std::string>();
            // is_number() accepts whole and fractional values, so both 1700000000 and 1700000000.5
            // are read.
            if (const auto theTime = theEvent.find("EventTime"); theTime != theEvent.end() && theTime->is_number())
                theOne.eventTime = theTime->get<double>();
            if (const auto theText = theEvent.find("CloudTrailEvent"); theText != theEvent.end() && theText->is_string())
                theOne.cloudTrailEvent = theText->get<std::string>();
            theResult.events.push_back(std::move(theOne));
        }
    }
    if (const auto theToken = theJson.find("NextToken"); theToken != theJson.end() && theToken->is_string())
        theResult.nextToken = theToken->get<std::string>();
    return theResult;
}

}  // namespace Aws::CloudTrail

namespace aws {

int errorKindOf(const Aws::Client::AWSError& inError) {
    // Tested before the code text, because a transfer that got no answer has no service code to go
    // by. Such an error is 99 whatever its code says.
    if (inError.network) return kNetworkConnection;
    // Built once, on the first call that gets here. Some services add "Exception" to a code and
    // others do not, so both spellings of two kinds lead to the same number. The match is exact
    // and case-sensitive: "AccessDenied" gives 15, "accessdenied" gives 100.
    static const std::map<std::string, int> kKinds = {
        {"ServiceUnavailable", kServiceUnavailable},
        {"ServiceUnavailableException", kServiceUnavailable},
        {"AccessDenied", kAccessDenied},
        {"AccessDeniedException", kAccessDenied},
        {"InvalidAccessKeyId", kInvalidAccessKeyId},
        {"HostedZoneAlreadyExists", kHostedZoneAlreadyExists},
        {"HostedZoneNotEmpty", kHostedZoneNotEmpty},
        {"HostedZoneNotFound", kHostedZoneNotFound},
        {"InvalidChangeBatch", kInvalidChangeBatch},
        {"InvalidDomainName", kInvalidDomainName},
        {"InvalidInput", kInvalidInput},
        {"NotAuthorizedException", kNotAuthorized},
        {"NoSuchHostedZone", kNoSuchHostedZone},
        {"PriorRequestNotComplete", kPriorRequestNotComplete},
    };
    const auto theKind = kKinds.find(inError.code);
    return theKind == kKinds.end() ? kUnknownError : theKind->second;
}

}  // namespace aws
