#pragma once
// A delegate share of the common class on a dhcpd.conf of the test's own, with the recording
// restart script whose "-config" runs Debian's dhcpd -t on it: every edit a test makes is judged
// by the real server's configuration test.

#include "foundation/qvException.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "iscTestSupport.h"
#include "support/qvDhcpdFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace isctest {

class EditDelegate : public rkISCDHCPServerDelegateCommon {
public:
    qvMemMutex* getConfigMutex() override {
        static qvMemMutex theMutex("ISCConfig");
        return &theMutex;
    }
    const std::set<std::int32_t>& getIndexedStatementTypes() override {
        static const std::set<std::int32_t> kTypes{1002, 1005, 1015, 1017, 1019, 1022, 1030, 1031,
                                                   1033, 1043, 1044, 1055, 1061, 1064, 1065};
        return kTypes;
    }
};

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        itsMain = itsDir.file("dhcpd.conf");
        qvtest::writeDhcpRestartScript(itsDir.str());
        qvtest::writeFile(itsDir.file("config.path"), itsMain);
        itsDelegate.itsConfigFileName = itsMain;
        itsDelegate.itsRestartScriptName = itsDir.file("restartdhcp.sh");
        itsDelegate.itsLeaseFileName = itsDir.file("dhcpd.leases");
    }

    // Writes the main file; "@DIR@" stands for the test's directory.
    void conf(std::string inText, const std::string& inName = "dhcpd.conf") {
        for (std::size_t thePos; (thePos = inText.find("@DIR@")) != std::string::npos;)
            inText.replace(thePos, 5, itsDir.str());
        qvtest::writeFile(itsDir.file(inName), inText);
    }
    std::string text(const std::string& inName = "dhcpd.conf") const { return qvtest::readFile(itsDir.file(inName)); }
    bool holds(const std::string& inPart, const std::string& inName = "dhcpd.conf") const {
        return text(inName).find(inPart) != std::string::npos;
    }
    void expectValid() const {
        const CheckResult theCheck = dhcpdCheck(itsMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput << text();
    }
    // The first node of the type whose value (or param and value) matches, after a load.
    qvISCPosition find(std::int32_t inType, const std::string& inValue) {
        itsDelegate.loadConfig();
        for (qvISCPosition theNode = itsDelegate.itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
            if (theNode->type == inType &&
                (theNode->value == inValue || (!theNode->param.empty() && theNode->param + " " + theNode->value == inValue)))
                return theNode;
        throw std::runtime_error("no node " + inValue);
    }
    // The code of the qvException the call throws, or 0.
    static int codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
        return isctest::codeOf(inCall, outText);
    }

    qvtest::TempDir itsDir;
    std::string itsMain;
    EditDelegate itsDelegate;
};

}  // namespace isctest
