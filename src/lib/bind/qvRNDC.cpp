#include "bind/qvRNDC.h"

#include "foundation/qvDigest.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"
#include "foundation/qvStringUtils.h"
#include "net/qvTCPEndpoint.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

constexpr std::uint8_t kTypeBinary = 1;
constexpr std::uint8_t kTypeTable = 2;
constexpr std::uint32_t kVersion = 1;

// The two forms of the _auth table: where the digest sits and how much room it has.
struct AuthForm {
    bool itsMD5;
    std::uint8_t itsAlgorithmByte;
    std::size_t itsDigestLength;  // room for the base64 text
    std::size_t itsDigestOffset;  // in the whole message
    std::size_t itsBodyOffset;    // in the whole message
};

struct ShaAlgorithm {
    const char* itsName;
    std::uint8_t itsByte;
};
constexpr ShaAlgorithm kShaAlgorithms[] = {
    {"hmac-sha1", 161}, {"hmac-sha256", 163}, {"hmac-sha384", 164}, {"hmac-sha512", 165}};

AuthForm authForm(const std::string& inAlgorithm) {
    if (qvStringUtils::equalStringNoCase(inAlgorithm, "hmac-md5")) return {true, 0, 22, 29, 51};
    for (const ShaAlgorithm& theAlgorithm : kShaAlgorithms)
        if (qvStringUtils::equalStringNoCase(inAlgorithm, theAlgorithm.itsName))
            return {false, theAlgorithm.itsByte, 88, 30, 118};
    throw qvException(kDNSErrUnsupportedAlgorithm, "Algorithm $k is not supported", 'k', inAlgorithm);
}

void putUInt32(std::string& ioBytes, std::uint32_t inValue) {
    ioBytes += static_cast<char>((inValue >> 24) & 0xFF);
    ioBytes += static_cast<char>((inValue >> 16) & 0xFF);
    ioBytes += static_cast<char>((inValue >> 8) & 0xFF);
    ioBytes += static_cast<char>(inValue & 0xFF);
}

std::uint32_t getUInt32(const std::uint8_t* inBytes) {
    return (std::uint32_t(inBytes[0]) << 24) | (std::uint32_t(inBytes[1]) << 16) | (std::uint32_t(inBytes[2]) << 8) |
           std::uint32_t(inBytes[3]);
}

void putName(std::string& ioBytes, const std::string& inName) {
    ioBytes += static_cast<char>(inName.size());
    ioBytes += inName;
}

// The base64 MAC of the bytes, as the form writes it.
std::string encodedDigest(const qvTSigKey& inKey, const AuthForm& inForm, const void* inBytes, std::size_t inLength) {
    std::unique_ptr<qv::crypto::Hmac> theHmac = inKey.createHmac();
    theHmac->update(inBytes, inLength);
    const std::vector<std::uint8_t> theMAC = theHmac->final();
    std::string theText = qv::crypto::base64Encode(theMAC.data(), theMAC.size());
    if (inForm.itsMD5) std::erase(theText, '=');
    return theText;
}

// Thrown inside the table reader when a size runs past the bytes received.
struct Truncated : std::runtime_error {
    Truncated() : std::runtime_error("message truncated") {}
};

}  // namespace

// ---- Errors -----------------------------------------------------------------------------------

qv::rndc::Error::Error(const std::string& inCommand, const std::string& inError, const std::string& inDetail)
    : qvException(kErrorCode, "rndc command $c failed: $e$d", 'c', inCommand, 'e', inError, 'd',
                  inDetail.empty() ? std::string() : fmt::format(". {}", inDetail)) {}

// ---- Messages ---------------------------------------------------------------------------------

void qvRNDCControlMessage::addSection(const std::string& inName) {
    if (inName.size() > 255) throw qv::ex::Exception<2049>("RNDC section name cannot exceed 255 characters");
    itsControlMap.try_emplace(inName);
}

void qvRNDCControlMessage::setValue(const std::string& inSection, const std::string& inKey, const std::string& inValue) {
    if (inKey.size() > 255) throw qv::ex::Exception<2049>("RNDC key name cannot exceed 255 characters");
    const auto theSection = itsControlMap.find(inSection);
    QV_ASSERT_AS(theSection != itsControlMap.end(), "itsControlMap.find(inSection) != itsControlMap.end()");
    if (theSection == itsControlMap.end()) return;
    theSection->second.try_emplace(inKey, inValue);
}

bool qvRNDCControlMessage::getValue(const std::string& inSection, const std::string& inKey, std::string& outValue) const {
    const auto theSection = itsControlMap.find(inSection);
    if (theSection == itsControlMap.end()) return false;
    const auto theValue = theSection->second.find(inKey);
    if (theValue == theSection->second.end()) return false;
    outValue = theValue->second;
    return true;
}

