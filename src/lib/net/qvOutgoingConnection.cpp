#include "net/qvOutgoingConnection.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "net/qvLookupThread.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetRequest.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvEvent.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr qvErrorCode kStopped = 257;
constexpr qvErrorCode kNotConnected = 515;
constexpr qvErrorCode kNotLocated = 518;
constexpr qvErrorCode kVersionMismatch = 775;
constexpr qvErrorCode kTooManyConnections = 1030;

constexpr const char* kUnableToConnect = "Unable to connect to the server \"$s\".";
constexpr const char* kUnableToLocate = "Unable to locate the server \"$s\".";

bool isStopSet(const qvEvent* inStopEvent) { return inStopEvent && inStopEvent->isSet(); }

// Asks a server that answered "not ready" again over the same connection; true when it is ready
// now. The connector's record receives the new answer.
bool recheckServer(qvMultiConnector& inConnector, qvEvent* inStopEvent) {
    qvNetReqConnect theConnect(false);
    theConnect.setConnectInfo(&inConnector.getConnectInfo());
    try {
        theConnect.post(inConnector.getHandler());
    } catch (const qvException&) {
        // The connection is gone; the next visit sees it closed.
        return false;
    }
    theConnect.wait(qvNetRequest::kWaitForever, inStopEvent);
    if (!theConnect.isFinal()) {
        theConnect.detach();
        theConnect.wait(qvNetRequest::kWaitForever);
    }
    return theConnect.succeeded() && !inConnector.getConnectInfo().notReady;
}

}  // namespace

// --- one connector ----------------------------------------------------------------------------

qvMultiConnector::qvMultiConnector(const qvIPv6& inAddress, std::uint16_t inPort, const std::string& inServerName,
                                   std::uint16_t inExpectedProtocol, bool inCompression,
                                   const qvResponseFactory* inFactory)
    : qvThread(nullptr),
      itsAddress(inAddress),
      itsPort(inPort),
      itsServerName(inServerName),
      itsExpectedProtocol(inExpectedProtocol),
      itsCompression(inCompression),
      itsFactory(inFactory) {
    setName("qvMultiConnector");
}

qvMultiConnector::~qvMultiConnector() {
    stopAndJoin();
    delete itsHandler;
}

qvNetObjectHandler* qvMultiConnector::takeHandler() {
    qvNetObjectHandler* theHandler = itsHandler;
    itsHandler = nullptr;
    return theHandler;
}

void qvMultiConnector::run() {
    // Each connector always offers compression (the caller's wish is kept for the record); the
    // hello settles what the connection uses.
    itsHandler = qvOutgoingConnection::connectToServer(std::string(), itsAddress, itsPort, itsServerName,
                                                       getStopEvent(), itsExpectedProtocol, itsConnectInfo, true,
                                                       itsFactory);
}

// --- connecting -------------------------------------------------------------------------------

