#pragma once
// What the HTTP tests share: scripts for the stand-in, a free port, catching qvException, the
// daemon whose preferences bound a request, a listener that never answers.

#include "support/qvTestSupport.h"
#include "foundation/qvException.h"
#include "http/qvHTTPDeadline.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"
#include "support/qvHTTPStandin.h"
#include "support/qvLogCapture.h"

#include <sys/time.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qvtest {

// Program level L is logged at severity L + 2.
constexpr int severity(int inLevel) { return inLevel + 2; }

// Bytes as the stand-in's Latin-1 text: each byte one code point.
inline std::string latin1(const std::string& inBytes) {
    std::string theText;
    for (const char theChar : inBytes) {
        const unsigned char theByte = static_cast<unsigned char>(theChar);
        if (theByte < 0x80) {
            theText += theChar;
        } else {
            theText += static_cast<char>(0xC0 | (theByte >> 6));
            theText += static_cast<char>(0x80 | (theByte & 0x3F));
        }
    }
    return theText;
}

inline nlohmann::json readStep() { return {{"read", true}}; }
inline nlohmann::json sendStep(const std::string& inBytes) { return {{"send", latin1(inBytes)}}; }
inline nlohmann::json sleepStep(double inSeconds) { return {{"sleep", inSeconds}}; }
inline nlohmann::json closeStep() { return {{"close", true}}; }

// One connection: read a request, send the reply bytes, then whatever else follows.
inline std::string oneReply(const std::string& inReply, nlohmann::json inAfter = nlohmann::json::array()) {
    nlohmann::json theSteps = nlohmann::json::array({readStep(), sendStep(inReply)});
    for (const auto& theStep : inAfter) theSteps.push_back(theStep);
    return nlohmann::json::array({theSteps}).dump();
}

// The qvException the call throws, or nothing.
inline std::optional<qvException> caught(const std::function<void()>& inCall) {
    try {
        inCall();
    } catch (const qvException& theError) {
        return theError;
    }
    return std::nullopt;
}

inline std::string messageText(const qvException& inError) {
    std::string theText;
    inError.errorMessage.getText(theText);
    return theText;
}

// The daemon object the HTTP clients read their preferences from, with a file of its own.
class PreferenceDaemon : public qvServer {
public:
    static PreferenceDaemon& get() {
        static PreferenceDaemon* theDaemon = new PreferenceDaemon;
        return *theDaemon;
    }
    // Replaces the preference file; each file gets a modification time of its own, so the
    // preferences notice the change even within one second.
    void setPreferences(const std::map<std::string, std::string>& inEntries) {
        std::string theText;
        for (const auto& [theKey, theValue] : inEntries) theText += "<" + theKey + " value=\"" + theValue + "\" />\n";
        writeFile(itsFile, theText);
        static long theSeconds = 1000000000;
        const timeval theTimes[2] = {{++theSeconds, 0}, {theSeconds, 0}};
        ::utimes(itsFile.c_str(), theTimes);
        itsPreferences.setFileName(itsFile);
    }

private:
    PreferenceDaemon() : qvServer(kDescription, 1337, 200), itsFile(itsDirectory.file("preferences.cfg")) {
        qvThread::registerMainThread();
        setPreferences({});
    }
    static constexpr const char* kDescription[] = {"Velmora Test Daemon", "Velmora Test Daemon", "http_test_daemon"};
    TempDir itsDirectory;
    std::string itsFile;
};

// The limit of every HTTP request for the life of the object.
class RequestTimeout {
public:
    explicit RequestTimeout(int inMilliseconds) {
        PreferenceDaemon::get().setPreferences({{qv::http::kRequestTimeoutPreference, std::to_string(inMilliseconds)}});
    }
    ~RequestTimeout() { PreferenceDaemon::get().setPreferences({}); }
    RequestTimeout(const RequestTimeout&) = delete;
    RequestTimeout& operator=(const RequestTimeout&) = delete;
};

}  // namespace qvtest