std::string qvRNDCControlMessage::encodeMessage() const {
    logPrintf(6, "Encoding message with key \"%s\" using \"%s\" algorithm", itsKey.getName().c_str(),
              itsKey.getAlgorithm().c_str());
    std::string theBody;
    for (const auto& [theName, theSection] : itsControlMap) {
        std::string theContent;
        for (const auto& [theKey, theValue] : theSection) {
            putName(theContent, theKey);
            theContent += static_cast<char>(kTypeBinary);
            putUInt32(theContent, static_cast<std::uint32_t>(theValue.size()));
            theContent += theValue;
        }
        putName(theBody, theName);
        theBody += static_cast<char>(kTypeTable);
        putUInt32(theBody, static_cast<std::uint32_t>(theContent.size()));
        theBody += theContent;
    }

    const AuthForm theForm = authForm(itsKey.getAlgorithm());
    const std::string theDigest = encodedDigest(itsKey, theForm, theBody.data(), theBody.size());
    if (theDigest.size() > theForm.itsDigestLength) {
        QV_ASSERT_TEXT("encodedDigest.size() <= algoHeaderInfo.length");
        throw qvException(qvErr_internal, qvSupportNoticeInternal());
    }

    std::string theAuth;
    putName(theAuth, "_auth");
    theAuth += static_cast<char>(kTypeTable);
    const std::uint32_t theValueLength = static_cast<std::uint32_t>(theForm.itsDigestLength + (theForm.itsMD5 ? 0 : 1));
    putUInt32(theAuth, 4 + 1 + 1 + 4 + theValueLength);
    putName(theAuth, theForm.itsMD5 ? "hmd5" : "hsha");
    theAuth += static_cast<char>(kTypeBinary);
    putUInt32(theAuth, theValueLength);
    if (!theForm.itsMD5) theAuth += static_cast<char>(theForm.itsAlgorithmByte);
    std::string theField(theForm.itsDigestLength, '\0');
    theField.replace(0, theDigest.size(), theDigest);
    theAuth += theField;

    std::string theMessage;
    theMessage.reserve(8 + theAuth.size() + theBody.size());
    putUInt32(theMessage, static_cast<std::uint32_t>(4 + theAuth.size() + theBody.size()));
    putUInt32(theMessage, kVersion);
    theMessage += theAuth;
    theMessage += theBody;
    return theMessage;
}

bool qvRNDCControlMessage::decodeMessage(const std::uint8_t* inBytes, std::size_t inLength) {
    if (inLength < 8) {
        logText(0, "qvRNDCControlMessage: incoming message too short");
        return false;
    }
    if (getUInt32(inBytes + 4) != kVersion) {
        logText(0, "qvRNDCControlMessage: invalid protocol version");
        return false;
    }
    try {
        std::size_t theOffset = 8;
        while (theOffset < inLength) {
            const std::size_t theNameLength = inBytes[theOffset++];
            if (theNameLength + 1 + 4 > inLength - theOffset) throw Truncated();
            const std::string theName(reinterpret_cast<const char*>(inBytes + theOffset), theNameLength);
            theOffset += theNameLength;
            if (inBytes[theOffset++] != kTypeTable) {
                logText(0, "qvRNDCControlMessage: incompatible structure");
                return false;
            }
            const std::uint32_t theContentLength = getUInt32(inBytes + theOffset);
            theOffset += 4;
            if (theContentLength > inLength - theOffset) throw Truncated();
            if (!parseSection(inBytes + theOffset, theName, theContentLength)) {
                logText(0, "qvRNDCControlMessage: unable to parse list");
                return false;
            }
            theOffset += theContentLength;
        }
    } catch (const std::exception& theError) {
        logPrintf(0, "qvRNDC::decodeMessage: caught unexpected exception : %s", theError.what());
        return false;
    } catch (...) {
        logText(0, "qvRNDC::decodeMessage: unexpected exception");
        return false;
    }

    const AuthForm theForm = authForm(itsKey.getAlgorithm());
    if (inLength < theForm.itsBodyOffset) {
        logText(0, "qvRNDCControlMessage: authentication failure");
        return false;
    }
    std::string theReceived(reinterpret_cast<const char*>(inBytes + theForm.itsDigestOffset), theForm.itsDigestLength);
    if (!theForm.itsMD5) {
        const std::size_t theZero = theReceived.find('\0');
        if (theZero != std::string::npos) theReceived.resize(theZero);
    }
    const std::string theExpected = encodedDigest(itsKey, theForm, inBytes + theForm.itsBodyOffset,
                                                  inLength - theForm.itsBodyOffset);
    if (theReceived.size() != theExpected.size() ||
        CRYPTO_memcmp(theReceived.data(), theExpected.data(), theExpected.size()) != 0) {
        logText(0, "qvRNDCControlMessage: authentication failure");
        return false;
    }
    return true;
}

