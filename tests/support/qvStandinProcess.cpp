#include "support/qvStandinProcess.h"

#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qvtest {

std::string makeStandinDirectory(const std::string& inPrefix) {
    std::filesystem::path theBase = std::filesystem::path(QV_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(theBase);
    std::string thePattern = (theBase / (inPrefix + "-XXXXXX")).string();
    if (::mkdtemp(thePattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return thePattern;
}

int launchStandin(const std::string& inScript, const std::vector<std::string>& inArguments, std::string& outLine) {
    int thePipe[2];
    if (::pipe(thePipe) != 0) throw std::runtime_error("pipe");
    const std::string theProgram = std::string(QV_SOURCE_DIR) + "/tests/support/" + inScript;
    // Built before the fork: the child only execs.
    std::vector<char*> theArguments;
    theArguments.push_back(const_cast<char*>(systemPython()));
    theArguments.push_back(const_cast<char*>(theProgram.c_str()));
    for (const std::string& theArgument : inArguments) theArguments.push_back(const_cast<char*>(theArgument.c_str()));
    theArguments.push_back(nullptr);
    const int thePid = ::fork();
    if (thePid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(thePipe[1], 1);
        ::close(thePipe[0]);
        ::execv(systemPython(), theArguments.data());
        ::_exit(127);
    }
    ::close(thePipe[1]);
    outLine.clear();
    char theChar = 0;
    while (::read(thePipe[0], &theChar, 1) == 1 && theChar != '\n') outLine += theChar;
    ::close(thePipe[0]);
    return thePid;
}

void stopStandin(int inPid, const std::string& inDirectory) {
    if (inPid > 0) {
        ::kill(inPid, SIGKILL);
        int theStatus = 0;
        ::waitpid(inPid, &theStatus, 0);
    }
    std::error_code theError;
    std::filesystem::remove_all(inDirectory, theError);
}

nlohmann::json controlStandin(std::uint16_t inPort, const std::string& inPath, const nlohmann::json& inBody,
                              const std::string& inName) {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (theSocket < 0) throw std::runtime_error("socket");
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(inPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) != 0) {
        ::close(theSocket);
        throw std::runtime_error(inName + "'s control port does not answer");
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
    if (theStart == std::string::npos) throw std::runtime_error("no reply from " + inName + "'s control port");
    return nlohmann::json::parse(theReply.substr(theStart + 4));
}

}  // namespace qvtest
