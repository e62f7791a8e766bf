/*
 * Accepts plain TCP connections and gives each handler a thread that reads frames. The listener
 * makes endpoints of its own class that carry its compression setting, and a handler wraps an
 * endpoint in a packet layer. A refused connection gets the error header instead of a started
 * thread. A handler ends on its thread's stop request, on a read error or when the peer closes,
 * and its destructor joins the thread before it closes the connection.
 */
#include "server/qvPlainConnection.h"

#include "foundation/qvLog.h"

#include <array>

namespace {

// A read wakes up this often to look at the stop request even without a nudge.
constexpr std::uint32_t kReadSlice = 1000;

}  // namespace

// A negative descriptor leaves itsSocket as the base class set it.
qvPlainServerEndpoint::qvPlainServerEndpoint(qvEvent* inStopEvent, std::int32_t inSocket, bool inCompression)
    : qvTCPEndpoint(inStopEvent, kNoTimeout), itsCompression(inCompression) {
    if (inSocket >= 0) itsSocket = inSocket;
}

qvNetEndpoint* qvPlainServerEndpoint::newEndpoint(qvEvent* inStopEvent, std::int32_t inTimeout) {
    auto* theEndpoint = new qvPlainServerEndpoint(inStopEvent, -1, itsCompression);
    theEndpoint->setTimeout(inTimeout);
    return theEndpoint;
}

qvPlainServerEndpoint* qvPlainServerEndpoint::acceptConnection() {
    qvNetEndpoint* theConnection = accept();
    if (!theConnection) return nullptr;
    // accept() returns the base type. A connection of another class is deleted here, because the
    // caller gets null and could not free it.
    if (auto* thePlain = dynamic_cast<qvPlainServerEndpoint*>(theConnection)) return thePlain;
    delete theConnection;
    return nullptr;
}

qvPlainConnectionHandler::qvPlainConnectionHandler(qvThread* inParent, qvNetEndpoint* inEndpoint, bool inCompression,
                                                   std::uint32_t inMaxChunkSize)
    : qvThread(inParent),
      itsPacketLayer(std::make_unique<qvNetPacketLayer>(inEndpoint, inCompression)),
      itsMaxChunkSize(inMaxChunkSize) {
    setName("NetObjectHandler");
    // The connection waits on this thread's own stop event, not on the listener's (the process
    // stop event): a stopped handler must end its read, a stopping process must not spin it.
    if (inEndpoint) inEndpoint->setStopEvent(getStopEvent());
}

qvPlainConnectionHandler::~qvPlainConnectionHandler() {
    // The join comes first: run() uses itsPacketLayer, which must not be closed or destroyed while
    // the thread still reads from it.
    stopAndJoin(0);
    if (isConnected()) itsPacketLayer->close();
}

bool qvPlainConnectionHandler::isConnected() const {
    const qvNetEndpoint* theEndpoint = itsPacketLayer ? itsPacketLayer->getEndpoint() : nullptr;
    return theEndpoint && theEndpoint->isOpen();
}

void qvPlainConnectionHandler::sendErrorHeader(std::uint16_t inCode) {
    if (!isConnected()) return;
    qvNetPacketBuffer theBuffer(6);
    std::uint8_t* theHeader = theBuffer.payload();
    theHeader[0] = 0;
    theHeader[1] = 0;
    theHeader[2] = kErrorReportType;
    theHeader[3] = kStatusRequest;
    // High byte first: code 1035 is 0x040B and goes out as 4, 11.
    theHeader[4] = static_cast<std::uint8_t>(inCode >> 8);
    theHeader[5] = static_cast<std::uint8_t>(inCode & 0xFF);
    const std::uint16_t theResult = itsPacketLayer->writeFrame(theBuffer, 6);
    if (theResult != 0) logPrintf(7, "Sending the error header failed (%u).", static_cast<unsigned>(theResult));
    itsPacketLayer->close();
}

void qvPlainConnectionHandler::run() {
    qvNetPacketBuffer theBuffer;
    while (!isStopRequested()) {
        std::uint32_t theSize = 0;
        std::uint16_t theResult = 0;
        try {
            theResult = itsPacketLayer->readFrame(theBuffer, theSize, kReadSlice);
        } catch (const std::exception& e) {
            logPrintf(7, "Connection dropped: %s", e.what());
            break;
        }
        // A frame that was read is dropped and its buffer reused. A timeout or a stop only leads
        // back to the loop condition, which decides whether to end.
        if (theResult == 0 || theResult == qvNetEndpoint::kResultTimedOut || theResult == qvNetEndpoint::kResultStopped)
            continue;
        // The peer closed the connection or it broke.
        break;
    }
    if (isConnected()) itsPacketLayer->close();
}
