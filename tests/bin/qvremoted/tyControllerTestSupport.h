#pragma once
// What the controller tests share: one daemon object for the test process, whose preference
// file the tests rewrite, and descriptors of servers to add.

#include "tyServerController.h"

#include "foundation/qvIPv6.h"
#include "net/qvNetWriter.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"
#include "support/qvTestSupport.h"
#include "support/tyTestDelegate.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <map>
#include <memory>
#include <string>

namespace qvtest {

// What the writer holds, as lower-case hex: the form the wire tables of the daemon tests use.
inline std::string hexOf(const qvDynamicNetWriter& inWriter) {
    static const char kDigits[] = "0123456789abcdef";
    std::string theText;
    for (std::uint32_t i = 0; i < inWriter.length(); ++i) {
        theText += kDigits[inWriter.data()[i] >> 4];
        theText += kDigits[inWriter.data()[i] & 15];
    }
    return theText;
}

class TestDaemon : public qvServer {
public:
    static TestDaemon& get() {
        static TestDaemon theDaemon;
        return theDaemon;
    }

    // Replaces the preference file by one with these entries. Each file gets a modification
    // time of its own, so the preferences notice the change even within one second.
    void setPreferences(const std::map<std::string, std::string>& inEntries) {
        std::string theText;
        for (const auto& [theKey, theValue] : inEntries) theText += "<" + theKey + " value=\"" + theValue + "\" />\n";
        writePreferenceText(theText);
    }
    void writePreferenceText(const std::string& inText) {
        writeFile(itsFile, inText);
        static long theSeconds = 1000000000;
        const timeval theTimes[2] = {{++theSeconds, 0}, {theSeconds, 0}};
        ::utimes(itsFile.c_str(), theTimes);
        itsPreferences.setFileName(itsFile);
    }
    // No preference file at all: nothing can be read.
    void clearPreferenceFile() { itsPreferences.setFileName(std::string()); }
    // The data path the delegates keep their backups under (empty at first).
    void setDataPath(const std::string& inPath) { itsDataPath = inPath; }

private:
    TestDaemon() : qvServer(kDescription, 1337, 200), itsFile(itsDir.file("preferences.cfg")) {
        qvThread::registerMainThread();
        setPreferences({});
    }

    static constexpr const char* kDescription[] = {"Tollenby DNS Server Controller", "Tollenby DNS Server Controller",
                                                   "dns_server_controller"};
    TempDir itsDir;
    std::string itsFile;
};

inline tyServerInfo serverInfo(std::int32_t inType, const std::string& inName, const std::string& inAddress = "") {
    tyServerInfo theInfo;
    theInfo.serverType = inType;
    theInfo.name = inName;
    if (!inAddress.empty()) theInfo.address = qvIPv6(inAddress);
    return theInfo;
}

// A controller whose table makes test delegates for the BIND 9, Generic, Azure and Route 53
// types.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestDaemon::get().setPreferences({});
        itsController = std::make_unique<tyServerController>();
        for (std::int32_t theType : {2, 5, 6, 7})
            itsController->setDelegateCreator(theType, testDelegateCreator(itsJournal, itsBehaviour));
    }
    void TearDown() override { itsController.reset(); }

    std::shared_ptr<TestDelegate> delegate(std::uint32_t inID) {
        return std::dynamic_pointer_cast<TestDelegate>(itsController->getDelegate(inID));
    }

    std::shared_ptr<DelegateJournal> itsJournal = std::make_shared<DelegateJournal>();
    std::shared_ptr<DelegateBehaviour> itsBehaviour = std::make_shared<DelegateBehaviour>();
    std::unique_ptr<tyServerController> itsController;
};

}  // namespace qvtest
