#include "net/qvLookupThread.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStateMachine.h"
#include "foundation/qvStringUtils.h"
#include "net/qvIPEndpoint.h"
#include "runtime/qvEvent.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qvErrorCode kMalformedText = 2049;
constexpr qvErrorCode kStopped = 257;
constexpr qvErrorCode kNotResolved = 518;
constexpr std::size_t kMaxLabelLength = 63;

constexpr const char* kLocateText = "Unable to locate the server \"$s\".";

bool isSetAddressText(const std::string& inText) {
    if (!qvNameLookuper::isAddressText(inText)) return false;
    return qvIPv6(inText).isSet();
}

// Waits until the lookup thread has finished or the stop event is set; true when it finished.
bool waitForLookup(qvLookupThread& inThread, qvEvent* inStopEvent) {
    qvMultiEvent theEvents(inThread.getStoppedEvent(), inStopEvent);
    // A wait may end without a change, so both conditions are looked at again every time.
    while (!inThread.getStoppedEvent()->isSet()) {
        if (inStopEvent && inStopEvent->isSet()) return false;
        qvThread::waitForEvent(-1, &theEvents);
    }
    return true;
}

// Runs the started lookup to its end or until the stop event; throws the lookup's error.
void finishLookup(qvLookupThread& inThread, qvEvent* inStopEvent) {
    if (waitForLookup(inThread, inStopEvent)) {
        inThread.join();
        const qvErrorMessage& theError = inThread.getErrorMessage();
        if (theError.getErrorValue() != qvErr_noError) throw qvException(theError);
    }
    // Still inside the resolver when the stop event came: the thread is cancelled and joined,
    // so it can write nothing into the caller's lists afterwards.
    inThread.terminate();
}

}  // namespace

// --- the lookup thread ------------------------------------------------------------------------

qvLookupThread::qvLookupThread(const char* inHost, std::vector<qvIPv6>* outAddresses)
    : itsHost(inHost), itsAddresses(outAddresses) {
    setName("qvLookupThread");
    QV_ASSERT(itsAddresses && !itsHostNames);
}

qvLookupThread::qvLookupThread(const qvIPv6& inAddress, std::vector<std::string>* outHostNames)
    : itsAddress(inAddress), itsHostNames(outHostNames) {
    setName("qvLookupThread");
    QV_ASSERT(itsHostNames && !itsAddresses && itsAddress.isLegal());
}

qvLookupThread::~qvLookupThread() { terminate(); }

void qvLookupThread::run() {
    std::uint16_t theOutcome = 0;
    std::string theSubject;
    if (itsHost) {
        theSubject = itsHost;
        // The caller's list is replaced only by a complete result.
        std::vector<qvIPv6> theAddresses;
        theOutcome = qvIPEndpoint::resolveHost(itsHost, theAddresses);
        if (theOutcome == 0 && itsAddresses) *itsAddresses = std::move(theAddresses);
    } else {
        theSubject = itsAddress.toString(true);
        std::string theName;
        theOutcome = qvIPEndpoint::reverseLookup(itsAddress, theName);
        if (theOutcome == 0 && itsHostNames) {
            itsHostNames->clear();
            itsHostNames->push_back(theName);
        }
    }
    if (theOutcome != 0) throw qvException(theOutcome, kLocateText, 's', theSubject);
}

// --- texts ------------------------------------------------------------------------------------

bool qvNameLookuper::isAddressText(const std::string& inText) {
    if (inText.empty()) return false;
    // The address reader also takes reverse-zone names; a host text is no such name.
    if (qvStringUtils::endsWith(inText, "arpa", false) || qvStringUtils::endsWith(inText, "arpa.", false))
        return false;
    qvIPv6 theAddress;
    return theAddress.setFromText(inText.c_str());
}

bool qvNameLookuper::isHostName(const std::string& inText) {
    if (inText.empty() || inText == ".") return false;
    std::size_t theLabelLength = 0;
    for (const char theChar : inText) {
        theLabelLength = theChar == '.' ? 0 : theLabelLength + 1;
        if (theLabelLength > kMaxLabelLength) return false;
    }
    qvDNSStateMachine theMachine(false);
    return theMachine.process(inText.data(), inText.size());
}