qvNetObjectHandler* qvOutgoingConnection::connectToServer(const std::string& inHostName, const qvIPv6& inAddress,
                                                          std::uint16_t inPort, const std::string& inServerName,
                                                          qvEvent* inStopEvent, std::uint16_t inExpectedProtocol,
                                                          qvConnectInfo& outConnectInfo, bool inCompression,
                                                          const qvResponseFactory* inFactory) {
    // Declared before the handler, so that the handler (which aborts it) goes first.
    qvNetReqConnect theConnect(false);
    auto theEndpoint = std::make_unique<qvSecureTCPEndpoint>(inStopEvent, kConnectTimeout, inCompression);

    qvIPv6 theAddress = inAddress;
    if (!theAddress.isSet() && qvNameLookuper::isAddressText(inHostName)) theAddress = qvIPv6(inHostName);
    const std::uint16_t theResult = theAddress.isSet() ? theEndpoint->connect(theAddress, inPort)
                                                       : theEndpoint->connectToHost(inHostName.c_str(), inPort);
    if (theResult == kNotLocated) throw qvException(kNotLocated, kUnableToLocate, 's', inServerName);
    if (theResult == kStopped || isStopSet(inStopEvent)) throw qvException(kStopped, "");
    if (theResult != 0 || !theEndpoint->isOpen()) throw qvException(kNotConnected, kUnableToConnect, 's', inServerName);

    theEndpoint->setTimeout(kConnectionTimeout);
    const bool theCompression = theEndpoint->getCompression();
    auto theHandler = std::make_unique<qvNetObjectHandler>(qvThread::getMainThread(), theEndpoint.release(),
                                                           theCompression, kMaxChunkSize);
    if (inFactory) theHandler->setResponseFactory(*inFactory);
    theHandler->start();

    theConnect.setConnectInfo(&outConnectInfo);
    try {
        theConnect.post(theHandler.get());
        theConnect.wait(qvNetRequest::kWaitForever, inStopEvent);
    } catch (const qvException&) {
        // A connection that ended before Connect could be posted is judged below.
    }
    if (isStopSet(inStopEvent)) throw qvException(kStopped, "");

    if (!theConnect.succeeded()) {
        theHandler->stopAndJoin();
        if (theHandler->getConnectionError().getErrorValue() == kTooManyConnections ||
            theConnect.itsErrorMessage.getErrorValue() == kTooManyConnections)
            throw qvException(kTooManyConnections,
                              "Unable to connect to the server \"$s\". Too many open connections.", 's',
                              inServerName);
        throw qvException(kNotConnected, kUnableToConnect, 's', inServerName);
    }

    if (inExpectedProtocol != 0) {
        if (inExpectedProtocol < outConnectInfo.protocol)
            throw qvException(kVersionMismatch,
                              "The server is a newer version. Please download a new program from Tollenby.");
        if (outConnectInfo.protocol < inExpectedProtocol)
            throw qvException(kVersionMismatch,
                              "The client is a newer version than the server \"$s\". Please download a new program "
                              "from Tollenby.",
                              's', inServerName);
    }
    return theHandler.release();
}

qvNetObjectHandler* qvOutgoingConnection::connectToAnyServer(const std::string& inHostName, const qvIPv6& inAddress,
                                                             std::uint16_t inPort, const std::string& inServerName,
                                                             qvEvent* inStopEvent, std::uint16_t inExpectedProtocol,
                                                             qvConnectInfo& outConnectInfo, bool inCompression,
                                                             const qvResponseFactory* inFactory) {
    qvIPv6 theAddress = inAddress;
    if (!theAddress.isSet() && qvNameLookuper::isAddressText(inHostName)) theAddress = qvIPv6(inHostName);
    if (theAddress.isSet())
        return connectToServer(inHostName, theAddress, inPort, inServerName, inStopEvent, inExpectedProtocol,
                               outConnectInfo, inCompression, inFactory);

    // The resolver runs on a lookup thread, so that a stop ends the wait at once.
    std::vector<qvIPv6> theAddresses;
    try {
        qvNameLookuper::lookupAddresses(inHostName, theAddresses, inStopEvent);
    } catch (const qvException& theException) {
        if (theException.getCode() == kStopped) throw qvException(kStopped, "");
        theAddresses.clear();
    }
    if (isStopSet(inStopEvent)) throw qvException(kStopped, "");
    if (theAddresses.empty()) throw qvException(kNotLocated, kUnableToLocate, 's', inServerName);

    if (theAddresses.size() == 1)
        return connectToServer(std::string(), theAddresses.front(), inPort, inServerName, inStopEvent,
                               inExpectedProtocol, outConnectInfo, inCompression, inFactory);
    if (theAddresses.size() == 2 && theAddresses[0].isSet() && theAddresses[1].isSet() &&
        theAddresses[0].isIPv4() != theAddresses[1].isIPv4())
        // One of each family: the endpoint makes the choice.
        return connectToServer(inHostName, qvIPv6(), inPort, inServerName, inStopEvent, inExpectedProtocol,
                               outConnectInfo, inCompression, inFactory);

    const std::set<qvIPv6> theSet(theAddresses.begin(), theAddresses.end());
    return raceServers(theSet, inPort, inServerName, inStopEvent, inExpectedProtocol, outConnectInfo, inCompression,
                       RaceLimits(), inFactory);
}

