#pragma once
// EdgeGrid "EG1-HMAC-SHA256" request signing: method, host, path with query, the hash of a POST
// body, a timestamp and a nonce signed with HMAC-SHA256 under a key derived from the client
// secret and the timestamp. No request header is signed.

#include <cstddef>
#include <string>

namespace ty::edgegrid {

struct Credentials {
    std::string host;
    std::string clientToken;
    std::string accessToken;
    std::string clientSecret;
};

// Base64 (padded, one line) of HMAC-SHA256 of the data under the key's bytes.
std::string hmacSha256Base64(const std::string& inData, const std::string& inKey);
std::string sha256Base64(const std::string& inText);
// "yyyymmddThh:mm:ss+0000" of the current UTC time, read once.
std::string timestampNow();
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" from the system's random source.
std::string newNonce();

// The Authorization value of one request. Only a POST with a body carries a content hash, over
// at most inMaxBody bytes of it.
std::string authorization(const Credentials& inCredentials, const std::string& inMethod,
                          const std::string& inPathAndQuery, const std::string& inBody, const std::string& inTimestamp,
                          const std::string& inNonce, std::size_t inMaxBody);

}  // namespace ty::edgegrid
