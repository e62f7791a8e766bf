#include "http/qvHTTP.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTextEncoding.h"
#include "foundation/qvXMLUtil.h"
#include "http/qvHTTPDeadline.h"
#include "net/qvNetEndpoint.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kFormatError = "Data incorrectly formatted.";
constexpr const char* kTooLarge = "Request Entity Too Large";
constexpr const char* kBodyTooLarge = "Request is too large to accept.";
constexpr const char* kSensitive = "*** CONTENT MIGHT INCLUDE SENSITIVE DATA, NOT LOGGED ***";
constexpr const char* kBinary = "*** BINARY DATA, NOT LOGGED ***";
constexpr std::uint32_t kLongDataText = 1024;

// Method text to code for reading request lines; built once, on first use, and only read after.
const std::map<std::string, int, qvStringUtils::LessNoCase>& methodTable() {
    static const std::map<std::string, int, qvStringUtils::LessNoCase> theTable = [] {
        std::map<std::string, int, qvStringUtils::LessNoCase> theMethods;
        for (int theCode = qvHTTPMethod::kOptions; theCode <= qvHTTPMethod::kConnect; ++theCode)
            theMethods.emplace(httpMethodName(static_cast<unsigned>(theCode)), theCode);
        return theMethods;
    }();
    return theTable;
}

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

// CR or LF would end the line early and let the rest pass as further lines or requests; a NUL
// cuts the line short on many peers.
bool breaksLine(const std::string& inText) { return inText.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

void throwIfFailed(std::uint16_t inResult) {
    if (inResult != qvNetEndpoint::kResultOK) throw qvException(inResult);
}

// The name after "charset" in a lower-cased Content-Type value, "" when there is none.
std::string charsetName(const std::string& inContentType) {
    const std::string theLower = qvStringUtils::toLower(inContentType);
    std::size_t thePosition = theLower.find("charset");
    if (thePosition == std::string::npos) return std::string();
    thePosition += 7;
    while (thePosition < theLower.size() &&
           (theLower[thePosition] == ' ' || theLower[thePosition] == '\t' || theLower[thePosition] == '='))
        ++thePosition;
    if (thePosition < theLower.size() && (theLower[thePosition] == '"' || theLower[thePosition] == '\'')) {
        ++thePosition;
        while (thePosition < theLower.size() && theLower[thePosition] == ' ') ++thePosition;
    }
    std::size_t theEnd = thePosition;
    while (theEnd < theLower.size() &&
           (qvStringUtils::isAlphaNumeric(theLower[theEnd]) || theLower[theEnd] == '-'))
        ++theEnd;
    return theLower.substr(thePosition, theEnd - thePosition);
}

}  // namespace

// ---- qvHTTPResponse ---------------------------------------------------------------------

qvHTTPResponse::qvHTTPResponse(const qvHTTPResponse& inOther)
    : itsType(inOther.itsType),
      itsMethod(inOther.itsMethod),
      itsStatus(inOther.itsStatus),
      itsVersion(inOther.itsVersion),
      itsURI(inOther.itsURI),
      itsQuery(inOther.itsQuery),
      itsHeaders(inOther.itsHeaders),
      itsLength(inOther.itsLength),
      itsBuffer(inOther.itsBuffer) {
    itsData = inOther.itsData && !itsBuffer.empty() ? itsBuffer.data() : nullptr;
}

qvHTTPResponse& qvHTTPResponse::operator=(const qvHTTPResponse& inOther) {
    if (this != &inOther) {
        qvHTTPResponse theCopy(inOther);
        *this = std::move(theCopy);
    }
    return *this;
}

qvHTTPResponse::qvHTTPResponse(qvHTTPResponse&& inOther) noexcept
    : itsType(inOther.itsType),
      itsMethod(std::move(inOther.itsMethod)),
      itsStatus(inOther.itsStatus),
      itsVersion(std::move(inOther.itsVersion)),
      itsURI(std::move(inOther.itsURI)),
      itsQuery(std::move(inOther.itsQuery)),
      itsHeaders(std::move(inOther.itsHeaders)),
      itsLength(inOther.itsLength),
      itsBuffer(std::move(inOther.itsBuffer)) {
    itsData = inOther.itsData && !itsBuffer.empty() ? itsBuffer.data() : nullptr;
    inOther.itsData = nullptr;
    inOther.itsLength = 0;
}