qvNetObjectHandler* qvOutgoingConnection::raceServers(const std::set<qvIPv6>& inAddresses, std::uint16_t inPort,
                                                      const std::string& inServerName, qvEvent* inStopEvent,
                                                      std::uint16_t inExpectedProtocol,
                                                      qvConnectInfo& outConnectInfo, bool inCompression,
                                                      const RaceLimits& inLimits, const qvResponseFactory* inFactory) {
    // Ordered by address; every connector still here is stopped and deleted on the way out.
    std::map<qvIPv6, std::unique_ptr<qvMultiConnector>> theConnectors;
    const qvTimer theOverall(1);
    // Cleared, so that the first wave begins at once.
    qvTimer theWave(0);

    for (;;) {
        if (isStopSet(inStopEvent)) {
            theConnectors.clear();
            throw qvException(kStopped, "");
        }
        if (theOverall.elapsed() > inLimits.overall)
            throw qvException(kNotConnected, kUnableToConnect, 's', inServerName);

        if (theWave.elapsed() >= inLimits.wave) {
            for (const qvIPv6& theAddress : inAddresses) {
                if (theConnectors.count(theAddress)) continue;
                auto theConnector = std::make_unique<qvMultiConnector>(theAddress, inPort, inServerName,
                                                                       inExpectedProtocol, inCompression, inFactory);
                logPrintf(7, "qvNetObjectHandler::connectToAnyServer connecting to %s", theAddress.toString(true));
                theConnector->start();
                theConnectors.emplace(theAddress, std::move(theConnector));
            }
            theWave.start();
        }

        // A connector waiting for its re-check has ended already and is not watched.
        qvMultiEvent theEvents(inStopEvent);
        for (const auto& [theAddress, theConnector] : theConnectors)
            if (!theConnector->needsRecheck()) theEvents.addEvent(theConnector->getStoppedEvent());
        const std::uint32_t theOverallElapsed = theOverall.elapsed();
        const std::uint32_t theWaveElapsed = theWave.elapsed();
        const std::uint32_t theOverallLeft =
            inLimits.overall > theOverallElapsed ? inLimits.overall - theOverallElapsed : 0;
        const std::uint32_t theWaveLeft = inLimits.wave > theWaveElapsed ? inLimits.wave - theWaveElapsed : 0;
        qvThread::waitForEvent(static_cast<int>(std::min(theOverallLeft, theWaveLeft)), &theEvents);

        for (auto theEntry = theConnectors.begin(); theEntry != theConnectors.end();) {
            qvMultiConnector& theConnector = *theEntry->second;
            if (theConnector.getThreadState() != qvThread::State::stopped) {
                ++theEntry;
                continue;
            }
            const qvNetObjectHandler* theHandler = theConnector.getHandler();
            if (!theHandler || !theHandler->isConnected()) {
                // Tried again in the next wave.
                theEntry = theConnectors.erase(theEntry);
                continue;
            }
            bool theHealthy = !theConnector.getConnectInfo().notReady;
            if (!theHealthy) {
                if (!theConnector.needsRecheck()) {
                    theConnector.setRecheck(true);
                } else {
                    logPrintf(7, "qvNetObjectHandler::connectToAnyServer re-checking %s",
                              theConnector.getAddress().toString(true));
                    theHealthy = recheckServer(theConnector, inStopEvent);
                }
            }
            if (theHealthy) {
                logPrintf(7, "qvNetObjectHandler::connectToAnyServer found a healthy connection at %s",
                          theConnector.getAddress().toString(true));
                outConnectInfo = theConnector.getConnectInfo();
                qvNetObjectHandler* theWinner = theConnector.takeHandler();
                theConnectors.clear();
                return theWinner;
            }
            if (isStopSet(inStopEvent)) break;
            ++theEntry;
        }
    }
}
