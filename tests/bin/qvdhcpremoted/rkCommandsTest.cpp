// The DHCP command frame in process: the table against the independent copy in
// tests/support/dhcp_forms.py, and the branches whose delegates do not exist yet (cloud networks,
// full synchronisation, the Kea JSON answers) on a recording delegate from the test's factory.

#include "cloud/IPAMDelegate.h"
#include "commands/rkNResCommands.h"
#include "commands/rkNResJsonCommand.h"
#include "rkCommandTestWorld.h"
#include "rkServerController.h"

#include "datastruct/qvField.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoFileRecord.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the recording delegate was asked, and how it answers.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool failAdvancedOptions = false;
    bool requiresSync = false;

    void add(const std::string& inCall) {
        std::lock_guard<std::mutex> theLock(mutex);
        calls.push_back(inCall);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> theLock(mutex);
        return std::exchange(calls, {});
    }
};

rkNetwork network(const std::string& inName) {
    rkNetwork theNetwork;
    theNetwork.itsName = inName;
    theNetwork.itsID = "id-" + inName;
    theNetwork.itsRanges.push_back(qvIPRange{qvIPv6("10.0.0.0"), qvIPv6("10.0.255.255")});
    theNetwork.itsProperties = {{"region", "eu"}};
    return theNetwork;
}

rkSubnet subnet(const std::string& inName) {
    rkSubnet theSubnet;
    theSubnet.itsName = inName;
    theSubnet.itsID = "id-" + inName;
    theSubnet.itsAddress = qvIPv6("10.0.1.0");
    theSubnet.itsLastAddress = qvIPv6("10.0.1.255");
    theSubnet.itsNetworkText = "id-net";
    return theSubnet;
}

class RecordingDelegate : public IPAMDelegate {
public:
    RecordingDelegate(const rkServerInfo& inInfo, std::shared_ptr<Journal> inJournal)
        : IPAMDelegate(inInfo), itsJournal(std::move(inJournal)) {}
    bool initialize() override { return true; }

    std::vector<rkNetwork> getNetworks() override {
        itsJournal->add("getNetworks");
        return {network("a"), network("b")};
    }
    rkNetwork createNetwork(const rkNetwork& inNetwork) override {
        itsJournal->add("createNetwork:" + inNetwork.itsName);
        rkNetwork theCreated = inNetwork;
        theCreated.itsID = "created";
        return theCreated;
    }
    void deleteNetwork(const rkNetwork& inNetwork) override { itsJournal->add("deleteNetwork:" + inNetwork.itsName); }
    rkSubnet createSubnet(const rkSubnet& inSubnet) override {
        itsJournal->add("createSubnet:" + inSubnet.itsName + (inSubnet.itsScopeInfo ? ":scope" : ""));
        return inSubnet;
    }
    std::vector<rkSubnet> getSubnets(const std::optional<rkNetwork>& inNetwork) override {
        itsJournal->add("getSubnets:" + (inNetwork ? inNetwork->itsName : std::string("none")));
        return {subnet("s1")};
    }
    void deleteSubnet(const rkSubnet& inSubnet) override { itsJournal->add("deleteSubnet:" + inSubnet.itsName); }
    std::vector<rkNetworkClient> getClients(const rkSubnet& inSubnet, bool inFlag) override {
        itsJournal->add("getClients:" + inSubnet.itsName + ":" + (inFlag ? "1" : "0"));
        return {rkNetworkClient()};
    }
    rkCloudState fullSync() override {
        itsJournal->add("fullSync");
        rkCloudState theState;
        theState.itsNetworks.insert(network("a"));
        theState.itsSubnets["id-a"] = {subnet("s1")};
        return theState;
    }
    void getServerPropertiesAsJson(nlohmann::json& outDocument) override {
        itsJournal->add("getServerPropertiesAsJson");
        outDocument = {{"Dhcp4", {{"valid-lifetime", 4000}}}};
    }
    void setServerPropertiesFromJson(const nlohmann::json& inDocument, bool& outRequiresSync) override {
        itsJournal->add("setServerPropertiesFromJson:" + inDocument.dump());
        outRequiresSync = itsJournal->requiresSync;
    }
    nlohmann::json sendKeaCommand(const nlohmann::json& inCommand) override {
        itsJournal->add("sendKeaCommand:" + inCommand.value("command", ""));
        return nlohmann::json::array({{{"result", 0}}});
    }
    void backupConfiguration(qvNetWriter& ioWriter) override {
        // Part of the backup is in the reply when the rest fails.
        ioWriter.writeUInt32(4);
        ioWriter.writeUInt32(0x61626364);
        throw qvException(1540, "Error reading from file \"$f\".", 'f', "dhcpd.conf");
    }
    void setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles) override {
        itsJournal->add("setAdvancedServerOptions:" + std::to_string(inFiles.size()));
        if (itsJournal->failAdvancedOptions) throw qvException(1538, "Error opening file \"$f\".", 'f', "x.conf");
    }

    void getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t) override {
        qvFieldDef theServers;
        theServers.setIPDefinition("::6", "Name servers", "", "", false, false);
        theServers.itsType |= qvFieldDef::type_array;
        outDefinitions.push_back(theServers);
    }
    void setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) override {
        std::string theCall = "setOptions:" + inLocation.itsGroupName + ":" + inLocation.itsPolicyName;
        for (const qvDHCPOptionValue& theValue : inValues)
            theCall += "|" + theValue.itsID + "=" + theValue.itsValue + (theValue.itsFlag ? "+" : "");
        itsJournal->add(theCall);
    }