qvHTTPResponse& qvHTTPResponse::operator=(qvHTTPResponse&& inOther) noexcept {
    if (this != &inOther) {
        itsType = inOther.itsType;
        itsMethod = std::move(inOther.itsMethod);
        itsStatus = inOther.itsStatus;
        itsVersion = std::move(inOther.itsVersion);
        itsURI = std::move(inOther.itsURI);
        itsQuery = std::move(inOther.itsQuery);
        itsHeaders = std::move(inOther.itsHeaders);
        itsLength = inOther.itsLength;
        itsBuffer = std::move(inOther.itsBuffer);
        itsData = inOther.itsData && !itsBuffer.empty() ? itsBuffer.data() : nullptr;
        inOther.itsData = nullptr;
        inOther.itsLength = 0;
    }
    return *this;
}

void qvHTTPResponse::reserveBody(std::uint32_t inSize) {
    if (itsBuffer.size() < inSize) itsBuffer.resize(inSize, 0);
    if (itsBuffer.empty()) {
        qvReportAssertion(__FILE__, __LINE__, "itsBuffer.size() > 0");
        throw qv::ex::InternalErrorNotify();
    }
    itsData = itsBuffer.data();
}

void qvHTTPResponse::throwIfTooManyRequests() const {
    if (itsStatus != 429) return;
    std::uint32_t theWait = 10;
    const auto theHeader = itsHeaders.find("Retry-After");
    if (theHeader != itsHeaders.end()) {
        std::uint32_t theSeconds = 0;
        if (qvStringUtils::strToUInt32(theHeader->second, theSeconds) && qvStringUtils::isNumber(theHeader->second.c_str()))
            theWait = theSeconds;
    }
    theWait = std::min<std::uint32_t>(theWait, 60);
    throw qv::ex::http::RetryableException(
        fmt::format("Too many requests sent over a period of time. Please try again after {} seconds", theWait),
        static_cast<std::int32_t>(theWait * 1000));
}

void qvHTTPResponse::clear() {
    itsType = 0;
    itsMethod.clear();
    itsStatus = 200;
    itsVersion.clear();
    itsURI.clear();
    itsQuery.clear();
    itsHeaders.clear();
    itsLength = 0;
    itsData = nullptr;
    itsBuffer.clear();
    itsBuffer.shrink_to_fit();
}

// ---- qvHTTP: construction and helpers ----------------------------------------------------

qvHTTP::qvHTTP(qvNetEndpoint* inNetEndpoint, std::int32_t inTimeout)
    : itsNetEndpoint(inNetEndpoint), itsTimeout(inTimeout), itsLineBuffer(kLineBufferSize + 1, 0) {
    QV_ASSERT(inNetEndpoint);
    methodTable();
    if (itsNetEndpoint) itsNetEndpoint->setTimeout(itsTimeout);
    itsMaskedNames.insert("password");
    itsMaskedNames.insert("authorization");
}

qvHTTP::~qvHTTP() = default;

qvNetEndpoint* qvHTTP::armed() {
    if (itsDeadline) itsNetEndpoint->setTimeout(itsDeadline->bound(itsTimeout));
    // Always set, so that an endpoint kept for a request without a deadline loses the last one's.
    itsNetEndpoint->setWriteDeadline(itsDeadline ? std::optional(itsDeadline->end()) : std::nullopt);
    return itsNetEndpoint;
}

void qvHTTP::addMaskedNames(const qvHTTPNameSet& inNames) { itsMaskedNames.insert(inNames.begin(), inNames.end()); }

void qvHTTP::reserveLineBuffer(std::uint32_t inSize) {
    if (inSize >= itsLineBuffer.size()) {
        itsLineBuffer.assign(static_cast<std::size_t>(inSize) + 1, 0);
        itsLineBufferSize = inSize;
    }
}

bool qvHTTP::getHeader(const qvHTTPResponse& inMessage, const char* inName, std::string& outValue) {
    const auto theEntry = inMessage.itsHeaders.find(inName);
    if (theEntry == inMessage.itsHeaders.end()) return false;
    outValue = theEntry->second;
    return true;
}

std::string qvHTTP::getHeaderOr(const qvHTTPResponse& inMessage, const char* inName, std::string inDefault) {
    const auto theEntry = inMessage.itsHeaders.find(inName);
    return theEntry == inMessage.itsHeaders.end() ? inDefault : theEntry->second;
}

