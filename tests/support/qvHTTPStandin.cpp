#include "support/qvHTTPStandin.h"

#include "support/qvStandinProcess.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qvtest {

namespace {

bool equalNoCase(const std::string& inFirst, const std::string& inSecond) {
    if (inFirst.size() != inSecond.size()) return false;
    for (std::size_t i = 0; i < inFirst.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(inFirst[i])) != std::tolower(static_cast<unsigned char>(inSecond[i])))
            return false;
    return true;
}

}  // namespace

std::string HTTPStandin::Received::header(const std::string& inName, bool* outFound) const {
    std::size_t thePosition = head.find("\r\n");
    while (thePosition != std::string::npos) {
        const std::size_t theStart = thePosition + 2;
        const std::size_t theEnd = head.find("\r\n", theStart);
        const std::string theLine = head.substr(theStart, theEnd == std::string::npos ? std::string::npos : theEnd - theStart);
        const std::size_t theColon = theLine.find(':');
        if (theColon != std::string::npos && equalNoCase(theLine.substr(0, theColon), inName)) {
            if (outFound) *outFound = true;
            std::size_t theValue = theColon + 1;
            while (theValue < theLine.size() && theLine[theValue] == ' ') ++theValue;
            return theLine.substr(theValue);
        }
        thePosition = theEnd;
    }
    if (outFound) *outFound = false;
    return std::string();
}

HTTPStandin::HTTPStandin(const std::string& inConnections, const std::string& inCertificate, const std::string& inKey,
                         std::uint16_t inPort)
    : itsDirectory(makeStandinDirectory("h")),
      itsRecordPath(itsDirectory + "/record.jsonl"),
      itsTLS(!inCertificate.empty()) {
    nlohmann::json theScript;
    theScript["connections"] = nlohmann::json::parse(inConnections);
    if (itsTLS) theScript["tls"] = {{"cert", inCertificate}, {"key", inKey}};
    if (inPort != 0) theScript["port"] = inPort;
    const std::string theScriptPath = itsDirectory + "/script.json";
    writeFile(theScriptPath, theScript.dump());
    writeFile(itsRecordPath, "");

    std::string theLine;
    itsPid = launchStandin("http_standin.py", {theScriptPath, itsRecordPath}, theLine);
    itsPort = static_cast<std::uint16_t>(std::atoi(theLine.c_str()));
    if (itsPort == 0) throw std::runtime_error("the HTTP stand-in did not start");
}

HTTPStandin::~HTTPStandin() { stopStandin(itsPid, itsDirectory); }

std::string HTTPStandin::url(const std::string& inPath, const std::string& inHost) const {
    return std::string(itsTLS ? "https://" : "http://") + inHost + ":" + std::to_string(itsPort) + inPath;
}

std::vector<HTTPStandin::Received> HTTPStandin::received() const {
    std::vector<Received> theRecords;
    std::ifstream theFile(itsRecordPath);
    std::string theLine;
    while (std::getline(theFile, theLine)) {
        if (theLine.empty()) continue;
        const nlohmann::json theEntry = nlohmann::json::parse(theLine, nullptr, false);
        if (theEntry.is_discarded()) continue;  // a line still being written
        Received theRecord;
        theRecord.conn = theEntry.value("conn", -1);
        theRecord.eof = theEntry.value("eof", false);
        theRecord.unexpected = theEntry.value("unexpected", false);
        theRecord.tlsError = theEntry.value("tls_error", std::string());
        // Latin-1 texts: each code point below 256 is one byte again.
        const auto theBytes = [](const std::string& inUTF8) {
            std::string theOut;
            for (std::size_t i = 0; i < inUTF8.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(inUTF8[i]);
                if (c < 0x80) {
                    theOut += static_cast<char>(c);
                } else if (i + 1 < inUTF8.size()) {
                    theOut += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(inUTF8[i + 1]) & 0x3F));
                    ++i;
                }
            }
            return theOut;
        };
        theRecord.head = theBytes(theEntry.value("head", std::string()));
        theRecord.body = theBytes(theEntry.value("body", std::string()));
        theRecords.push_back(std::move(theRecord));
    }
    return theRecords;
}

bool HTTPStandin::waitForRecords(std::size_t inCount, int inLimitMs) const {
    const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
    while (received().size() < inCount) {
        if (std::chrono::steady_clock::now() >= theEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TestPKI::TestPKI() : itsDirectory(makeStandinDirectory("h")) {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
        " -days 30 -subj '/CN=Velmora Test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    writeFile(path("localhost.ext"), "subjectAltName=DNS:localhost\n");
    run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout localhost.key"
        " -out localhost.csr -subj '/CN=localhost'");
    run("openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30"
        " -extfile localhost.ext -out localhost.pem");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout self.key -out self.pem"
        " -days 30 -subj '/CN=localhost' -addext subjectAltName=DNS:localhost");
}

TestPKI::~TestPKI() {
    std::error_code theError;
    std::filesystem::remove_all(itsDirectory, theError);
}

void TestPKI::run(const std::string& inCommand) const {
    int theStatus = -1;
    const std::string theOutput = runCommand("cd '" + itsDirectory + "' && " + inCommand + " 2>&1", &theStatus);
    if (theStatus != 0) throw std::runtime_error(inCommand + ": " + theOutput);
}

}  // namespace qvtest