bool qvRNDCControlMessage::parseSection(const std::uint8_t* inBytes, const std::string& inName, std::size_t inLength) {
    try {
        addSection(inName);
        std::size_t theOffset = 0;
        while (theOffset < inLength) {
            const std::size_t theKeyLength = inBytes[theOffset++];
            if (theKeyLength + 1 + 4 > inLength - theOffset) throw Truncated();
            const std::string theKey(reinterpret_cast<const char*>(inBytes + theOffset), theKeyLength);
            theOffset += theKeyLength;
            if (inBytes[theOffset++] != kTypeBinary) {
                logText(0, "qvRNDCControlMessage: incompatible structure");
                return false;
            }
            const std::uint32_t theValueLength = getUInt32(inBytes + theOffset);
            theOffset += 4;
            if (theValueLength > inLength - theOffset) throw Truncated();
            setValue(inName, theKey, std::string(reinterpret_cast<const char*>(inBytes + theOffset), theValueLength));
            theOffset += theValueLength;
        }
        return true;
    } catch (const qvException&) {
        logText(0, "qvRNDCControlMessage: unable to parse list");
        return false;
    } catch (const Truncated&) {
        throw;
    } catch (...) {
        logText(0, "qvRNDC::parseSection: unexpected exception");
        return false;
    }
}

// ---- Client -----------------------------------------------------------------------------------

qvRNDC::qvRNDC(const std::optional<qvTSigKey>& inKey) : itsKey(inKey) {}

qvRNDC::~qvRNDC() = default;

bool qvRNDC::open(const qvIPv6& inAddress, std::uint16_t inPort, std::uint32_t inTimeout) {
    if (!itsKey) return false;
    itsNonce = qvNonceUnitialized;
    itsEndpoint.reset();
    itsDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inTimeout);
    try {
        itsEndpoint = std::make_unique<qvTCPEndpoint>(qvThread::getCurrentThread()->getStopEvent(),
                                                      static_cast<std::int32_t>(inTimeout));
        if (itsEndpoint->connect(inAddress, inPort) != 0) return false;
    } catch (const std::exception& theError) {
        logPrintf(0, "qvRNDC::open: caught unexpected exception : %s", theError.what());
        return false;
    } catch (...) {
        logText(0, "qvRNDC::open: unexpected exception");
        return false;
    }
    return cmdNull();
}

bool qvRNDC::close() {
    if (itsEndpoint) itsEndpoint->close();
    itsNonce = qvNonceUnitialized;
    return true;
}

bool qvRNDC::isOpen() const { return itsEndpoint && itsEndpoint->isOpen(); }

bool qvRNDC::arm() {
    const auto theLeft = std::chrono::ceil<std::chrono::milliseconds>(itsDeadline - std::chrono::steady_clock::now());
    if (theLeft.count() <= 0) return false;
    itsEndpoint->setTimeout(static_cast<std::int32_t>(std::min<std::int64_t>(theLeft.count(), 2147483647)));
    return true;
}

std::string qvRNDC::command(const std::string& inCommand) {
    if (!isOpen()) throw qv::rndc::Error(inCommand, "Connection is closed", "");
    logPrintf(5, "sending rndc %s", inCommand.c_str());

    qvRNDCControlMessage theRequest(*itsKey);
    theRequest.addSection("_data");
    theRequest.addSection("_ctrl");
    const std::uint64_t theNow = static_cast<std::uint64_t>(std::time(nullptr));
    theRequest.setValue("_ctrl", "_ser", std::to_string(qvRandom().next()));
    theRequest.setValue("_ctrl", "_tim", std::to_string(theNow));
    theRequest.setValue("_ctrl", "_exp", std::to_string(theNow + 60));
    if (itsNonce != qvNonceUnitialized) theRequest.setValue("_ctrl", "_nonce", std::to_string(itsNonce));
    theRequest.setValue("_data", "type", inCommand);

    const std::string theBytes = theRequest.encodeMessage();
    const auto armed = [&] {
        if (!arm()) throw qvException(qvNetEndpoint::kResultTimedOut);
    };
    armed();
    std::uint16_t theResult = itsEndpoint->write(theBytes.data(), static_cast<std::uint32_t>(theBytes.size()));
    if (theResult == 0) {
        armed();
        theResult = itsEndpoint->flush();
    }
    if (theResult != 0) throw qvException(theResult);

    // The reply is read whole: named may send it in several pieces, and a status or an error
    // text can be longer than any one read.
    std::vector<std::uint8_t> theReply(4);
    armed();
    theResult = itsEndpoint->readExact(theReply.data(), 4);
    if (theResult != 0) throw qvException(theResult);
    const std::uint32_t theLength = getUInt32(theReply.data());
    if (theLength < 4 || theLength > kMaxReplyLength) throw qv::rndc::Error(inCommand, "Failed to decode message", "");
    theReply.resize(4 + std::size_t(theLength));
    armed();
    theResult = itsEndpoint->readExact(theReply.data() + 4, theLength);
    if (theResult != 0) throw qvException(theResult);

    qvRNDCControlMessage theAnswer(*itsKey);
    if (!theAnswer.decodeMessage(theReply.data(), theReply.size()))
        throw qv::rndc::Error(inCommand, "Failed to decode message", "");

    std::string theValue;
    if (!theAnswer.getValue("_ctrl", "_rpl", theValue)) {
        logPrintf(0, "qvRNDC: got no reply for \"%s\" ", inCommand.c_str());
        throw qv::rndc::Error(inCommand, "No reply value received", "");
    }
    if (theValue != "1") {
        logPrintf(0, "qvRNDC: replyvalue was \"%s\" for \"%s\" ", theValue.c_str(), inCommand.c_str());
        throw qv::rndc::Error(inCommand, fmt::format("Unexpected reply value received: {}", theValue), "");
    }
    if (theAnswer.getValue("_ctrl", "_nonce", theValue)) {
        std::uint32_t theNonce = 0;
        itsNonce = qvStringUtils::strToUInt32(theValue, theNonce) ? theNonce : qvNonceUnitialized;
    }
    if (theAnswer.getValue("_data", "err", theValue)) {
        std::string theDetail;
        theAnswer.getValue("_data", "text", theDetail);
        std::string theCode;
        if (theAnswer.getValue("_data", "result", theCode) && !theCode.empty()) theDetail += fmt::format(" (code {})", theCode);
        throw qv::rndc::Error(inCommand, theValue, theDetail);
    }
    std::string theText;
    theAnswer.getValue("_data", "text", theText);
    return theText;
}