private:
    std::shared_ptr<Journal> itsJournal;
};

// A handler link that reports when the command it serves has finished.
class FinishedLink : public qvNetObjectHandlerLink {
public:
    void objectChanged(qvNetObject*) override {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsChanged = true;
        itsCondition.notify_all();
    }
    std::string getClientDescription() const override { return "tester@127.0.0.1"; }
    bool waitChanged() {
        std::unique_lock<std::mutex> theLock(itsMutex);
        return itsCondition.wait_for(theLock, std::chrono::seconds(60), [&] { return itsChanged; });
    }

private:
    std::mutex itsMutex;
    std::condition_variable itsCondition;
    bool itsChanged = false;
};

struct Outcome {
    std::uint16_t status = 0;
    std::uint16_t code = 0;  // of a thrown qvException
    std::string text;
    std::string reply;
};

template <typename Command>
Outcome run(const qvNetWriter& inRequest) {
    Command theCommand;
    qvNetReader theReader(inRequest.data(), inRequest.length());
    Outcome theOutcome;
    try {
        theOutcome.status = theCommand.execute(theReader);
    } catch (const qvException& theError) {
        theOutcome.code = theError.getCode();
        theOutcome.text = theError.what();
    }
    if (theOutcome.status != 0) {
        theOutcome.code = theOutcome.status;
        theOutcome.text = theCommand.itsErrorMessage.text();
    }
    theOutcome.reply.assign(reinterpret_cast<const char*>(theCommand.writer().data()), theCommand.writer().length());
    return theOutcome;
}

class rkCommandsInProcess : public rktest::CommandWorld {
protected:
    void SetUp() override {
        auto theJournal = itsJournal;
        addServer("recording", [theJournal](const rkServerInfo& inInfo) {
            return std::make_shared<RecordingDelegate>(inInfo, theJournal);
        });
    }

    std::shared_ptr<Journal> itsJournal = std::make_shared<Journal>();
};

}  // namespace

