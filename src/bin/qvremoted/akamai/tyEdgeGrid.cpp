/*
 * Builds the Authorization value of an EdgeGrid request. authorization composes the header text up
 * to the signature, appends it to the tab-separated request fields and signs the whole with a key
 * derived from the secret and the same timestamp. Timestamp and nonce come in as arguments, so
 * equal inputs give an equal value; timestampNow and newNonce produce fresh ones.
 */
#include "akamai/tyEdgeGrid.h"

#include "foundation/qvDigest.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvGUID.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace ty::edgegrid {

std::string hmacSha256Base64(const std::string& inData, const std::string& inKey) {
    qv::crypto::Hmac theHmac(qv::crypto::Hmac::kSHA256, inKey.data(), inKey.size());
    theHmac.update(inData.data(), inData.size());
    const std::vector<std::uint8_t> theMac = theHmac.final();
    return qv::crypto::base64Encode(theMac.data(), theMac.size());
}

std::string sha256Base64(const std::string& inText) {
    qv::crypto::Digest theDigest(qv::crypto::Digest::kSHA256);
    theDigest.update(inText.data(), inText.size());
    const std::vector<std::uint8_t> theHash = theDigest.final();
    return qv::crypto::base64Encode(theHash.data(), theHash.size());
}

std::string timestampNow() {
    // One reading of the clock: date and time taken apart could straddle midnight.
    const std::time_t theNow = std::time(nullptr);
    std::tm theTime{};
    ::gmtime_r(&theNow, &theTime);
    // The text takes 22 characters and a terminator; the literal +0000 holds because gmtime_r
    // yields UTC.
    char theText[32];
    std::strftime(theText, sizeof theText, "%Y%m%dT%H:%M:%S+0000", &theTime);
    return theText;
}

std::string newNonce() { return qvGUID(true).toString(true); }

std::string authorization(const Credentials& inCredentials, const std::string& inMethod,
                          const std::string& inPathAndQuery, const std::string& inBody, const std::string& inTimestamp,
                          const std::string& inNonce, std::size_t inMaxBody) {
    // With a limit of 131072, a 200000-byte POST body is hashed over its first 131072 bytes. For a
    // PUT the hash is empty, but its tab-separated field stays.
    const std::string theHash = inMethod == "POST" && !inBody.empty()
                                    ? sha256Base64(inBody.substr(0, std::min(inBody.size(), inMaxBody)))
                                    : std::string();
    const std::string thePrefix = "EG1-HMAC-SHA256 client_token=" + inCredentials.clientToken +
                                  ";access_token=" + inCredentials.accessToken + ";timestamp=" + inTimestamp +
                                  ";nonce=" + inNonce + ";";
    // The empty field between the two tabs stands for the signed headers. thePrefix is signed
    // exactly as sent, closing semicolon included.
    const std::string theData = inMethod + "\thttps\t" + inCredentials.host + "\t" + inPathAndQuery + "\t\t" +
                                theHash + "\t" + thePrefix;
    // The signing key is the Base64 text of this MAC, 44 characters, not its 32 raw bytes.
    const std::string theKey = hmacSha256Base64(inTimestamp, inCredentials.clientSecret);
    return thePrefix + "signature=" + hmacSha256Base64(theData, theKey);
}

}  // namespace ty::edgegrid