bool qvNameLookuper::parseHostPort(const std::string& inText, std::string& outHost, std::uint16_t& ioPort) {
    std::vector<std::string> theFields;
    if (!inText.empty() && inText.front() == '[') {
        qvStringUtils::strToStrVector(inText, theFields, ']', false, -1);
        if (theFields.size() != 2) return false;
        std::uint16_t thePort = ioPort;
        if (!theFields[1].empty()) {
            if (theFields[1].front() != ':') return false;
            if (!qvStringUtils::strToUInt16(theFields[1].substr(1), thePort)) return false;
        }
        outHost = theFields[0].substr(1);
        ioPort = thePort;
        return true;
    }
    if (isAddressText(inText)) {
        outHost = inText;
        return true;
    }
    qvStringUtils::strToStrVector(inText, theFields, ':', false, -1);
    if (theFields.size() > 2) return false;
    std::uint16_t thePort = ioPort;
    if (theFields.size() == 2 && !qvStringUtils::strToUInt16(theFields[1], thePort)) return false;
    outHost = theFields.empty() ? std::string() : theFields[0];
    ioPort = thePort;
    return true;
}

void qvNameLookuper::splitHostAndPort(const std::string& inServer, const std::string& inAddress,
                                      const std::string& inSecondName, std::uint16_t inDefaultPort,
                                      std::string& outHost, qvIPv6& outAddress, std::uint16_t& outPort) {
    outAddress = qvIPv6();
    outPort = inDefaultPort;
    if (inServer.empty()) throw qvException(kMalformedText, "Server name is missing");
    std::string theHost;
    if (!parseHostPort(inServer, theHost, outPort))
        throw qvException(kMalformedText, "\"$s\" is not a legal host name", 's', inServer);
    const bool theHostIsAddress = isAddressText(theHost);
    if (!theHostIsAddress && !isHostName(theHost))
        throw qvException(kMalformedText, "\"$s\" is not a legal host name", 's', theHost);
    if (!inSecondName.empty() && !isHostName(inSecondName) && !isAddressText(inSecondName))
        throw qvException(kMalformedText, "\"$s\" is not a legal host name", 's', inSecondName);
    if (!inAddress.empty()) {
        if (!isSetAddressText(inAddress))
            throw qvException(kMalformedText, "\"$a\" is not a legal IP address", 'a', inAddress);
        outAddress = qvIPv6(inAddress);
    }
    outHost = theHostIsAddress ? theHost : qvStringUtils::absoluteName(theHost, "");
}

// --- lookups ----------------------------------------------------------------------------------

void qvNameLookuper::lookupAddresses(const std::string& inHost, std::vector<qvIPv6>& outAddresses,
                                     qvEvent* inStopEvent) {
    if (qvThread::getCurrentThread()->isStopRequested()) throw qvException(kStopped, "");
    qvLookupThread theThread(inHost.c_str(), &outAddresses);
    theThread.start();
    finishLookup(theThread, inStopEvent);
}

void qvNameLookuper::getHostNames(const qvIPv6& inAddress, std::vector<std::string>& outHostNames,
                                  qvEvent* inStopEvent) {
    if (!inAddress.isSet()) return;
    qvLookupThread theThread(inAddress, &outHostNames);
    theThread.start();
    finishLookup(theThread, inStopEvent);
}

void qvNameLookuper::getAddresses(const std::string& inHost, std::vector<qvIPv6>& ioAddresses, qvEvent* inStopEvent,
                                  bool inRequireFQDN) {
    if (inHost.empty()) throw qvException(kNotResolved, "\"$s\" is not a legal hostname.", 's', inHost);
    if (isSetAddressText(inHost)) {
        ioAddresses.push_back(qvIPv6(inHost));
        return;
    }
    if (inRequireFQDN && inHost.find('.') == std::string::npos)
        throw qvException(kNotResolved, "You must enter a fully qualified host name for the server.");
    try {
        lookupAddresses(inHost, ioAddresses, inStopEvent);
    } catch (const qvException& theException) {
        if (theException.getCode() == kNotResolved) throw qv::ex::UnableToLocateServer(inHost);
        // Other failures (the resolver's 515, a stop) are judged by the checks below.
    }
    if (inStopEvent && inStopEvent->isSet()) throw qvException(kStopped, "");
    if (ioAddresses.empty()) throw qv::ex::UnableToLocateServer(inHost);
}

std::vector<qvIPv6> qvNameLookuper::getAddresses(const std::string& inHost) {
    std::vector<qvIPv6> theAddresses;
    getAddresses(inHost, theAddresses, qvThread::getCurrentThread()->getStopEvent(), false);
    return theAddresses;
}
