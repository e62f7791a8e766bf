#include "http/qvHTTPRequests.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvVersionData.h"
#include "http/qvHTTPDeadline.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvTLSEndpoint.h"
#include "net/qvTLSPolicy.h"
#include "runtime/qvEvent.h"

#include <fmt/format.h>

#include <optional>

namespace {

constexpr const char* kUnableToLocate = "Unable to locate the server \"$s\".";
constexpr const char* kUnableToConnect = "Unable to connect to the server \"$s\".";
constexpr const char* kNoReplyInTime = "No complete reply from the server \"$s\" within $t ms.";

// A reply framed by neither Content-Length nor chunked coding runs to the end of the
// connection; what follows it can never be the next reply.
bool endsConnection(const qvHTTPResponse& inResponse) {
    if (inResponse.itsStatus == 204 || inResponse.itsStatus == 304) return false;
    std::string theValue;
    if (qvHTTP::getHeader(inResponse, "Content-Length", theValue) && !theValue.empty()) return false;
    return !qvHTTP::headerEquals(inResponse, "Transfer-Encoding", "chunked");
}

}  // namespace

qvHTTPRequests::qvHTTPRequests(std::shared_ptr<qvTLSLocalPolicy> inTLSLocalPolicy, qvMultiEvent* inStopEvent,
                               int inTimeout)
    : itsStopEvent(inStopEvent), itsTimeout(inTimeout), itsTLSLocalPolicy(inTLSLocalPolicy) {
    QV_ASSERT(inTLSLocalPolicy.get());
}

qvHTTPRequests::~qvHTTPRequests() { itsEndpoint.reset(); }

void qvHTTPRequests::addHeaders(const qvHTTPNameSet& inNames) { itsMaskedNames.insert(inNames.begin(), inNames.end()); }

void qvHTTPRequests::connect(const qv::http::Deadline* inDeadline) {
    const std::int32_t theTimeout = inDeadline ? inDeadline->bound(itsTimeout) : itsTimeout;
    if (itsUseTLS)
        itsEndpoint = std::make_shared<qvTLSEndpoint>(itsTLSLocalPolicy, itsStopEvent, theTimeout);
    else
        itsEndpoint = std::make_shared<qvTCPEndpoint>(itsStopEvent, theTimeout);
    const std::uint16_t theResult = itsEndpoint->connectToHost(itsHost.c_str(), itsPort);
    if (itsEndpoint->isOpen()) return;
    if (theResult == qvNetEndpoint::kResultNotResolved) throw qvException(518, kUnableToLocate, 's', itsHost);
    throw qvException(515, kUnableToConnect, 's', itsHost);
}

void qvHTTPRequests::exchange(qvHTTPResponse& ioResponse, const qv::http::Deadline* inDeadline, int inMethod,
                              const std::string& inPath, const qvHTTPHeaderMap& inHeaders,
                              const std::map<std::string, std::string>& inQuery, const std::string& inBody,
                              bool inCloseConnection) {
    {
        qvHTTP theHTTP(itsEndpoint.get());
        theHTTP.setDeadline(inDeadline);
        theHTTP.addMaskedNames(itsMaskedNames);
        theHTTP.writeRequestLine(inMethod, inPath, inQuery);
        theHTTP.writeHeaders(inHeaders);
        theHTTP.writeData(inBody.data(), static_cast<std::uint32_t>(inBody.size()));
        theHTTP.flush();
        theHTTP.readMessage(ioResponse, kMaxReplyLength);
    }
    if (inCloseConnection || endsConnection(ioResponse)) itsEndpoint.reset();
}