bool qvHTTP::headerEquals(const qvHTTPResponse& inMessage, const char* inName, const char* inText) {
    const auto theEntry = inMessage.itsHeaders.find(inName);
    return theEntry != inMessage.itsHeaders.end() && qvStringUtils::equalStringNoCase(theEntry->second, inText);
}

std::string qvHTTP::maskedValue(const std::string& inName, const std::string& inValue) const {
    return itsMaskedNames.count(inName) ? std::string(kSensitive) : inValue;
}

bool qvHTTP::containsMaskedName(const std::string& inText) const {
    return std::any_of(itsMaskedNames.begin(), itsMaskedNames.end(),
                       [&](const std::string& theName) { return qvStringUtils::containsNoCase(inText, theName); });
}

void qvHTTP::logData(bool inIncoming, const char* inData, std::uint32_t inLength) const {
    if (logLevelFiltered(7)) return;
    const char* thePrefix = inIncoming ? "<<" : ">>";
    if (!inData || inLength == 0) {
        logText(7, fmt::format("{} DATA length: 0 <>", thePrefix));
        return;
    }
    std::string theText(inData, std::min(inLength, kMaxLoggedData));
    if (theText.find('\0') != std::string::npos)
        theText = kBinary;
    else if (containsMaskedName(theText))
        theText = kSensitive;
    if (theText.size() > kLongDataText) {
        logText(7, fmt::format("{} DATA length: {} ----->>", thePrefix, inLength));
        logText(7, fmt::format("{} <{}{}>", thePrefix, theText, inLength > kMaxLoggedData ? "..." : ""));
    } else {
        logText(7, fmt::format("{} DATA length: {} <{}>", thePrefix, theText.size(), theText));
    }
}

// ---- writing ----------------------------------------------------------------------------

std::string qvHTTP::buildRequestLine(int inMethod, const std::string& inPath,
                                     const std::map<std::string, std::string>& inQuery) {
    if (inMethod < qvHTTPMethod::kOptions || inMethod > qvHTTPMethod::kConnect) throw qvException(0, kFormatError);
    // A blank would end the target early and the rest would pass as the version.
    if (breaksLine(inPath) || inPath.find_first_of(" \t") != std::string::npos) throw qvException(0, kFormatError);
    std::string theLine = httpMethodName(static_cast<unsigned>(inMethod));
    theLine += ' ';
    theLine += inPath.empty() ? std::string("/") : inPath;
    if (!inQuery.empty()) {
        theLine += '?';
        theLine += buildQueryString(inQuery);
    }
    theLine += " HTTP/1.1";
    return theLine;
}

void qvHTTP::checkHeaders(const qvHTTPHeaderMap& inHeaders) {
    for (const auto& [theName, theValue] : inHeaders)
        if (breaksLine(theName) || breaksLine(theValue)) throw qvException(0, kFormatError);
}

void qvHTTP::write(const char* inData, std::size_t inLength) {
    throwIfFailed(armed()->write(inData, static_cast<std::uint32_t>(inLength)));
}

void qvHTTP::writeRequestLine(int inMethod, const std::string& inPath, const std::map<std::string, std::string>& inQuery) {
    const std::string theLine = buildRequestLine(inMethod, inPath, inQuery);
    write((theLine + "\r\n").data(), theLine.size() + 2);
    if (!logLevelFiltered(6)) logPrintf(6, ">> %s", theLine);
}

void qvHTTP::writeStatusLine(unsigned inStatus, const std::string& inReason) {
    const std::string theReason = inReason.empty() ? std::string(httpStatusText(inStatus)) : inReason;
    if (breaksLine(theReason)) throw qvException(0, kFormatError);
    const std::string theLine = fmt::format("HTTP/1.1 {} {}\r\n", inStatus, theReason);
    write(theLine.data(), theLine.size());
    if (!logLevelFiltered(6)) logPrintf(6, ">> %s %s %s", "HTTP/1.1", std::to_string(inStatus), theReason);
}