TEST(rkCommandTable, MatchesTheIndependentTable) {
    int theStatus = 0;
    const std::string theOutput = qvtest::runCommand(std::string(qvtest::systemPython()) + " " + QV_SOURCE_DIR +
                                                         "/tests/support/dhcp_forms.py commands",
                                                     &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;
    const nlohmann::json theTable = nlohmann::json::parse(theOutput);
    std::size_t theCount = 0;
    const rkCommandRow* theRows = rkCommandRows(theCount);
    // The independent table is in type order, the registry in registration order.
    ASSERT_EQ(theTable["commands"].size(), theCount);
    std::map<int, const rkCommandRow*> theByType;
    for (std::size_t i = 0; i < theCount; ++i) EXPECT_TRUE(theByType.emplace(theRows[i].type, &theRows[i]).second);
    for (const nlohmann::json& theRow : theTable["commands"]) {
        SCOPED_TRACE(theRow.dump());
        const auto theFound = theByType.find(theRow[0].get<int>());
        ASSERT_NE(theFound, theByType.end());
        const rkCommandRow& theEntry = *theFound->second;
        std::unique_ptr<qvNetResponse> theCommand(theEntry.creator(theEntry.type));
        EXPECT_EQ(theCommand->getType(), theRow[0].get<int>());
        EXPECT_EQ(theCommand->getName(), theRow[1].get<std::string>());
        EXPECT_EQ(std::string(theEntry.className), "rkNRes" + theRow[1].get<std::string>());
        EXPECT_EQ(theCommand->getTypeName(), theRow[2].get<std::string>());
        EXPECT_EQ(theEntry.wireName, theRow[2].get<std::string>());
        EXPECT_EQ(theEntry.requestLevel, theRow[3].is_null() ? -1 : theRow[3].get<int>());
        if (auto* theDhcp = dynamic_cast<rkNResCommand*>(theCommand.get())) {
            EXPECT_EQ(theDhcp->requestLevel(), theEntry.requestLevel);
        }
        EXPECT_TRUE(theCommand->requiresLogin());
    }
    for (const nlohmann::json& theGap : theTable["unregistered"])
        for (std::size_t i = 0; i < theCount; ++i) EXPECT_NE(theRows[i].type, theGap.get<int>());
}

TEST_F(rkCommandsInProcess, NetworkCommandsReachTheCloudDelegate) {
    qvtest::LogCapture theLog;
    {
        const Outcome theOutcome = run<rkNResGetNetworks>(*request());
        ASSERT_EQ(theOutcome.code, 0) << theOutcome.text;
        qvNetReader theReader(theOutcome.reply.data(), static_cast<std::uint32_t>(theOutcome.reply.size()));
        ASSERT_EQ(theReader.readUInt32(), 2u);
        rkNetwork theFirst;
        theReader >> theFirst;
        EXPECT_EQ(theFirst, network("a"));
    }
    {
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest << network("new");
        const Outcome theOutcome = run<rkNResCreateNetwork>(theRequest);
        ASSERT_EQ(theOutcome.code, 0) << theOutcome.text;
        qvNetReader theReader(theOutcome.reply.data(), static_cast<std::uint32_t>(theOutcome.reply.size()));
        rkNetwork theCreated;
        theReader >> theCreated;
        EXPECT_EQ(theCreated.itsID, "created");
        EXPECT_EQ(theReader.remaining(), 0u);
    }
    {
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest << network("old");
        EXPECT_EQ(run<rkNResDeleteNetwork>(theRequest).reply.size(), 0u);
    }
    // The network flag 0 carries no network and passes none; 1 carries one.
    {
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest.writeUInt8(0);
        EXPECT_EQ(run<rkNResGetSubnets>(theRequest).code, 0);
        const auto theWithNetworkOwner = request();
        qvDynamicNetWriter& theWithNetwork = *theWithNetworkOwner;
        theWithNetwork.writeUInt8(1);
        theWithNetwork << network("b");
        EXPECT_EQ(run<rkNResGetSubnets>(theWithNetwork).code, 0);
    }
    {
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest << subnet("s2");
        EXPECT_EQ(run<rkNResCreateSubnet>(theRequest).code, 0);
        const auto theDeleteOwner = request();
        qvDynamicNetWriter& theDelete = *theDeleteOwner;
        theDelete << subnet("s3");
        EXPECT_EQ(run<rkNResDeleteSubnet>(theDelete).code, 0);
        const auto theClientsOwner = request();
        qvDynamicNetWriter& theClients = *theClientsOwner;
        theClients << subnet("s4");
        theClients.writeUInt8(7);
        const Outcome theOutcome = run<rkNResGetClients>(theClients);
        ASSERT_EQ(theOutcome.code, 0) << theOutcome.text;
        qvNetReader theReader(theOutcome.reply.data(), static_cast<std::uint32_t>(theOutcome.reply.size()));
        EXPECT_EQ(theReader.readUInt32(), 1u);
    }
    EXPECT_EQ(itsJournal->take(),
              (std::vector<std::string>{"getNetworks", "createNetwork:new", "deleteNetwork:old", "getSubnets:none",
                                        "getSubnets:b", "createSubnet:s2", "deleteSubnet:s3", "getClients:s4:1"}));
    // Creating and deleting log no request line, also when they succeed.
    for (const char* theSilent : {"CreateNetwork:", "DeleteNetwork:", "CreateSubnet:", "DeleteSubnet:"})
        EXPECT_FALSE(theLog->contains(theSilent)) << theSilent << "\n" << theLog->all();
    for (const char* theLogged : {"GetNetworks: Request from [].", "GetSubnets: Request from [].",
                                  "GetClients: Request from []."})
        EXPECT_EQ(theLog->severityOf(theLogged), qvLevelToSeverity(4)) << theLogged << "\n" << theLog->all();
}

TEST_F(rkCommandsInProcess, FullSyncAnswersTheCloudState) {
    qvtest::LogCapture theLog;
    const Outcome theOutcome = run<rkNResFullSync>(*request());
    ASSERT_EQ(theOutcome.code, 0) << theOutcome.text;
    qvNetReader theReader(theOutcome.reply.data(), static_cast<std::uint32_t>(theOutcome.reply.size()));
    rkCloudState theState;
    theReader >> theState;
    EXPECT_EQ(theReader.remaining(), 0u);
    ASSERT_EQ(theState.itsNetworks.size(), 1u);
    EXPECT_EQ(theState.itsSubnets.at("id-a").front().itsName, "s1");
    EXPECT_EQ(theLog->severityOf("Syncing service ID " + std::to_string(itsID)), qvLevelToSeverity(5));
}

TEST_F(rkCommandsInProcess, JsonSubCommands) {
    struct Case {
        const char* name;
        const char* text;
        std::uint16_t code;
        const char* reply;  // the reply text, or the error text
        const char* call;   // what the delegate was asked, or "" for nothing
    };
    const Case kCases[] = {
        {"SetServerPropertiesAsJson", "{\"Dhcp4\":{}}", 0, "{\"requiresSync\":false}",
         "setServerPropertiesFromJson:{\"Dhcp4\":{}}"},
        {"GetServerPropertiesAsJson", "{}", 0, "{\"Dhcp4\":{\"valid-lifetime\":4000}}", "getServerPropertiesAsJson"},
        {"SendKeaCommand", "{\"command\":\"list-commands\"}", 0, "[{\"result\":0}]", "sendKeaCommand:list-commands"},
        {"sendKeaCommand", "{}", 771, "Unknown command: \"sendKeaCommand\"", ""},
        {"SendKeaCommand", "{\"command\":", 1812, "Error parsing json request: ", ""},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.name + std::string(" ") + theCase.text);
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest.writeString(std::string(theCase.name));
        theRequest.writeString(std::string(theCase.text));
        rkNResJsonCommand theCommand;
        qvNetReader theReader(theRequest.data(), theRequest.length());
        EXPECT_EQ(theCommand.execute(theReader), theCase.code);
        if (theCase.code == 0) {
            qvNetReader theReply(theCommand.writer().data(), theCommand.writer().length());
            EXPECT_EQ(theReply.readString(), theCase.reply);
        } else {
            EXPECT_EQ(theCommand.itsErrorMessage.getErrorValue(), theCase.code);
            EXPECT_EQ(theCommand.itsErrorMessage.text().rfind(theCase.reply, 0), 0u) << theCommand.itsErrorMessage.text();
        }
        const std::vector<std::string> theCalls = itsJournal->take();
        if (*theCase.call) {
            EXPECT_EQ(theCalls, std::vector<std::string>{theCase.call});
        } else {
            EXPECT_TRUE(theCalls.empty());
        }
    }
}