qvHTTPResponse qvHTTPRequests::sendRequest(int inMethod, const std::string& inURL, const qvHTTPHeaderMap& inHeaders,
                                           const std::map<std::string, std::string>& inQuery,
                                           const std::string& inBody, bool inFailOnError, bool inCloseConnection) {
    const bool theTLS = qvStringUtils::startsWithNoCase(inURL, "https://");
    std::string theHost;
    std::string thePortText;
    std::string thePath;
    qvHTTP::splitURL(inURL, theHost, thePortText, thePath);
    const std::uint16_t theDefaultPort = theTLS ? 443 : 80;
    std::uint16_t thePort = theDefaultPort;
    if (!thePortText.empty() && !qvStringUtils::strToUInt16(thePortText, thePort)) thePort = theDefaultPort;

    qvHTTPHeaderMap theHeaders;
    theHeaders.emplace("Host", thePort == theDefaultPort ? theHost : fmt::format("{}:{}", theHost, thePort));
    theHeaders.emplace("User-Agent", fmt::format("{}/{}/{}", itsUserAgent, getVersionString(), getBuildNumber()));
    theHeaders.emplace("Content-Length", std::to_string(inBody.size()));
    if (inCloseConnection) theHeaders.emplace("Connection", "close");
    for (const auto& theHeader : inHeaders)
        if (!qvStringUtils::equalStringNoCase(theHeader.first, "Connection")) theHeaders.insert(theHeader);
    // Refused before anything is sent: names, values or a path from outside could otherwise add
    // header lines or whole requests.
    qvHTTP::buildRequestLine(inMethod, thePath, inQuery);
    qvHTTP::checkHeaders(theHeaders);

    qvStMutex theLock(&itsMutex);
    // One limit for all of the exchange: connecting, sending, every read of the reply and the one
    // reconnection. It starts once the helper is ours, so a caller queued behind a slow request
    // still gets the whole of it.
    std::optional<qv::http::Deadline> theOwnDeadline;
    if (!itsCallerDeadline) theOwnDeadline.emplace(qv::http::requestTimeout());
    const qv::http::Deadline* const theDeadline = theOwnDeadline ? &*theOwnDeadline : nullptr;
    qvHTTPResponse theResponse;
    try {
        // Bytes that arrived after the last reply mean the stream is out of step: such a
        // connection is not worth reusing.
        const bool theReuse = theHost == itsHost && thePort == itsPort && theTLS == itsUseTLS && itsEndpoint &&
                              itsEndpoint->isOpen() && itsEndpoint->getReadPending() == 0;
        if (!theReuse) {
            itsHost = theHost;
            itsPort = thePort;
            itsUseTLS = theTLS;
            connect(theDeadline);
        }
        bool theRetried = false;
        for (;;) {
            const std::uint32_t theReadBefore = itsEndpoint->getBytesRead();
            try {
                exchange(theResponse, theDeadline, inMethod, thePath, theHeaders, inQuery, inBody, inCloseConnection);
                break;
            } catch (const qvException& theError) {
                const bool theReplyStarted = !itsEndpoint || itsEndpoint->getBytesRead() != theReadBefore;
                itsEndpoint.reset();
                const bool theBroken = theError.getCode() == qvNetEndpoint::kResultBroken ||
                                       theError.getCode() == qvNetEndpoint::kResultFailed;
                if (!theReuse || theRetried || !theBroken || theReplyStarted) throw;
                if (!logLevelFiltered(6))
                    logText(6, fmt::format("The kept connection to \"{}\" was closed; connecting again.", itsHost));
                theRetried = true;
                theResponse.clear();
                connect(theDeadline);
            }
        }
    } catch (const qvException& theError) {
        // Whatever failed once the time was up failed for want of time; a stop stays a stop.
        if (theError.getCode() == qvNetEndpoint::kResultStopped || !theDeadline || !theDeadline->passed()) throw;
        itsEndpoint.reset();
        throw qvException(qvNetEndpoint::kResultTimedOut, kNoReplyInTime, 's', itsHost, 't',
                          std::to_string(theDeadline->limit()));
    }
    if (inFailOnError && (theResponse.itsStatus < 200 || theResponse.itsStatus > 206))
        throw qvException(523, httpStatusText(theResponse.itsStatus));
    return theResponse;
}

std::uint16_t qvHTTPRequests::sendRequest(int inMethod, const std::string& inURL, const qvHTTPHeaderMap& inHeaders,
                                          const std::map<std::string, std::string>& inQuery,
                                          const std::string& inBody, std::string& outBody, bool inFailOnError,
                                          bool inCloseConnection) {
    outBody.clear();
    const qvHTTPResponse theResponse =
        sendRequest(inMethod, inURL, inHeaders, inQuery, inBody, false, inCloseConnection);
    if (theResponse.itsLength > 0 && theResponse.itsData) outBody.assign(theResponse.itsData);
    if (inFailOnError && (theResponse.itsStatus < 200 || theResponse.itsStatus > 206))
        throw qvException(523, httpStatusText(theResponse.itsStatus));
    return theResponse.itsStatus;
}