void qvHTTP::writeHeaders(const qvHTTPHeaderMap& inHeaders) {
    checkHeaders(inHeaders);
    std::string theBlock;
    for (const auto& [theName, theValue] : inHeaders) {
        theBlock += theName;
        theBlock += ": ";
        theBlock += theValue;
        theBlock += "\r\n";
        if (!logLevelFiltered(6))
            logPrintf(6, ">> HEADER field(%i) <%s>:<%s>", static_cast<int>(theName.size() + theValue.size() + 2),
                      theName, maskedValue(theName, theValue));
    }
    theBlock += "\r\n";
    write(theBlock.data(), theBlock.size());
}

void qvHTTP::endHeaders() { write("\r\n", 2); }

void qvHTTP::writeData(const char* inData, std::uint32_t inLength) {
    logData(false, inData, inLength);
    if (inData && inLength) write(inData, inLength);
}

void qvHTTP::flush() { throwIfFailed(armed()->flush()); }

void qvHTTP::sendStatus(unsigned inStatus, const std::string& inReason) {
    writeStatusLine(inStatus, inReason);
    endHeaders();
    logData(false, nullptr, 0);
    flush();
}

void qvHTTP::sendResponseHead(const qvHTTPHeaderMap& inHeaders, unsigned inStatus, const std::string& inReason) {
    checkHeaders(inHeaders);
    writeStatusLine(inStatus, inReason);
    writeHeaders(inHeaders);
    logData(false, nullptr, 0);
    flush();
}

// ---- reading ----------------------------------------------------------------------------

std::uint32_t qvHTTP::readLineIntoBuffer() {
    std::uint32_t theLength = static_cast<std::uint32_t>(itsLineBuffer.size());
    bool theComplete = false;
    throwIfFailed(armed()->readLine(itsLineBuffer.data(), theLength, theComplete));
    if (!theComplete || theLength > itsLineBufferSize) throw qvException(0, kTooLarge);
    return theLength;
}

void qvHTTP::readStartLine(qvHTTPResponse& ioMessage, const char* inLine, std::uint32_t inLength) {
    const std::string_view theLine(inLine, inLength);
    const std::size_t theTokenEnd = theLine.find_first_of(" \t");
    if (theTokenEnd == std::string_view::npos) throw qvException(0, kFormatError);
    ioMessage.itsMethod = std::string(theLine.substr(0, theTokenEnd));

    if (qvStringUtils::startsWithNoCase(ioMessage.itsMethod, "HTTP/")) {
        ioMessage.itsType = qvHTTPMethod::kResponse;
        ioMessage.itsVersion = ioMessage.itsMethod;
        const std::size_t theStatusStart = theTokenEnd + 1;
        const std::size_t theStatusEnd = theLine.find_first_of(" \t", theStatusStart);
        if (theStatusEnd == std::string_view::npos || theStatusEnd == theStatusStart) throw qvException(0, kFormatError);
        std::uint16_t theStatus = 0;
        if (!qvStringUtils::strToUInt16(std::string(theLine.substr(theStatusStart, theStatusEnd - theStatusStart)),
                                        theStatus))
            throw qvException(0, kFormatError);
        ioMessage.itsStatus = theStatus;
        return;
    }

    const auto theMethod = methodTable().find(ioMessage.itsMethod);
    ioMessage.itsType = theMethod == methodTable().end() ? qvHTTPMethod::kNone : theMethod->second;
    switch (ioMessage.itsType) {
        case qvHTTPMethod::kOptions:
        case qvHTTPMethod::kGet:
        case qvHTTPMethod::kPost:
        case qvHTTPMethod::kPut:
        case qvHTTPMethod::kDelete:
            break;
        default:
            throw qvException(0, "Request <$r> not supported.", 'r', ioMessage.itsMethod);
    }
    if (theLine.size() <= 10) throw qvException(0, kFormatError);
    const std::string theVersion(theLine.substr(theLine.size() - 8));
    if (!qvStringUtils::equalStringNoCase(theVersion, "HTTP/1.0") && !qvStringUtils::equalStringNoCase(theVersion, "HTTP/1.1"))
        throw qvException(0, "Version $v is not supported.", 'v', theVersion);
    ioMessage.itsVersion = theVersion;
    ioMessage.itsURI.clear();
    ioMessage.itsQuery.clear();
    const std::size_t theTargetStart = theTokenEnd + 1;
    const std::size_t theTargetEnd = theLine.size() - 9;
    // "GET HTTP/1.1" has no room for a target: the method's blank is the one before the version.
    if (theTargetStart > theTargetEnd) throw qvException(0, kFormatError);
    const std::string theTarget(theLine.substr(theTargetStart, theTargetEnd - theTargetStart));
    const std::size_t theQuestion = theTarget.find('?');
    if (theQuestion != std::string::npos) {
        ioMessage.itsQuery = theTarget.substr(theQuestion + 1);
        urlDecodeAppend(theTarget.substr(0, theQuestion).c_str(), ioMessage.itsURI);
    } else {
        urlDecodeAppend(theTarget.c_str(), ioMessage.itsURI);
    }
}