TEST_F(rkCommandsInProcess, SetAdvancedServerOptionsLogsTheChangeOnlyOnSuccess) {
    for (const bool theFailure : {false, true}) {
        SCOPED_TRACE(theFailure);
        itsJournal->failAdvancedOptions = theFailure;
        qvtest::LogCapture theLog;
        const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
        theRequest.writeUInt32(0);
        const Outcome theOutcome = run<rkNResSetAdvancedServerOptions>(theRequest);
        EXPECT_EQ(theOutcome.code, theFailure ? 1538 : 0);
        EXPECT_EQ(itsJournal->take(), std::vector<std::string>{"setAdvancedServerOptions:0"});
        EXPECT_EQ(theLog->severityOf("Set server options request from []."), qvLevelToSeverity(3));
        EXPECT_FALSE(theLog->contains("SetAdvancedServerOptions: Set server options"));
        EXPECT_EQ(theLog->contains("Server options changed by []."), !theFailure) << theLog->all();
        EXPECT_EQ(theOutcome.reply.size(), 0u);
    }
}

TEST_F(rkCommandsInProcess, AFailureAfterPartOfTheReplyLeavesOnlyTheError) {
    const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
    FinishedLink theLink;
    auto* theCommand = new rkNResDHCPConfigBackup;
    theCommand->setHandler(&theLink);
    ++theCommand->itsReceivedChunks;
    EXPECT_EQ(theCommand->receiveData(theRequest.data(), theRequest.length(), true), 0u);
    ASSERT_TRUE(theLink.waitChanged());
    EXPECT_EQ(theCommand->itsErrorMessage.getErrorValue(), 1540);
    // The frame sends the header with the error in place of any chunk that reports one.
    std::uint8_t theBuffer[64];
    std::uint16_t theError = 0;
    bool theLast = false;
    theCommand->readOutputChunk(theBuffer, sizeof theBuffer, theError, theLast);
    EXPECT_EQ(theError, 1540);
    deleteNetObject(theCommand);
}