bool qvRNDC::runQuietly(const std::string& inCommand, std::string* outReply) {
    try {
        const std::string theReply = command(inCommand);
        if (outReply) *outReply = theReply;
        return true;
    } catch (const std::exception& theError) {
        logPrintf(0, "rndc command failed: %s", theError.what());
        return false;
    }
}

bool qvRNDC::cmdNull() {
    if (!runQuietly("null")) return false;
    if (itsNonce == qvNonceUnitialized) logText(1, "qvRNDC::cmdNull: failed to receive nonce");
    return true;
}

void qvRNDC::reload(const std::string& inTarget) {
    command(inTarget.empty() ? std::string("reload") : "reload " + qvStringUtils::removeTrailingDot(inTarget));
}

void qvRNDC::reconfig() { command("reconfig"); }

void qvRNDC::flush(const std::string& inName, const std::string& inView, bool inTree) {
    if (inName.empty() || inName == ".") {
        command("flush");
        return;
    }
    std::string theCommand = (inTree ? "flushtree " : "flushname ") + qvStringUtils::removeTrailingDot(inName);
    if (!inView.empty()) theCommand += " " + inView;
    command(theCommand);
}

namespace {

std::string zoneCommand(const char* inVerb, const std::string& inZone, const std::string& inView) {
    if (inZone.empty()) return inVerb;
    std::string theCommand = std::string(inVerb) + " " + qvStringUtils::removeTrailingDot(inZone);
    if (!inView.empty()) theCommand += " IN " + inView;
    return theCommand;
}

}  // namespace

void qvRNDC::freeze(const std::string& inZone, const std::string& inView) { command(zoneCommand("freeze", inZone, inView)); }

void qvRNDC::thaw(const std::string& inZone, const std::string& inView) { command(zoneCommand("thaw", inZone, inView)); }

void qvRNDC::zoneStatus(const std::string& inZone, const std::string& inView, qvProperties& outStatus) {
    parseStatus(command(zoneCommand("zonestatus", inZone, inView)), outStatus);
}

bool qvRNDC::status(qvProperties& outProperties) {
    std::string theReply;
    if (!runQuietly("status", &theReply)) return false;
    parseStatus(theReply, outProperties);
    return true;
}


bool qvRNDC::dumpCache() { return runQuietly("dumpdb -cache"); }

void parseStatus(const std::string& inText, qvProperties& outProperties) {
    std::size_t theStart = 0;
    while (theStart < inText.size()) {
        std::size_t theEnd = inText.find('\n', theStart);
        if (theEnd == std::string::npos) theEnd = inText.size();
        const std::string theLine = inText.substr(theStart, theEnd - theStart);
        theStart = theEnd + 1;
        const std::size_t theColon = theLine.find(':');
        if (theColon == std::string::npos) continue;
        std::string theName = theLine.substr(0, theColon);
        std::string theValue = theLine.substr(theColon + 1);
        qvStringUtils::trim(theName, ' ');
        qvStringUtils::trim(theValue, ' ');
        outProperties.setValue(theName, theValue);
    }
}
