// One limit for a whole request on both HTTP paths: a server that accepts and never answers, one
// that answers a byte a second for ever, and one that never reads the body sent to it, end at the
// daemon's "HTTPRequestTimeout".

#include "http/qvCprClient.h"
#include "http/qvHTTPDeadline.h"
#include "http/qvHTTPRequests.h"

#include "lib/http/qvHTTPTestSupport.h"
#include "net/qvTLSPolicy.h"
#include "runtime/qvEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using qvtest::HTTPStandin;
using json = nlohmann::json;

constexpr int kLimit = 1500;
// What a request may take past the limit: the last wait cut short, the exception thrown.
constexpr long kSlack = 2500;
// Beyond this the request counts as unbounded, and its server is taken away to end it.
constexpr long kGiveUp = 15000;

struct Outcome {
    long milliseconds = -1;  // -1: still running at kGiveUp
    int code = -1;
    std::string text;
};

// Runs inCall on a thread of its own; when it is still running at kGiveUp, inEnd takes its
// server away so that it ends.
Outcome timed(const std::function<void()>& inCall, const std::function<void()>& inEnd) {
    Outcome theOutcome;
    const auto theStart = std::chrono::steady_clock::now();
    std::promise<void> theDone;
    std::future<void> theFinished = theDone.get_future();
    std::thread theThread([&] {
        try {
            inCall();
            theOutcome.code = 0;
        } catch (const qvException& theError) {
            theOutcome.code = theError.getCode();
            theOutcome.text = theError.what();
        }
        theDone.set_value();
    });
    const bool theInTime = theFinished.wait_for(std::chrono::milliseconds(kGiveUp)) == std::future_status::ready;
    const long theElapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - theStart).count());
    if (!theInTime) inEnd();
    theThread.join();
    theOutcome.milliseconds = theInTime ? theElapsed : -1;
    return theOutcome;
}

// One byte a second of a reply head that never ends.
std::string tricklingReply() {
    std::string theBytes = "HTTP/1.1 200 OK\r\n";
    while (theBytes.size() < 600) theBytes += "X-Slow: 1\r\n";
    json theSteps = json::array({qvtest::readStep()});
    for (const char theByte : theBytes) {
        theSteps.push_back(qvtest::sendStep(std::string(1, theByte)));
        theSteps.push_back(qvtest::sleepStep(1));
    }
    return json::array({theSteps}).dump();
}

std::shared_ptr<qvTLSLocalPolicy> policy() {
    return std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, "");
}

TEST(qvHTTPDeadline, ServersThatNeverFinishAReplyAreLeftAtTheLimit) {
    const qvtest::RequestTimeout theLimit(kLimit);
    struct Case {
        const char* what;
        bool ownPath;
        bool silent;  // a listener nobody answers; otherwise the trickling stand-in
        const char* scheme;
        bool upload = false;  // a body more than the socket buffers take, to a server that reads none
    };
    const Case theCases[] = {
        {"own path, silent, http", true, true, "http"},
        {"own path, silent, https", true, true, "https"},
        {"own path, trickling", true, false, "http"},
        {"own path, silent, http, upload", true, true, "http", true},
        {"libcurl, silent, http", false, true, "http"},
        {"libcurl, silent, https", false, true, "https"},
        {"libcurl, trickling", false, false, "http"},
        {"libcurl, silent, http, upload", false, true, "http", true},
    };
    const std::string theUpload(64u << 20, 'u');
    for (const Case& theCase : theCases) {
        auto theSilent = std::make_unique<qvtest::SilentListener>();
        auto theTrickle = theCase.silent ? nullptr : std::make_unique<HTTPStandin>(tricklingReply());
        const std::string theURL = theCase.silent ? theSilent->url(theCase.scheme) : theTrickle->url("/slow");
        const Outcome theOutcome = timed(
            [&] {
                if (theCase.ownPath) {
                    qvHTTPRequests theRequests(policy(), nullptr, -1);
                    if (theCase.upload) theRequests.sendRequest(qvHTTPMethod::kPut, theURL, {}, {}, theUpload, false, false);
                    else theRequests.sendRequest(qvHTTPMethod::kGet, theURL, {}, {}, "", false, false);
                } else {
                    qv::http::CprClient theClient("");
                    qv::http::Request theRequest;
                    theRequest.url = theURL;
                    if (theCase.upload) {
                        theRequest.body = theUpload;
                        theClient.put(theRequest);
                    } else {
                        theClient.get(theRequest);
                    }
                }
            },
            [&] {
                theSilent.reset();
                theTrickle.reset();
            });
        ASSERT_NE(theOutcome.milliseconds, -1) << theCase.what << ": no end in " << kGiveUp << " ms";
        EXPECT_GE(theOutcome.milliseconds, kLimit - 100) << theCase.what;
        EXPECT_LE(theOutcome.milliseconds, kLimit + kSlack) << theCase.what;
        if (theCase.ownPath) {
            EXPECT_EQ(theOutcome.code, 258) << theCase.what << ": " << theOutcome.text;
            EXPECT_EQ(theOutcome.text, "No complete reply from the server \"127.0.0.1\" within 1500 ms.") << theCase.what;
        } else {
            EXPECT_EQ(theOutcome.code, 525) << theCase.what << ": " << theOutcome.text;
            EXPECT_NE(theOutcome.text.find("timed out"), std::string::npos) << theCase.what << ": " << theOutcome.text;
        }
    }
}

TEST(qvHTTPDeadline, AStopStillEndsARequestBeforeItsLimit) {
    const qvtest::RequestTimeout theLimit(60000);
    auto theSilent = std::make_unique<qvtest::SilentListener>();
    qvSingleEvent theStop;
    qvMultiEvent theEvents(&theStop);
    std::thread theStopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        theStop.set();
    });
    const Outcome theOutcome = timed(
        [&] {
            qvHTTPRequests theRequests(policy(), &theEvents, -1);
            theRequests.sendRequest(qvHTTPMethod::kGet, theSilent->url("http"), {}, {}, "", false, false);
        },
        [&] { theSilent.reset(); });
    theStopper.join();
    ASSERT_NE(theOutcome.milliseconds, -1);
    EXPECT_LT(theOutcome.milliseconds, 5000);
    EXPECT_EQ(theOutcome.code, 257) << theOutcome.text;
}

TEST(qvHTTPDeadline, ThePreferenceIsReadWithinBounds) {
    struct Case {
        const char* value;
        int limit;
    };
    const Case theCases[] = {
        {nullptr, qv::http::kDefaultRequestTimeout},
        {"2500", 2500},
        {"10", qv::http::kMinRequestTimeout},
        {"999999999", qv::http::kMaxRequestTimeout},
        {"soon", qv::http::kDefaultRequestTimeout},
    };
    for (const Case& theCase : theCases) {
        if (theCase.value)
            qvtest::PreferenceDaemon::get().setPreferences({{qv::http::kRequestTimeoutPreference, theCase.value}});
        else
            qvtest::PreferenceDaemon::get().setPreferences({});
        EXPECT_EQ(qv::http::requestTimeout(), theCase.limit) << (theCase.value ? theCase.value : "none");
    }
    qvtest::PreferenceDaemon::get().setPreferences({});
}

}  // namespace