void qvHTTP::readMessage(qvHTTPResponse& ioMessage, std::uint32_t inMaxLength, const Progress& inProgress) {
    ioMessage.itsType = qvHTTPMethod::kNone;
    ioMessage.itsStatus = 200;
    if (itsLineBuffer.size() < static_cast<std::size_t>(itsLineBufferSize) + 1)
        itsLineBuffer.assign(static_cast<std::size_t>(itsLineBufferSize) + 1, 0);

    // Every line before the empty one that ends the header block counts, so a peer can neither
    // flood the header map nor keep the reader busy with empty lines.
    std::uint32_t theLines = 0;
    const auto theCount = [&]() {
        if (++theLines > kMaxHeaderLines) throw qvException(0, kTooLarge);
    };

    std::uint32_t theLength = 0;
    do {
        theLength = readLineIntoBuffer();
        theCount();
    } while (theLength == 0);
    readStartLine(ioMessage, itsLineBuffer.data(), theLength);
    if (!logLevelFiltered(6)) {
        logPrintf(6, "<< HTTP Message <%s> - Status <%i> - Version <%s>", ioMessage.itsMethod,
                  static_cast<int>(ioMessage.itsStatus), ioMessage.itsVersion);
        logPrintf(6, "<< HTTP URI <%s>", ioMessage.itsURI);
    }

    while ((theLength = readLineIntoBuffer()) != 0) {
        theCount();
        const std::string_view theLine(itsLineBuffer.data(), theLength);
        const std::size_t theColon = theLine.find(':');
        std::string theName(theLine.substr(0, theColon));
        std::string theValue;
        if (theColon != std::string_view::npos) {
            std::size_t theStart = theColon + 1;
            while (theStart < theLine.size() && isBlank(theLine[theStart])) ++theStart;
            theValue = std::string(theLine.substr(theStart));
        }
        if (!logLevelFiltered(6))
            logPrintf(6, "<< HEADER field(%i) <%s>:<%s>", static_cast<int>(theLength), theName,
                      maskedValue(theName, theValue));
        ioMessage.itsHeaders[std::move(theName)] = std::move(theValue);
    }

    readBody(ioMessage, inMaxLength ? inMaxLength : itsMaxContentLength, inProgress);
}