TEST_F(rkCommandsInProcess, TrailingBytesAreReportedOnlyAtLevelSix) {
    const auto theRequestOwner = request();
        qvDynamicNetWriter& theRequest = *theRequestOwner;
    theRequest.writeUInt32(0xDEADBEEF);
    for (const int theLevel : {6, 5}) {
        SCOPED_TRACE(theLevel);
        qvtest::LogCapture theLog(qvLevelToSeverity(theLevel));
        EXPECT_EQ(run<rkNResGetServiceStatus>(theRequest).code, 0);
        EXPECT_EQ(run<rkNResGetNetworks>(theRequest).code, 0);
        const std::size_t theReports = theLog->count(
            "Offending command: \"inReader.good() && (inReader.count() == inReader.size())\".");
        EXPECT_EQ(theReports, theLevel == 6 ? 2u : 0u) << theLog->all();
        if (theLevel == 6) {
            EXPECT_EQ(theLog->severityOf("Assertion failed.  File: "), qvLevelToSeverity(5));
            EXPECT_TRUE(theLog->contains("rkNResServerCommands.cpp"));
        }
    }
    itsJournal->take();
}

TEST_F(rkCommandsInProcess, SetOptionsExpandsFlaggedArraysAndGroupReservationsNeedAnISCServer) {
    const auto theRequest = request();
    *theRequest << rkScopeRef();
    theRequest->writeString("policy");
    theRequest->writeString("group");
    *theRequest << qvDHCPReservation() << rkPool() << rkClientClass();
    theRequest->writeString("");
    writeOptionValueList(*theRequest, {{"::6", "10.0.0.1, 10.0.0.2", true}, {"::6", "10.0.0.3, 10.0.0.4", false}});
    theRequest->writeUInt8(4);
    const Outcome theSet = run<rkNResSetOptions>(*theRequest);
    EXPECT_EQ(theSet.code, 0) << theSet.text;
    EXPECT_EQ(itsJournal->take(),
              std::vector<std::string>{"setOptions:group:policy|::6=+|::6.1=10.0.0.1+|::6.2=10.0.0.2+|::6=10.0.0.3, 10.0.0.4"});

    const auto theGroup = request();
    theGroup->writeString("G");
    const Outcome theReservations = run<rkNResGetGroupReservations>(*theGroup);
    EXPECT_EQ(theReservations.code, 288);
    EXPECT_EQ(theReservations.text, "Server not found.");

    const auto theSingle = request();
    theSingle->writeUInt32(1);
    theSingle->writeIPAddress(qvIPv6());
    theSingle->writeIPAddress(qvIPv6());
    *theSingle << qvDHCPOptionValue{"::3", "x", false};
    theSingle->writeUInt8(0);
    EXPECT_EQ(run<rkNResSetSingleOption>(*theSingle).code, 293);
}
