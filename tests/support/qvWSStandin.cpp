#include "support/qvWSStandin.h"

#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qvtest {

WSStandin::WSStandin(const std::string& inService, const nlohmann::json& inSettings) : itsPKI(std::make_unique<TestPKI>()) {
    std::filesystem::path theBase = std::filesystem::path(QV_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(theBase);
    std::string thePattern = (theBase / "ws-XXXXXX").string();
    if (::mkdtemp(thePattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    itsDirectory = thePattern;
    const std::string theSettings = itsDirectory + "/settings.json";
    writeFile(theSettings, inSettings.dump());

    int thePipe[2];
    if (::pipe(thePipe) != 0) throw std::runtime_error("pipe");
    const std::string theProgram = std::string(QV_SOURCE_DIR) + "/tests/support/ws_standin.py";
    const std::string theCert = itsPKI->path("localhost.pem");
    const std::string theKey = itsPKI->path("localhost.key");
    itsPid = ::fork();
    if (itsPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(thePipe[1], 1);
        ::close(thePipe[0]);
        ::execl(systemPython(), systemPython(), theProgram.c_str(), inService.c_str(), theCert.c_str(), theKey.c_str(), theSettings.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(thePipe[1]);
    std::string theLine;
    char theChar = 0;
    while (::read(thePipe[0], &theChar, 1) == 1 && theChar != '\n') theLine += theChar;
    ::close(thePipe[0]);
    unsigned thePort = 0, theOther = 0, theControl = 0;
    if (std::sscanf(theLine.c_str(), "%u %u %u", &thePort, &theOther, &theControl) != 3)
        throw std::runtime_error("the web-service stand-in did not start");
    itsPort = static_cast<std::uint16_t>(thePort);
    itsOtherPort = static_cast<std::uint16_t>(theOther);
    itsControlPort = static_cast<std::uint16_t>(theControl);
}

WSStandin::~WSStandin() {
    if (itsPid > 0) {
        ::kill(itsPid, SIGKILL);
        int theStatus = 0;
        ::waitpid(itsPid, &theStatus, 0);
    }
    std::error_code theError;
    std::filesystem::remove_all(itsDirectory, theError);
}

nlohmann::json WSStandin::control(const std::string& inPath, const nlohmann::json& inBody) const {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (theSocket < 0) throw std::runtime_error("socket");
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(itsControlPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) != 0) {
        ::close(theSocket);
        throw std::runtime_error("the web-service stand-in's control port does not answer");
    }
    const std::string theBody = inBody.is_null() ? std::string() : inBody.dump();
    const std::string theRequest = (inBody.is_null() ? "GET " : "POST ") + inPath + " HTTP/1.0\r\nContent-Length: " +
                                   std::to_string(theBody.size()) + "\r\n\r\n" + theBody;
    for (std::size_t theSent = 0; theSent < theRequest.size();) {
        const ssize_t theCount = ::send(theSocket, theRequest.data() + theSent, theRequest.size() - theSent, 0);
        if (theCount <= 0) break;
        theSent += static_cast<std::size_t>(theCount);
    }
    std::string theReply;
    char theBuffer[65536];
    for (;;) {
        const ssize_t theCount = ::recv(theSocket, theBuffer, sizeof theBuffer, 0);
        if (theCount <= 0) break;
        theReply.append(theBuffer, static_cast<std::size_t>(theCount));
    }
    ::close(theSocket);
    const std::size_t theStart = theReply.find("\r\n\r\n");
    if (theStart == std::string::npos) throw std::runtime_error("no reply from the web-service stand-in's control port");
    return nlohmann::json::parse(theReply.substr(theStart + 4));
}

}  // namespace qvtest