void qvHTTP::readBody(qvHTTPResponse& ioMessage, std::uint32_t inLimit, const Progress& inProgress) {
    ioMessage.itsLength = 0;
    std::string theValue;
    const bool theHasLength = getHeader(ioMessage, "CONTENT-LENGTH", theValue) && !theValue.empty();
    if (theHasLength) {
        std::uint32_t theContentLength = 0;
        if (!qvStringUtils::strToUInt32(theValue, theContentLength) || !qvStringUtils::isNumber(theValue.c_str()))
            throw qvException(0, "Content-Length field is corrupt");
        ioMessage.itsLength = theContentLength;
    }
    // Two framings at once, or a coding this reader cannot undo, would leave the body's end
    // unknown: its rest would be read as the next message on a kept connection.
    const bool theHasCoding = getHeader(ioMessage, "Transfer-Encoding", theValue) && !theValue.empty();
    const bool theChunked = theHasCoding && qvStringUtils::equalStringNoCase(theValue, "chunked");
    if ((theHasCoding && !theChunked) || (theChunked && theHasLength)) throw qvException(0, kFormatError);
    if (ioMessage.itsLength > inLimit) throw qvException(0, kBodyTooLarge);

    bool theTranscode = false;
    if (getHeader(ioMessage, "CONTENT-TYPE", theValue) && !theValue.empty()) {
        const std::string theCharset = charsetName(theValue);
        theTranscode = theCharset == "iso-8859-1" || theCharset == "latin1";
    }

    std::uint32_t theLastRead = 0;
    if (ioMessage.itsLength > 0) {
        const std::uint32_t theTotal = ioMessage.itsLength;
        if (!inProgress || theTotal <= kProgressPieceSize) {
            ioMessage.reserveBody(theTotal + 1);
            throwIfFailed(armed()->readExact(ioMessage.itsData, theTotal));
            ioMessage.itsData[theTotal] = '\0';
            theLastRead = theTotal;
            if (inProgress) inProgress(ioMessage, ioMessage.itsData, theTotal, theTotal);
        } else {
            ioMessage.reserveBody(kProgressPieceSize + 1);
            std::uint32_t theDone = 0;
            while (theDone < theTotal) {
                const std::uint32_t thePiece = std::min(kProgressPieceSize, theTotal - theDone);
                throwIfFailed(armed()->readExact(ioMessage.itsData, thePiece));
                ioMessage.itsData[thePiece] = '\0';
                theDone += thePiece;
                theLastRead = thePiece;
                ioMessage.itsLength = thePiece;
                inProgress(ioMessage, ioMessage.itsData, thePiece, theDone);
            }
        }
    } else if (theChunked) {
        readChunkedBody(ioMessage, inLimit);
        theLastRead = 2;
    }
    if (!logLevelFiltered(6))
        logPrintf(6, "<< DATA length: %i, read: %i", static_cast<int>(ioMessage.itsLength), static_cast<int>(theLastRead));

    if (theTranscode && ioMessage.itsLength > 0 && ioMessage.itsData) {
        const std::string theUTF8 = qv::encoding::latin1ToUtf8(
            qvXMLUtil::decodeEntities(std::string_view(ioMessage.itsData, ioMessage.itsLength), 2));
        ioMessage.reserveBody(static_cast<std::uint32_t>(theUTF8.size()) + 1);
        std::memcpy(ioMessage.itsData, theUTF8.data(), theUTF8.size());
        ioMessage.itsData[theUTF8.size()] = '\0';
        ioMessage.itsLength = static_cast<std::uint32_t>(theUTF8.size());
        if (!logLevelFiltered(6)) logText(6, fmt::format("<< DATA length after transcoding to UTF-8: {}", ioMessage.itsLength));
    }
    if (ioMessage.itsLength > 0 && ioMessage.itsData) logData(true, ioMessage.itsData, ioMessage.itsLength);
}

void qvHTTP::readChunkedBody(qvHTTPResponse& ioMessage, std::uint32_t inLimit) {
    std::uint64_t theTotal = 0;
    for (;;) {
        const std::uint32_t theLength = readLineIntoBuffer();
        const std::string_view theLine(itsLineBuffer.data(), theLength);
        // Digits only: no extensions, no blanks, and few enough digits that the value cannot wrap.
        if (theLine.empty() || theLine.size() > 16 ||
            !std::all_of(theLine.begin(), theLine.end(), [](char c) { return qvStringUtils::isHexDigit(c); }))
            throw qvException(0, kFormatError);
        std::uint64_t theSize = 0;
        if (!qvStringUtils::strToUInt64(std::string(theLine), theSize, 16)) throw qvException(0, kFormatError);
        if (theSize >= kMaxContentLength) throw qvException(0, "HTTP chunk exceeds maximum allowed size");
        if (theTotal + theSize > inLimit) throw qvException(0, kBodyTooLarge);
        if (theSize > 0) {
            ioMessage.reserveBody(static_cast<std::uint32_t>(theTotal + theSize + 1));
            throwIfFailed(armed()->readExact(ioMessage.itsData + theTotal, static_cast<std::uint32_t>(theSize)));
            theTotal += theSize;
        }
        // The CR LF that closes the chunk: anything else means the size did not fit the data.
        char theEnd[2] = {0, 0};
        throwIfFailed(armed()->readExact(theEnd, 2));
        if (theEnd[0] != '\r' || theEnd[1] != '\n') throw qvException(0, kFormatError);
        if (theSize == 0) break;
    }
    ioMessage.itsLength = static_cast<std::uint32_t>(theTotal);
    if (ioMessage.itsBuffer.empty()) {
        logText(1, "Received \"Transfer-Encoding:chunked\" header but body is null or less than data.");
        return;
    }
    ioMessage.itsData = ioMessage.itsBuffer.data();
    ioMessage.itsData[theTotal] = '\0';
}
