#include "server/qvReverseConnection.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvStringUtils.h"
#include "net/qvLookupThread.h"
#include "net/qvNetEndpoint.h"
#include "net/qvNetObjectHandler.h"
#include "net/qvNetRequest.h"
#include "runtime/qvPreferences.h"
#include "server/qvNResConnect.h"
#include "server/qvServer.h"

#include <atomic>
#include <exception>

namespace {

// Reached by the handlers' close callback, which runs on their threads.
std::atomic<qvReverseConnectionThread*> gInstance{nullptr};

// A connection that ends asks for a pass at once, so that it is made again.
void connectionClosed(qvNetObjectHandler* /*inHandler*/) {
    if (qvReverseConnectionThread* theThread = gInstance.load()) theThread->requestWork(false, 0);
}

void deleteHandler(qvNetObjectHandler*& ioHandler) {
    if (!ioHandler) return;
    ioHandler->stopAndJoin();
    delete ioHandler;
    ioHandler = nullptr;
}

}  // namespace

qvReverseConnectionThread::qvReverseConnectionThread(qvPreferences& inPreferences, const qvResponseFactory& inFactory)
    : qvWorkerThread("ReverseConnection", nullptr, std::string(), 10, 60, 3600), itsFactory(inFactory) {
    if (gInstance.load()) QV_ASSERT_TEXT("!itsSingleton");
    gInstance.store(this);
    std::string theText;
    {
        qvStMutex theLock(inPreferences.getMutex());
        if (inPreferences.readPreferences()) theText = inPreferences.getProperties().getString(kPreferenceKey);
    }
    itsEntries = parseEntries(theText);
    setActive(true);
}

qvReverseConnectionThread::~qvReverseConnectionThread() {
    // The pass must be over before the connections go; their close callbacks still find this
    // object until the last one is deleted.
    stopAndJoin(0);
    for (Entry& theEntry : itsEntries) deleteHandler(theEntry.handler);
    qvReverseConnectionThread* theSelf = this;
    gInstance.compare_exchange_strong(theSelf, nullptr);
    itsEntries.clear();
}

qvReverseConnectionThread* qvReverseConnectionThread::instance() { return gInstance.load(); }

std::vector<qvReverseConnectionThread::Entry> qvReverseConnectionThread::parseEntries(const std::string& inText) {
    std::vector<Entry> theEntries;
    if (inText.empty()) return theEntries;
    std::vector<std::string> theItems;
    qvStringUtils::strToStrVector(inText, theItems, ',', false, -1);
    for (const std::string& theItem : theItems) {
        std::vector<std::string> theParts;
        qvStringUtils::strToStrVector(theItem, theParts, '|', false, -1);
        if (theParts.size() != 2) {
            logPrintf(0, "Incorrect format of preference value \"%s\". Will be ignored", kPreferenceKey);
            continue;
        }
        Entry theEntry;
        if (!qvNameLookuper::parseHostPort(theParts[0], theEntry.host, theEntry.port)) {
            logPrintf(0, "Incorrect format of preference value \"%s\", invalid port number. Will be ignored",
                      kPreferenceKey);
            continue;
        }
        theEntry.name = theParts[1];
        theEntries.push_back(std::move(theEntry));
    }
    return theEntries;
}

bool qvReverseConnectionThread::isConfigured(qvPreferences& inPreferences) {
    qvStMutex theLock(inPreferences.getMutex());
    return inPreferences.readPreferences() && inPreferences.getProperties().hasKey(kPreferenceKey);
}

qvReverseConnectionThread* qvReverseConnectionThread::startIfConfigured(qvServer& inServer,
                                                                        const qvResponseFactory& inFactory) {
    if (!isConfigured(inServer.getPreferences())) return nullptr;
    auto* theThread = new qvReverseConnectionThread(inServer.getPreferences(), inFactory);
    // The server owns its workers from here on: it stops and deletes them at shutdown.
    inServer.startWorkerThread(theThread, kThreadName);
    return theThread;
}

void qvReverseConnectionThread::doWork(std::int32_t& /*ioNextInterval*/) {
    logText(5, "ReverseConnectionThread started");
    for (Entry& theEntry : itsEntries) {
        if (isStopRequested()) return;
        if (theEntry.handler && !theEntry.handler->isConnected()) {
            deleteHandler(theEntry.handler);
            logPrintf(0, "Reverse connection lost to server \"%s\". Will reconnect", theEntry.host);
        }
        if (!theEntry.handler) connectEntry(theEntry);
    }
}

void qvReverseConnectionThread::connectEntry(Entry& ioEntry) {
    ++ioEntry.attempts;
    logPrintf(5, "Connecting to server \"%s\":%i. as \"%s\"", ioEntry.host, static_cast<int>(ioEntry.port),
              ioEntry.name);
    qvNetObjectHandler* theHandler = nullptr;
    try {
        // The registry is in place before the handler's thread runs: the central server's
        // requests are served from the first packet on.
        theHandler = qvOutgoingConnection::connectToAnyServer(ioEntry.host, qvIPv6(), ioEntry.port, ioEntry.host,
                                                              getStopEvent(), 0, ioEntry.connectInfo, true,
                                                              &itsFactory);
        if (!theHandler)
            throw qvException(qvNetEndpoint::kResultNotOpen, "Unable to connect to the server \"$s\".", 's',
                              ioEntry.host);
        // The central server's requests on this connection are held to the serve loop's limits.
        // The deadline to log in is for peers that came to us: this one we chose to reach.
        if (qvServer* theServer = qvServer::serverInstance()) {
            qvNetConnectionLimits theLimits = theServer->getConnectionLimits();
            theLimits.itsLoginDeadline = 0;
            theHandler->setLimits(theLimits);
        }
        qvConnectInfo theLocal;
        fillLocalConnectInfo(theLocal);
        vekNReqAddReverseConnection theAnnouncement(ioEntry.name, theLocal);
        // Throws when the server refuses the announcement.
        theHandler->performRequest(theAnnouncement);
        theHandler->setCloseCallback(&connectionClosed);
        ioEntry.handler = theHandler;
        ioEntry.attempts = 0;
        ioEntry.stopwatch.start();
    } catch (const std::exception& theException) {
        deleteHandler(theHandler);
        const qvErrorMessage theMessage = qvErrorMessage::fromException(theException);
        logPrintf(0, "Received an error \"%s\" while connecting to the server \"%s\"",
                  qvStringUtils::escapeControlChars(theMessage.text()),
                  qvStringUtils::escapeControlChars(ioEntry.host));
    }
}
